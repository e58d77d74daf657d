/*
 * Checks how an export words its failures, what it stores of them and which arguments it hands to
 * its steps. No engine is started: the tests build errors and paths by hand, pass them to
 * ExportRefusals, ExportChain or ExportSubtitles and compare the results. A method ending in _data
 * fills a table, and QtTest calls the method of the same name without that ending once per row,
 * where QFETCH picks the columns by name.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "ExportFixture.h"
#include "execution/EngineError.h"
#include "export/ExportModel.h"
#include "export/ExportSubtitles.h"
#include "support/EditFolder.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// The rewording test compares these texts whole, so a change of wording in the app has to be made
// here too.
const QString cutChanged = u"The cut changed during the export. Export again."_s;
const QString notTheClip =
    u"This file is not the clip that was approved. Restore the approved clip at its original "
    "location, or transcribe this clip and approve its cut."_s;
const QString approvalStale = u"The cut changed after it was approved. Approve it again, then try again."_s;

} // namespace

class ExportRefusalsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void userFacingErrorRewordsRefusals_data()
    {
        QTest::addColumn<EngineError>("error");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("shown"); // empty: unchanged
        const auto exit = [](const QString &tail) {
            return EngineError::nonZeroExit(u"helpers.render"_s, 1, tail);
        };
        // The tail holds two phrases, "changed after it was read" and "digest mismatch". The first
        // decides, so the user is told to export again and not to approve again.
        QTest::newRow("changed beats digest")
            << exit(u"cut changed after it was read; digest mismatch"_s) << u"render"_s << cutChanged;
        QTest::newRow("changed, any step")
            << EngineError::helper(u"export_captions"_s, u"edl changed after it was read"_s, true)
            << u"export_captions"_s << cutChanged;
        QTest::newRow("source refusal")
            << exit(u"a.mov is not the approved clip"_s) << u"render"_s << notTheClip;
        QTest::newRow("source refusal, enhance")
            << EngineError::helper(u"enhance"_s, u"not the clip that was approved"_s, true) << u"enhance"_s
            << notTheClip;
        QTest::newRow("approval refusal") << exit(u"edl is not approved"_s) << u"render"_s << approvalStale;
        // Here "digest mismatch" comes from the captions step, where it is no approval refusal, so
        // the error must pass through untouched.
        QTest::newRow("approval words elsewhere")
            << EngineError::helper(u"export_captions"_s, u"digest mismatch"_s, true) << u"export_captions"_s
            << QString();
        QTest::newRow("plain failure") << exit(u"disk full"_s) << u"render"_s << QString();
    }

    void userFacingErrorRewordsRefusals()
    {
        QFETCH(EngineError, error);
        QFETCH(QString, step);
        QFETCH(QString, shown);
        const EngineError result = ExportRefusals::userFacingError(error, step);
        // An error that is not reworded must come back equal to the one passed in. A reworded one
        // must be an app refusal that carries the given step.
        if (shown.isEmpty())
            QCOMPARE(result, error);
        else
            QCOMPARE(result, EngineError::appRefusal(step, shown));
    }

    void storedRecordKeepsTheLastFiveMarkerLines()
    {
        QStringList lines;
        QStringList markers;
        // Every third line is a marker line: i = 0, 3, 6, 9, 12, 15 and 18 give seven, two more
        // than the record keeps.
        for (int i = 0; i < 20; ++i) {
            if (i % 3 == 0) {
                const QString line = u"line %1: video/audio differ by 0.4s, refusing to publish it"_s.arg(i);
                lines << line;
                markers << line;
            } else {
                lines << u"ffmpeg noise %1"_s.arg(i);
            }
        }
        QCOMPARE(markers.size(), 7);
        const EngineError error = EngineError::nonZeroExit(u"helpers.render"_s, 1, lines.join(u'\n'));
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        const project::RenderErrorInfo info = ExportRefusals::renderErrorInfo(u"render"_s, error, at);
        QCOMPARE(info.step, u"render"_s);
        QCOMPARE(info.exitCode, std::optional<std::int32_t>(1));
        QCOMPARE(info.stderrTail, markers.mid(2).join(u'\n'));
        QCOMPARE(info.timestamp, at);
        QVERIFY(info.stderrTailFiltered);
    }

    void storedRecordOfOtherFailures()
    {
        const QDateTime at = QDateTime::currentDateTimeUtc();
        // A tail with no marker line is stored as empty text; neither "disk full" nor "bye"
        // reaches the record.
        const auto none = ExportRefusals::renderErrorInfo(
            u"render"_s, EngineError::nonZeroExit(u"helpers.render"_s, 1, u"disk full\nbye"_s), at);
        QCOMPARE(none.stderrTail, QString());
        const QString longText = QString(900, u'x');
        // The app's own refusal text is kept without any marker in it, but cut: 900 characters go
        // in and 800 are stored. Such an error has no exit code to record.
        const auto refusal = ExportRefusals::renderErrorInfo(
            u"export_captions"_s, EngineError::appRefusal(u"render"_s, longText), at);
        QCOMPARE(refusal.exitCode, std::nullopt);
        QCOMPARE(refusal.stderrTail.size(), 800);
    }

    void avRefusalAndItsOffset_data()
    {
        QTest::addColumn<EngineError>("error");
        QTest::addColumn<bool>("refusal");
        QTest::addColumn<QString>("offset"); // empty: none
        const auto exit = [](qint32 code, const QString &tail) {
            return EngineError::nonZeroExit(u"helpers.render"_s, code, tail);
        };
        QTest::newRow("offset") << exit(1, u"video/audio differ by 0.42s; refusing to publish it"_s) << true
                                << u"0.42"_s;
        // The two phrases may come in either order. The minus sign belongs to the offset and the
        // extra space before it does not: "by  -1.5s" gives "-1.5".
        QTest::newRow("negative") << exit(1, u"refusing to publish it: video/audio differ by  -1.5s"_s)
                                  << true << u"-1.5"_s;
        // The note "(expected 0)" makes this no refusal, yet the offset is still read as 0.4. A
        // caller therefore cannot take an offset as proof of a refusal.
        QTest::newRow("expected") << exit(
                                         1,
                                         u"video/audio differ by 0.4s (expected 0), refusing to publish it"_s)
                                  << false << u"0.4"_s;
        // The same words count for nothing after exit code 137: no refusal and no offset, unlike
        // the rows with exit code 1.
        QTest::newRow("killed") << exit(137, u"video/audio differ by 0.4s; refusing to publish it"_s) << false
                                << QString();
        QTest::newRow("engine line") << EngineError::helper(
                                            u"render"_s,
                                            u"refusing to publish it: video/audio differ by 2s"_s, true)
                                     << true << u"2"_s;
        // Both phrases are there, but they come from helpers.enhance and not from helpers.render,
        // so neither function accepts them.
        QTest::newRow("other module")
            << EngineError::nonZeroExit(u"helpers.enhance"_s, 1,
                                        u"video/audio differ by 1s refusing to publish it"_s)
            << false << QString();
        QTest::newRow("no number") << exit(1, u"video/audio differ by much; refusing to publish it"_s) << true
                                   << QString();
    }

    void avRefusalAndItsOffset()
    {
        QFETCH(EngineError, error);
        QFETCH(bool, refusal);
        QFETCH(QString, offset);
        QCOMPARE(ExportRefusals::isAVDurationRefusal(error), refusal);
        QCOMPARE(ExportRefusals::avDurationOffset(error),
                 offset.isEmpty() ? std::nullopt : std::optional(offset));
    }

    void labelsAndSummaries()
    {
        QCOMPARE(ExportChain::stepLabel(u"render"_s), u"Render"_s);
        QCOMPARE(ExportChain::stepLabel(u"export_captions"_s), u"Subtitles"_s);
        QCOMPARE(ExportChain::stepLabel(u"translate_captions"_s), u"Translation"_s);
        QCOMPARE(ExportChain::stepLabel(u"music_bed"_s), u"music_bed"_s);
        // A missing count is shown as 0 when the other one is there, a dropped count of 0 is left
        // out, and with both missing there is no text.
        QCOMPARE(ExportChain::brollSummaryText(std::nullopt, 2),
                 std::optional(u"B-roll: 0 inserted, 2 dropped"_s));
        QCOMPARE(ExportChain::brollSummaryText(3, 0), std::optional(u"B-roll: 3 inserted"_s));
        QCOMPARE(ExportChain::brollSummaryText(std::nullopt, std::nullopt), std::nullopt);
    }

    void stepArguments()
    {
        // The lists are compared entry by entry, so the order of the arguments counts too. The
        // parentheses around each QStringList keep the QCOMPARE macro from splitting the braces at
        // their commas.
        QCOMPARE(ExportChain::mp4RenderArguments(u"/e/edit.edl.json"_s, u"/e/render.mp4"_s, u"podcast"_s,
                                                 std::nullopt),
                 (QStringList{u"/e/edit.edl.json"_s, u"-o"_s, u"/e/render.mp4"_s, u"--require-approval"_s,
                              u"--crf"_s, u"14"_s, u"--loudness-profile"_s, u"podcast"_s}));
        QCOMPARE(ExportChain::masterRenderArguments(u"/e/edit.edl.json"_s, u"/e/master.mov"_s, u"/v/a.mov"_s),
                 (QStringList{u"/e/edit.edl.json"_s, u"-o"_s, u"/e/master.mov"_s, u"--require-approval"_s,
                              u"--master"_s, u"--source"_s, u"/v/a.mov"_s}));
        // Without a transcript the --transcript pair is left out as a whole, not passed with an
        // empty value.
        QCOMPARE(
            ExportChain::captionsArguments(u"/e/edit.edl.json"_s, std::nullopt, u"/e/final"_s, false, false),
            (QStringList{u"/e/edit.edl.json"_s, u"--format"_s, u"both"_s, u"-o"_s, u"/e/final"_s}));
        QCOMPARE(
            ExportChain::captionsArguments(u"/e/edit.edl.json"_s, u"/e/t.json"_s, u"/e/final"_s, true, true),
            (QStringList{u"/e/edit.edl.json"_s, u"--transcript"_s, u"/e/t.json"_s, u"--format"_s, u"both"_s,
                         u"-o"_s, u"/e/final"_s, u"--polish"_s, u"--glossary"_s}));
    }

    void captionsPreferTheCleanedTranscript()
    {
        test::TempDir dir;
        const QString edl = dir.filePath(u"edit.edl.json"_s);
        // The transcript is only chosen beside a cut that can be read, so a valid cut is in place
        // first.
        QVERIFY(test::writeFile(edl, test::readFile(QStringLiteral(DATA_DIR "/cut.edl.json"))));
        QVERIFY(test::writeFile(dir.filePath(u"transcript.json"_s), "{}"));
        QCOMPARE(ExportChain::captionsTranscript(support::EditFolder(dir.path())),
                 std::optional(dir.filePath(u"transcript.json"_s)));
        QVERIFY(test::writeFile(dir.filePath(u"transcript.clean.json"_s), "{}"));
        QCOMPARE(ExportChain::captionsTranscript(support::EditFolder(dir.path())),
                 std::optional(dir.filePath(u"transcript.clean.json"_s)));
        // Both transcripts are still there, but with an unreadable cut neither is chosen.
        QVERIFY(test::writeFile(edl, "not a cut"));
        QCOMPARE(ExportChain::captionsTranscript(support::EditFolder(dir.path())), std::nullopt);
    }

    void answersFileIsPrivateAndFolderFresh()
    {
        QString error;
        const std::optional<QString> file = ExportSubtitles::writePrivateAnswers("{\"a\":1}", &error);
        QVERIFY2(file, qPrintable(error));
        const QFileInfo info(*file);
        QCOMPARE(info.fileName(), u"translations.json"_s);
        QVERIFY(info.absolutePath().section(u'/', -1).startsWith(u"lumvarde-translate-"_s));
        QCOMPARE(test::modeOf(*file), 0600);
        QCOMPARE(test::modeOf(info.absolutePath()), 0700);
        QCOMPARE(test::readFile(*file), QByteArray("{\"a\":1}"));
        // The answers are not written into a TempDir, so the test has to remove their folder
        // itself.
        QDir(info.absolutePath()).removeRecursively();
    }
};

LUMVARDE_TEST(ExportRefusalsTest)
#include "ExportRefusalsTest.moc"
