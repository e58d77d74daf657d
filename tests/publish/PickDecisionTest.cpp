/*
 * Checks when the texts laid over a thumbnail are proposed and when they are thrown away.
 * prefilled() fills empty fields from the copy's title and the episode number and stamps them with
 * the present cut; refreshedForCut() later compares that stamp with the cut then in the folder.
 * The publishing model is loaded once in each test that uses it, while facts() reads the folder
 * again at each call, so a changed cut shows without reloading the model.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "publish/ThumbnailPickDecision.h"
#include "support/EditFolder.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using Fields = ThumbnailPickDecision::OverlayFields;

namespace {

// What the form's worker reads from the fixture's folder as it is now.
ThumbnailPickDecision::FolderFacts facts(const PublishFixture &f)
{
    return ThumbnailPickDecision::readFacts(f.edit());
}

} // namespace

// Lets the fields be a column of test data and be fetched by QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Fields)

class PickDecisionTest : public QObject
{
    Q_OBJECT

    TempDir m_config;
    // Keeps the override in force for all tests of the class; declared after m_config, it would
    // also be undone before that folder goes.
    std::unique_ptr<EnvironmentOverride> m_series;

private Q_SLOTS:
    void initTestCase()
    {
        const QString series = m_config.filePath(u"series.json"_s);
        QVERIFY(writeFile(series, R"({"series": {"episode_badge": "Folge {nr}"}})"));
        m_series = std::make_unique<EnvironmentOverride>("LUMVARDE_SERIES", series.toUtf8());
    }
    void cleanupTestCase() { m_series.reset(); }

    void prefill_data()
    {
        QTest::addColumn<Fields>("given");
        QTest::addColumn<bool>("staleCopy");
        QTest::addColumn<bool>("episode");
        QTest::addColumn<Fields>("texts"); // main, accent, badge expected

        // From "Hello: World — Test" the headline becomes upper case, the colon goes and the dash
        // turns into a line break; the accent is the first word.
        QTest::newRow("empty fields are proposed")
            << Fields() << false << true << Fields{u"HELLO WORLD\nTEST"_s, u"HELLO"_s, u"Folge 7"_s};
        QTest::newRow("texts the user typed stay, spaces too")
            << Fields{u"  "_s, u"mine"_s, u"B"_s} << false << true << Fields{u"  "_s, u"mine"_s, u"B"_s};
        QTest::newRow("a cleared accent is proposed again")
            << Fields{u"MY HEAD"_s, QString(), u"B"_s} << false << true
            << Fields{u"MY HEAD"_s, u"HELLO"_s, u"B"_s};
        // The badge comes from episode.json and not from the copy, so the copy's age does not
        // touch it.
        QTest::newRow("stale copy proposes no title, still the badge")
            << Fields() << true << true << Fields{QString(), QString(), u"Folge 7"_s};
        QTest::newRow("no episode, no badge")
            << Fields() << false << false << Fields{u"HELLO WORLD\nTEST"_s, u"HELLO"_s, QString()};
    }
    void prefill()
    {
        QFETCH(Fields, given);
        QFETCH(bool, staleCopy);
        QFETCH(bool, episode);
        QFETCH(Fields, texts);
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t()));
        // The cut is dated t(), so -10 makes the copy older than it and 10 makes it newer.
        QVERIFY(
            f.put(u"youtube.md"_s, "TITEL\nHello: World — Test\n", PublishFixture::t(staleCopy ? -10 : 10)));
        if (episode)
            QVERIFY(f.put(u"episode.json"_s, R"({"episode_nr": 7})"));
        auto model = f.model();
        test::await(model->loadFromFolder());
        // Confirms that the dates gave the staleness the row asks for before the texts are judged.
        QCOMPARE(model->copyFieldsAreStaleForCut(), staleCopy);

        const Fields filled = ThumbnailPickDecision::prefilled(given, *model, facts(f));
        QCOMPARE(filled.main, texts.main);
        QCOMPARE(filled.accent, texts.accent);
        QCOMPARE(filled.badge, texts.badge);
        // Set in every row, also where the user's texts all stayed.
        QVERIFY(filled.filled);
        QCOMPARE(filled.filledForCut,
                 PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s))));
        // A SHA-256 in hex: 32 bytes with two characters each.
        QCOMPARE(filled.filledForCut->size(), 64);
    }

    void refreshOnlyAfterTheCutChanged()
    {
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, "TITEL\nHello: World — Test\n", PublishFixture::t(10)));
        auto model = f.model();
        test::await(model->loadFromFolder());

        // Filled while there was no cut: kept while there is still none.
        Fields typed = ThumbnailPickDecision::prefilled(Fields(), *model, facts(f));
        typed.main = u"MY OWN"_s;
        // Filled without a cut is a state of its own: the stamp is empty but the filled flag is
        // set, unlike fields that were never filled.
        QCOMPARE(typed.filledForCut, std::nullopt);
        QCOMPARE(ThumbnailPickDecision::refreshedForCut(typed, *model, facts(f)),
                 (ThumbnailPickDecision::Refreshed{typed, false}));

        // A cut appears: reset, refilled for it.
        QVERIFY(f.putCut(PublishFixture::t()));
        // The cut is dated before youtube.md, so the copy is not stale and its title can replace
        // "MY OWN".
        auto refreshed = ThumbnailPickDecision::refreshedForCut(typed, *model, facts(f));
        QVERIFY(refreshed.reset);
        QCOMPARE(refreshed.fields.main, u"HELLO WORLD\nTEST"_s);
        QCOMPARE(refreshed.fields.filledForCut,
                 PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s))));

        // Unchanged cut: no reset, whatever was typed.
        Fields again = refreshed.fields;
        again.badge = u"X"_s;
        QCOMPARE(ThumbnailPickDecision::refreshedForCut(again, *model, facts(f)),
                 (ThumbnailPickDecision::Refreshed{again, false}));

        // Any byte change of the cut resets, carrying the new hash; the episode badge stays.
        QVERIFY(f.putCut(PublishFixture::t(), true));
        // The cut kept its date and only its bytes changed, so it is the hash that gives the
        // change away.
        refreshed = ThumbnailPickDecision::refreshedForCut(again, *model, facts(f));
        QVERIFY(refreshed.reset);
        QCOMPARE(refreshed.fields.main, u"HELLO WORLD\nTEST"_s);
        QCOMPARE(refreshed.fields.badge, u"X"_s);
        QCOMPARE(refreshed.fields.filledForCut,
                 PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s))));
        QVERIFY(refreshed.fields.filledForCut != again.filledForCut);

        // Fields never filled are never reset.
        const Fields never{u"typed"_s, QString(), QString(), std::nullopt, false};
        QCOMPARE(ThumbnailPickDecision::refreshedForCut(never, *model, facts(f)),
                 (ThumbnailPickDecision::Refreshed{never, false}));
    }

    void badgeReplacesEveryPlaceholder()
    {
        PublishFixture f;
        QVERIFY(f.put(u"episode.json"_s, R"({"episode_nr": 12})"));
        SeriesManifest manifest;
        // Two placeholders tell a full replacement from a single one, which would leave "12/{nr}".
        manifest.episodeBadge = u"{nr}/{nr}"_s;
        QCOMPARE(ThumbnailPickDecision::episodeBadge(f.edit(), manifest), u"12/12"_s);
        QVERIFY(QFile::remove(f.file(u"episode.json"_s)));
        // Without an episode number the badge is empty, rather than a pattern with its placeholder
        // still in it.
        QCOMPARE(ThumbnailPickDecision::episodeBadge(f.edit(), manifest), QString());
    }
};

LUMVARDE_TEST(PickDecisionTest)
#include "PickDecisionTest.moc"
