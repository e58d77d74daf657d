/*
 * Checks how an episode number is read from a name, looked up, stored, suggested and put on a
 * badge. The table-driven tests write 0 where no number is expected and turn it into an empty
 * optional before comparing, so a returned 0 would fail as well. The lookup and storage tests work
 * on real JSON files in temporary folders, and their steps build on each other: each result
 * depends on what the earlier steps left on disk, so the order matters.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "thumbnails/EpisodeNumber.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

class EpisodeNumberTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromName_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<int>("number"); // 0: none

        const QStringList none;
        QTest::newRow("ep12") << u"ep12"_s << none << 12;
        QTest::newRow("EP012") << u"EP012"_s << none << 12;
        QTest::newRow("Folge7") << u"Folge7"_s << none << 7;
        // One further group of digits after the number is tolerated, whether it follows an
        // underscore, a dot or a hyphen. Letters in that place ("_v2", ".final") or a second group
        // ("_2024_05") make the whole name count as unnumbered.
        QTest::newRow("clip3_2024") << u"clip3_2024"_s << none << 3;
        QTest::newRow("12") << u"12"_s << none << 12;
        QTest::newRow("ep12.5") << u"ep12.5"_s << none << 12;
        QTest::newRow("ep7-2025") << u"ep7-2025"_s << none << 7;
        QTest::newRow("clip003_v2") << u"clip003_v2"_s << none << 0;
        QTest::newRow("EP12.final") << u"EP12.final"_s << none << 0;
        QTest::newRow("ep 12") << u"ep 12"_s << none << 0;
        // Four digits give no number, while three with leading zeros do: "EP012" is 12.
        QTest::newRow("ep1234") << u"ep1234"_s << none << 0;
        QTest::newRow("ep0") << u"ep0"_s << none << 0;
        QTest::newRow("ep12_2024_05") << u"ep12_2024_05"_s << none << 0;
        QTest::newRow("_ep12") << u"_ep12"_s << none << 0;
        QTest::newRow("xyz12") << u"xyz12"_s << none << 0;
        // A caller's prefix is matched without its surrounding spaces and without regard to case,
        // so " XYZ " covers "xyz12".
        QTest::newRow("xyz12 with the prefix") << u"xyz12"_s << QStringList{u" XYZ "_s} << 12;
        QTest::newRow("a prefix with a hyphen is ignored") << u"xyz12"_s << QStringList{u"xyz-"_s} << 0;
        QTest::newRow("Episode12 with the prefix") << u"Episode12"_s << QStringList{u"episode"_s} << 12;
        // These are the Arabic-Indic digits one and two. A digit test that accepts every Unicode
        // digit would wrongly find 12 here.
        QTest::newRow("digits of another script") << u"ep\u0661\u0662"_s << none << 0;
    }
    void fromName()
    {
        QFETCH(QString, stem);
        QFETCH(QStringList, prefixes);
        QFETCH(int, number);
        QCOMPARE(thumbnails::EpisodeNumber::fromStem(stem, prefixes),
                 number ? std::optional<int>(number) : std::nullopt);
    }

    // Starts with the folder name as the one source and adds the stronger ones step by step:
    // episode.json wins over thumbnail.json, which wins over the name "ep12". The later steps
    // spoil the files one after the other to show the lookup falling back from 4 to 9 and then to
    // 12.
    void resolveOrder()
    {
        test::TempDir root;
        const QString edit = root.filePath(u"ep12"_s);
        QVERIFY(QDir().mkpath(edit));
        QCOMPARE(thumbnails::EpisodeNumber::resolve(edit, {}), 12);
        QVERIFY(test::writeFile(edit + u"/thumbnail.json"_s, R"({"episode_nr": 9})"));
        QCOMPARE(thumbnails::EpisodeNumber::resolve(edit, {}), 9);
        QVERIFY(test::writeFile(edit + u"/episode.json"_s, R"({"episode_nr": 4})"));
        QCOMPARE(thumbnails::EpisodeNumber::resolve(edit, {}), 4);
        // A number written as text, or 0, is no number: the next source decides.
        QVERIFY(test::writeFile(edit + u"/episode.json"_s, R"({"episode_nr": "4"})"));
        QCOMPARE(thumbnails::EpisodeNumber::resolve(edit, {}), 9);
        QVERIFY(test::writeFile(edit + u"/thumbnail.json"_s, R"({"episode_nr": 0})"));
        QCOMPARE(thumbnails::EpisodeNumber::resolve(edit, {}), 12);
        // A whole number written with a fraction part still counts, and episode.json takes the
        // lead again over the name.
        QVERIFY(test::writeFile(edit + u"/episode.json"_s, R"({"episode_nr": 5.0})"));
        QCOMPARE(thumbnails::EpisodeNumber::resolve(edit, {}), 5);
    }

    // Storing no number succeeds both when there is no file yet and when there is one, which is
    // then gone. A rejected 0 or negative number must leave the stored 7 untouched, hence the
    // second read after the two refusals.
    void storing()
    {
        test::TempDir edit;
        const QString file = edit.filePath(u"episode.json"_s);
        QVERIFY(thumbnails::EpisodeNumber::store(std::nullopt, edit.path()));
        QVERIFY(thumbnails::EpisodeNumber::store(7, edit.path()));
        QCOMPARE(thumbnails::EpisodeNumber::numberForKey("episode_nr", file), 7);
        QVERIFY(!thumbnails::EpisodeNumber::store(0, edit.path()));
        QVERIFY(!thumbnails::EpisodeNumber::store(-3, edit.path()));
        QCOMPARE(thumbnails::EpisodeNumber::numberForKey("episode_nr", file), 7);
        QVERIFY(thumbnails::EpisodeNumber::store(std::nullopt, edit.path()));
        QVERIFY(!QFileInfo::exists(file));
    }

    // The suggestion is the highest number plus one, wherever it stands in the list: 3, 5 and 4
    // give 6, not 5.
    void suggestion_data()
    {
        QTest::addColumn<QByteArray>("series");
        QTest::addColumn<int>("next"); // 0: none

        QTest::newRow("3, x and 7") << QByteArray(R"({"episodes": [{"nr": 3}, {"nr": "x"}, {"nr": 7}]})")
                                    << 8;
        QTest::newRow("3, 5 and 4") << QByteArray(R"({"episodes": [{"nr": 3}, {"nr": 5}, {"nr": 4}]})") << 6;
        QTest::newRow("no numbers") << QByteArray(R"({"episodes": [{"title": "a"}]})") << 0;
        QTest::newRow("no episodes") << QByteArray(R"({"series": {}})") << 0;
        // An entry that is no object voids the whole list, although the 3 beside it is valid. An
        // object with an unusable "nr", like the "x" above, is merely skipped.
        QTest::newRow("an entry that is no object") << QByteArray(R"({"episodes": [{"nr": 3}, 4]})") << 0;
        QTest::newRow("zero counts") << QByteArray(R"({"episodes": [{"nr": 0}]})") << 1;
    }
    void suggestion()
    {
        QFETCH(QByteArray, series);
        QFETCH(int, next);
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"series.json"_s), series));
        QCOMPARE(thumbnails::EpisodeNumber::suggestion(dir.filePath(u"series.json"_s)),
                 next ? std::optional<int>(next) : std::nullopt);
    }

    // Each placeholder in the template is replaced, and a template without one comes back as it
    // is. Without a number the badge is empty, so no bare "#" is shown.
    void badge()
    {
        QCOMPARE(thumbnails::EpisodeNumber::badgeText(u"#{nr}"_s, 7), u"#7"_s);
        QCOMPARE(thumbnails::EpisodeNumber::badgeText(u"{nr}/{nr}"_s, 12), u"12/12"_s);
        QCOMPARE(thumbnails::EpisodeNumber::badgeText(u"Folge"_s, 3), u"Folge"_s);
        QCOMPARE(thumbnails::EpisodeNumber::badgeText(u"#{nr}"_s, std::nullopt), QString());
    }
};

LUMVARDE_TEST(EpisodeNumberTest)
#include "EpisodeNumberTest.moc"
