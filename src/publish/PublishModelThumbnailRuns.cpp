// The thumbnail runs of the publishing model: AI candidates behind the consent gate with the
// on-device face ranking, the safe-mode picture from the real portrait, and the text overlay.
// Every run holds the guard of the generation it began and applies results only while it is current.

#include "publish/PublishModel.h"

#include "publish/FollowJob.h"

#include "assistant/AssistantSendGate.h"
#include "execution/Job.h"
#include "preferences/BaseURL.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "support/Detach.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"
#include "thumbnails/EpisodeNumber.h"
#include "thumbnails/PortraitCutout.h"
#include "thumbnails/ThumbnailBackground.h"
#include "thumbnails/ThumbnailFaceGate.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

const QString thumbnailStep = u"thumbnail"_s;
const QString thumbnailModule = u"helpers.thumbnail"_s;
const QString composeStep = u"thumbnail_compose"_s;
const QString composeModule = u"helpers.thumbnail_compose"_s;
// The overlay writes to this name and composeInput() compares against it, so a picture that
// already carries text is recognised and not used as the base for more text.
const QString composedName = u"thumbnail_composed.png"_s;
const QString imageKeyVariable = u"OPENROUTER_API_KEY"_s;

// The engine's tier of an AI run: the fallbacks as reported, the series standard otherwise.
thumbnails::ThumbnailQuality aiRunTier(const std::optional<execution::ProgressEvent> &event)
{
    // A run without a progress event, or with one that names no tier, goes through the same lookup
    // as a reported tier, so there is only one mapping to maintain.
    const thumbnails::ThumbnailQuality reported =
        thumbnails::thumbnailQualityFromRecord(event && event->qualityTier ? *event->qualityTier : QString());
    // Only safe and emergency pass through. An unknown tier becomes series here, whereas
    // safeModeRun() replaces an unknown tier with the one it was asked for.
    return reported == thumbnails::ThumbnailQuality::safe ||
                   reported == thumbnails::ThumbnailQuality::emergency
               ? reported
               : thumbnails::ThumbnailQuality::series;
}

// Starts the AI step inside the gated run and waits for it; a withdrawn permission stops it.
QCoro::Task<std::shared_ptr<execution::Job>> runAiStep(execution::RunGuard guard,
                                                       execution::EngineClient engine, QStringList arguments,
                                                       execution::EngineEnvironment environment,
                                                       assistant::AssistantSendContext context)
{
    std::shared_ptr<execution::Job> job =
        engine.start(thumbnailStep, thumbnailModule, arguments, {}, environment, guard.token());
    // guard.run() can be null once the run is gone, so the pointer is fetched again at each use
    // and never kept across the wait.
    if (execution::Run *run = guard.run())
        run->setJob(job);
    // The callback holds its own copy of the guard because it is called while this coroutine is
    // suspended, when the run may already have ended.
    const execution::Job::ProgressCallback progress = [guard](execution::Job *polled) {
        if (execution::Run *run = guard.run())
            run->setMessage(polled->messageText());
    };
    QCoro::Task<execution::Job::State> waiting =
        job->awaitTerminalStoppingOnCancel(context.cancellation, 0.25, progress);
    co_await std::move(waiting);
    // The awaited state is dropped on purpose: faceGateRun() needs the whole job and reads state,
    // warnings and the last progress event from it.
    co_return job;
}

QString withEscapedLineFeeds(QString text)
{
    // Each real line feed becomes two characters, a backslash and an n. A three-character text of
    // A, line feed, B leaves here with four characters.
    return text.replace(u'\n', u"\\n"_s);
}

} // namespace

std::optional<QString> PublishModel::thumbnailSeriesPath(const SeriesManifest::Lookup &lookup)
{
    // A template that ships with the application is treated like no series at all, so the callers
    // leave out --series instead of passing the template's path.
    const std::optional<SeriesManifest::Resolution> found = SeriesManifest::resolve(std::nullopt, lookup);
    if (!found || found->source == SeriesManifest::Source::bundledTemplate)
        return std::nullopt;
    return found->path;
}

bool PublishModel::refusesThumbnailRun(const assistant::AssistantDestination &destination,
                                       bool onDevice) const
{
    // Running on the device lifts only the consent condition. A local service still needs a usable
    // destination and the switch for sending frames, so with that switch off even a loopback
    // endpoint is refused.
    const preferences::AssistantPreferences *assistant = m_setup.settings->assistant();
    return !destination.isUsable() || !assistant->copilotSendsFrames() ||
           (!onDevice && !assistant->copilotCloudConsent().contains(destination.key()));
}

void PublishModel::noteThumbnailRefusal(const assistant::AssistantDestination &destination, bool onDevice)
{
    // Call this only after refusesThumbnailRun() returned true: the else branch names the image
    // switch because it is the one condition left, without testing it. When consent and the switch
    // are both missing, consent is reported first, and thumbnailConsentHint() keeps the same
    // order.
    if (!destination.isUsable() ||
        (!onDevice && !m_setup.settings->assistant()->copilotCloudConsent().contains(destination.key())))
        m_thumbnails->setConsentNeeded(destination);
    else
        m_thumbnails->setNeedsImages(true);
}

void PublishModel::startFaceGateRun(const QString &referencePortrait, int episode)
{
    // Zero or a negative episode means "not given", and the run then looks the number up from the
    // edit folder. The call returns at once; the outcome shows up only in the state of
    // m_thumbnails.
    support::detach(faceGateRun(referencePortrait, episode > 0 ? std::optional<int>(episode) : std::nullopt));
}

void PublishModel::startSafeModeRun(const QString &referencePortrait, const QString &background, int episode,
                                    bool emergency)
{
    // An empty background is turned into none, which makes safeModeRun() derive one from
    // render.mp4. The flag only selects the tier that is requested; the engine may report another.
    support::detach(safeModeRun(
        referencePortrait, background.isEmpty() ? std::nullopt : std::optional<QString>(background),
        episode > 0 ? std::optional<int>(episode) : std::nullopt,
        emergency ? thumbnails::ThumbnailQuality::emergency : thumbnails::ThumbnailQuality::safe));
}

void PublishModel::startComposeTextOverlay(const QString &main, const QString &accent, const QString &badge,
                                           const QString &side)
{
    // The coroutine takes its texts by value, since these references may be gone by the time it
    // resumes after its first wait.
    support::detach(composeTextOverlay(main, accent, badge, side));
}

// --- AI run ---------------------------------------------------------------------------------------

QCoro::Task<> PublishModel::faceGateRun(QString referencePortrait, std::optional<int> episode)
{
    // AI and safe-mode runs share m_thumbnails, so this one check keeps either kind from starting
    // over the other. The second request is dropped silently.
    if (m_thumbnails->kind() == ThumbnailStepKind::Running)
        co_return;
    preferences::Settings *settings = m_setup.settings;
    preferences::AssistantPreferences *assistant = settings->assistant();
    const assistant::AssistantDestination destination = assistant->imageGenDestination();
    const QString endpoint = assistant->imageGenEndpoint();
    const bool onDevice = assistant::AssistantDestination::isOnDeviceURL(endpoint);
    // The refusal comes before begin(), so candidates, scores and the current state of an earlier
    // run stay as they are and only the hint changes.
    if (refusesThumbnailRun(destination, onDevice)) {
        noteThumbnailRefusal(destination, onDevice);
        co_return;
    }
    // Both hints are reset once the run is permitted; otherwise thumbnailConsentHint() would go on
    // reporting a refusal that no longer holds.
    m_thumbnails->setConsentNeeded(std::nullopt);
    m_thumbnails->setNeedsImages(false);

    // From here on the guard decides who may write to m_thumbnails. After every co_await below it
    // is asked again, and a run that is no longer current leaves without touching the state, which
    // may belong to a newer one.
    const execution::RunGuard guard = m_thumbnails->begin();
    m_thumbnails->setCandidates({});
    m_thumbnails->setScores({});
    m_thumbnails->setWarnings({});
    m_thumbnails->setNoKeyHint(false);
    m_thumbnails->setQuality(thumbnails::ThumbnailQuality::unknown);
    m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Running));
    // A confirmation given for an earlier picture must not carry over to whatever this run
    // produces.
    thumbnails::ThumbnailPublishGate::withdrawConfirmation(m_editDir);

    // A number given by the caller wins over the one found for the folder. If neither exists,
    // --episode is left out further down.
    const std::optional<int> number = episode ? episode : thumbnails::EpisodeNumber::resolve(m_editDir, {});
    const QString model = assistant->imageGenModel();
    const std::optional<QString> key = keychainRead(u"settings.brainAPIKey"_s);
    const QString baseURL = assistant->imageGenBaseURL().trimmed();

    // The key belongs to OpenRouter: any other image service, loopback or not, never sees it, not
    // even one the application inherited from its own environment.
    execution::EngineEnvironment environment;
    // Three outcomes: OpenRouter with a stored key sets the variable, OpenRouter without one
    // leaves it untouched, and another provider always gets it blanked. Merging the last two cases
    // would let an inherited key reach a foreign service.
    if (destination.provider == u"openrouter"_s) {
        if (key && !key->isEmpty())
            environment.insert(imageKeyVariable, *key);
    } else {
        environment.insert(imageKeyVariable, QString());
    }
    if (!baseURL.isEmpty())
        environment.insert(u"OPENROUTER_BASE_URL"_s, baseURL);

    const QString host = preferences::baseURLHost(baseURL);
    const bool loopback = host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s;
    // This is a hint and no refusal: the run continues without a key. A service on the loopback
    // host is exempt, as it gets no key from here unless the provider is OpenRouter.
    if (!loopback && !openRouterKeyReachable(key))
        m_thumbnails->setNoKeyHint(true);

    const std::optional<QString> series = thumbnailSeriesPath();
    const std::optional<QString> edl = projectEDLPath();
    // The cut is hashed before the engine starts, so the stamp stands for the cut as it was when
    // the run began. Without an EDL, or with one that cannot be read, no stamp is passed, and
    // thumbnailMadeForAnotherCut() judges an unstamped picture by the marks in the EDL.
    const std::optional<QString> stamp = edl ? cutStamp(*edl) : std::nullopt;

    QStringList arguments;
    if (series)
        arguments << u"--series"_s << *series;
    // The output has to go to the edit folder itself, because scanCandidates() looks there
    // afterwards for candidate_*.png.
    arguments << u"--generate"_s << u"--face-gate"_s << u"--reference-portrait"_s << referencePortrait
              << u"--out"_s << m_editDir;
    if (number)
        arguments << u"--episode"_s << QString::number(*number);
    if (!model.isEmpty())
        arguments << u"--model"_s << model;
    arguments << u"--base-url"_s << endpoint;
    if (stamp)
        arguments << u"--edl-sha256"_s << *stamp;

    // The object is a child of the model and may be destroyed with it while the run is suspended,
    // hence the QPointer instead of a plain pointer.
    QPointer<assistant::AssistantPermissions> permissions =
        new preferences::SettingsAssistantPermissions(settings, this);
    // Releases the permissions object on each way out, including the early returns after a wait.
    // Without it every run would leave one more child on the model until the model itself is
    // destroyed.
    const auto dropPermissions = qScopeGuard([permissions] {
        if (permissions)
            permissions->deleteLater();
    });
    QPointer<preferences::Settings> liveSettings(settings);
    assistant::AssistantSendContext caller;
    caller.permissions = permissions;
    caller.sendsImages = true;
    assistant::AssistantSendRun run;
    run.destination = destination;
    run.onDevice = onDevice;
    run.images = true;
    run.permissions = permissions;
    // Reads the destination from the settings at the time of the call, not from the copy taken
    // above, so a service switched during the run can be told apart from the one the user agreed
    // to. If the settings are gone there is no destination.
    run.current = [liveSettings]() -> std::optional<assistant::AssistantDestination> {
        if (!liveSettings)
            return std::nullopt;
        return liveSettings->assistant()->imageGenDestination();
    };
    run.permits = [] { return true; };
    const execution::EngineClient engine = m_engine;
    // Everything is captured by copy and handed to runAiStep() by value, so the started coroutine
    // holds no reference into this lambda or into the frame of faceGateRun().
    std::function<QCoro::Task<std::shared_ptr<execution::Job>>(assistant::AssistantSendContext)> operation =
        [guard, engine, arguments, environment](assistant::AssistantSendContext context) {
            return runAiStep(guard, engine, arguments, environment, std::move(context));
        };

    std::shared_ptr<execution::Job> job;
    bool stopped = false;
    try {
        QCoro::Task<std::shared_ptr<execution::Job>> gated =
            assistant::AssistantSendGate::run<std::shared_ptr<execution::Job>>(caller, run,
                                                                               std::move(operation));
        job = co_await std::move(gated);
    } catch (...) {
        // Only a flag is set here. Whether this run may still touch the state is decided below, by
        // the same check that the normal path goes through.
        stopped = true;
    }
    if (!guard.still())
        co_return;
    m_thumbnails->setJob(nullptr);
    // A stopped run is no failure and goes back to Idle. The permissions are then tested again: if
    // one was withdrawn meanwhile, the matching hint appears, and a stop for another reason leaves
    // no hint.
    if (stopped || !job) {
        m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Idle));
        if (refusesThumbnailRun(destination, onDevice))
            noteThumbnailRefusal(destination, onDevice);
        co_return;
    }

    const execution::Job::State ended = job->state();
    // Needs both the Failed state and an error. A failed job that carries no error falls through
    // to the next check and is reported as having reached no final state.
    if (ended.kind() == execution::Job::StateKind::Failed && ended.error()) {
        qCCritical(Log::engine).noquote()
            << "thumbnail face-gate failed:" << Log::priv(ended.error()->description());
        m_thumbnails->settle(ThumbnailState::failed(*ended.error()));
        co_return;
    }
    if (ended.kind() != execution::Job::StateKind::Succeeded) {
        //: Engine job ended without a terminal state
        m_thumbnails->settle(ThumbnailState::failed(
            execution::EngineError::launchFailed(thumbnailModule, tr("Face gate reached no final state"))));
        co_return;
    }

    // The result is read from the folder and not from the job. The list is sorted by file name,
    // and that order is what the engine's scores are matched against below.
    const QStringList candidates = scanCandidates();
    QStringList warnings = m_thumbnails->warnings() + job->warnings();
    // Success without a single candidate ends as Skipped. A non-empty thumbnail.png becomes the
    // shown picture; if there is none, the picture shown so far stays. The emergency tier is set
    // in both cases.
    if (candidates.isEmpty()) {
        const QString fallback = editFile(u"thumbnail.png"_s);
        if (support::paths::isNonEmptyFile(fallback))
            setThumbnailURL(fallback);
        m_thumbnails->setQuality(thumbnails::ThumbnailQuality::emergency);
        m_thumbnails->setWarnings(warnings);
        m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Skipped));
        co_return;
    }
    const std::optional<execution::ProgressEvent> &last = job->lastProgressEvent();
    const thumbnails::ThumbnailQuality tier = aiRunTier(last);
    // Scores are matched to files by position alone, so they count only when there is exactly one
    // per file. With four candidates and three scores none is used, and the on-device ranking
    // below takes over.
    if (last && last->scores && last->scores->size() == candidates.size()) {
        m_thumbnails->setQuality(tier);
        m_thumbnails->setWarnings(warnings);
        m_thumbnails->setCandidates(candidates);
        m_thumbnails->setScores(*last->scores);
        m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Ready));
        co_return;
    }

    QCoro::Task<thumbnails::ThumbnailFaceGate::Outcome> ranking =
        thumbnails::ThumbnailFaceGate::rankOnWorker(candidates, referencePortrait);
    const thumbnails::ThumbnailFaceGate::Outcome outcome = co_await std::move(ranking);
    // The ranking was a second suspension, so the earlier check no longer proves anything: a
    // cancel or a new run may have come in between.
    if (!guard.still())
        co_return;
    // These are the values for a failed ranking: candidates in file-name order with no scores. The
    // run still ends as Ready, with the failure added to the warnings.
    QStringList order = candidates;
    QList<double> scores;
    if (const auto *failure = std::get_if<thumbnails::ThumbnailFaceGate::Failure>(&outcome)) {
        const QString message = failure->message();
        warnings.append(message);
        qCCritical(Log::engine).noquote() << "on-device face ranking skipped:" << Log::priv(message);
    } else {
        const QList<thumbnails::ThumbnailFaceGate::Ranked> &ranked =
            std::get<QList<thumbnails::ThumbnailFaceGate::Ranked>>(outcome);
        // Paths and scores are rebuilt together from the ranked list, so entry n of one always
        // belongs to entry n of the other. Reordering only one of them would show wrong scores.
        order.clear();
        for (const thumbnails::ThumbnailFaceGate::Ranked &candidate : ranked) {
            order.append(candidate.path);
            scores.append(candidate.score);
        }
        // When nothing can be concluded for the whole set, this single notice replaces the count
        // of weak matches.
        if (thumbnails::ThumbnailFaceGate::isInconclusive(ranked)) {
            //: On-device face gate inconclusive notice
            warnings.append(tr("The face check is inconclusive for every candidate. Compare them with your "
                               "reference portrait yourself before publishing."));
        } else {
            // Either sign is enough: 0.59 is weak, 0.6 with geometry is not, and 0.9 without
            // geometry is weak again. Weak candidates are only counted, and none is removed from
            // the list.
            const auto weak = std::count_if(ranked.cbegin(), ranked.cend(), [](const auto &candidate) {
                return candidate.score < 0.6 || !candidate.geometry;
            });
            if (weak > 0) {
                //: On-device face gate low-confidence notice
                warnings.append(
                    tr("Candidates with a weak face match (%1): they stay in the list. Check them "
                       "against your reference portrait.")
                        .arg(weak));
            }
        }
    }
    // The results are stored before settle(), so whoever reacts to Ready finds quality, warnings,
    // order and scores already in place.
    m_thumbnails->setQuality(tier);
    m_thumbnails->setWarnings(warnings);
    m_thumbnails->setCandidates(order);
    m_thumbnails->setScores(scores);
    m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Ready));
}

// --- Safe mode ------------------------------------------------------------------------------------

QCoro::Task<> PublishModel::safeModeRun(QString referencePortrait, std::optional<QString> background,
                                        std::optional<int> episode, thumbnails::ThumbnailQuality tier)
{
    if (m_thumbnails->kind() == ThumbnailStepKind::Running)
        co_return;
    const execution::RunGuard guard = m_thumbnails->begin();
    // Only the earlier safe-mode picture is dropped. Candidates and scores of a previous AI run
    // are not cleared here, unlike at the start of faceGateRun().
    m_thumbnails->setSafeModeThumbnail({});
    m_thumbnails->setWarnings({});
    m_thumbnails->setQuality(thumbnails::ThumbnailQuality::unknown);
    m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Running));
    thumbnails::ThumbnailPublishGate::withdrawConfirmation(m_editDir);

    std::optional<QString> stamp;
    if (const std::optional<QString> edl = projectEDLPath()) {
        stamp = cutStamp(*edl);
        // A project without an EDL goes on unstamped, but an EDL that exists and cannot be read
        // stops the run, since nothing could then tie the picture to its cut.
        if (!stamp) {
            //: Thumbnail refused because the project's EDL exists but could not be read (#447)
            m_thumbnails->settle(ThumbnailState::failed(execution::EngineError::appRefusal(
                thumbnailStep,
                tr("The cut file could not be read, so the thumbnail was not made. Check that the "
                   "project folder is reachable, then generate the thumbnail again."))));
            co_return;
        }
    }

    QStringList warnings;
    if (!background) {
        const QString video = editFile(u"render.mp4"_s);
        // The age is checked before a frame is taken, as a frame of an outdated export would carry
        // removed material into the new picture. A missing render.mp4 is not refused here and goes
        // on to derive().
        if (QFileInfo::exists(video) &&
            YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(video), m_editDir)) {
            //: Thumbnail refused because render.mp4 predates the last change to the cut, e.g. a redaction
            //: (#447)
            m_thumbnails->settle(ThumbnailState::failed(execution::EngineError::appRefusal(
                thumbnailStep,
                tr("No background from the MP4: it is older than the cut and may still show what "
                   "you removed since. Export the video again, then generate the thumbnail."))));
            co_return;
        }
        QCoro::Task<thumbnails::ThumbnailBackground::Outcome> deriving =
            thumbnails::ThumbnailBackground::derive(video, editFile(u"thumb/background-auto.png"_s), false);
        const thumbnails::ThumbnailBackground::Outcome derived = co_await std::move(deriving);
        if (!guard.still())
            co_return;
        // A failed derivation does not end the run: the background stays unset and the engine is
        // given "auto" instead.
        if (const auto *failure = std::get_if<thumbnails::ThumbnailBackground::Failure>(&derived)) {
            warnings.append(failure->message());
            m_thumbnails->setWarnings(warnings);
            qCCritical(Log::engine).noquote()
                << "thumbnail background derive skipped:" << Log::priv(failure->message());
        } else {
            background = std::get<QString>(derived);
        }
    }

    std::optional<QString> cutout;
    QCoro::Task<thumbnails::PortraitCutout::Outcome> cutting = thumbnails::PortraitCutout::cutoutOnWorker(
        referencePortrait, editFile(u"thumb/thumbnail.cutout.png"_s));
    const thumbnails::PortraitCutout::Outcome cut = co_await std::move(cutting);
    if (!guard.still())
        co_return;
    // The cutout is optional too. On failure --cutout is left out and the user sees a warning,
    // while the portrait itself is still passed.
    if (const auto *failure = std::get_if<thumbnails::PortraitCutout::Failure>(&cut)) {
        warnings.append(failure->message());
        m_thumbnails->setWarnings(warnings);
        qCCritical(Log::engine).noquote() << "portrait cutout skipped:" << Log::priv(failure->message());
    } else {
        cutout = std::get<QString>(cut);
    }

    const QString picture = editFile(u"thumbnail.png"_s);
    // Taken right before the engine starts, because a thumbnail.png from an earlier run may
    // already lie there. Comparing with this stamp keeps such a leftover from passing as the new
    // result.
    const std::optional<execution::Job::FileStamp> before = execution::Job::fileStamp(picture);
    const std::optional<int> number = episode ? episode : thumbnails::EpisodeNumber::resolve(m_editDir, {});

    QStringList arguments;
    if (const std::optional<QString> series = thumbnailSeriesPath())
        arguments << u"--series"_s << *series;
    arguments << u"--safe-mode"_s << u"--reference-portrait"_s << referencePortrait << u"--background"_s
              << background.value_or(u"auto"_s) << u"--out"_s << m_editDir;
    if (cutout)
        arguments << u"--cutout"_s << *cutout;
    if (number)
        arguments << u"--episode"_s << QString::number(*number);
    // Only two values can be sent: any tier other than emergency is requested as safe.
    arguments << u"--quality-tier"_s
              << (tier == thumbnails::ThumbnailQuality::emergency ? u"emergency"_s : u"safe"_s);
    if (stamp)
        arguments << u"--edl-sha256"_s << *stamp;

    const std::shared_ptr<execution::Job> job = m_engine.start(thumbnailStep, thumbnailModule, arguments);
    QCoro::Task<execution::Job::State> waiting = followJob(guard, job);
    const execution::Job::State ended = co_await std::move(waiting);
    if (!guard.still())
        co_return;
    m_thumbnails->setJob(nullptr);

    if (ended.kind() == execution::Job::StateKind::Failed && ended.error()) {
        const QString description = ended.error()->description();
        qCCritical(Log::engine).noquote() << "thumbnail safe-mode failed:" << Log::priv(description);
        // This depends on the wording of the engine's error. If that text changes, the case falls
        // back to the general failure below and the user no longer learns that generating again is
        // enough.
        if (description.contains(u"changed after it was read"_s)) {
            //: Thumbnail refused because the cut was changed, e.g. by a redaction, while the thumbnail was
            //: made (#447)
            m_thumbnails->settle(ThumbnailState::failed(execution::EngineError::appRefusal(
                thumbnailStep,
                tr("The cut changed while the thumbnail was made. Generate the thumbnail again."))));
        } else {
            m_thumbnails->settle(ThumbnailState::failed(*ended.error()));
        }
        co_return;
    }
    if (ended.kind() != execution::Job::StateKind::Succeeded) {
        //: Engine job ended without a terminal state
        m_thumbnails->settle(ThumbnailState::failed(
            execution::EngineError::launchFailed(thumbnailModule, tr("Safe mode reached no final state"))));
        co_return;
    }
    // The path the job reports is preferred, but only when it is a local file; otherwise the
    // expected thumbnail.png is checked.
    const QString output =
        ended.output() && ended.output()->isLocalFile() ? ended.output()->toLocalFile() : picture;
    if (!execution::Job::isNonEmptyFile(output, before)) {
        m_thumbnails->settle(ThumbnailState::failed(execution::Job::missingFileError(job->step(), output)));
        co_return;
    }
    // The picture is offered and not chosen: m_thumbnailURL stays as it was.
    m_thumbnails->setSafeModeThumbnail(output);
    warnings.append(job->warnings());
    const std::optional<execution::ProgressEvent> &last = job->lastProgressEvent();
    thumbnails::ThumbnailQuality produced =
        thumbnails::thumbnailQualityFromRecord(last && last->qualityTier ? *last->qualityTier : QString());
    // A reported tier wins over the requested one. If safe was asked for and the engine reports
    // emergency, the result is emergency and the advice below is added; if nothing usable is
    // reported, the requested tier stands.
    if (produced == thumbnails::ThumbnailQuality::unknown)
        produced = tier;
    m_thumbnails->setQuality(produced);
    if (produced == thumbnails::ThumbnailQuality::emergency) {
        //: Thumbnail emergency-tier advice
        warnings.append(
            tr("The AI image path was unavailable, so a fallback thumbnail was composited. Check the "
               "image model and the OpenRouter key in Settings › Image Gen before publishing."));
    }
    m_thumbnails->setWarnings(warnings);
    m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Ready));
}

// --- Text overlay ---------------------------------------------------------------------------------

std::optional<QString> PublishModel::composeInput() const
{
    if (!m_thumbnailURL)
        return std::nullopt;
    const QString composed = editFile(composedName);
    // A picture other than the composed one is its own base. cleanPath() evens out spellings such
    // as doubled slashes, which would otherwise hide that this is the composed file.
    if (QDir::cleanPath(*m_thumbnailURL) != composed)
        return m_thumbnailURL;
    // Example: text is added to candidate_2.png and the composed file becomes the thumbnail. A
    // second request finds candidate_2.png here and starts from it again, so the new text replaces
    // the old instead of covering it.
    if (m_composeBase)
        return m_composeBase;
    // After a restart: the picture the record describes, which the composed one was made from.
    const std::optional<QByteArray> bytes =
        support::projectfile::readOrNone(editFile(u"thumbnail.json"_s), support::projectfile::record);
    if (!bytes)
        return std::nullopt;
    const nlohmann::json record = support::jsonread::parseOrDiscard(*bytes);
    const auto name = record.is_object() ? record.find("file") : record.end();
    if (!record.is_object() || name == record.end() || !name->is_string())
        return std::nullopt;
    // "file" can still name the base after an overlay: chooseThumbnail() records the composed
    // picture under "chosen", and recordPickedCandidate() rewrites "file" only for a picture
    // listed among the candidates.
    const QString recorded = QString::fromStdString(name->get<std::string>());
    // The name must be a plain, non-empty file of the edit folder. The composed picture itself is
    // ruled out as well, since using it would put text on top of text.
    if (recorded.isEmpty() || recorded.contains(u'/') || recorded == u"."_s || recorded == u".."_s ||
        recorded == composedName || !support::paths::isNonEmptyFile(editFile(recorded)))
        return std::nullopt;
    return editFile(recorded);
}

QCoro::Task<> PublishModel::composeTextOverlay(QString main, QString accent, QString badge, QString side)
{
    // One overlay at a time, and none without a picture; both cases return without a message. The
    // overlay has its own state in m_overlay, so a thumbnail run in progress does not block it.
    if (!m_thumbnailURL || m_overlay->kind() == StepKind::Running)
        co_return;
    const std::optional<QString> input = composeInput();
    if (!input) {
        //: Thumbnail text overlay refused because the picture under an earlier overlay is no longer known
        m_overlay->settle(ComposeState::failed(execution::EngineError::appRefusal(
            composeStep, tr("No text on this picture: the picture under the earlier text could not be found. "
                            "Choose the thumbnail again, then add the text."))));
        co_return;
    }
    // All cut checks look at the base and not at the composed file, whose newer date would hide an
    // outdated picture underneath.
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(*input), m_editDir)) {
        //: Thumbnail text overlay refused because the picture predates the last change to the cut, e.g. a
        //: redaction (#447)
        m_overlay->settle(ComposeState::failed(execution::EngineError::appRefusal(
            composeStep, tr("No text on this picture: it is older than the cut and may still show what you "
                            "removed since. Generate the thumbnail again, then add the text."))));
        co_return;
    }
    // Catches what the date cannot: a picture copied or touched after the cut changed looks new,
    // but its recorded hash still differs from that of the EDL.
    if (thumbnailMadeForAnotherCut(*input)) {
        // The stamp is looked up again only to choose the wording; the refusal itself is already
        // decided.
        const QString text = thumbnailCutStamp(*input)
                                 //: Thumbnail text overlay refused because thumbnail.json names another cut
                                 //: than the EDL on disk (#447-6 M2)
                                 ? tr("No text on this picture: it may have been made for an earlier cut and "
                                      "still show what you "
                                      "removed since. Generate the thumbnail again, then add the text.")
                                 //: Thumbnail text overlay refused because the picture carries no cut stamp
                                 //: in thumbnail.json while the cut has a redaction or force-cut mark (#447)
                                 : tr("No text on this picture: nothing records which cut it was made for, "
                                      "and the cut now has a "
                                      "removed or redacted passage the picture may still show. Generate the "
                                      "thumbnail again (the "
                                      "new picture records the cut), then add the text.");
        m_overlay->settle(ComposeState::failed(execution::EngineError::appRefusal(composeStep, text)));
        co_return;
    }

    // Set only after every refusal above, so a rejected request leaves the remembered base alone.
    // It must be kept before the composed file becomes the thumbnail, as composeInput() relies on
    // it from then on.
    m_composeBase = *input;
    const execution::RunGuard guard = m_overlay->begin();
    m_overlay->setMessage({});
    m_overlay->settle(ComposeState(StepKind::Running));
    const QString output = editFile(composedName);
    const std::optional<execution::Job::FileStamp> before = execution::Job::fileStamp(output);

    // Line feeds are escaped in the main text only; accent and badge are passed on as they are.
    const execution::EngineClient::ThumbnailTexts texts{withEscapedLineFeeds(main), accent, badge};
    QString writeError;
    const std::optional<QString> payload = execution::EngineClient::writePrivateJSONFile(
        texts.toJson(), execution::EngineClient::PayloadPrefix::ThumbTexts, &writeError);
    std::shared_ptr<execution::Job> job;
    if (!payload) {
        // A job that has already failed stands in for the engine's, so a write error takes the
        // same route as an engine failure: followJob(), the Failed branch, then settle().
        job = std::make_shared<execution::Job>(composeStep);
        //: Thumbnail text overlay refused because the temporary file with the thumbnail texts could not be
        //: written
        job->fail(execution::EngineError::appRefusal(
            composeStep,
            tr("The text could not be added to the thumbnail because it could not "
               "be prepared. The picture is unchanged. Try again."),
            writeError));
    } else {
        job = m_engine.start(composeStep, composeModule,
                             {*input, u"--texts-json"_s, *payload, u"--side"_s, side, u"--main-size"_s,
                              u"150"_s, u"--badge-size"_s, u"46"_s, u"-o"_s, output});
        // The engine reads the file after this function has been suspended, so it cannot be
        // deleted here; its removal is tied to the end of the job.
        execution::EngineClient::removeWhenTerminal(*payload, job.get());
    }
    QCoro::Task<execution::Job::State> waiting = followJob(guard, job);
    const execution::Job::State ended = co_await std::move(waiting);
    if (!guard.still())
        co_return;
    m_overlay->setJob(nullptr);

    if (ended.kind() == execution::Job::StateKind::Failed && ended.error()) {
        qCCritical(Log::engine).noquote()
            << "thumbnail_compose failed:" << Log::priv(ended.error()->description());
        m_overlay->settle(ComposeState::failed(*ended.error()));
        co_return;
    }
    if (ended.kind() != execution::Job::StateKind::Succeeded) {
        //: Engine job ended without a terminal state
        m_overlay->settle(ComposeState::failed(execution::EngineError::launchFailed(
            composeModule, tr("thumbnail_compose reached no final state"))));
        co_return;
    }
    // A successful end is not enough. The output must be there, must not be empty, and is compared
    // with the stamp taken before the start, because an earlier overlay writes to the same name.
    if (!execution::Job::isNonEmptyFile(output, before)) {
        m_overlay->settle(ComposeState::failed(execution::Job::missingFileError(job->step(), output)));
        co_return;
    }
    m_overlay->setMessage({});
    // Recorded as the choice, so the picture with its text is the one after a restart too.
    chooseThumbnail(output);
    // Done comes after the choice, so whoever reacts to it already finds the composed picture as
    // the current thumbnail.
    m_overlay->settle(ComposeState(StepKind::Done));
}

} // namespace lumvarde::publish
