/*
 * Presents one review session to the review screen: it derives phases, section rows, pane locks
 * and notices from the session, and forwards the user's actions to it. Hardly any state lives here
 * beyond the session, whether the screen is shown, and the preview source; the rest is computed on
 * each read. Changes in the session, its models, the settings, the writer lease and the
 * automatic-cut queue all funnel into one changed() signal, which first refreshes the cockpit and
 * the section rows. Showing the screen starts an asynchronous check of the source file, and hiding
 * it or changing the session makes a pending check stale. Without a session the getters return
 * neutral values and the actions do nothing.
 */
#include "review/ReviewScreenModel.h"
#include "review/ExportFailureNotice.h"
#include "review/SourceStatusModel.h"
#include "review/StoppedExportTexts.h"

#include "cut/AnomalyJudgeModel.h"
#include "cut/AnomalyRowModel.h"
#include "cut/ApproveModel.h"
#include "cut/ContentProfileModel.h"
#include "cut/CutGradeChooser.h"
#include "cut/CutGradeModel.h"
#include "cut/ForceCutModel.h"
#include "cut/JudgeModel.h"
#include "cut/KeepMoreModel.h"
#include "cut/PauseMapModel.h"
#include "execution/Run.h"
#include "export/EnhanceModel.h"
#include "export/ExportModel.h"
#include "preferences/Settings.h"
#include "project/EDLWriteGate.h"
#include "support/Detach.h"
#include "support/Property.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace {

// A readable regular file, looked at off the GUI thread.
bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    // An empty file of 0 bytes counts as unreadable, as do a folder and an empty path.
    return !path.isEmpty() && info.isFile() && info.isReadable() && info.size() > 0;
}

} // namespace

// --- The screen ---

ReviewScreenModel::ReviewScreenModel(QObject *parent)
    : QObject(parent), m_cockpit(new ReviewCockpit(this)), m_sourceLock(new ReviewSourceLock(this)),
      m_models(new ReviewPaneModels(this)),
      m_stepSections(
          new ui::RecordListModel({u"phase"_s, u"number"_s, u"title"_s, u"state"_s, u"hasAdjustRow"_s,
                                   u"showsExportFirst"_s, u"renderFailure"_s, u"summary"_s},
                                  u"phase"_s, this)),
      m_sourceCheck(new execution::Run(this))
{
    // Before any view hears of the change: the rows are what its handlers look at.
    connect(this, &ReviewScreenModel::changed, this, [this] {
        // Qt runs slots in the order they were connected, so this connection has to be made in the
        // constructor, before a view can make its own.
        m_cockpit->show(m_session);
        m_stepSections->setRecords(sectionRecords());
    });
    // Signal to signal: a change of the source lock takes the same path as any other and refreshes
    // the rows too.
    connect(m_sourceLock, &ReviewSourceLock::changed, this, &ReviewScreenModel::changed);
}

ReviewScreenModel::~ReviewScreenModel() = default;

// The new session is in place everywhere, including the pane models, before any signal goes out,
// so a handler never reads a mix of old and new.
void ReviewScreenModel::setSession(ReviewSession *session)
{
    if (m_session == session)
        return;
    m_session = session;
    m_models->setSession(session);
    // Drops the old clip at once; the new one is set only after its file has been checked.
    setPreviewSource(QUrl());
    // A check still running for the previous session must not install its file here.
    m_sourceCheck->invalidate();
    watchSession();
    Q_EMIT sessionChanged();
    Q_EMIT changed();
    // A screen that is already visible gets no new appear() call from its view, so the steps of
    // appearing are repeated for the new session.
    if (m_shown)
        appear();
}

void ReviewScreenModel::watchSession()
{
    // Ending the context ends every connection to the session that went.
    m_watching = std::make_unique<QObject>();
    if (!m_session)
        return;
    QObject *context = m_watching.get();
    // A null sender is skipped, so optional models can be passed without a test at each call. The
    // connections hang on the context object and not on this screen, which is what lets the next
    // watchSession() end them together.
    const auto follow = [this, context](const auto *sender, auto signal) {
        if (sender)
            connect(sender, signal, context, [this] { Q_EMIT changed(); });
    };
    ReviewSession *s = m_session;
    for (auto signal : {&ReviewSession::projectChanged, &ReviewSession::phaseChanged,
                        &ReviewSession::artifactFactsChanged, &ReviewSession::cockpitEntryChanged,
                        &ReviewSession::adjustSheetChanged, &ReviewSession::pendingApproveJumpChanged,
                        &ReviewSession::noticesChanged, &ReviewSession::stoppedExportChanged})
        follow(s, signal);
    // A new row of the same project may name another source file.
    connect(s, &ReviewSession::projectChanged, context, [this] {
        // Hidden screens skip this; the path is read afresh when they next appear.
        if (m_shown)
            appear();
    });
    for (const cut::TrackedJobModel *model : std::initializer_list<const cut::TrackedJobModel *>{
             s->cutGradeModel(), s->contentProfileModel(), s->keepMoreModel(), s->anomalyJudgeModel(),
             s->forceCutModel()})
        follow(model, &cut::TrackedJobModel::stateChanged);
    follow(s->keepMoreModel(), &cut::KeepMoreModel::appliedChanged);
    // JudgeModel is followed through its own signal, as it is not in the list of tracked job
    // models above.
    follow(s->judgeModel(), &cut::JudgeModel::stateChanged);
    // The panes follow whichever step holds the cut, from this review or elsewhere.
    follow(&project::EDLWriteGate::claims(), &project::EDLWriteGateClaims::byEditDirChanged);
    follow(s->exportModel(), &ExportModel::stateChanged);
    follow(s->approveModel(), &cut::ApproveModel::approvedOnDiskChanged);
    follow(s->anomalyModel(), &cut::AnomalyRowModel::edlChanged);
    // These preferences feed what the cockpit and the rows show, so an edit in the settings
    // refreshes an open review.
    if (const preferences::Settings *settings = s->settings()) {
        using preferences::AssistantPreferences;
        using preferences::AutoCutPreferences;
        using preferences::PublishingPreferences;
        const AutoCutPreferences *autoCut = settings->autoCut();
        const PublishingPreferences *publishing = settings->publishing();
        const AssistantPreferences *assistant = settings->assistant();
        follow(autoCut, &AutoCutPreferences::autoCutSkipJudgeChanged);
        follow(autoCut, &AutoCutPreferences::autoCutAutoApproveChanged);
        follow(publishing, &PublishingPreferences::autoExportMusicBedChanged);
        follow(publishing, &PublishingPreferences::autoExportTranslateEnglishChanged);
        follow(publishing, &PublishingPreferences::publishPhaseModeChanged);
        follow(publishing, &PublishingPreferences::youtubeConnectedChannelChanged);
        follow(assistant, &AssistantPreferences::brainProviderChanged);
        follow(assistant, &AssistantPreferences::brainLocalBaseURLChanged);
    }
    if (const readiness::ReadinessSource *readiness = s->host().readiness)
        follow(readiness, &readiness::ReadinessSource::statusChanged);
    if (const autocut::AutoCutQueue *queue = s->autoCutQueue()) {
        for (auto signal : {&autocut::AutoCutQueue::runsChanged, &autocut::AutoCutQueue::runStatesChanged}) {
            connect(queue, signal, context, [this] {
                // The stack is opened before changed() is emitted, so the views hear of the run
                // and the switched layout together.
                openStackForActiveRun();
                Q_EMIT changed();
            });
        }
    }
}

void ReviewScreenModel::appear()
{
    // Must be set first, since both the stack opening and the source check do nothing useful while
    // the screen counts as hidden.
    m_shown = true;
    openStackForActiveRun();
    // Nobody waits for the check; it installs its answer only for this showing.
    support::detach(loadSourceItem());
}

// Goes further than end(), which stops the pending check but leaves the preview source as it is.
void ReviewScreenModel::disappear()
{
    end();
    setPreviewSource(QUrl());
}

void ReviewScreenModel::end()
{
    m_shown = false;
    m_sourceCheck->invalidate();
}

QCoro::Task<> ReviewScreenModel::loadSourceItem()
{
    if (!m_session)
        co_return;
    // Starting a new check makes the earlier guard stale, so when appear() runs twice in a row
    // only the second answer is installed.
    const execution::RunGuard showing = m_sourceCheck->begin();
    // The path is copied before the coroutine suspends. The session can be replaced while the file
    // is being looked at, so it is not touched after the co_await.
    const QString path = m_session->project().state.sourcePath;
    auto check = QtConcurrent::run(&isReadableFile, path);
    const bool readable = co_await check;
    // A screen that went away, or a later showing, never gets this late answer.
    if (!showing.still() || !m_shown)
        co_return;
    // An unreadable file gives an empty URL, which clears a preview left from an earlier showing.
    setPreviewSource(readable ? QUrl::fromLocalFile(path) : QUrl());
    showing.succeed();
}

void ReviewScreenModel::openStackForActiveRun()
{
    if (!m_session || !m_shown)
        return;
    // Only an unfinished run in autoCut mode switches to the stack; runs of another mode leave the
    // layout alone. autoCutActive() is broader and counts an unfinished run of any mode.
    const autocut::AutoCutRun *run = m_session->autoCutRun();
    if (run && !run->isFinished() && run->mode() == autocut::AutoCutRun::Mode::autoCut)
        m_session->setInStack(true);
}

CutPhase ReviewScreenModel::effectivePhase() const
{
    return m_session ? m_session->effectivePhase() : CutPhase::profil;
}

execution::FailureCard ReviewScreenModel::exportFailure() const
{
    return m_session ? ExportFailureNotice::card(m_session->lastRenderErrorBanner())
                     : execution::FailureCard();
}

QString ReviewScreenModel::assistantProblem() const
{
    return m_session ? m_session->assistantProblem() : QString();
}

void ReviewScreenModel::setUpAssistant()
{
    // The host may not provide a way to open settings, and calling an empty function would throw.
    if (m_session && m_session->host().openSettingsTab)
        m_session->host().openSettingsTab(u"brain"_s);
}

QString ReviewScreenModel::stoppedExportNotice() const
{
    // Hidden while an export runs, even though the session still holds the record of the stopped
    // one.
    if (!m_session || !m_session->stoppedExport() || m_session->exportIsRunning())
        return {};
    return StoppedExportTexts::notice(*m_session->stoppedExport(),
                                      ExportFailureNotice::formatTimestamp(m_session->stoppedExport()->at));
}

void ReviewScreenModel::exportAgain()
{
    if (m_session)
        m_session->exportAgain();
}

execution::FailureCard ReviewScreenModel::exportSheetFailure() const
{
    // While the export model itself is in its Failed state the card stays blank; the session's
    // stored failure is shown in the other states.
    if (!m_session || m_session->exportModel()->stateKind() == ExportModel::StateKind::Failed)
        return {};
    return exportFailure();
}

// --- Column, stack and sheet ---

bool ReviewScreenModel::isInStack() const
{
    return m_session && m_session->isInStack();
}

bool ReviewScreenModel::showsExportFirst(CutPhase under, CutPhase effective, bool renderExists)
{
    // For example, publish under an effective export phase without a render gives true; once the
    // render exists, or for the export step itself, it gives false.
    return (under == CutPhase::aufwerten || under == CutPhase::publish) &&
           effective == CutPhase::exportPhase && !renderExists;
}

QString ReviewScreenModel::stepSummary(CutPhase phase) const
{
    if (phase != CutPhase::grad || !m_session || !m_session->cutGradeModel())
        return {};
    // The level the cut was made at; before any, the level a run would use.
    const cut::CutGradeModel *grades = m_session->cutGradeModel();
    return cut::CutGradeChooser::label(grades->appliedGrade().value_or(grades->selectedGrade()));
}

QVariantList ReviewScreenModel::sectionRecords() const
{
    if (!m_session)
        return {};
    // The phase, the inputs and the failure are read once, so all rows of one refresh are built
    // from the same facts.
    const CutPhase effective = effectivePhase();
    const CutPhaseInputs inputs = m_session->phaseInputs();
    const std::optional<execution::EngineFailurePresentation> renderFailure =
        m_session->lastRenderErrorBanner();
    QVariantList sections;
    for (CutPhase phase : CutPhases::all()) {
        const bool exportFirst = showsExportFirst(phase, effective, inputs.renderExists);
        // A step that waits for an export is not done, whatever an older file of it says.
        const StepState state =
            exportFirst ? StepState::Upcoming : CutPhases::stepState(phase, effective, inputs);
        // The failure card belongs to the export row alone, and only once that step has been
        // reached; the other rows carry a blank card.
        const bool showsFailure = phase == CutPhase::exportPhase && state != StepState::Upcoming;
        // The keys have to match the roles given to the RecordListModel in the constructor, where
        // `phase` is also named separately.
        sections.append(QVariantMap{
            {u"phase"_s, int(phase)},
            {u"number"_s, CutPhases::number(phase)},
            {u"title"_s, CutPhases::title(phase)},
            {u"state"_s, int(state)},
            {u"hasAdjustRow"_s, CutPhases::opensAdjustSheet(phase)},
            {u"showsExportFirst"_s, exportFirst},
            {u"renderFailure"_s, QVariant::fromValue(showsFailure ? ExportFailureNotice::card(renderFailure)
                                                                  : execution::FailureCard())},
            {u"summary"_s, stepSummary(phase)},
        });
    }
    return sections;
}

bool ReviewScreenModel::autoCutActive() const
{
    const autocut::AutoCutRun *run = m_session ? m_session->autoCutRun() : nullptr;
    return run && !run->isFinished();
}

int ReviewScreenModel::adjustSheetPhase() const
{
    // The phase travels to the views as a plain int, so -1 stands for a closed sheet.
    if (!m_session || !m_session->adjustSheet())
        return -1;
    return int(*m_session->adjustSheet());
}

QString ReviewScreenModel::adjustSheetTitle() const
{
    if (!m_session || !m_session->adjustSheet())
        return QString();
    return CockpitTexts::adjustSheetTitle(*m_session->adjustSheet());
}

bool ReviewScreenModel::showsKeepMore() const
{
    return m_session && m_session->edl().audit.contentProfile ==
                            enums::ContentProfile::id(enums::ContentProfile::Profile::ScreencastDemo);
}

bool ReviewScreenModel::anomalyScanned() const
{
    // Asks the anomaly model's own cut data, not the session's; watchSession() follows that
    // model's edlChanged for this reason.
    return m_session && m_session->anomalyModel()->edl().anomalyAnalysis.has_value();
}

QVariant ReviewScreenModel::detectedProfile() const
{
    if (!m_session || !m_session->edl().audit.contentProfile)
        return QVariant();
    return *m_session->edl().audit.contentProfile;
}

bool ReviewScreenModel::keepMoreApplied() const
{
    return m_session && m_session->keepMoreModel()->hasApplied();
}

bool ReviewScreenModel::isApproved() const
{
    return m_session && m_session->approveModel()->approvedOnDisk();
}

// The lease is asked first because it also covers writers outside this review; the cut-level job
// is only a fallback for when nobody holds it. Both paneEnabled() and panes() rest on this answer,
// so they lock alike.
CutWriter ReviewScreenModel::runningCutWriter() const
{
    if (!m_session)
        return CutWriter::none;
    // Whoever holds the folder's writer lease, this review's models or any other surface of the
    // project (the Copilot, another window's editor).
    if (const std::optional<project::EDLWriteStep> step =
            project::EDLWriteGate::holdingStep(m_session->editDir()))
        return ReviewPanes::writerOf(step->id);
    // A cut-level run whose stopped child has not exited yet still writes the cut.
    if (m_session->cutGradeModel()->hasRunningJob())
        return CutWriter::cutGrade;
    return CutWriter::none;
}

QString ReviewScreenModel::heldText() const
{
    // The step is looked up here as well because the writer enum carries no name. When the lease
    // is free but a cut-level job still runs, the name is empty, which does no harm since the
    // `cutGrade` text does not use it.
    const std::optional<project::EDLWriteStep> step =
        m_session ? project::EDLWriteGate::holdingStep(m_session->editDir()) : std::nullopt;
    return ReviewPanes::heldText(runningCutWriter(), autoCutActive(), step ? step->name : QString());
}

bool ReviewScreenModel::paneEnabled(const QString &pane) const
{
    const std::optional<ReviewPane> known = ReviewPanes::fromName(pane);
    // A name that is not in the pane table is reported as disabled.
    return known && ReviewPanes::enabled(*known, runningCutWriter(), autoCutActive());
}

QVariantMap ReviewScreenModel::panes() const
{
    return ReviewPanes::enabledByName(runningCutWriter(), autoCutActive());
}

bool ReviewScreenModel::pendingApproveJump() const
{
    return m_session && m_session->pendingApproveJump();
}

int ReviewScreenModel::scrollTargetPhase() const
{
    return int(effectivePhase());
}

// --- Actions ---

void ReviewScreenModel::togglePlanStep(int step)
{
    // The index comes from the views, so it is checked against the list before at() is used, which
    // requires a valid position.
    if (!m_session || step < 0 || step >= CockpitPlan::allSteps().size())
        return;
    const CockpitPlan::Step which = CockpitPlan::allSteps().at(step);
    // Steps that are not wired ignore the click, and the plan stays unchanged.
    if (CockpitPlan::availability(which) != CockpitPlan::Availability::wired)
        return;
    // The plan is edited as a copy and handed back whole, so the session's setter sees the change.
    CockpitPlan plan = m_session->cockpitPlan();
    plan.toggle(which);
    m_session->setCockpitPlan(plan);
}

void ReviewScreenModel::adjustFromCockpit()
{
    // The sheet depends on where the review stands: the effective phase is mapped to the phase
    // whose sheet should open.
    if (m_session)
        m_session->requestAdjustSheet(CockpitTexts::adjustTarget(effectivePhase()));
}

void ReviewScreenModel::primary()
{
    // The condition is tested again here, so a trigger that arrives after the start was disabled
    // does nothing.
    if (m_session && m_session->isStartEnabled())
        m_session->performCockpitPrimaryAction();
}

void ReviewScreenModel::showAllSteps()
{
    if (m_session)
        m_session->setInStack(true);
}

void ReviewScreenModel::reapprove()
{
    if (m_session)
        m_session->jumpToApproval();
}

void ReviewScreenModel::backToCockpit()
{
    // The counterpart of showAllSteps(). An unfinished automatic cut can open the stack again at
    // its next queue signal.
    if (m_session)
        m_session->setInStack(false);
}

void ReviewScreenModel::openAdjustSheet(int phase)
{
    if (!m_session)
        return;
    // An int that matches no phase is ignored, and a sheet already open stays as it is.
    if (const std::optional<CutPhase> which = CutPhases::fromInt(phase))
        m_session->requestAdjustSheet(*which);
}

void ReviewScreenModel::closeAdjustSheet()
{
    if (m_session)
        m_session->requestAdjustSheet(std::nullopt);
}

void ReviewScreenModel::jumpToApprove()
{
    if (m_session)
        m_session->jumpToApproval();
}

void ReviewScreenModel::outputProduced()
{
    if (m_session)
        m_session->outputProduced();
}

void ReviewScreenModel::youtubeCopyProduced()
{
    if (!m_session)
        return;
    // The session is told of the new file first, then the upload form reloads its text from it.
    // The publish model may be absent, in which case only the session hears of the file.
    m_session->outputProduced();
    if (publish::PublishModel *publish = m_session->publishModel())
        publish->reloadCopyFromYoutubeMD();
}

void ReviewScreenModel::consumeApproveJump()
{
    // Ends a pending jump once the view has acted on it; until then pendingApproveJump() goes on
    // reporting what the session holds.
    if (m_session)
        m_session->consumeApproveJump();
}

} // namespace lumvarde::review

#include "moc_ReviewScreenModel.cpp"
