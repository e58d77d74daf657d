/*
 * Checks how redaction marks in cut files keep hidden footage out of text, video frames and engine
 * dumps. The tests build cut JSON and either decode it straight from bytes or write it to a
 * temporary folder, where the guards also take sibling cuts and a warnings ledger into account.
 * Marks that are missing or cannot be read count as a reason to refuse, not as an absence of
 * marks. Several tests first show that access is granted, then change one file, so the refusal can
 * be traced to that change.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "project/DumpRedactionGuard.h"
#include "project/FolderEDLs.h"
#include "project/RedactedText.h"
#include "project/RedactionFrameGuard.h"
#include "project/RedactionStand.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>
#include <utime.h>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::project;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using cuts::decoded;
using cuts::Json;

namespace {

// Kept 0-10, removed 10-20, kept 20-30, with the given marks.
Json markedCut(Json redact, std::optional<std::string> contract = std::string("1.6"))
{
    return cuts::document(cuts::threeSegments(), Json::array(), std::move(redact), std::move(contract));
}

// Compared with startsWith, so the refusal may carry more text after this; the wording up to here
// must match the refusal text exactly.
const QString kSiblingsUnknown =
    u"Another cut file in this project's folder has redaction marks that are missing or cannot be read"_s;

} // namespace

class RedactionGuardsTest : public QObject
{
    Q_OBJECT

private:
    // Qt Test calls init() before every test function and every data row, so files written for one
    // row cannot act as siblings in the next.
    std::unique_ptr<TempDir> m_dir;

private Q_SLOTS:
    void init() { m_dir = std::make_unique<TempDir>(); }

    void hides_data()
    {
        QTest::addColumn<QByteArray>("cut");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("hidden");

        const Json mark = Json::array({cuts::span(10, 12)});
        // The mark covers 10-12, but it lies in the removed segment 10-20, so hiding runs on to
        // 20. The range 20-21 merely touches that edge and is still hidden.
        QTest::newRow("touches the run that reaches the mark")
            << cuts::bytes(markedCut(mark)) << 20.0 << 21.0 << true;
        // Half a second past the run is clear, which bounds how far the hiding may spread for
        // text.
        QTest::newRow("clear of the run") << cuts::bytes(markedCut(mark)) << 20.5 << 21.0 << false;
        // Under a contract older than 1.5 an empty mark list proves nothing, so even the kept
        // range 25-26 is hidden.
        QTest::newRow("contract 1.4 hides all")
            << cuts::bytes(markedCut(Json::array(), "1.4")) << 25.0 << 26.0 << true;
        QTest::newRow("no contract hides all")
            << cuts::bytes(markedCut(Json::array(), std::nullopt)) << 25.0 << 26.0 << true;
        // 10-20 is exactly the removed segment: being removed does not hide it, a mark is needed.
        QTest::newRow("1.5 without marks hides nothing")
            << cuts::bytes(markedCut(Json::array(), "1.5")) << 10.0 << 20.0 << false;
        // Guards the version comparison: looking at the minor number alone would take 2.0 for
        // older than 1.5 and hide everything.
        QTest::newRow("2.0 without marks hides nothing")
            << cuts::bytes(markedCut(Json::array(), "2.0")) << 10.0 << 20.0 << false;
        Json legacy = markedCut(Json::array());
        // The flag outweighs the contract, which is 1.6 here and would otherwise hide nothing.
        legacy["audit"]["legacy_unmarked_cuts"] = true;
        QTest::newRow("legacy unmarked cuts hide all") << cuts::bytes(legacy) << 25.0 << 26.0 << true;

        // Marks but no removed segment: the mark lies past the kept source.
        const Json whole = cuts::document(Json::array({cuts::segment(true, 0, 10, {0, 9})}), Json::array(),
                                          Json::array({cuts::span(12, 13)}));
        // The mark starts at 12. A range ending 0.5 microseconds earlier still counts as touching
        // it, while one ending 2 microseconds earlier does not, so the tolerance lies between the
        // two.
        QTest::newRow("half a microsecond before") << cuts::bytes(whole) << 11.0 << 12.0 - 0.5e-6 << true;
        QTest::newRow("two microseconds before") << cuts::bytes(whole) << 11.0 << 12.0 - 2e-6 << false;
    }

    void hides()
    {
        QFETCH(QByteArray, cut);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(bool, hidden);
        const lumvarde::project::EDLResult<lumvarde::project::EDL> edl = lumvarde::project::EDL::decode(cut);
        // The message may be built even when the check passes, so error() is asked for only after
        // a failed decode.
        QVERIFY2(edl.ok(), qPrintable(edl.ok() ? QString() : lumvarde::project::describe(edl.error())));
        QCOMPARE(RedactedText(*edl).hides(start, end), hidden);
    }

    void framesAreWidenedAndBoundsChecked_data()
    {
        QTest::addColumn<double>("markEnd");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("allowed");
        // The removed segment and the mark both end at markEnd. Starting at 12.3 leaves a gap of
        // 0.2 s here, which is refused, and 0.3 s in the next row, which is allowed.
        QTest::newRow("within the widening") << 12.1 << 12.3 << 13.0 << false;
        QTest::newRow("beyond the widening") << 12.0 << 12.3 << 13.0 << true;
        // Comparisons with NaN are false, so a plain overlap test could miss this range. In this
        // row and the next the mark ends at 12.0, as in the allowed row, so the bad bound alone
        // causes the refusal.
        QTest::newRow("not a number") << 12.0 << std::nan("") << 13.0 << false;
        QTest::newRow("infinite") << 12.0 << 12.3 << std::numeric_limits<double>::infinity() << false;
    }

    void framesAreWidenedAndBoundsChecked()
    {
        QFETCH(double, markEnd);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, allowed);
        const Json cut = cuts::document(
            Json::array({cuts::segment(true, 0, 11, {0, 4}), cuts::segment(false, 11, markEnd, nullptr),
                         cuts::segment(true, markEnd, 20, {5, 9})}),
            Json::array(), Json::array({cuts::span(11, markEnd)}));
        const QString path = m_dir->filePath(u"edit.edl.json"_s);
        QVERIFY(cuts::write(path, cut));
        // Loading from the folder and building from an already decoded cut must give the same
        // answer.
        QCOMPARE(RedactionFrameGuard::load(support::EditFolder(m_dir->path())).allowsFrames(from, to),
                 allowed);
        QCOMPARE(RedactionFrameGuard(decoded(cut), path).allowsFrames(from, to), allowed);
    }

    void namesListsCutsThenLegacyFiles()
    {
        for (const QString &name : {u"b.edl.json"_s, u"a.edl.json"_s, u".hidden.edl.json"_s, u"EDL.json"_s,
                                    u"edl.json"_s, u"notes.json"_s})
            QVERIFY(writeFile(m_dir->filePath(name), "{}"));
        // The files were created out of order; the dotfile and notes.json are left out, and the
        // two legacy names follow the sorted cuts.
        QCOMPARE(FolderEDLs::names(m_dir->path()),
                 (QStringList{u"a.edl.json"_s, u"b.edl.json"_s, u"EDL.json"_s, u"edl.json"_s}));
        QCOMPARE(FolderEDLs::names(m_dir->filePath(u"missing"_s)), QStringList());
    }

    void missingFolderGivesAStandWithoutCuts()
    {
        const std::optional<RedactionStand> stand =
            RedactionStand::read(m_dir->filePath(u"missing"_s), u"edit.edl.json"_s, false);
        QVERIFY(stand);
        QVERIFY(stand->own.complete);
        QVERIFY(stand->siblingMarks.isEmpty());
        // The last argument says whether the own cut is required. Without that demand a missing
        // folder gives an empty but complete stand; with it there is no stand at all.
        QVERIFY(!RedactionStand::read(m_dir->filePath(u"missing"_s), u"edit.edl.json"_s, true));
    }

    void unreadableOrUnmarkedSiblingRefusesEverything_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("log");
        QTest::newRow("contract 1.3")
            << u"old"_s << u"EDL other.edl.json carries no complete redaction marks"_s;
        // A dangling link has to count as an unreadable cut. An existence check follows the link
        // and would report no file, so the sibling would be skipped silently.
        QTest::newRow("link to nothing") << u"link"_s << u"EDL other.edl.json unreadable"_s;
        QTest::newRow("not a cut") << u"garbage"_s << u"EDL other.edl.json unreadable"_s;
    }

    void unreadableOrUnmarkedSiblingRefusesEverything()
    {
        QFETCH(QString, kind);
        QFETCH(QString, log);
        const QString own = m_dir->filePath(u"edit.edl.json"_s);
        const QString other = m_dir->filePath(u"other.edl.json"_s);
        // The own cut is complete and has no marks, so any refusal of 25-26 comes from the
        // sibling.
        QVERIFY(cuts::write(own, markedCut(Json::array())));
        if (kind == u"old"_s)
            QVERIFY(cuts::write(other, markedCut(Json::array(), "1.3")));
        else if (kind == u"link"_s)
            QVERIFY(QFile::link(m_dir->filePath(u"gone"_s), other));
        else
            QVERIFY(writeFile(other, "{"));

        // An ignoreMessage call covers one message and fails the test if it never arrives, hence
        // the repeat before the second read. The pattern form matches anywhere in the logged line,
        // and escaping keeps the dots literal.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(log)));
        QVERIFY(!RedactionFrameGuard::load(support::EditFolder(m_dir->path())).allowsFrames(25, 26));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(log)));
        QVERIFY(!RedactionStand::read(m_dir->path(), u"edit.edl.json"_s, true));
    }

    void openLedgerWarningRefusesFrames()
    {
        const QString own = m_dir->filePath(u"edit.edl.json"_s);
        QVERIFY(cuts::write(own, markedCut(Json::array())));
        // Allowed while there is no ledger, which pins the later refusal on the warning alone.
        QVERIFY(RedactionFrameGuard::load(support::EditFolder(m_dir->path())).allowsFrames(25, 26));
        QVERIFY(writeFile(m_dir->filePath(u"redaction-warnings.json"_s),
                          R"({"version":2,"warnings":[{"text":"w"}]})"));
        QVERIFY(!RedactionFrameGuard::load(support::EditFolder(m_dir->path())).allowsFrames(25, 26));
    }

    void dumpGuardRefusesWhenMarksChanged()
    {
        const QString own = m_dir->filePath(u"edit.edl.json"_s);
        const QString sibling = m_dir->filePath(u"take2.edl.json"_s);
        QVERIFY(cuts::write(own, markedCut(Json::array())));
        QVERIFY(cuts::write(sibling, markedCut(Json::array())));
        // The guard captures the marks as it is constructed, so both cuts must be on disk before
        // this line; check() reads afresh and compares.
        const DumpRedactionGuard guard(own, {m_dir->filePath(u"final.srt"_s)}, u"copy_gen"_s, u"stale!"_s);
        QVERIFY(guard.stand);
        QVERIFY(!guard.check());

        // Only the sibling changes, yet the dump is refused with the caller's own stage and text.
        QVERIFY(cuts::write(sibling, markedCut(Json::array({cuts::span(12, 13)}))));
        const std::optional<EngineError> refusal = guard.check();
        QVERIFY(refusal);
        QCOMPARE(*refusal, EngineError::appRefusal(u"copy_gen"_s, u"stale!"_s));

        // An open warning makes the fresh read fail: the marks are unknown.
        QVERIFY(writeFile(m_dir->filePath(u"redaction-warnings.json"_s),
                          R"({"version":2,"warnings":[{"text":"w"}]})"));
        const std::optional<EngineError> unknownMarks = guard.check();
        QVERIFY(unknownMarks);
        const EngineError::AppRefusal *unknown = unknownMarks->as<EngineError::AppRefusal>();
        QVERIFY(unknown);
        // Unknown marks get their own message instead of the caller's "stale!" text.
        QVERIFY(unknown->text.startsWith(kSiblingsUnknown));
    }

    void dumpGuardFollowsALinkedCutIntoItsFolder()
    {
        QVERIFY(QDir().mkpath(m_dir->filePath(u"real"_s)));
        QVERIFY(QDir().mkpath(m_dir->filePath(u"work"_s)));
        const QString target = m_dir->filePath(u"real/edit.edl.json"_s);
        QVERIFY(cuts::write(target, markedCut(Json::array())));
        const QString link = m_dir->filePath(u"work/edit.edl.json"_s);
        QVERIFY(QFile::link(target, link));
        const DumpRedactionGuard guard(link, {}, u"translate_captions"_s, u"stale"_s);
        // Two folders are involved: work, which holds the link, and real, which holds its target.
        QCOMPARE(guard.stand->size(), 2);
        QVERIFY(!guard.check());
        // The new sibling sits beside the target, not beside the link, so watching the link's
        // folder alone would miss it.
        QVERIFY(cuts::write(m_dir->filePath(u"real/other.edl.json"_s),
                            markedCut(Json::array({cuts::span(12, 13)}))));
        QCOMPARE(guard.check(),
                 std::optional<EngineError>(EngineError::appRefusal(u"translate_captions"_s, u"stale"_s)));
    }

    void dumpGuardWithoutACapturedStandAlwaysRefuses()
    {
        // No own cut although one is required.
        const DumpRedactionGuard guard(m_dir->filePath(u"edit.edl.json"_s), {}, u"copy_gen"_s, u"stale"_s);
        // With nothing captured there is no baseline to compare against, so check() refuses as for
        // unknown marks.
        QVERIFY(!guard.stand);
        const std::optional<EngineError> refusal = guard.check();
        QVERIFY(refusal && refusal->as<EngineError::AppRefusal>()->text.startsWith(kSiblingsUnknown));
    }

    void probeReadsAgainOnlyWhenAFileChanged()
    {
        const QString sibling = m_dir->filePath(u"take2.edl.json"_s);
        QVERIFY(cuts::write(m_dir->filePath(u"edit.edl.json"_s), markedCut(Json::array())));
        QVERIFY(cuts::write(sibling, markedCut(Json::array())));
        int reads = 0;
        // The injected reader counts its calls, which shows whether current() reused its earlier
        // result.
        RedactionStandProbe probe(m_dir->path(), [&reads](const QString &dir) {
            ++reads;
            return RedactionStand::read(dir, u"edit.edl.json"_s, false);
        });
        QVERIFY(probe.current());
        QVERIFY(probe.current());
        QCOMPARE(reads, 1);
        struct utimbuf times
        {
            1000000, 1000000
        };
        // Contents and size stay the same and the new time lies far in the past, so the probe has
        // to react to a differing time, not just a newer one.
        QCOMPARE(::utime(QFile::encodeName(sibling).constData(), &times), 0);
        QVERIFY(probe.current());
        QCOMPARE(reads, 2);
    }
};

LUMVARDE_TEST(RedactionGuardsTest)
#include "RedactionGuardsTest.moc"
