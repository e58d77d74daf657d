/*
 * Checks how a cut and its transcript become the list of removed passages. The first tests feed
 * CutListBuilder with decoded JSON and word lists built in memory and look at rows, reasons and
 * texts. The later ones write a cut and transcript into a temporary edit folder, await
 * CutListModel::refresh() and check its phase, its cached transcript and the row model a view
 * would use. All of them share one invented recording whose word numbers match list positions, so
 * an expected word can be worked out from its time or index.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "cut/CutListModel.h"
#include "support/EditFolder.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using Json = nlohmann::json;

namespace {

// Twenty-two words, one per second: w0-w9 from 0 s, w10-w11 inside the cut at 12 s and 14 s, then
// w12-w21 from 20 s.
QList<project::TranscriptWord> words(const QString &prefix = u"w"_s)
{
    // Each word runs from 0.1 to 0.8 s within its second, so none touches a segment border. The
    // position in the list equals the number in the name, and segments refer to words by that
    // position. A different prefix tells which transcript was read.
    QList<project::TranscriptWord> list;
    for (int i = 0; i < 10; ++i)
        list.append({prefix + QString::number(i), i + 0.1, i + 0.8});
    list.append({prefix + u"10"_s, 12.1, 12.8});
    list.append({prefix + u"11"_s, 14.1, 14.8});
    for (int i = 0; i < 10; ++i)
        list.append({prefix + QString::number(12 + i), 20 + i + 0.1, 20 + i + 0.8});
    return list;
}

Json transcriptJson(const QList<project::TranscriptWord> &list)
{
    Json array = Json::array();
    for (const auto &word : list)
        array.push_back({{"word", word.word.toStdString()}, {"start", word.start}, {"end", word.end}});
    return {{"words", array}};
}

// Contract 1.6 is the default for these tests. With an older one the builder treats the cut's
// marks as incomplete and hides row text.
Json cutWith(Json segments, Json forceCut = Json::array(), Json redact = Json::array(),
             std::optional<std::string> contract = std::string("1.6"))
{
    return cuts::document(std::move(segments), std::move(forceCut), std::move(redact), std::move(contract));
}

// Removes 10-20 s. The kept segments cover words 0-9 and 12-21, which leaves words 10 and 11 as
// the removed ones.
Json silenceCut()
{
    return Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 20, nullptr),
                        cuts::segment(true, 20, 30, {12, 21})});
}

// Stops the whole program on a bad fixture. QVERIFY is no option here, because it returns without
// a value and this function has to return one.
project::EDL decode(const Json &json)
{
    auto edl = project::EDL::decode(cuts::bytes(json));
    if (!edl)
        qFatal("fixture cut does not decode: %s", qPrintable(project::describe(edl.error())));
    return edl.value();
}

} // namespace

class CutListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowCarriesReasonAndWords()
    {
        const CutList list = CutListBuilder::build(decode(cutWith(silenceCut())), words());
        QCOMPARE(list.words, CutListWordState::shown);
        QVERIFY(!list.marksIncomplete);
        QCOMPARE(list.rows.size(), 1);
        const CutListRow &row = list.rows.first();
        // The id is made of the start and end in milliseconds: 10 s and 20 s give "10000-20000".
        // It depends on the times, not on the row's position.
        QCOMPARE(row.id, u"10000-20000"_s);
        QCOMPARE(row.reasons, QList<CutListReason>{CutListReason::silence});
        // Ten words precede the cut, but the row carries only the nearest six, in spoken order;
        // the same limit applies after the cut.
        QCOMPARE(row.wordsBefore, QStringList({u"w4"_s, u"w5"_s, u"w6"_s, u"w7"_s, u"w8"_s, u"w9"_s}));
        QCOMPARE(row.wordsRemoved, QStringList({u"w10"_s, u"w11"_s}));
        QCOMPARE(row.removedWordCount, 2);
        QCOMPARE(row.wordsAfter, QStringList({u"w12"_s, u"w13"_s, u"w14"_s, u"w15"_s, u"w16"_s, u"w17"_s}));
        QVERIFY(!row.textHidden && !row.isAtStart && !row.isAtEnd);
    }

    void redactedOrForceCutWordsAreNeverShown_data()
    {
        QTest::addColumn<Json>("forceCut");
        QTest::addColumn<Json>("redact");
        QTest::addColumn<QList<CutListReason>>("reasons");
        // The span from 11 to 19 s covers both removed words.
        QTest::newRow("redact span over the cut") << Json::array() << Json::array({cuts::span(11, 19)})
                                                  << QList<CutListReason>{CutListReason::redaction};
        // This span lies within w11 alone (14.1-14.8 s), yet the text of the whole row is hidden,
        // w10 included.
        QTest::newRow("force-cut span inside the cut")
            << Json::array({cuts::span(14.2, 14.5)}) << Json::array()
            << QList<CutListReason>{CutListReason::redaction};
    }
    void redactedOrForceCutWordsAreNeverShown()
    {
        QFETCH(Json, forceCut);
        QFETCH(Json, redact);
        QFETCH(QList<CutListReason>, reasons);
        const CutList list = CutListBuilder::build(decode(cutWith(silenceCut(), forceCut, redact)), words());
        const CutListRow &row = list.rows.first();
        QCOMPARE(row.reasons, reasons);
        QVERIFY(row.textHidden);
        QVERIFY(row.wordsRemoved.isEmpty());
        // The count survives although the words do not, so the row can still tell how much was
        // removed.
        QCOMPARE(row.removedWordCount, 2);
        QCOMPARE(CutListRowTexts::removedText(row), u"Text hidden. You redacted this range. · Words: 2"_s);
    }

    void adjacentCutsFormOneRow()
    {
        // The two removed segments meet at 5 s, so they are one gap for the viewer and become one
        // row that carries both reasons.
        Json cut = Json::array({cuts::segment(false, 0, 5, nullptr, "silence"),
                                cuts::segment(false, 5, 10, nullptr, "filler"),
                                cuts::segment(true, 10, 30, {0, 21})});
        QList<project::TranscriptWord> list = words();
        const CutList built = CutListBuilder::build(decode(cutWith(cut)), std::nullopt);
        QCOMPARE(built.words, CutListWordState::noTranscript);
        QCOMPARE(built.rows.size(), 1);
        // The reasons do not follow time: silence comes first in the cut but second in the list.
        QCOMPARE(built.rows.first().reasons,
                 QList<CutListReason>({CutListReason::filler, CutListReason::silence}));
        QVERIFY(built.rows.first().isAtStart);
        QCOMPARE(CutListRowTexts::beforeText(built.rows.first()), u"Start of the clip"_s);
    }

    void olderCutHidesWordsAndSilencesThatTouchWords()
    {
        const CutList list = CutListBuilder::build(
            decode(cutWith(silenceCut(), Json::array(), Json::array(), "1.4")), words());
        QVERIFY(list.marksIncomplete);
        // The transcript itself fits, so the state of the list stays "shown"; hiding is decided
        // for the row. Here even the neighbouring words are withheld, while the count remains.
        QCOMPARE(list.words, CutListWordState::shown);
        const CutListRow &row = list.rows.first();
        QVERIFY(row.textHidden);
        QVERIFY(row.wordsBefore.isEmpty() && row.wordsRemoved.isEmpty() && row.wordsAfter.isEmpty());
        QCOMPARE(row.removedWordCount, 2);
    }

    void transcriptThatDoesNotFitIsIgnored()
    {
        // Leaves words 0 to 14, while the last segment refers to words up to 21. The transcript
        // cannot belong to this cut, so no words are taken from it, but the row is still built.
        QList<project::TranscriptWord> shortList = words().mid(0, 15);
        const CutList list = CutListBuilder::build(decode(cutWith(silenceCut())), shortList);
        QCOMPARE(list.words, CutListWordState::mismatch);
        QVERIFY(list.rows.first().wordsRemoved.isEmpty());
    }

    void longRemovedTextIsShortened()
    {
        CutListRow row;
        // 24 words is the first length that is shortened: the first twelve are shown, followed by
        // an ellipsis and the full count.
        for (int i = 0; i < 24; ++i)
            row.wordsRemoved.append(u"x%1"_s.arg(i));
        row.removedWordCount = 24;
        QCOMPARE(CutListRowTexts::removedText(row), u"x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 … · Words: 24"_s);
        // With 23 words the text is shown whole and without a count.
        row.wordsRemoved.removeLast();
        row.removedWordCount = 23;
        QCOMPARE(CutListRowTexts::removedText(row), row.wordsRemoved.join(u' '));
        // 83.46 s is 1 minute and 23.46 s, rounded to tenths.
        QCOMPARE(CutListBuilder::timecode(83.46), u"1:23.5"_s);
    }

    void transcriptResolution_data()
    {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<bool>("withClean");
        QTest::addColumn<QString>("firstWord"); // empty: no transcript read
        QTest::newRow("clean beside") << u"transcript.json"_s << true << u"c0"_s;
        QTest::newRow("no clean") << u"transcript.json"_s << false << u"w0"_s;
        QTest::newRow("clean named") << u"transcript.clean.json"_s << true << u"c0"_s;
        // The file named here does exist and holds valid words, so an empty result means it was
        // refused and not merely missing.
        QTest::newRow("leaves the folder") << u"../outside.json"_s << false << QString();
        // The folder's path is known only at run time, so the test replaces these markers with
        // real paths.
        QTest::newRow("absolute outside") << u"@OUTSIDE@"_s << false << QString();
        QTest::newRow("absolute inside") << u"@INSIDE@"_s << false << u"w0"_s;
    }
    void transcriptResolution()
    {
        QFETCH(QString, ref);
        QFETCH(bool, withClean);
        QFETCH(QString, firstWord);
        test::TempDir root;
        // The edit folder is a level below the temporary root, which leaves room for a file
        // outside it.
        const QString edit = root.filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));
        QVERIFY(cuts::write(edit + u"/transcript.json"_s, transcriptJson(words())));
        if (withClean)
            QVERIFY(cuts::write(edit + u"/transcript.clean.json"_s, transcriptJson(words(u"c"_s))));
        QVERIFY(cuts::write(root.filePath(u"outside.json"_s), transcriptJson(words(u"o"_s))));
        ref.replace(u"@OUTSIDE@"_s, root.filePath(u"outside.json"_s));
        ref.replace(u"@INSIDE@"_s, edit + u"/transcript.json"_s);
        Json cut = cutWith(silenceCut());
        cut["transcript_ref"] = ref.toStdString();
        QVERIFY(cuts::write(edit + u"/edit.edl.json"_s, cut));

        CutListModel model{support::EditFolder(edit)};
        // The model starts in Loading and reads the cut only when refresh() is called.
        QCOMPARE(model.phase(), CutListModel::Phase::Loading);
        test::await(model.refresh());
        QCOMPARE(model.phase(), CutListModel::Phase::Loaded);
        // A refused transcript is not an error: the cut still loads, only without words and with
        // nothing cached.
        if (firstWord.isEmpty()) {
            QCOMPARE(model.cutList()->words, CutListWordState::noTranscript);
            QVERIFY(!model.cache());
        } else {
            QCOMPARE(model.cutList()->words, CutListWordState::shown);
            // The row's first leading word is number 4, the earliest of the six before the cut.
            // Only the prefix is taken from the column, so "c0" becomes "c4".
            QCOMPARE(model.cutList()->rows.first().wordsBefore.first(), firstWord.left(1) + u"4"_s);
        }
    }

    void unchangedTranscriptIsNotReadAgain()
    {
        test::TempDir root;
        const QString transcript = root.filePath(u"transcript.json"_s);
        QVERIFY(cuts::write(transcript, transcriptJson(words())));
        QVERIFY(cuts::write(root.filePath(u"edit.edl.json"_s), cutWith(silenceCut())));
        CutListModel model{support::EditFolder(root.path())};
        test::await(model.refresh());
        QCOMPARE(model.cutList()->rows.first().wordsRemoved.first(), u"w10"_s);
        const QDateTime stamp = QFileInfo(transcript).lastModified();

        // The new words differ only in their one-letter prefix, so the file keeps its size; with
        // the old time put back, neither size nor time gives the change away.
        QVERIFY(cuts::write(transcript, transcriptJson(words(u"n"_s))));
        QFile file(transcript);
        // setFileTime() works only on an open file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        test::await(model.refresh());
        QCOMPARE(model.cutList()->rows.first().wordsRemoved.first(), u"w10"_s);

        QVERIFY(file.open(QIODevice::ReadWrite));
        // Content is the same as in the refresh before; the newer time alone makes the model read
        // the file again.
        QVERIFY(file.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        test::await(model.refresh());
        QCOMPARE(model.cutList()->rows.first().wordsRemoved.first(), u"n10"_s);
    }

    // A reload that adds a cut inserts its row: the rows on screen stay, and the former last row
    // is updated where it is.
    void aReloadInsertsTheNewRowAndKeepsTheOthers()
    {
        test::TempDir root;
        QVERIFY(cuts::write(root.filePath(u"transcript.json"_s), transcriptJson(words())));
        QVERIFY(cuts::write(root.filePath(u"edit.edl.json"_s), cutWith(silenceCut())));
        CutListModel model{support::EditFolder(root.path())};
        ui::RecordListModel *rows = model.rowModel();
        // Watches the row model through both refreshes and reports any breach of the Qt model
        // contract as a test failure.
        QAbstractItemModelTester checked(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        test::await(model.refresh());
        QCOMPARE(rows->rowCount(), 1);
        QVERIFY(rows->get(0).value(u"isLast"_s).toBool());

        // The spies are created after the first load, so they record the second refresh only.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        QVERIFY(cuts::write(
            root.filePath(u"edit.edl.json"_s),
            cutWith(Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 20, nullptr),
                                 cuts::segment(true, 20, 25, {12, 16}), cuts::segment(false, 25, 26, nullptr),
                                 cuts::segment(true, 26, 30, {17, 21})}))));
        test::await(model.refresh());
        QCOMPARE(rows->rowCount(), 2);
        // A reset would make a view drop its rows and with them its scroll position, so the change
        // has to arrive as an insertion.
        QVERIFY(reset.isEmpty());
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first new row: index 1, behind the existing row.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        // The old row is no longer the last, so its "isLast" value has to be announced as changed.
        QVERIFY(!changed.isEmpty());
        QVERIFY(!rows->get(0).value(u"isLast"_s).toBool());
        QVERIFY(rows->get(1).value(u"isLast"_s).toBool());
        QCOMPARE(rows->get(1).value(u"startS"_s).toDouble(), 25.0);
    }

    void unreadableCutFailsAndKeepsTheCache()
    {
        test::TempDir root;
        QVERIFY(cuts::write(root.filePath(u"transcript.json"_s), transcriptJson(words())));
        QVERIFY(cuts::write(root.filePath(u"edit.edl.json"_s), cutWith(silenceCut())));
        CutListModel model{support::EditFolder(root.path())};
        test::await(model.refresh());
        const auto cache = model.cache();
        QVERIFY(cache);
        // A lone brace is not valid JSON, as if the cut had been only partly written.
        QVERIFY(test::writeFile(root.filePath(u"edit.edl.json"_s), "{"));
        test::await(model.refresh());
        QCOMPARE(model.phase(), CutListModel::Phase::Failed);
        // The failure concerns the cut, so the transcript read earlier stays available for the
        // next refresh.
        QCOMPARE(model.cache(), cache);
    }
};

LUMVARDE_TEST(CutListTest)
#include "CutListTest.moc"
