#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "SpawnRecorder.h"
#include "TestMain.h"

#include "autocut/AutoCutQueue.h"
#include "cut/ApproveModel.h"
#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "pipeline/JobManager.h"
#include "project/CutRegistry.h"
#include "support/EditFolder.h"
#include "ui/RevealInFiles.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using lumvarde::test::click;
using lumvarde::test::findItem;
using lumvarde::test::findObject;
using lumvarde::test::findShownItem;
using lumvarde::test::isShown;
using lumvarde::test::press;
using lumvarde::test::reveal;
using lumvarde::test::saveScreenshot;
using lumvarde::test::tap;
using lumvarde::test::TestApp;
using lumvarde::test::visibleTexts;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;

namespace {

// A four-second clip's cut: kept, a removed silence from 1 s to 3 s the analysis judged ambiguous
// (so its row shows frames), kept.
Json reviewPauseCut()
{
    Json cut = cuts::document(Json::array(
        {segment(true, 0, 1, {0, 0}), segment(false, 1, 3, nullptr), segment(true, 3, 4, {1, 1})}));
    cut["pause_analysis"] = {{"pauses", Json::array({{{"start_s", 1.0},
                                                      {"end_s", 3.0},
                                                      {"freeze_ratio", 0.4},
                                                      {"motion_score", 0.3},
                                                      {"class", "ambiguous"},
                                                      {"decision", "cut"},
                                                      {"decided_by", "mechanical"}}})}};
    return cut;
}

// The clip's cut, approved for the clip as it is now.
Json approvedForClip(Json cut, const QString &clip)
{
    QFile file(clip);
    if (!file.open(QIODevice::ReadOnly))
        return cut;
    cut["source"]["path"] = QFileInfo(clip).fileName().toStdString();
    const QByteArray sha = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    cut["audit"]["cut_grade"] = "standard";
    cut["audit"]["approved_by"] = "ann";
    cut["audit"]["approved_digest"] = u"sha256:%1"_s.arg(QString(64, u'b')).toStdString();
    cut["audit"]["source_fingerprint"] = Json::array({{{"role", "source"},
                                                       {"name", QFileInfo(clip).fileName().toStdString()},
                                                       {"size_bytes", file.size()},
                                                       {"duration_s", 4.0},
                                                       {"algorithm", "sha256"},
                                                       {"sha256", sha.toStdString()}}});
    return cut;
}

// An application whose engine check has answered (`canCut` says whether it may cut) and that
// starts no automatic cut on import, so a journey drives every step itself.
std::unique_ptr<TestApp> readyApp(bool canCut)
{
    TestApp::Options options = TestApp::configured();
    options.preflight = lumvarde::test::preflightResult(canCut);
    auto app = std::make_unique<TestApp>(options);
    app->settings()->autoCut()->setAutoCutOnImport(false);
    lumvarde::test::await(
        app->store()->readiness()->refresh(lumvarde::readiness::ReadinessModel::Trigger::retry));
    return app;
}

} // namespace

// The review's roads as a user walks them in the main window: its step stack, its bars and its
// adjust sheets, loaded from the application's own root QML.
// About 25 s on a quiet machine, the slowest class: each journey starts the whole application,
// and the automatic-cut journeys run the stand-in engine through real cuts (three runs of
// transcription and cutting for the guide alone); split, each part would pay the start again.
class ReviewJourneyTest : public QObject
{
    Q_OBJECT

    struct Review
    {
        std::unique_ptr<TestApp> app;
        QQuickWindow *window = nullptr;
        QString id;
        QString clip;
    };

    // A configured application with one imported four-second clip and `cut` as its cut, its
    // review open on the step stack.
    // A `home` of the test's own outlives the application, which a restart needs.
    static Review openStack(const std::function<Json(const QString &clip)> &cutFor, QSize size = {1100, 720},
                            double seconds = 4, TestApp::Options options = TestApp::configured())
    {
        Review r;
        r.app = std::make_unique<TestApp>(options);
        r.window = r.app->showMainWindow();
        if (!r.window)
            return r;
        r.window->resize(size);
        // The cut is the test's own: no automatic run replaces it.
        r.app->settings()->autoCut()->setAutoCutOnImport(false);
        r.clip = lumvarde::test::makeTestClip(r.app->path(QString()), u"Talk.mov"_s, seconds);
        lumvarde::test::await(r.app->store()->importForCutting({r.clip}));
        r.id = r.app->store()->state()->selectedProjectID().text();
        if (r.id.isEmpty() || !cuts::write(r.id + u"/edit.edl.json"_s, cutFor(r.clip)))
            return r;
        lumvarde::test::await(r.app->store()->reloadProject(lumvarde::project::ProjectId::fromText(r.id)));
        return r;
    }

    static bool enterStack(QQuickWindow *window)
    {
        if (!QTest::qWaitFor([&] { return findShownItem(window, u"workspace.review"_s) != nullptr; }))
            return false;
        QQuickItem *all = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (all = findShownItem(window, u"cockpit.allSteps"_s)) != nullptr; })) {
            qWarning("the cockpit shows no way to every step");
            return false;
        }
        press(all);
        return QTest::qWaitFor([&] { return findShownItem(window, u"reviewStack.scroll"_s) != nullptr; });
    }

    // The clip's pause cut at level "standard", approved by the engine itself as after the
    // approval step, with the cleaned transcript its captions are made from.
    // A clip longer than four seconds is kept whole.
    static Review openEngineApproved(double seconds = 4, TestApp::Options options = TestApp::configured())
    {
        Review r = openStack(
            [seconds](const QString &clip) {
                Json cut = seconds == 4 ? reviewPauseCut()
                                        : cuts::document(Json::array({segment(true, 0, seconds, {0, 1})}));
                cut["source"]["path"] = QFileInfo(clip).fileName().toStdString();
                cut["source"]["duration_s"] = seconds;
                cut["audit"]["cut_grade"] = "standard";
                return cut;
            },
            {1100, 720}, seconds, std::move(options));
        if (!r.window || r.id.isEmpty())
            return r;
        if (!lumvarde::test::writeFile(r.id + u"/transcript.clean.json"_s,
                                       R"({"words": [{"word": "hello", "start": 0.2, "end": 0.8},
                                                     {"word": "again", "start": 3.2, "end": 3.8}]})"))
            return {};
        const lumvarde::execution::EngineClient engine(
            std::make_shared<lumvarde::execution::ProcessRunner>(
                u"uv"_s, 3, 2, lumvarde::execution::PathResolver::standard({})),
            QString());
        const std::shared_ptr<lumvarde::execution::Job> approving =
            engine.approve(r.id + u"/edit.edl.json"_s, u"ann"_s, r.id, r.clip);
        const lumvarde::execution::Job::State approved =
            lumvarde::test::await(approving->awaitTerminal(0.02));
        if (approved.kind() != lumvarde::execution::Job::StateKind::Succeeded)
            return {};
        lumvarde::test::await(r.app->store()->reloadProject(lumvarde::project::ProjectId::fromText(r.id)));
        return r;
    }

    // What a project's row in the library says, read afresh: the library lists its rows again
    // when a project comes or goes, and an item found before may be gone.
    static QString libraryRowStatus(QQuickWindow *window, const QString &id)
    {
        QQuickItem *status = findShownItem(window, u"library.status."_s + id);
        return status ? status->property("text").toString() : QString();
    }

    // Opens the export step's sheet and presses Export once it may be pressed.
    static bool pressExportInTheSheet(QQuickWindow *window)
    {
        if (!lumvarde::test::openSheet(window, 5))
            return false;
        QQuickItem *exportButton = nullptr;
        if (!QTest::qWaitFor([&] {
                return (exportButton = findShownItem(window, u"exportButton"_s)) && exportButton->isEnabled();
            }))
            return false;
        press(exportButton);
        return true;
    }

    // Starts an export from the export step's sheet and waits until it is at work.
    static bool startExportFromTheSheet(QQuickWindow *window)
    {
        return pressExportInTheSheet(window) &&
               QTest::qWaitFor([&] { return findShownItem(window, u"progressRow"_s) != nullptr; });
    }

    // Exports from the export step's sheet and waits for the delivered files.
    static bool exportFromTheSheet(QQuickWindow *window)
    {
        return pressExportInTheSheet(window) &&
               QTest::qWaitFor([&] { return findShownItem(window, u"deliveredFiles"_s) != nullptr; }, 120000);
    }

private Q_SLOTS:
    // Renamed while the review is open: drawing the export sheet looks again, shows the source bar
    // and locks Export; relinking to the renamed file takes the bar away.
    // The approval covers the file's name: relinking to the file moved under its own name brings
    // Export back; relinking to it under a new name withdraws the approval and the bar says why.
    void aRenamedSourceShowsTheBarAndRelinkingRestoresExport_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("approvalKept");
        QTest::newRow("moved, same name") << u"moved/Talk.mov"_s << true;
        QTest::newRow("renamed") << u"Talk renamed.mov"_s << false;
    }

    void aRenamedSourceShowsTheBarAndRelinkingRestoresExport()
    {
        QFETCH(QString, target);
        QFETCH(bool, approvalKept);
        Review r = openStack(
            [](const QString &clip) { return approvedForClip(cuts::document(cuts::threeSegments()), clip); });
        QVERIFY(r.window && !r.id.isEmpty());
        QVERIFY(enterStack(r.window));
        QQuickItem *bar =
            lumvarde::test::ViewScene::findItem(r.window->contentItem(), u"reviewStack.sourceStatusBar"_s);
        QVERIFY(bar);
        QVERIFY(!isShown(bar));

        const QString moved = QFileInfo(r.clip).path() + u'/' + target;
        QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
        QVERIFY(QFile::rename(r.clip, moved));
        QVERIFY(lumvarde::test::openSheet(r.window, 5));
        QQuickItem *exportButton = nullptr;
        QTRY_VERIFY((exportButton = findShownItem(r.window, u"exportButton"_s)));
        QTRY_VERIFY(isShown(bar));
        QVERIFY(!exportButton->isEnabled());
        saveScreenshot(r.window, u"review-export-source-missing.png"_s);
        press(findShownItem(r.window, u"sheetClose"_s));
        QTRY_VERIFY(!findShownItem(r.window, u"sheetContent"_s));

        QQuickItem *barItem = qvariant_cast<QQuickItem *>(bar->property("item"));
        QVERIFY(barItem);
        QVERIFY(visibleTexts(barItem).contains(u"Source file not found"_s));
        QQuickItem *relink = findItem(barItem, u"sourceStatus.relink"_s);
        QVERIFY(isShown(relink));
        QCOMPARE(relink->property("text").toString(), u"Relink source…"_s);
        reveal(barItem);
        saveScreenshot(r.window, u"review-source-bar.png"_s);

        // The open panel's answer: the renamed file.
        auto *model = barItem->property("model").value<QObject *>();
        QVERIFY(model);
        QVERIFY(QMetaObject::invokeMethod(model, "relinkTo",
                                          Q_ARG(QString, QUrl::fromLocalFile(moved).toString())));
        QTRY_COMPARE(r.app->store()
                         ->library()
                         ->project(lumvarde::project::ProjectId::fromText(r.id))
                         .value_or(lumvarde::project::Project())
                         .state.sourcePath,
                     moved);
        // The review goes back to its overview once relinked; the user walks into the steps again.
        QVERIFY(enterStack(r.window));
        if (approvalKept) {
            QTRY_VERIFY(!findShownItem(r.window, u"reviewStack.sourceStatusBar"_s));
        } else {
            // The review reloads its models after a relink (its files read again, off the window's
            // thread, which a busy machine slows): the bar is looked up afresh.
            QTRY_VERIFY_WITH_TIMEOUT(findShownItem(r.window, u"sourceStatus.title"_s), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(
                findShownItem(r.window, u"sourceStatus.title"_s)->property("text").toString(),
                u"Source relinked"_s, 60000);
            QQuickItem *status = findShownItem(r.window, u"sourceStatus.status"_s);
            QVERIFY(status);
            QVERIFY(status->property("text").toString().contains(u"approval was withdrawn"_s));
            QVERIFY(!findShownItem(r.window, u"sourceStatus.relink"_s));
            reveal(status);
            saveScreenshot(r.window, u"review-source-relinked-approval-withdrawn.png"_s);
            // Opened again later, the review still says why.
            r.app->store()->state()->setSelectedProjectID({});
            QTRY_VERIFY(!findShownItem(r.window, u"workspace.review"_s));
            r.app->store()->state()->setSelectedProjectID(lumvarde::project::ProjectId::fromText(r.id));
            QVERIFY(enterStack(r.window));
            // The review reads the project's state again off the GUI thread; a busy machine takes
            // its time, and the bound only catches a hang.
            QTRY_VERIFY_WITH_TIMEOUT(findShownItem(r.window, u"sourceStatus.status"_s), 60000);
            QVERIFY(findShownItem(r.window, u"sourceStatus.status"_s)
                        ->property("text")
                        .toString()
                        .contains(u"approval was withdrawn"_s));
        }
        if (!approvalKept)
            return;
        QVERIFY(lumvarde::test::openSheet(r.window, 5));
        QTRY_VERIFY((exportButton = findShownItem(r.window, u"exportButton"_s)));
        QTRY_VERIFY(exportButton->isEnabled());
        press(findShownItem(r.window, u"sheetClose"_s));
        QTRY_VERIFY(!findShownItem(r.window, u"sheetContent"_s));
    }

    // The library's own refresh finds the renamed file and links it again. The approval covered
    // the old name: the row stops reading approved and the review says why, also when the
    // project is opened again later.
    void theLibrarysRelinkOfARenamedSourceSaysTheApprovalWasWithdrawn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(1100, 720);
        QTest::newRow("floor") << QSize(880, 560);
    }
    void theLibrarysRelinkOfARenamedSourceSaysTheApprovalWasWithdrawn()
    {
        QFETCH(QSize, size);
        Review r = openStack(
            [](const QString &clip) { return approvedForClip(cuts::document(cuts::threeSegments()), clip); },
            size);
        QVERIFY(r.window && !r.id.isEmpty());
        const QString statusName = u"library.status."_s + r.id;
        QTRY_VERIFY(findShownItem(r.window, statusName));
        QTRY_COMPARE(findShownItem(r.window, statusName)->property("text").toString(), u"approved"_s);

        const QString renamed = QFileInfo(r.clip).path() + u"/Talk renamed.mov"_s;
        QVERIFY(QFile::rename(r.clip, renamed));
        lumvarde::test::await(r.app->store()->reloadProject(lumvarde::project::ProjectId::fromText(r.id)));
        QCOMPARE(r.app->store()
                     ->library()
                     ->project(lumvarde::project::ProjectId::fromText(r.id))
                     .value_or(lumvarde::project::Project())
                     .state.sourcePath,
                 renamed);
        QTRY_COMPARE(findShownItem(r.window, statusName)->property("text").toString(), u"cut suggested"_s);

        const auto seesTheNotice = [&] {
            if (!enterStack(r.window))
                return false;
            QQuickItem *title = nullptr;
            if (!QTest::qWaitFor([&] {
                    return (title = findShownItem(r.window, u"sourceStatus.title"_s)) &&
                           title->property("text").toString() == u"Source relinked"_s;
                }))
                return false;
            QQuickItem *status = findShownItem(r.window, u"sourceStatus.status"_s);
            return status && status->property("text").toString().contains(u"approval was withdrawn"_s) &&
                   !findShownItem(r.window, u"sourceStatus.relink"_s);
        };
        // The cockpit the review opens on says so too, above its one-press re-approval. The relink
        // gives the project a new review session: the cockpit shown is looked up at each look, not
        // kept from before.
        const auto cockpit = [&] { return findShownItem(r.window, u"review.cockpit"_s); };
        // On failure, what the cockpit said instead, and whether the library still knew why.
        const auto cockpitSays = [&] {
            const auto textOf = [&](const QString &name) {
                QQuickItem *shown = cockpit();
                if (!shown)
                    return u"(no cockpit shown)"_s;
                QQuickItem *item = findShownItem(shown, name);
                return item ? item->property("text").toString() : u"(not shown)"_s;
            };
            const bool noted =
                r.app->store()->library()->approvalWithdrawn(lumvarde::project::ProjectId::fromText(r.id));
            return u"title: %1; status: %2; the library notes the withdrawal: %3"_s.arg(
                textOf(u"sourceStatus.title"_s), textOf(u"sourceStatus.status"_s),
                noted ? u"yes"_s : u"no"_s);
        };
        QTRY_VERIFY2(cockpitSays().contains(u"approval was withdrawn"_s), qPrintable(cockpitSays()));
        QCOMPARE(findShownItem(cockpit(), u"sourceStatus.title"_s)->property("text").toString(),
                 u"Source relinked"_s);
        saveScreenshot(r.window,
                       u"review-cockpit-approval-withdrawn-%1x%2.png"_s.arg(size.width()).arg(size.height()));
        QVERIFY(seesTheNotice());
        reveal(findShownItem(r.window, u"sourceStatus.status"_s));
        saveScreenshot(
            r.window,
            u"review-library-relink-approval-withdrawn-%1x%2.png"_s.arg(size.width()).arg(size.height()));

        r.app->store()->state()->setSelectedProjectID({});
        QTRY_VERIFY(!findShownItem(r.window, u"workspace.review"_s));
        QQuickItem *row = findShownItem(r.window, u"library.projectRow."_s + r.id);
        QVERIFY(row);
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(r.window, Qt::Key_Return);
        QCOMPARE(r.app->store()->state()->selectedProjectID().text(), r.id);
        QVERIFY(seesTheNotice());
    }

    // Export pressed right after the source was moved away, the sheet drawn before: the start
    // finds the file gone and refuses, the source bar shows, and no engine step runs.
    void exportRightAfterTheSourceMovedIsRefusedBeforeAnythingRuns()
    {
        Review r = openStack(
            [](const QString &clip) { return approvedForClip(cuts::document(cuts::threeSegments()), clip); });
        QVERIFY(r.window && !r.id.isEmpty());
        // The stand-in engine writes down every call it gets.
        const QString calls = r.app->path(u"engine-calls"_s);
        const QString python = r.app->path(u"engine/python/bin/python3"_s);
        QVERIFY(lumvarde::test::writeFile(python, "#!/bin/sh\necho \"$*\" >> '" + calls.toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(enterStack(r.window));
        QVERIFY(lumvarde::test::openSheet(r.window, 5));
        QQuickItem *exportButton = nullptr;
        QTRY_VERIFY((exportButton = findShownItem(r.window, u"exportButton"_s)));
        QTRY_VERIFY(exportButton->isEnabled());
        const QByteArray callsBefore = lumvarde::test::readFile(calls);

        // Out of its folder, where the library's refresh that follows the refusal cannot find it
        // again: the refusal and the bar stay.
        const QString moved = QFileInfo(r.clip).path() + u"/elsewhere/Talk.mov"_s;
        QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
        QVERIFY(QFile::rename(r.clip, moved));
        press(exportButton);
        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = findShownItem(r.window, u"failureNote"_s)));
        QTRY_VERIFY(visibleTexts(note).join(u' ').contains(u"Source file not found"_s));
        QCOMPARE(lumvarde::test::readFile(calls), callsBefore);
        QTRY_VERIFY(!exportButton->isEnabled());
        QQuickItem *bar =
            lumvarde::test::ViewScene::findItem(r.window->contentItem(), u"reviewStack.sourceStatusBar"_s);
        QVERIFY(bar);
        QTRY_VERIFY(isShown(bar));
        saveScreenshot(r.window, u"review-export-refused-source-moved.png"_s);
    }

    // A received folder whose cleaned transcript is a link to an endless device: the export ends,
    // and what the window says names the file. No child of the start, the approval or the export
    // is given a key the application was started with.
    void anExportRefusesAnEndlessTranscriptByNameAndNoChildGetsAKey()
    {
        const lumvarde::test::SpawnRecorder recorder;
        Review r = openEngineApproved();
        QVERIFY(r.window && !r.id.isEmpty());
        const QString clean = r.id + u"/transcript.clean.json"_s;
        QVERIFY(QFile::remove(clean));
        QVERIFY(QFile::link(u"/dev/zero"_s, clean));
        QVERIFY(enterStack(r.window));
        QVERIFY(lumvarde::test::openSheet(r.window, 5));
        QQuickItem *exportButton = nullptr;
        QTRY_VERIFY((exportButton = findShownItem(r.window, u"exportButton"_s)) && exportButton->isEnabled());
        press(exportButton);
        QQuickItem *note = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((note = findShownItem(r.window, u"failureNote"_s)), 180000);
        QTRY_VERIFY2(visibleTexts(note).join(u' ').contains(u"transcript.clean.json"_s),
                     qPrintable(visibleTexts(note).join(u' ')));
        saveScreenshot(r.window, u"review-export-endless-transcript.png"_s);
        QVERIFY(recorder.started(u"helpers.render"_s));
        QVERIFY(recorder.started(u"helpers.export_captions"_s));
        QCOMPARE(recorder.leaks(), QStringList());
    }

    // An export from its pane in the window, through the stand-in engine: the delivered files
    // are listed once it has made them, and the button offers another export.
    void anApprovedCutIsExportedAndItsFilesAreListed()
    {
        Review r = openEngineApproved();
        QVERIFY(r.window && !r.id.isEmpty());
        QVERIFY(enterStack(r.window));
        QVERIFY(exportFromTheSheet(r.window));
        QQuickItem *delivered = findShownItem(r.window, u"deliveredFiles"_s);
        QQuickItem *name = findShownItem(r.window, u"renderedName"_s);
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), u"render.mp4"_s);
        QVERIFY(QFileInfo(r.id + u"/render.mp4"_s).size() > 0);
        QVERIFY(!findShownItem(r.window, u"failureNote"_s));
        QTRY_COMPARE(findShownItem(r.window, u"exportButton"_s)->property("text").toString(),
                     u"Export again"_s);
        reveal(delivered);
        saveScreenshot(r.window, u"review-export-delivered.png"_s);

        // "Show in Files" on a desktop with no file manager and nothing that opens a folder: the
        // window says where the file is, until the user closes the message.
        lumvarde::ui::RevealNotice::setDesktop(lumvarde::ui::RevealNotice::Desktop{
            [](const QUrl &, std::function<void(bool)> answer) { answer(false); },
            [](const QUrl &) { return false; }});
        const auto restore = qScopeGuard([] { lumvarde::ui::RevealNotice::setDesktop(std::nullopt); });
        press(findShownItem(r.window, u"revealRendered"_s));
        QQuickItem *notice = nullptr;
        QTRY_VERIFY((notice = findShownItem(r.window, u"revealNoticeText"_s)));
        QVERIFY2(notice->property("text").toString().contains(QDir::toNativeSeparators(r.id)),
                 qPrintable(notice->property("text").toString()));
        saveScreenshot(r.window, u"review-show-in-files-nothing.png"_s);
        press(findShownItem(r.window, u"revealNoticeClose"_s));
        QTRY_VERIFY(!findShownItem(r.window, u"revealNoticeText"_s));
    }

    // "Re-approve" on the cockpit of an approved cut opens every step and scrolls to the
    // approval, unfolded and in view.
    void reapprovingOpensTheStepsAtTheApproval()
    {
        Review r = openEngineApproved();
        QVERIFY(r.window && !r.id.isEmpty());
        QQuickItem *reapprove = nullptr;
        QTRY_VERIFY((reapprove = findShownItem(r.window, u"cockpit.reapprove"_s)));
        press(reapprove);
        QQuickItem *flick = nullptr;
        QTRY_VERIFY((flick = findShownItem(r.window, u"reviewStack.scroll"_s)));
        QQuickItem *gate = nullptr;
        QTRY_VERIFY((gate = findShownItem(r.window, u"approveGate"_s)));
        // In view: the approval's top lies in the upper half of the scrolled page's window.
        const auto top = [&] { return gate->mapToItem(flick, QPointF(0, 0)).y(); };
        QTRY_VERIFY2(top() >= 0 && top() < flick->height() / 2, qPrintable(QString::number(top())));
        saveScreenshot(r.window, u"review-reapprove.png"_s);
    }

    // An export the user started goes on when the selection moves, whatever moved it: its row
    // follows it in the background, and it reaches its file and says so in the row and on return.
    void anExportGoesOnWhenTheSelectionMoves_data()
    {
        QTest::addColumn<bool>("byImport");
        QTest::newRow("another video imported") << true;
        QTest::newRow("another project selected") << false;
    }

    void anExportGoesOnWhenTheSelectionMoves()
    {
        QFETCH(bool, byImport);
        // Long enough that the render is still at work when the selection moves.
        Review r = openEngineApproved(30);
        QVERIFY(r.window && !r.id.isEmpty());
        const QString other = lumvarde::test::makeTestClip(r.app->path(QString()), u"Other.mov"_s, 2);
        QString otherID;
        if (!byImport) {
            lumvarde::test::await(r.app->store()->importForCutting({other}));
            otherID = r.app->store()->state()->selectedProjectID().text();
            QQuickItem *talkRow = nullptr;
            QTRY_VERIFY((talkRow = findShownItem(r.window, u"library.projectRow."_s + r.id)));
            QTRY_VERIFY(talkRow->y() > 0);
            tap(talkRow);
            QTRY_COMPARE(r.app->store()->state()->selectedProjectID().text(), r.id);
        }
        QVERIFY(enterStack(r.window));
        QVERIFY(startExportFromTheSheet(r.window));
        press(findShownItem(r.window, u"sheetClose"_s));
        QTRY_VERIFY(!findShownItem(r.window, u"sheetContent"_s));
        const auto rowStatus = [&] { return libraryRowStatus(r.window, r.id); };
        QVERIFY(!rowStatus().isEmpty());
        // The render is at work as the selection moves.
        QTRY_VERIFY(
            r.app->store()->state()->runningStages().contains(lumvarde::project::ProjectId::fromText(r.id)));
        if (byImport) {
            // Handed over as `lumvarde Other.mov`, File › Import and a drop do: the new project
            // takes the selection.
            lumvarde::test::await(r.app->store()->importForCutting({other}));
            otherID = r.app->store()->state()->selectedProjectID().text();
        } else {
            tap(findShownItem(r.window, u"library.projectRow."_s + otherID));
        }
        QTRY_COMPARE(r.app->store()->state()->selectedProjectID().text(), otherID);
        QVERIFY(otherID != r.id);

        // Its row follows the export, then tells its end.
        const QString during = rowStatus();
        QVERIFY2(during == u"rendering\u2026"_s || QFileInfo::exists(r.id + u"/render.mp4"_s),
                 qPrintable(during));
        saveScreenshot(r.window, u"review-export-in-the-background.png"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(r.id + u"/render.mp4"_s).size() > 0, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus(), u"rendered"_s, 120000);
        QVERIFY(!lumvarde::test::readFile(r.id + u"/project.app.json"_s).contains("stoppedExport"));

        // Back at the project: the export is done, and the review is at publishing.
        tap(findShownItem(r.window, u"library.projectRow."_s + r.id));
        QQuickItem *counter = nullptr;
        QTRY_VERIFY((counter = findShownItem(r.window, u"cockpit.stepCounter"_s)));
        QTRY_COMPARE(counter->property("text").toString(), u"Step 8 of 8"_s);
        QVERIFY(!findShownItem(r.window, u"cockpit.stoppedExport"_s));
        QVERIFY(!findShownItem(r.window, u"cockpit.exportFailure"_s));
    }

    // Only quitting stops the user's export: the row says so, also after the restart, and back
    // at the project one press exports again.
    void anExportStoppedByQuittingIsToldAfterARestartAndExportsAgain()
    {
        const lumvarde::test::TempDir folder;
        TestApp::Options options = TestApp::configured();
        options.home = folder.path();
        options.quitAsksTheRegistry = true;
        Review r = openEngineApproved(30, options);
        QVERIFY(r.window && !r.id.isEmpty());
        QVERIFY(enterStack(r.window));
        QVERIFY(startExportFromTheSheet(r.window));
        QTRY_VERIFY(
            r.app->store()->state()->runningStages().contains(lumvarde::project::ProjectId::fromText(r.id)));

        r.app->app->delegate()->requestQuit();
        QObject *dialog = findObject(r.window, u"quitQuestion"_s);
        QTRY_VERIFY(dialog->property("opened").toBool());
        click(findItem(r.window, u"cancelAndQuit"_s));
        QTRY_COMPARE(r.app->terminated, 1);
        QVERIFY(lumvarde::test::readFile(r.id + u"/project.app.json"_s).contains("stoppedExport"));
        QTRY_VERIFY(!r.app->registry.hasActiveJobs());
        r.app.reset();

        TestApp::Options restart = TestApp::configured();
        restart.home = folder.path();
        TestApp again(restart);
        QQuickWindow *window = again.showMainWindow();
        QVERIFY(window);
        QTRY_COMPARE(libraryRowStatus(window, r.id), u"export stopped when you quit"_s);
        saveScreenshot(window, u"review-export-stopped-row.png"_s);
        tap(findShownItem(window, u"library.projectRow."_s + r.id));
        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = findShownItem(window, u"cockpit.stoppedExport"_s)));
        const QString said = findItem(note, u"stoppedExportText"_s)->property("text").toString();
        QVERIFY2(said.startsWith(u"The export was stopped when you quit Lumvarde ("_s), qPrintable(said));
        QQuickItem *exportAgain = findItem(note, u"exportAgain"_s);
        QCOMPARE(exportAgain->property("text").toString(), u"Export again"_s);
        saveScreenshot(window, u"review-export-stopped-cockpit.png"_s);
        press(exportAgain);
        QTRY_VERIFY(!findShownItem(window, u"cockpit.stoppedExport"_s));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(r.id + u"/render.mp4"_s).size() > 0, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(libraryRowStatus(window, r.id), u"rendered"_s, 120000);
        QVERIFY(!lumvarde::test::readFile(r.id + u"/project.app.json"_s).contains("stoppedExport"));
    }

    // Once exported, the user is at publishing; the optional Enhance step behind them stays open
    // to them: its section unfolds to its adjust row, and the sheet makes the enhanced video.
    void afterAnExportEnhanceOpensAndRuns()
    {
        Review r = openEngineApproved();
        QVERIFY(r.window && !r.id.isEmpty());
        QVERIFY(enterStack(r.window));
        QVERIFY(exportFromTheSheet(r.window));
        press(findShownItem(r.window, u"sheetClose"_s));
        QTRY_VERIFY(!findShownItem(r.window, u"sheetContent"_s));

        QQuickItem *section = nullptr;
        QTRY_VERIFY((section = findShownItem(r.window, u"reviewStack.step.6"_s)));
        QVERIFY(!findShownItem(r.window, u"exportFirst"_s));
        QVERIFY(lumvarde::test::openSheet(r.window, 6));
        QQuickItem *enhance = nullptr;
        QTRY_VERIFY((enhance = findShownItem(r.window, u"enhanceButton"_s)));
        // The enhanced version is a timelapse: its switch opens the button.
        QVERIFY(!enhance->isEnabled());
        QQuickItem *timelapse = findShownItem(r.window, u"timelapseSwitch"_s);
        QVERIFY(timelapse);
        press(timelapse);
        QTRY_VERIFY(timelapse->property("checked").toBool());
        QTRY_VERIFY(enhance->isEnabled());
        QVERIFY(!findShownItem(r.window, u"gateCallout"_s));
        saveScreenshot(r.window, u"review-enhance-after-export.png"_s);
        press(enhance);
        QQuickItem *produced = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((produced = findShownItem(r.window, u"producedName"_s)), 120000);
        QCOMPARE(produced->property("text").toString(), u"enhanced.mp4"_s);
        QVERIFY(QFileInfo(r.id + u"/enhanced.mp4"_s).size() > 0);
        // Its work folder went with it.
        QVERIFY(!QFileInfo::exists(r.id + u"/enhance-work"_s));
        QVERIFY(!findShownItem(r.window, u"failureNote"_s));
        saveScreenshot(r.window, u"review-enhance-done.png"_s);
    }

    // The review's automatic cut as its banner tells it, from the import's run on: landed with
    // its re-run, running when re-run here, and the first automatic cut's guide on the first
    // landing the open review sees (the import's, when the review opened before it landed, else
    // the first re-run's), and never again once it stood in view.
    void anAutomaticCutShowsItsCardsAndTheGuideOnlyTheFirstTime()
    {
        TestApp::Options options = TestApp::configured();
        options.preflight = lumvarde::test::preflightResult(true);
        auto app = std::make_unique<TestApp>(options);
        QQuickWindow *window = app->showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        const QString clip = lumvarde::test::makeSpeechClip(
            app->path(QString()), u"Talk.mov"_s,
            {u"Hello and welcome to this short recording."_s, u"Thanks for watching."_s}, {1.2, 0.5});
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(
            app->store()->readiness()->refresh(lumvarde::readiness::ReadinessModel::Trigger::retry));
        lumvarde::test::await(app->store()->importForCutting({clip}));

        const auto guideShown = [&] {
            return app->settings()->defaults()->storedBool(u"guide.firstAutoCutShown").value_or(false);
        };
        QList<bool> guides;
        QQuickItem *rerun = nullptr;
        for (int run = 0; run < 3; ++run) {
            if (run > 0) {
                press(rerun);
                QTRY_VERIFY_WITH_TIMEOUT(findShownItem(window, u"autoCutBanner.running"_s) ||
                                             findShownItem(window, u"autoCutBanner.landed"_s),
                                         60000);
                if (findShownItem(window, u"autoCutBanner.running"_s))
                    saveScreenshot(window, u"review-autocut-running.png"_s);
            }
            QTRY_VERIFY_WITH_TIMEOUT((rerun = findShownItem(window, u"autoCutBanner.rerun"_s)), 120000);
            QVERIFY(findShownItem(window, u"autoCutBanner.landed"_s));
            QTest::qWait(0);
            QQuickItem *guide = findShownItem(window, u"guideDuration"_s);
            guides << (guide != nullptr);
            if (guide) {
                reveal(guide);
                saveScreenshot(window, u"review-autocut-guide.png"_s);
                // Seen once it stood in view. The user unticks its box: the next run stops at
                // approval again, a landing like the first.
                QTRY_VERIFY_WITH_TIMEOUT(guideShown(), 10000);
                QQuickItem *box = findShownItem(window, u"guideCheckbox"_s);
                QVERIFY(box);
                if (box->property("checked").toBool())
                    press(box);
                QTRY_VERIFY(!app->settings()->autoCut()->autoCutAutoApprove());
            } else {
                saveScreenshot(window, u"review-autocut-landed.png"_s);
            }
            if (guides.contains(true) && !guides.endsWith(true))
                break;
        }
        // Once, on the first landing seen here, and not on the next.
        QVERIFY2(guides.count(true) == 1 && !guides.endsWith(true), qPrintable(QDebug::toString(guides)));
    }

    // The first automatic cut's guide counts as seen only once its checkbox row has stood in
    // the step page's own view: below the fold, however long the time passes, the next video
    // still stops for approval; scrolled into view for the seen time, exporting without a stop
    // is ticked for the user who never chose.
    void theFirstCutsGuideCountsAsSeenOnlyInTheScrolledView()
    {
        // The seen time passes when the test says so.
        struct Clock
        {
            QList<QPair<QPointer<QObject>, std::function<void()>>> waiting;
            void pass()
            {
                const auto due = std::exchange(waiting, {});
                for (const auto &[context, fire] : due) {
                    if (context)
                        fire();
                }
            }
        };
        auto clock = std::make_shared<Clock>();
        TestApp::Options options = TestApp::configured();
        options.preflight = lumvarde::test::preflightResult(true);
        options.guideScheduler = [clock](QObject *context, std::function<void()> fire) {
            clock->waiting.append({QPointer<QObject>(context), std::move(fire)});
        };
        auto app = std::make_unique<TestApp>(options);
        QQuickWindow *window = app->showMainWindow();
        QVERIFY(window);
        window->resize(880, 560);
        const QString clip = lumvarde::test::makeSpeechClip(
            app->path(QString()), u"Talk.mov"_s,
            {u"Hello and welcome to this short recording."_s, u"Thanks for watching."_s}, {1.2, 0.5});
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(
            app->store()->readiness()->refresh(lumvarde::readiness::ReadinessModel::Trigger::retry));
        lumvarde::test::await(app->store()->importForCutting({clip}));

        QQuickItem *guide = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((guide = findShownItem(window, u"guideDuration"_s)), 120000);
        QQuickItem *row = findShownItem(window, u"guideCheckboxRow"_s);
        QVERIFY(row);
        QQuickItem *page = findShownItem(window, u"reviewStack.scroll"_s);
        QVERIFY(page);
        // Let the page settle where it goes (the review jumps to the approval), then the user
        // scrolls back to the page's top: the row lies below the fold.
        QObject *scroller = lumvarde::test::findObject(window, u"reviewStack.scroller"_s);
        QVERIFY(scroller);
        // The jump is taken a turn later, once the sections laid themselves out.
        QTest::qWait(0);
        QTest::qWait(0);
        QTRY_VERIFY(!scroller->property("running").toBool());
        page->setProperty("contentY", 0);
        QTest::qWait(0);
        const QPointF rowTop = row->mapToItem(page, QPointF());
        QVERIFY2(rowTop.y() > page->height(), qPrintable(QString::number(rowTop.y())));
        saveScreenshot(window, u"review-autocut-guide-below-the-fold.png"_s);
        clock->pass();
        clock->pass();
        lumvarde::preferences::Settings *settings = app->settings();
        QVERIFY(!settings->autoCut()->autoCutAutoApprove());
        QVERIFY(!settings->defaults()->storedBool(u"settings.autoCutAutoApprove"_s).has_value());
        QVERIFY(!settings->defaults()->storedBool(u"guide.firstAutoCutShown"_s).value_or(false));

        // Scrolled into view, the row counts once the seen time has passed.
        reveal(row);
        QTest::qWait(0);
        QVERIFY(!settings->autoCut()->autoCutAutoApprove());
        QTRY_VERIFY(!clock->waiting.isEmpty());
        clock->pass();
        QTRY_VERIFY(settings->autoCut()->autoCutAutoApprove());
        QVERIFY(settings->defaults()->storedBool(u"guide.firstAutoCutShown"_s).value_or(false));
        QTRY_VERIFY(findShownItem(window, u"guideCheckbox"_s)->property("checked").toBool());
        saveScreenshot(window, u"review-autocut-guide-seen.png"_s);

        // The user approves the landed cut by hand: its card stops asking for the approval.
        QQuickItem *headline = findShownItem(window, u"autoCutBanner.landedHeadline"_s);
        QVERIFY(headline);
        QCOMPARE(headline->property("text").toString(), u"Auto-cut done: ready for approval."_s);
        QQuickItem *approve = nullptr;
        QTRY_VERIFY((approve = findShownItem(window, u"approveButton"_s)) && approve->isEnabled());
        press(approve);
        QTRY_VERIFY_WITH_TIMEOUT((headline = findShownItem(window, u"autoCutBanner.landedHeadline"_s)) &&
                                     headline->property("text").toString() == u"Auto-cut done: approved."_s,
                                 60000);
    }

    // A run that cannot start waits with its reason and the fix; one the engine fails says so.
    void anAutomaticCutThatWaitsOrFailsSaysSo_data()
    {
        QTest::addColumn<bool>("canCut");
        QTest::addColumn<QString>("card");
        QTest::newRow("waiting") << false << u"autoCut.waitingFix"_s;
        QTest::newRow("failed") << true << u"autoCutBanner.failed"_s;
    }
    void anAutomaticCutThatWaitsOrFailsSaysSo()
    {
        QFETCH(bool, canCut);
        QFETCH(QString, card);
        auto app = readyApp(canCut);
        QQuickWindow *window = app->showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        const QString clip = lumvarde::test::makeTestClip(app->path(QString()), u"Talk.mov"_s, 4);
        lumvarde::test::await(app->store()->importForCutting({clip}));
        const QString id = app->store()->state()->selectedProjectID().text();
        // A cut without the transcript the engine's re-run reads: the run fails.
        QVERIFY(cuts::write(id + u"/edit.edl.json"_s, cuts::document(cuts::threeSegments())));
        lumvarde::test::await(app->store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
        QQuickItem *go = nullptr;
        QTRY_VERIFY((go = findShownItem(window, u"cockpit.primary"_s)));
        press(go);
        QQuickItem *shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shown = findShownItem(window, card)), 60000);
        reveal(shown);
        saveScreenshot(window, u"review-autocut-%1.png"_s.arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    // A fresh import's jobs panel follows the proposal it starts, and Cancel stops the run: the
    // chain's cancel handle reaches the engine step, and the panel says the run was cancelled.
    void theJobsPanelFollowsTheProposalUntilItIsCancelled()
    {
        auto app = readyApp(true);
        QQuickWindow *window = app->showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        // Long enough that the transcription is still under way when Cancel is pressed.
        const QString clip = lumvarde::test::makeTestClip(app->path(QString()), u"Long.mov"_s, 180);
        lumvarde::test::await(app->store()->importForCutting({clip}));
        const QString id = app->store()->state()->selectedProjectID().text();
        QQuickItem *suggest = nullptr;
        QTRY_VERIFY((suggest = findShownItem(window, u"autoCut.suggestCut"_s)));
        QTRY_VERIFY(suggest->isEnabled());
        press(suggest);
        QQuickItem *progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((progress = findShownItem(window, u"autoCut.progress"_s)), 240000);
        QQuickItem *title = findItem(progress, u"autoCut.stageTitle"_s);
        QVERIFY(title);
        QTRY_COMPARE(title->property("text").toString(), u"Transcribe"_s);
        // The cut level stays as it is while the run goes on.
        QVERIFY(!findShownItem(window, u"autoCut.cutLevel"_s)->isEnabled());
        saveScreenshot(window, u"jobs-panel-proposal.png"_s);

        QQuickItem *cancel = findShownItem(window, u"autoCut.cancel"_s);
        QVERIFY(cancel);
        press(cancel);
        QQuickItem *banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = findShownItem(window, u"autoCut.statusBanner"_s)), 60000);
        QTRY_VERIFY(visibleTexts(banner).contains(u"Canceled"_s));
        const lumvarde::autocut::AutoCutRun *run =
            app->store()->autoCut()->run(lumvarde::project::ProjectId::fromText(id));
        QVERIFY(run);
        QVERIFY(run->chain()->cancelled());
        QVERIFY(run->jobManager()->run()->cancelled());
        saveScreenshot(window, u"jobs-panel-cancelled.png"_s);
    }

    // The project page's level buttons draw the level that is set, also after a second click on
    // it; the review's Cut level step names the level its cut was made at.
    void theCutLevelShowsWhichLevelIsSet()
    {
        auto app = readyApp(true);
        QQuickWindow *window = app->showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        app->settings()->autoCut()->setAutoCutGrade(lumvarde::enums::CutLevel::Level::Standard);
        const QString clip = lumvarde::test::makeTestClip(app->path(QString()), u"Talk.mov"_s, 4);
        lumvarde::test::await(app->store()->importForCutting({clip}));
        QQuickItem *levels = nullptr;
        QTRY_VERIFY((levels = findShownItem(window, u"autoCut.cutLevel"_s)));
        const auto drawnFill = [&](int level) {
            QQuickItem *button = findItem(levels, u"autoCut.cutLevel."_s + QString::number(level));
            QQuickItem *background = button ? button->property("background").value<QQuickItem *>() : nullptr;
            return background ? background->property("color").value<QColor>() : QColor();
        };
        // Drawn selected: its fill stands apart from the two others, which look alike.
        const auto drawnSelected = [&](int level) {
            const QColor fill = drawnFill(level);
            QList<QColor> others;
            for (int other = 0; other < 3; ++other) {
                if (other != level)
                    others << drawnFill(other);
            }
            return fill.isValid() && others.size() == 2 && others[0] == others[1] && fill != others[0];
        };
        QTRY_VERIFY(drawnSelected(1));
        QQuickItem *gentle = findItem(levels, u"autoCut.cutLevel.0"_s);
        QVERIFY(gentle);
        press(gentle);
        QTRY_VERIFY(drawnSelected(0));
        QCOMPARE(app->settings()->autoCut()->autoCutGrade(), lumvarde::enums::CutLevel::Level::Gentle);
        // A second click on the level set leaves it set, and drawn so.
        press(gentle);
        QTest::qWait(0);
        QVERIFY(drawnSelected(0));
        saveScreenshot(window, u"jobs-panel-cut-level.png"_s);

        // The review of a cut made at "aggressive" says so at its Cut level step.
        const QString id = app->store()->state()->selectedProjectID().text();
        Json cut = reviewPauseCut();
        cut["audit"]["cut_grade"] = "aggressive";
        QVERIFY(cuts::write(id + u"/edit.edl.json"_s, cut));
        lumvarde::test::await(app->store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
        QVERIFY(enterStack(window));
        QQuickItem *step = nullptr;
        QTRY_VERIFY((step = findShownItem(window, u"reviewStack.step.1"_s)));
        QQuickItem *summary = nullptr;
        QTRY_VERIFY((summary = findShownItem(step, u"stepSummary"_s)));
        QCOMPARE(summary->property("text").toString(), u"Aggressive"_s);
        saveScreenshot(window, u"review-cut-level-step.png"_s);
    }

    // While a cut-level run holds the cut, the pause switches are drawn locked, a click on one
    // changes nothing, and the line above them says the changes wait for the run to end. Once
    // it has, the same click keeps the pause.
    void aHeldPauseSwitchIsLockedAndSaysWhy()
    {
        Review r = openStack([](const QString &) { return reviewPauseCut(); });
        QVERIFY(r.window && !r.id.isEmpty());
        QVERIFY(enterStack(r.window));
        QVERIFY(lumvarde::test::openSheet(r.window, 2));
        QQuickItem *panel = nullptr;
        QTRY_VERIFY((panel = findShownItem(r.window, u"adjust.pauses"_s)));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(panel, u"row_1000-3000"_s)));
        QQuickItem *keep = findItem(row, u"keepSwitch"_s);
        QVERIFY(keep);
        QTRY_VERIFY(keep->isEnabled());
        QVERIFY(!keep->property("checked").toBool());
        const auto drawnOpacity = [](const QQuickItem *item) {
            qreal opacity = 1;
            for (; item; item = item->parentItem())
                opacity *= item->opacity();
            return opacity;
        };
        const qreal liveOpacity = drawnOpacity(keep);

        // The cut level's run takes the cut, as its engine step does.
        std::optional<lumvarde::project::CutLease> held =
            lumvarde::test::await(lumvarde::project::CutRegistry::lease(
                lumvarde::support::EditFolder(r.id), lumvarde::project::CutOwner::surface(),
                {u"cutGrade"_s, u"the cut level"_s}));
        QVERIFY(held);
        QTRY_VERIFY(!keep->isEnabled());
        QVERIFY2(drawnOpacity(keep) < liveOpacity * 0.6,
                 qPrintable(u"%1 against %2"_s.arg(drawnOpacity(keep)).arg(liveOpacity)));
        QQuickItem *line = findShownItem(r.window, u"adjust.held"_s);
        QVERIFY(line);
        const QString said = line->property("text").toString();
        QVERIFY2(said.contains(u"locked until it has finished"_s), qPrintable(said));
        QVERIFY2(!said.contains(u"nothing you set is overwritten"_s), qPrintable(said));
        const QByteArray cutBefore = lumvarde::test::readFile(r.id + u"/edit.edl.json"_s);
        saveScreenshot(r.window, u"review-pause-switch-held.png"_s);

        press(keep);
        QTest::qWait(0);
        QVERIFY(!keep->property("checked").toBool());
        QCOMPARE(lumvarde::test::readFile(r.id + u"/edit.edl.json"_s), cutBefore);

        held.reset();
        QTRY_VERIFY(keep->isEnabled());
        QCOMPARE(drawnOpacity(keep), liveOpacity);
        press(keep);
        QTRY_VERIFY(keep->property("checked").toBool());
    }

    // The pause sheet shows the source's frames: in the strip's tile and in the pause's row.
    void thePauseSheetShowsTheSourcesFrames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(1100, 720);
        QTest::newRow("floor") << QSize(880, 560);
    }
    void thePauseSheetShowsTheSourcesFrames()
    {
        QFETCH(QSize, size);
        Review r = openStack([](const QString &) { return reviewPauseCut(); }, size);
        QVERIFY(r.window && !r.id.isEmpty());
        QVERIFY(enterStack(r.window));
        QVERIFY(lumvarde::test::openSheet(r.window, 2));
        QQuickItem *panel = nullptr;
        QTRY_VERIFY((panel = findShownItem(r.window, u"adjust.pauses"_s)));
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findItem(panel, u"tile_1000-3000"_s)));
        // Frames decode one strip after another, behind whatever strips were asked for before.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(findItem(tile, u"tileFrames"_s), u"frame0"_s), 30000);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(panel, u"row_1000-3000"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(findItem(row, u"rowFrames"_s), u"frame3"_s), 30000);
        // The list takes the room the sheet has, Apply in view.
        QQuickItem *apply = findItem(panel, u"applyButton"_s);
        QVERIFY(isShown(apply));
        const QPointF bottom = apply->mapToScene(QPointF(0, apply->height()));
        QVERIFY2(bottom.y() <= r.window->height(), qPrintable(QString::number(bottom.y())));
        QVERIFY(findItem(panel, u"rowList"_s)->height() >= 120);
        saveScreenshot(r.window, u"review-pause-sheet-%1x%2.png"_s.arg(size.width()).arg(size.height()));
    }
};

LUMVARDE_TEST(ReviewJourneyTest)
#include "ReviewJourneyTest.moc"
