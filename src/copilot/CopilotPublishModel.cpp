/*
 * Runs the publish phase as one coroutine: generate youtube.md, read it back on a worker, reload
 * the publish form, rank thumbnails against a portrait, then save a picture or ask for one.
 * start() drives this and records progress in the phase, message and candidate fields, whose
 * setters signal changes. A run guard from m_run marks the current run; cancel, skip, reset and
 * retry invalidate it, so an older coroutine that wakes up stops without writing. confirmImage()
 * completes a run that ended waiting for a choice.
 */
#include "copilot/CopilotPublishModel.h"

#include "execution/EngineRequest.h"
#include "preferences/Settings.h"
#include "publish/SeriesManifest.h"
#include "publish/YoutubeMDParser.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Property.h"
#include "thumbnails/PortraitPool.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

namespace {

// A first face-match score at least this high may be taken without asking.
constexpr double kAutoAcceptScore = 0.6;

// What a run reads from disk after youtube.md was made: off the GUI thread.
struct AfterCopy
{
    // An empty field means either that the lookup found nothing or that it was not asked for; the
    // caller tells these apart by its own flags.
    std::optional<QString> preview;
    std::optional<QString> portrait;
    std::optional<int> episode;
};

} // namespace

CopilotPublishModel::CopilotPublishModel(execution::EngineClient engine, Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_publishModel(m_setup.publishModel)
{
    m_run = new execution::Run(this);
    // Each dependency the setup leaves empty gets a default here, so callers can replace single
    // steps. The order matters for engine: it is copied into the assets model first and moved into
    // the publish model last.
    if (!m_setup.portraitLookup)
        m_setup.portraitLookup = [] {
            return thumbnails::PortraitPool::soleReference(thumbnails::PortraitPool::directory());
        };
    if (!m_setup.episodeLookup)
        m_setup.episodeLookup = [](const QString &editDir) {
            return publish::SeriesManifest::episodeNumber(editDir);
        };
    if (!m_setup.assets.generate) {
        publish::YouTubeAssetsModel::Setup assets;
        assets.folder = m_setup.folder;
        assets.transcript = m_setup.transcript;
        assets.seriesPath = m_setup.seriesPath;
        assets.isApproved = m_setup.isApproved;
        assets.copyRoute = m_setup.copyRoute;
        assets.pollInterval = m_setup.pollInterval;
        assets.settings = m_setup.settings;
        assets.registry = m_setup.registry;
        m_assetsModel = new publish::YouTubeAssetsModel(engine, std::move(assets), this);
        m_setup.assets = driverFor(m_assetsModel);
    }
    if (!m_setup.faceGateRun) {
        m_setup.faceGateRun = [](publish::PublishModel &publish, QString portrait,
                                 std::optional<int> episode) {
            return publish.faceGateRun(std::move(portrait), episode);
        };
    }
    // A publish model passed in is used as it is and may disappear, which is why later code tests
    // the pointer. One made here is a child of this object.
    if (!m_publishModel) {
        publish::PublishModel::Setup own;
        own.folder = m_setup.folder;
        own.mp4Path = m_setup.folder.render();
        own.isApproved = m_setup.isApproved;
        own.settings = m_setup.settings.data();
        own.registry = m_setup.registry;
        own.keychainRead = m_setup.keychainRead;
        own.youtubeTokenKeychain = m_setup.youtubeTokenKeychain;
        own.projectStore = m_setup.projectStore;
        m_publishModel = new publish::PublishModel(std::move(engine), std::move(own), this);
    }
    m_mode = settingsMode();
}

CopilotPublishModel::~CopilotPublishModel() = default;

CopilotPublishModel::AssetsDriver CopilotPublishModel::driverFor(publish::YouTubeAssetsModel *model)
{
    // The driver's functions hold a weak pointer, so they can outlive the model: generate and
    // cancel then do nothing, and outcome returns a default value.
    QPointer<publish::YouTubeAssetsModel> weak(model);
    AssetsDriver driver;
    driver.generate = [weak](support::CancellationToken cancel) -> QCoro::Task<> {
        if (!weak)
            co_return;
        QCoro::Task<> running = weak->generate(std::move(cancel));
        co_await std::move(running);
    };
    driver.cancel = [weak] {
        if (weak)
            weak->cancel();
    };
    driver.outcome = [weak] {
        AssetsOutcome outcome;
        if (!weak)
            return outcome;
        outcome.state = weak->stateKind();
        outcome.error = weak->state().error();
        outcome.producedFile = weak->producedFile();
        outcome.warnings = weak->warnings();
        return outcome;
    };
    return driver;
}

preferences::PublishPhaseMode CopilotPublishModel::settingsMode() const
{
    return m_setup.settings ? m_setup.settings->publishing()->publishPhaseMode()
                            : preferences::PublishPhaseMode::confirm;
}

bool CopilotPublishModel::mayAutoAcceptImage() const
{
    // Two settings must agree before a picture is taken without asking: the publish mode fixed at
    // the start of the run and the current autonomy level, both automatic. Without settings the
    // answer is no.
    return m_mode == preferences::PublishPhaseMode::automatic && m_setup.settings &&
           m_setup.settings->autoCut()->autonomyLevel() == preferences::AutonomyLevel::automatic;
}

QString CopilotPublishModel::withCopyWarnings(const QString &message, const QStringList &warnings)
{
    if (warnings.isEmpty())
        return message;
    // Both values go into one arg call, which fills the places in a single pass. Chained calls
    // would also replace a "%1" or "%2" that happened to stand inside a warning.
    return message + tr(" Warning: “%1” is degraded: check the title/description before you upload. (%2)")
                         .arg(support::EditFolder::name(support::EditFile::youtubeMd), warnings.join(u' '));
}

bool CopilotPublishModel::copyPermissionHolds(const assistant::PublishCopyRoute &route) const
{
    // The route is the one the run began with; the current choice is fetched again on each call,
    // so a change of provider or origin midway ends the permission. With no destination on either
    // side there is nothing to consent to.
    const std::optional<assistant::AssistantDestination> destination = route.consentDestination();
    const std::optional<assistant::AssistantDestination> now =
        m_setup.copyRoute ? m_setup.copyRoute().consentDestination() : std::nullopt;
    // The assistant choice changed since the run began.
    if (destination.has_value() != now.has_value())
        return false;
    if (!destination)
        return true;
    if (destination->provider != now->provider || destination->origin != now->origin)
        return false;
    if (!destination->isUsable())
        return false;
    if (route.isOnDevice())
        return true;
    // A route that leaves the device needs its destination's key in the stored consent. Missing
    // settings count as no consent.
    return m_setup.settings &&
           m_setup.settings->assistant()->copilotCloudConsent().contains(destination->key());
}

bool CopilotPublishModel::producedCopyStillFits() const
{
    if (!m_producedYoutubeMD)
        return false;
    // A copy without a readable modification time does not fit, and neither does one older than
    // the folder's cut, since its text may describe an earlier edit.
    const std::optional<QDateTime> modified =
        publish::YoutubeMDParser::modificationDate(*m_producedYoutubeMD);
    return modified && !publish::YoutubeMDParser::isOlderThanEDL(modified, m_setup.folder.path());
}

void CopilotPublishModel::stopJobs()
{
    if (m_setup.assets.cancel)
        m_setup.assets.cancel();
    if (m_publishModel)
        m_publishModel->cancelThumbnail();
}

QCoro::Task<> CopilotPublishModel::start(support::CancellationToken cancelled)
{
    if (isBusy())
        co_return;
    // A missing approval callback counts as not approved.
    if (!(m_setup.isApproved && m_setup.isApproved())) {
        setPhase(PhaseKind::NotApproved);
        setMessage(std::nullopt);
        co_return;
    }
    // The mode is read once per run, so changing the setting midway does not alter how this run
    // treats its candidates.
    m_mode = settingsMode();
    if (m_mode == preferences::PublishPhaseMode::skip) {
        setPhase(PhaseKind::Skipped);
        setMessage(tr("Publish phase skipped."));
        co_return;
    }
    const execution::RunGuard guard = m_run->begin();
    // Ends the run on each exit below, early returns included. The guard is captured by value, so
    // the call does not depend on the order in which locals are destroyed.
    const auto settle = qScopeGuard([guard] { guard.succeed(); });
    // Kept for the whole run, as goesOn compares it with the current choice after each wait.
    const assistant::PublishCopyRoute route =
        m_setup.copyRoute ? m_setup.copyRoute() : assistant::PublishCopyRoute::none();
    if (!copyPermissionHolds(route)) {
        setPhase(PhaseKind::Idle);
        co_return;
    }
    // After every wait: a run that was superseded leaves everything as it is; a copy permission
    // withdrawn or a cancel meanwhile ends the phase idle.
    const auto goesOn = [&] {
        // The guard must be tested first: once a newer run has begun the phase belongs to it, and
        // setting Idle here would overwrite its progress.
        if (!guard.still())
            return false;
        if (copyPermissionHolds(route) && !cancelled.isCancelled())
            return true;
        setPhase(PhaseKind::Idle);
        return false;
    };
    setPhase(PhaseKind::Generating);
    setMessage(tr("Creating %1…").arg(support::EditFolder::name(support::EditFile::youtubeMd)));
    setSavedThumbnailURL(std::nullopt);
    setCopyWarnings({});
    // A new run never shows the pictures of an earlier one.
    setThumbnailCandidates({});
    setThumbnailScores({});

    if (m_setup.assets.generate) {
        QCoro::Task<> generating = m_setup.assets.generate(cancelled);
        co_await std::move(generating);
    }
    if (!goesOn())
        co_return;

    // The outcome is read after generation has returned, so Idle or Generating means it ended
    // without a verdict. That is reported as a failure, or the card would stay busy with nothing
    // running.
    const AssetsOutcome assets = m_setup.assets.outcome ? m_setup.assets.outcome() : AssetsOutcome{};
    switch (assets.state) {
    case AssetsStateKind::Idle:
    case AssetsStateKind::Generating:
        setPhase(PublishPhaseState::failed(execution::EngineError::launchFailed(
            execution::engineModule(execution::EngineStep::youtubeAssets),
            tr("youtube_assets reached no final state"))));
        co_return;
    case AssetsStateKind::NotApproved:
        setPhase(PhaseKind::NotApproved);
        co_return;
    case AssetsStateKind::Failed: {
        // A failed state may come without an error; a launch failure with empty text then stands
        // in, so the phase still has an error to show.
        const execution::EngineError error = assets.error.value_or(execution::EngineError::launchFailed(
            execution::engineModule(execution::EngineStep::youtubeAssets), QString()));
        qCCritical(Log::engine()).noquote()
            << "copilot publish:" << support::EditFolder::name(support::EditFile::youtubeMd)
            << "failed:" << Log::priv(error.description());
        setPhase(PublishPhaseState::failed(error));
        co_return;
    }
    case AssetsStateKind::Done:
        break;
    }

    // The text of the new youtube.md, and the portrait and episode when the owner set none, are
    // read on a worker.
    const QString copyFile = assets.producedFile.value_or(m_setup.folder.youtubeMd());
    // Values already set by the owner win over the lookups. The flags are taken before the worker
    // starts and decide again below which results are stored.
    const bool lookUpPortrait = !m_referencePortrait;
    const bool lookUpEpisode = !m_episode;
    // Members are copied to locals because [=] would otherwise capture this, and the worker would
    // read the object from another thread or after its destruction.
    const auto portraitLookup = m_setup.portraitLookup;
    const auto episodeLookup = m_setup.episodeLookup;
    const QString editDir = m_setup.folder.path();
    QFuture<AfterCopy> reading = QtConcurrent::run([=] {
        AfterCopy read;
        const std::optional<QString> text = publish::YoutubeMDParser::readText(copyFile);
        if (text && !text->isEmpty())
            read.preview = text;
        if (lookUpPortrait)
            read.portrait = portraitLookup();
        if (lookUpEpisode)
            read.episode = episodeLookup(editDir);
        return read;
    });
    const AfterCopy afterCopy = co_await reading;
    if (!goesOn())
        co_return;

    // Stored after the check, so a run that was superseded during the read leaves the path and
    // preview of the newer one alone.
    setProducedYoutubeMD(assets.producedFile);
    setYoutubeMarkdownPreview(afterCopy.preview);
    setCopyWarnings(assets.warnings);
    if (m_publishModel) {
        // The form holds the new copy before anything goes on that may upload it.
        QCoro::Task<> reloading = m_publishModel->reloadCopyFromFolder();
        co_await std::move(reloading);
        if (!goesOn())
            co_return;
    }
    setMessage(tr("Preparing thumbnail…"));
    if (lookUpPortrait)
        m_referencePortrait = afterCopy.portrait;
    if (lookUpEpisode)
        m_episode = afterCopy.episode;

    QStringList candidates;
    QList<double> scores;
    // Why a thumbnail run that ran gave no candidate: the engine's own notes, or its failure.
    QStringList thumbnailNotes;
    // Ranking needs a portrait to compare with. Without one the phase goes on with no candidates
    // and finishes as Done with the copy alone.
    if (m_referencePortrait && m_publishModel && m_setup.faceGateRun) {
        // The model can be destroyed during the ranking, so it is tested again after the wait
        // before its state is read.
        QPointer<publish::PublishModel> publish = m_publishModel;
        QCoro::Task<> ranking = m_setup.faceGateRun(*publish, *m_referencePortrait, m_episode);
        co_await std::move(ranking);
        if (!goesOn())
            co_return;
        if (!publish) {
            setPhase(PhaseKind::Idle);
            co_return;
        }
        const publish::PublishModel::ThumbnailState &thumbnail = publish->thumbnailState();
        // When a consent hint is present the state is ignored and the candidates stay empty; the
        // hint itself is appended to the closing message further down.
        if (!publish->thumbnailConsentHint()) {
            switch (thumbnail.kind()) {
            case publish::PublishModel::ThumbnailStepKind::Ready:
            case publish::PublishModel::ThumbnailStepKind::Skipped:
                candidates = publish->thumbnailCandidates();
                scores = publish->thumbnailScores();
                // Warnings are taken over as notes only when no picture came out, as they then
                // explain the missing thumbnail.
                if (candidates.isEmpty())
                    thumbnailNotes = publish->thumbnailWarnings();
                break;
            case publish::PublishModel::ThumbnailStepKind::Failed:
                qCCritical(Log::engine()).noquote()
                    << "copilot publish: thumbnail face-gate failed:"
                    << Log::priv(thumbnail.error() ? thumbnail.error()->description() : QString());
                if (thumbnail.error())
                    //: The Copilot's publish phase: the AI thumbnail run failed; %1 is its reason
                    thumbnailNotes << tr("The thumbnail run failed: %1").arg(thumbnail.error()->reason());
                break;
            case publish::PublishModel::ThumbnailStepKind::Idle:
            case publish::PublishModel::ThumbnailStepKind::Running:
                break;
            }
        }
    }
    setThumbnailCandidates(candidates);
    setThumbnailScores(scores);

    // The setters above emit signals, and a slot connected to them may cancel or restart the phase
    // before they return.
    if (!guard.still())
        co_return;
    if (!candidates.isEmpty()) {
        const QList<double> &ranked = m_publishModel->thumbnailScores();
        // Only the first score is compared, and the first candidate is the one saved, so the best
        // match must lead both lists. A first score of 0.6 passes and 0.59 asks the user, as does
        // an empty score list.
        if (!ranked.isEmpty() && ranked.first() >= kAutoAcceptScore && mayAutoAcceptImage()) {
            saveThumbnail(candidates.first(), guard, true);
            co_return;
        }
        setPhase(PhaseKind::AwaitingImageConfirm);
        setMessage(mayAutoAcceptImage() ? tr("The face check is not confident enough to pick a thumbnail "
                                             "automatically: please choose one yourself.")
                                        : tr("Thumbnail candidate ready: please confirm."));
        co_return;
    }
    setPhase(PhaseKind::Done);
    // Both %1 places are filled by the single arg call. The copy warnings follow, then the
    // thumbnail notes, then the consent hint, each set off by a space.
    QString done = withCopyWarnings(tr("%1 created (no thumbnail candidate: the prompt is in %1).")
                                        .arg(support::EditFolder::name(support::EditFile::youtubeMd)),
                                    m_copyWarnings);
    for (const QString &note : std::as_const(thumbnailNotes))
        done += u' ' + note;
    if (m_publishModel)
        if (const std::optional<QString> hint = m_publishModel->thumbnailConsentHint())
            done += u' ' + *hint;
    setMessage(done);
}

void CopilotPublishModel::saveThumbnail(const QString &picture, const execution::RunGuard &guard,
                                        bool automatic)
{
    setPhase(PhaseKind::Saving);
    setMessage(automatic ? tr("Thumbnail applied automatically…") : tr("Saving thumbnail…"));
    if (m_publishModel) {
        // Recorded unless a running thumbnail step, which rewrites the record itself, is going.
        m_publishModel->chooseThumbnail(picture);
    }
    // Choosing a picture calls into the publish model, whose signals may end this run; the phase
    // then belongs to someone else.
    if (!guard.still())
        return;
    // The path is set before Done, so that a listener to the phase change already finds the
    // thumbnail and does not take the phase for one that ended without a picture.
    setSavedThumbnailURL(picture);
    setPhase(PhaseKind::Done);
    setMessage(withCopyWarnings(
        (automatic ? tr("%1 + thumbnail created (applied automatically).") : tr("%1 + thumbnail created."))
            .arg(support::EditFolder::name(support::EditFile::youtubeMd)),
        m_copyWarnings));
}

QCoro::Task<> CopilotPublishModel::confirmImage(QString picture)
{
    // Saving moves the phase on from waiting, so a second confirmation of the same choice finds
    // another phase and does nothing.
    if (m_phase.kind() != PhaseKind::AwaitingImageConfirm)
        co_return;
    const execution::RunGuard guard = m_run->begin();
    saveThumbnail(picture, guard, false);
    guard.succeed();
}

void CopilotPublishModel::startConfirmImage(const QString &picture)
{
    support::detach(confirmImage(picture));
}

void CopilotPublishModel::cancel()
{
    // Invalidated before the jobs are stopped: their end wakes the waiting start(), which must
    // find its guard stale and leave the phase to this method.
    m_run->invalidate();
    stopJobs();
    if (!isBusy())
        return;
    // Goes back to the furthest point still valid. start() clears the candidates but not the
    // produced path, so cancelling a second run while it generates returns to Done if the copy on
    // disk still fits the cut, and to Idle otherwise.
    if (!m_thumbnailCandidates.isEmpty())
        setPhase(PhaseKind::AwaitingImageConfirm);
    else if (producedCopyStillFits())
        setPhase(PhaseKind::Done);
    else
        setPhase(PhaseKind::Idle);
    setMessage(std::nullopt);
}

void CopilotPublishModel::skip()
{
    m_run->invalidate();
    // Jobs are stopped only for a busy phase; from Idle or AwaitingImageConfirm the phase simply
    // changes to Skipped.
    if (isBusy())
        stopJobs();
    setPhase(PhaseKind::Skipped);
    setMessage(tr("Publish phase skipped."));
}

void CopilotPublishModel::reset()
{
    m_run->invalidate();
    stopJobs();
    setPhase(PhaseKind::Idle);
    setYoutubeMarkdownPreview(std::nullopt);
    setThumbnailCandidates({});
    setThumbnailScores({});
    setSavedThumbnailURL(std::nullopt);
    setProducedYoutubeMD(std::nullopt);
    setCopyWarnings({});
    setMessage(std::nullopt);
    m_mode = settingsMode();
    // Forgotten so that the next run looks both up again; retry() keeps them, along with the
    // preview and the produced path.
    m_referencePortrait.reset();
    m_episode.reset();
}

QCoro::Task<> CopilotPublishModel::retry()
{
    m_run->invalidate();
    stopJobs();
    // The phase must leave its busy state first, because start() returns at once while isBusy()
    // holds.
    setPhase(PhaseKind::Idle);
    setMessage(std::nullopt);
    QCoro::Task<> starting = start();
    co_await std::move(starting);
}

void CopilotPublishModel::startRetry()
{
    support::detach(retry());
}

void CopilotPublishModel::setPhase(const PublishPhaseState &phase)
{
    // The signal goes out after the new value is stored and only if it differs, so setting the
    // same phase twice causes one update.
    if (support::assignIfChanged(m_phase, phase))
        Q_EMIT phaseChanged();
}

// Generates the setters that store a value and signal only on a real change, which spares the
// interface updates for repeated values. A type containing a bare comma, such as a map with two
// parameters, would be split by the preprocessor and cannot be passed directly.
#define LUMVARDE_SETTER(name, member, type, signal)                                                          \
    void CopilotPublishModel::name(const type &value)                                                        \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        Q_EMIT signal();                                                                                     \
    }

LUMVARDE_SETTER(setYoutubeMarkdownPreview, m_youtubeMarkdownPreview, std::optional<QString>,
                youtubeMarkdownPreviewChanged)
LUMVARDE_SETTER(setThumbnailCandidates, m_thumbnailCandidates, QStringList, thumbnailCandidatesChanged)
LUMVARDE_SETTER(setThumbnailScores, m_thumbnailScores, QList<double>, thumbnailScoresChanged)
LUMVARDE_SETTER(setSavedThumbnailURL, m_savedThumbnailURL, std::optional<QString>, savedThumbnailURLChanged)
LUMVARDE_SETTER(setProducedYoutubeMD, m_producedYoutubeMD, std::optional<QString>, producedYoutubeMDChanged)
LUMVARDE_SETTER(setCopyWarnings, m_copyWarnings, QStringList, copyWarningsChanged)
LUMVARDE_SETTER(setMessage, m_message, std::optional<QString>, messageChanged)

#undef LUMVARDE_SETTER

} // namespace lumvarde::copilot

#include "moc_CopilotPublishModel.cpp"
