/*
 * Gives the export pane its options, state and commands, and leaves the work to the chain and its
 * steps. The constructor builds the outcome, then the context that refers to it, then the chain
 * that refers to the context. An export takes a snapshot of the options; results come back through
 * the outcome, whose signals are passed on as the model's own. A cancel ends in settleCancel,
 * whether it came through cancel() or straight from the run, and the stopped job is watched until
 * its process has gone.
 */
#include "export/ExportModel.h"

#include "export/ExportChain.h"
#include "export/ExportContext.h"
#include "export/ExportOutcome.h"
#include "export/ExportSubtitles.h"
#include "export/steps/CaptionsStep.h"
#include "export/steps/DeliveryCheckStep.h"
#include "export/steps/MasterStep.h"
#include "export/steps/MusicBedStep.h"
#include "export/steps/RenderStep.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "support/Detach.h"
#include "support/ModelState.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde {

// A state not listed here counts as settled, so a new working state has to be added; otherwise the
// progress row, a cancel and the check against a second export would all treat it as idle.
bool ExportModel::State::isRunning() const
{
    switch (kind()) {
    case StateKind::RenderingMP4:
    case StateKind::MixingMusic:
    case StateKind::RenderingMaster:
    case StateKind::ExportingCaptions:
    case StateKind::TranslatingCaptions:
        return true;
    default:
        return false;
    }
}

ExportModel::ExportModel(execution::EngineClient engine, Setup setup, QObject *parent)
    : QObject(parent), m_outcome(new ExportOutcome(this))
{
    // The defaults are filled in before the setup is moved into the context, as the chain calls
    // both functions without testing them.
    if (!setup.currentIdentity)
        setup.currentIdentity = &project::SourceRelinkService::identity;
    if (!setup.sourceExists)
        setup.sourceExists = [](const QString &path) { return QFileInfo::exists(path); };
    m_context = std::make_unique<ExportContext>(std::move(engine), std::move(setup), *m_outcome);
    m_chain = new ExportChain(*m_context, this);
    m_context->onAtWorkChanged = [this] { Q_EMIT atWorkChanged(); };
    // The steps run in the order they are added. Later ones use what earlier ones hand on through
    // the context, so the order matters.
    m_chain->add<RenderStep>(*m_context);
    m_chain->add<MusicBedStep>(*m_context);
    m_chain->add<MasterStep>(*m_context);
    m_chain->add<CaptionsStep>(*m_context);
    m_chain->add<ExportSubtitles>(*m_context);
    m_chain->add<DeliveryCheckStep>(*m_context);

    // Set before the signals are connected below, so building the model does not emit
    // optionsChanged.
    setLoudnessProfile(u"youtube"_s);
    setMusicBed(true);
    setMusicMood(u"focus"_s);
    setMusicBedVolume(0.25);
    setCaptionsPolish(true);
    setCaptionsGlossary(true);
    for (auto signal :
         {&ExportModel::loudnessProfileChanged, &ExportModel::musicBedChanged, &ExportModel::musicMoodChanged,
          &ExportModel::musicBedVolumeChanged, &ExportModel::captionsPolishChanged,
          &ExportModel::captionsGlossaryChanged, &ExportModel::translateEnglishChanged})
        connect(this, signal, this, &ExportModel::optionsChanged);

    connect(m_outcome, &ExportOutcome::stateChanged, this, &ExportModel::outcomeStateChanged);
    connect(m_outcome, &ExportOutcome::warningsChanged, this, &ExportModel::warningsChanged);
    connect(m_outcome, &ExportOutcome::renderedMP4Changed, this, &ExportModel::renderedMP4Changed);
    connect(m_outcome, &ExportOutcome::musicWarningChanged, this, &ExportModel::musicWarningChanged);
    connect(m_outcome, &ExportOutcome::brollSummaryChanged, this, &ExportModel::brollSummaryChanged);
    connect(m_outcome, &ExportOutcome::translateWarningChanged, this, &ExportModel::translateWarningChanged);
    connect(m_outcome, &ExportOutcome::translateRunNoteChanged, this, &ExportModel::translateRunNoteChanged);
    connect(m_outcome, &ExportOutcome::enSrtChanged, this, &ExportModel::enSrtChanged);
    connect(m_outcome, &ExportOutcome::englishSubtitlesWithdrawn, this,
            [this] { setTranslateEnglish(false); });
    // The run can also be cancelled without going through cancel(), so the settling hangs on its
    // state and covers both ways.
    connect(m_chain, &execution::Run::stateChanged, this, [this] {
        if (m_chain->cancelled())
            settleCancel();
    });
    if (m_context->setup.registry)
        m_context->setup.registry->registerModel(this);
}

ExportModel::~ExportModel() = default;

void ExportModel::adoptAutoExportSettings(const preferences::Settings &settings)
{
    // Only these two choices come from the settings; the other options keep their present values.
    setMusicBed(settings.publishing()->autoExportMusicBed());
    setTranslateEnglish(settings.publishing()->autoExportTranslateEnglish());
}

QCoro::Task<> ExportModel::exportCut(bool includeMaster)
{
    // The options are copied now, so a change made in the pane during the export affects only the
    // next one.
    ExportOptions options;
    options.loudnessProfile = loudnessProfile();
    options.musicBed = musicBed();
    options.musicMood = musicMood();
    options.musicBedVolume = musicBedVolume();
    options.captionsPolish = captionsPolish();
    options.captionsGlossary = captionsGlossary();
    options.translateEnglish = translateEnglish();
    return m_chain->exportCut(std::move(options), includeMaster);
}

void ExportModel::startExport(bool includeMaster)
{
    // Nobody awaits this task, so its result is seen only through the model's state.
    support::detach(exportCut(includeMaster));
}

void ExportModel::cancel()
{
    if (m_chain->isRunning()) {
        // Its cancelled state settles the model, as a cancel of the run from the view does.
        m_chain->cancel();
        return;
    }
    // No step is running, but the folder may still be being read. Moving the generation on makes
    // exportCut give up when that reading ends.
    m_chain->abandonStart();
    settleCancel();
}

void ExportModel::settleCancel()
{
    // The stopped step's child may take a moment to exit; it is watched until it has.
    if (const std::shared_ptr<execution::Job> job = m_chain->sharedJob()) {
        // Handed over before the state is reset, so hasRunningJob() stays true while the process
        // is still alive and its signal does not flicker.
        setStoppingJob(job);
        m_chain->setJob(nullptr);
    }
    // A state that has already settled, such as Done or Failed, is kept; only a working one goes
    // back to the default.
    if (state().isRunning()) {
        m_outcome->setState(State());
        m_chain->setMessage({});
    }
    m_chain->stopWatchingStep();
    m_context->tellStage(std::nullopt);
}

void ExportModel::setOnReloaded(Reloaded callback)
{
    m_context->onReloaded = std::move(callback);
}

void ExportModel::setOnRunningStageChanged(StageObserver observer)
{
    m_context->onRunningStageChanged = std::move(observer);
}

bool ExportModel::includesMaster() const
{
    return m_context->includeMaster;
}

project::StoppedExport ExportModel::stopRecord(QDateTime at, project::StoppedExport::Cause cause) const
{
    const ExportOptions &options = m_context->options;
    // The steps this export makes, in their order, with the state each shows while at work.
    QList<std::pair<QString, StateKind>> steps{{u"render"_s, StateKind::RenderingMP4}};
    if (options.musicBed)
        steps.append({u"musicBed"_s, StateKind::MixingMusic});
    if (m_context->includeMaster)
        steps.append({u"master"_s, StateKind::RenderingMaster});
    steps.append({u"captions"_s, StateKind::ExportingCaptions});
    if (options.translateEnglish)
        steps.append({u"englishSubtitles"_s, StateKind::TranslatingCaptions});
    project::StoppedExport record{std::move(at), m_context->includeMaster, cause, {}, {}};
    // Once true it stays true, so the step at work and those after it count as undone. With music
    // and English subtitles but no master, a stop while captions are exported gives done = render,
    // musicBed and undone = captions, englishSubtitles. When nothing is running it starts true and
    // each step is undone.
    bool reached = !isRunning();
    for (const auto &[name, shows] : std::as_const(steps)) {
        reached = reached || shows == stateKind();
        (reached ? record.undone : record.done).append(name);
    }
    return record;
}

bool ExportModel::isRunning() const
{
    return state().isRunning();
}

bool ExportModel::isAtWork() const
{
    return m_context->atWork;
}

bool ExportModel::hasRunningJob() const
{
    // A cancelled export is no longer running, yet its process may still be exiting, so the
    // stopping job counts as well.
    return state().isRunning() || (m_stoppingJob && m_stoppingJob->isAlive());
}

const ExportModel::State &ExportModel::state() const
{
    return m_outcome->state();
}

const std::optional<QString> &ExportModel::renderedMP4() const
{
    return m_outcome->renderedMP4();
}

const QStringList &ExportModel::warnings() const
{
    return m_outcome->warnings();
}

const std::optional<QString> &ExportModel::musicWarning() const
{
    return m_outcome->musicWarning();
}

const std::optional<QString> &ExportModel::brollSummary() const
{
    return m_outcome->brollSummary();
}

bool ExportModel::brollHasDrops() const
{
    return m_outcome->brollHasDrops();
}

const std::optional<QString> &ExportModel::translateWarning() const
{
    return m_outcome->translateWarning();
}

const std::optional<QString> &ExportModel::translateRunNote() const
{
    return m_outcome->translateRunNote();
}

const std::optional<QString> &ExportModel::enSrtURL() const
{
    return m_outcome->enSrt();
}

const std::shared_ptr<execution::Job> &ExportModel::activeJob() const
{
    return m_chain->sharedJob();
}

// --- English subtitles, for the export pane ---

bool ExportModel::translateIsOnDevice() const
{
    return m_context->setup.subtitles && m_context->setup.subtitles->selectedIsOnDevice();
}

QString ExportModel::translateToggleLabel() const
{
    // Without a subtitles service there is no destination to name, so the label falls back to the
    // on-device text.
    if (translateIsOnDevice() || !m_context->setup.subtitles)
        return tr("Generate English subtitles (on this computer)");
    const assistant::AssistantDestination destination = m_context->setup.subtitles->selectedDestination();
    return tr("Generate English subtitles (via %1)")
        .arg(m_context->setup.subtitles->displayLabel(destination));
}

// Returns the destination the user still has to agree to, or none when the toggle can simply be
// changed: when it is being turned off, when there is no subtitles service, or when the
// destination is already permitted.
std::optional<assistant::AssistantDestination> ExportModel::translateConsentToAsk(bool turningOn) const
{
    if (!turningOn || !m_context->setup.subtitles)
        return std::nullopt;
    const assistant::AssistantDestination destination = m_context->setup.subtitles->selectedDestination();
    if (m_context->setup.subtitles->permits(destination, translateIsOnDevice()))
        return std::nullopt;
    return destination;
}

// --- Setters ---

void ExportModel::outcomeStateChanged()
{
    // The outcome has already changed when this runs, so the earlier answer is rebuilt from
    // m_showedRunning, which remembers the state last shown.
    const bool wasRunningJob = m_showedRunning || (m_stoppingJob && m_stoppingJob->isAlive());
    m_showedRunning = state().isRunning();
    // The time of failure is settled before stateChanged goes out, so listeners read a value that
    // fits the new state. Any other state clears it.
    if (state().kind() == StateKind::Failed)
        m_failedAt = m_context->now();
    else
        m_failedAt.reset();
    Q_EMIT stateChanged();
    if (wasRunningJob != hasRunningJob())
        Q_EMIT hasRunningJobChanged();
}

void ExportModel::setStoppingJob(std::shared_ptr<execution::Job> job)
{
    // Returning early for the same job keeps it from being connected twice, which would repeat
    // each signal.
    if (m_stoppingJob == job)
        return;
    // Only one stopping job is followed. An earlier one is disconnected, and its exit no longer
    // reaches the model.
    if (m_stoppingJob)
        disconnect(m_stoppingJob.get(), nullptr, this, nullptr);
    m_stoppingJob = std::move(job);
    if (m_stoppingJob)
        connect(m_stoppingJob.get(), &execution::Job::aliveChanged, this, &ExportModel::hasRunningJobChanged);
}

} // namespace lumvarde

#include "moc_ExportModel.cpp"
