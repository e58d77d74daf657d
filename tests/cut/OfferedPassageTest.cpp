#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "cut/OfferedPassage.h"

#include <QStringList>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using Json = nlohmann::json;

namespace {

// Words 0-9 one a second from 0 s, word 10 alone in the kept second 11-12, words 11-17 one a
// second from 13 s; each word sits 0.2-0.8 s into its second.
QList<project::TranscriptWord> passageWords()
{
    QList<project::TranscriptWord> list;
    const auto add = [&list](double second) {
        list.append({u"w"_s + QString::number(list.size()), second + 0.2, second + 0.8});
    };
    for (int i = 0; i < 10; ++i)
        add(i);
    add(11);
    for (int i = 0; i < 7; ++i)
        add(13 + i);
    return list;
}

// kept 0-10, a pause, the one-word kept second 11-12, a pause, kept 13-20; every segment snapped
// to silence, as the engine writes them.
project::EDL talk()
{
    Json segments = Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 11, nullptr),
                                 cuts::segment(true, 11, 12, {10, 10}), cuts::segment(false, 12, 13, nullptr),
                                 cuts::segment(true, 13, 20, {11, 17})});
    for (Json &segment : segments)
        segment["snapped_to_silence"] = true;
    return cuts::decoded(cuts::document(segments));
}

// "kept 0-4.2 [0,3] | retake 4.2-5.8 [4,5] | …"
QString shown(const project::EDL &edl)
{
    QStringList parts;
    for (const project::Segment &s : edl.segments) {
        QString part = (s.keep ? u"kept"_s : support::rawValue(s.reason)) + u" "_s +
                       QString::number(s.startS) + u"-"_s + QString::number(s.endS);
        if (s.wordIdxRange)
            part += u" [%1,%2]"_s.arg(s.wordIdxRange->value(0)).arg(s.wordIdxRange->value(1));
        parts.append(part);
    }
    return parts.join(u" | "_s);
}

// The decisions the cut's pause analysis records: "cut by app 4.2-5.8 | …".
QString decisions(const project::EDL &edl)
{
    QStringList parts;
    for (const project::PauseEntry &entry :
         edl.pauseAnalysis ? edl.pauseAnalysis->pauses : QList<project::PauseEntry>()) {
        parts.append(u"%1 by %2 %3-%4"_s.arg(support::rawValue(entry.decision), entry.decidedBy)
                         .arg(entry.startS)
                         .arg(entry.endS));
    }
    return parts.join(u" | "_s);
}

} // namespace

class OfferedPassageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutSplitsTheKeptSegmentsAtThePassage_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("timed");
        // The cut's segments, or the start of the line that refuses it.
        QTest::addColumn<QString>("expected");

        const QString pauses =
            u" | silence 10-11 | kept 11-12 [10,10] | silence 12-13 | kept 13-20 [11,17]"_s;
        QTest::newRow("the one word of a segment")
            << 11.2 << 11.8 << true
            << u"kept 0-10 [0,9] | silence 10-11 | retake 11-12 [10,10] | "
               "silence 12-13 | kept 13-20 [11,17]"_s;
        QTest::newRow("the one word, without the transcript")
            << 11.2 << 11.8 << false
            << u"kept 0-10 [0,9] | silence 10-11 | retake 11-12 [10,10] | silence 12-13 | kept 13-20 [11,17]"_s;
        QTest::newRow("two words inside a segment")
            << 4.2 << 5.8 << true
            << u"kept 0-4.2 [0,3] | retake 4.2-5.8 [4,5] | kept 5.8-10 [6,9]"_s + pauses;
        QTest::newRow("at the very start of a segment")
            << 13.0 << 13.8 << true
            << u"kept 0-10 [0,9] | silence 10-11 | kept 11-12 [10,10] | silence 12-13 | retake 13-13.8 "
               u"[11,11] | "
               "kept 13.8-20 [12,17]"_s;
        QTest::newRow("the first word, breathing room before it")
            << 0.2 << 0.8 << true << u"retake 0-0.8 [0,0] | kept 0.8-10 [1,9]"_s + pauses;
        QTest::newRow("at the very end of a segment")
            << 9.2 << 10.0 << true << u"kept 0-9.2 [0,8] | retake 9.2-10 [9,9]"_s + pauses;
        QTest::newRow("over two segments and the pause between")
            << 9.2 << 11.8 << true
            << u"kept 0-9.2 [0,8] | retake 9.2-10 [9,9] | silence 10-11 | retake 11-12 [10,10] | silence "
               u"12-13 | "
               "kept 13-20 [11,17]"_s;
        QTest::newRow("no longer in the kept cut")
            << 10.2 << 10.8 << true << u"This passage is no longer kept in the cut"_s;
        QTest::newRow("no length") << 5.0 << 5.0 << true << u"This passage has no length"_s;
    }

    // The kept segments the passage lies in are split at its bounds, each kept piece keeping the
    // words outside it; the cut reads as cutting the passage, keeping it again gives back the
    // segments as they were, and a passage that cannot be cut leaves a plain line.
    void cutSplitsTheKeptSegmentsAtThePassage()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(bool, timed);
        QFETCH(QString, expected);
        const project::EDL before = talk();
        const OfferedPassage::Edit cut =
            OfferedPassage::cut(before, start, end, timed ? std::optional(passageWords()) : std::nullopt);
        if (!expected.startsWith(u"kept"_s) && !expected.startsWith(u"retake"_s)) {
            QVERIFY(!cut.edl);
            QVERIFY2(cut.refusal.startsWith(expected), qPrintable(cut.refusal));
            QVERIFY(cut.refusal.endsWith(u"Nothing was changed."_s));
            return;
        }
        QVERIFY(!OfferedPassage::isCut(before, start, end));
        QVERIFY2(cut.edl, qPrintable(cut.refusal));
        QCOMPARE(shown(*cut.edl), expected);
        QVERIFY(!cut.edl->validationFailure());
        QVERIFY(OfferedPassage::isCut(*cut.edl, start, end));
        // The user's decision is recorded where the cut made again at another level reads it.
        QCOMPARE(decisions(*cut.edl), u"cut by app %1-%2"_s.arg(start).arg(end));

        const OfferedPassage::Edit kept = OfferedPassage::keep(*cut.edl, start, end);
        QVERIFY2(kept.edl, qPrintable(kept.refusal));
        QCOMPARE(shown(*kept.edl), shown(before));
        QVERIFY(kept.edl->segments == before.segments);
        QVERIFY(!OfferedPassage::isCut(*kept.edl, start, end));
        QCOMPARE(decisions(*kept.edl), QString());
    }

    // Keeping a passage that is kept changes nothing; one removed otherwise, or lying in a passage
    // the user removed, is refused with a plain line.
    void keepRefusesWhatItDidNotCut()
    {
        const project::EDL kept = talk();
        const OfferedPassage::Edit unchanged = OfferedPassage::keep(kept, 4.2, 5.8);
        QVERIFY(unchanged.edl && *unchanged.edl == kept);

        // A passage in a pause reads as cut, but its Keep does not bring the pause back.
        QVERIFY(OfferedPassage::isCut(kept, 10.2, 10.8));
        const OfferedPassage::Edit pause = OfferedPassage::keep(kept, 10.2, 10.8);
        QVERIFY(!pause.edl);
        QVERIFY2(pause.refusal.startsWith(u"This passage is removed from the cut for another reason"_s),
                 qPrintable(pause.refusal));

        project::EDL forced = *OfferedPassage::cut(kept, 11.2, 11.8, passageWords()).edl;
        forced.audit.forceCutSpans.append({11.0, 12.0});
        const OfferedPassage::Edit protectedKeep = OfferedPassage::keep(forced, 11.2, 11.8);
        QVERIFY(!protectedKeep.edl);
        QVERIFY2(protectedKeep.refusal.contains(u"stays cut"_s), qPrintable(protectedKeep.refusal));
    }
};

LUMVARDE_TEST(OfferedPassageTest)
#include "OfferedPassageTest.moc"
