/*
 * Makes thumbnail pictures in two coroutines that drive the model's thumbnail state: one asks an
 * image service for candidates, the other composites a single picture. Both begin a guarded run,
 * withdraw the publish confirmation, read the episode and the cut's stamp on a worker, run an
 * engine job and settle on an end state. After each await they ask the guard before touching the
 * model, and a run that is no longer current just returns. The permission checks belong to the AI
 * run: they come before it begins and again if the send gate stops it.
 */
#include "publish/ThumbnailGeneration.h"

#include "assistant/AssistantSendGate.h"
#include "execution/Job.h"
#include "execution/requests/ThumbnailGenerateRequest.h"
#include "execution/requests/ThumbnailSafeModeRequest.h"
#include "preferences/BaseURL.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "publish/CutStamp.h"
#include "publish/FolderEntries.h"
#include "publish/FollowJob.h"
#include "publish/PublishModel.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProcessEnvironment.h"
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
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

const QString thumbnailStep = execution::stepName(execution::EngineStep::thumbnail);
const QString thumbnailModule = execution::engineModule(execution::EngineStep::thumbnail);

// The engine's tier of an AI run: the fallbacks as reported, the series standard otherwise.
thumbnails::ThumbnailQuality aiRunTier(const std::optional<execution::ProgressEvent> &event)
{
    const thumbnails::ThumbnailQuality reported =
        thumbnails::thumbnailQualityFromRecord(event && event->qualityTier ? *event->qualityTier : QString());
    // Only safe and emergency pass through. A missing event, a missing tier or any other value
    // becomes series, so callers never get unknown from here.
    return reported == thumbnails::ThumbnailQuality::safe ||
                   reported == thumbnails::ThumbnailQuality::emergency
               ? reported
               : thumbnails::ThumbnailQuality::series;
}

// Starts the AI step inside the gated run and waits for it; a withdrawn permission stops it.
QCoro::Task<std::shared_ptr<execution::Job>> runAiStep(execution::RunGuard guard,
                                                       execution::EngineClient engine,
                                                       execution::requests::ThumbnailGenerateRequest request,
                                                       assistant::AssistantSendContext context)
{
    std::shared_ptr<execution::Job> job = engine.start(request.request(), guard.token());
    // The run is looked up through the guard here and again at every poll, never kept as a
    // pointer, because it can end while the job goes on.
    if (execution::Run *run = guard.run())
        run->setJob(job);
    const execution::Job::ProgressCallback progress = [guard](execution::Job *polled) {
        if (execution::Run *run = guard.run())
            run->setMessage(polled->messageText());
    };
    QCoro::Task<execution::Job::State> waiting =
        job->awaitTerminalStoppingOnCancel(context.cancellation, 0.25, progress);
    // The awaited state is dropped: the caller gets the job itself and reads state(), the warnings
    // and the last progress event from it.
    co_await std::move(waiting);
    co_return job;
}

} // namespace

ThumbnailGeneration::ThumbnailGeneration(PublishModel &model) : m_model(model) {}

void ThumbnailGeneration::fail(const execution::EngineError &error)
{
    m_model.thumbnails()->settle(PublishModel::ThumbnailState::failed(error));
}

void ThumbnailGeneration::refuse(const QString &reason)
{
    // A refusal takes the same way as an engine error and ends in the same failed state; only the
    // kind of error differs.
    fail(execution::EngineError::appRefusal(thumbnailStep, reason));
}

QString ThumbnailGeneration::file(const QString &name) const
{
    return m_model.folder().fileNamed(name);
}

QStringList ThumbnailGeneration::candidatesIn(const QString &editDir)
{
    // A folder that gives no listing counts as one without candidates.
    QStringList names = folderEntries(editDir).value_or(QStringList());
    // Both comparisons are case-sensitive: candidate_1.png stays, while candidate_1.PNG and
    // Candidate_1.png are dropped. A matching name must also pass the folder check.
    names.removeIf([&editDir](const QString &name) {
        return !name.startsWith(u"candidate_") || QFileInfo(name).suffix() != u"png" ||
               !support::paths::isFolderFile(editDir + u'/' + name, editDir);
    });
    // The order is by character, not by number: candidate_10.png comes before candidate_2.png.
    // Scores reported by the engine are shown beside this order by position.
    std::sort(names.begin(), names.end());
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths.append(editDir + u'/' + name);
    return paths;
}

bool ThumbnailGeneration::refusesRun(const assistant::AssistantDestination &destination, bool onDevice) const
{
    const preferences::AssistantPreferences *assistant = m_model.settings()->assistant();
    // One missing condition is enough to refuse. An on-device endpoint is excused from the cloud
    // consent only; the permission to send frames is needed there too.
    return !destination.isUsable() || !assistant->copilotSendsFrames() ||
           (!onDevice && !assistant->copilotCloudConsent().contains(destination.key()));
}

void ThumbnailGeneration::noteRefusal(const assistant::AssistantDestination &destination, bool onDevice)
{
    // Call this only after refusesRun() said yes. It repeats the conditions of that method except
    // the frames permission, so the else branch means that this permission is the one missing.
    // When consent and frames are both missing, the consent notice wins.
    if (!destination.isUsable() ||
        (!onDevice && !m_model.settings()->assistant()->copilotCloudConsent().contains(destination.key())))
        m_model.thumbnails()->setConsentNeeded(destination);
    else
        m_model.thumbnails()->setNeedsImages(true);
}

ThumbnailGeneration::RunFacts ThumbnailGeneration::readRunFacts(const support::EditFolder &folder,
                                                                std::optional<int> episode)
{
    RunFacts facts;
    facts.episode = episode ? episode : thumbnails::EpisodeNumber::resolve(folder.path(), {});
    // The two facts are kept apart on purpose: hasCut without a cutStamp means a cut is there but
    // gave no stamp. safeModeRun() refuses in that case, while a folder with no cut at all may go
    // on.
    facts.hasCut = CutStamp::cutPath(folder).has_value();
    if (facts.hasCut)
        facts.cutStamp = CutStamp::of(folder);
    return facts;
}

// --- AI run ---------------------------------------------------------------------------------------

QCoro::Task<> ThumbnailGeneration::faceGateRun(QString referencePortrait, std::optional<int> episode)
{
    // A second call during a run returns before begin() and before any reset, so it leaves the
    // running one as it is.
    if (m_model.thumbnails()->kind() == PublishModel::ThumbnailStepKind::Running)
        co_return;
    preferences::Settings *settings = m_model.settings();
    preferences::AssistantPreferences *assistant = settings->assistant();
    const assistant::AssistantDestination destination = assistant->imageGenDestination();
    const QString endpoint = assistant->imageGenEndpoint();
    const bool onDevice = assistant::AssistantDestination::isOnDeviceURL(endpoint);
    if (refusesRun(destination, onDevice)) {
        noteRefusal(destination, onDevice);
        co_return;
    }
    // The run is allowed from here on, so notices left by an earlier refusal are taken down.
    m_model.thumbnails()->setConsentNeeded(std::nullopt);
    m_model.thumbnails()->setNeedsImages(false);

    // begin() comes after the refusal check: a refused call leaves the candidates, scores and
    // state of the previous run on show.
    const execution::RunGuard guard = m_model.thumbnails()->begin();
    m_model.thumbnails()->setCandidates({});
    m_model.thumbnails()->setScores({});
    m_model.thumbnails()->setWarnings({});
    m_model.thumbnails()->setNoKeyHint(false);
    m_model.thumbnails()->setQuality(thumbnails::ThumbnailQuality::unknown);
    m_model.thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Running));
    // A confirmation given for earlier pictures must not count for the ones about to be made, so
    // it goes before the first await.
    thumbnails::ThumbnailPublishGate::withdrawConfirmation(m_model.folder().path());

    // QtConcurrent::run stores its own copies of the folder and the episode, so the worker does
    // not reach into the model, which belongs to the GUI thread.
    QFuture<RunFacts> reading =
        QtConcurrent::run(&ThumbnailGeneration::readRunFacts, m_model.folder(), episode);
    const RunFacts facts = co_await reading;
    if (!guard.still())
        co_return;
    const std::optional<int> number = facts.episode;
    const QString model = assistant->imageGenModel();
    const std::optional<QString> key = m_model.keychainRead(u"settings.brainAPIKey"_s);
    const QString baseURL = assistant->imageGenBaseURL().trimmed();

    execution::requests::ThumbnailGenerateRequest request;
    // The key belongs to OpenRouter: any other image service, loopback or not, never sees it, not
    // even one the application inherited from its own environment.
    if (destination.provider == u"openrouter"_s) {
        // Engine children get no key of the application's environment by themselves: the one this
        // step needs is handed on by name.
        if (key && !key->isEmpty())
            request.openRouterKey = *key;
        else if (const QString inherited = support::environment::value(u"OPENROUTER_API_KEY"_s);
                 !inherited.isEmpty())
            request.openRouterKey = inherited;
    } else {
        // The field is set outright here. In the branch above it stays untouched when neither the
        // keychain nor the environment has a key.
        request.openRouterKey = QString();
    }
    request.openRouterBaseUrl = baseURL;

    const QString host = preferences::baseURLHost(baseURL);
    const bool loopback = host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s;
    // This is a hint and no refusal: the run goes on without a reachable key, and a failure then
    // comes from the job.
    if (!loopback && !m_model.openRouterKeyReachable(key))
        m_model.thumbnails()->setNoKeyHint(true);

    const std::optional<QString> series = PublishModel::thumbnailSeriesPath();
    const std::optional<QString> stamp = facts.cutStamp;

    request.series = series;
    request.referencePortrait = referencePortrait;
    request.out = m_model.folder().path();
    request.episode = number;
    request.model = model;
    request.baseUrl = endpoint;
    request.edlSha256 = stamp;

    QPointer<assistant::AssistantPermissions> permissions =
        new preferences::SettingsAssistantPermissions(settings, &m_model);
    // The scope guard acts on every way out of the coroutine, early returns included. The QPointer
    // turns null if the object was destroyed first, so it is not deleted twice.
    const auto dropPermissions = qScopeGuard([permissions] {
        if (permissions)
            permissions->deleteLater();
    });
    QPointer<preferences::Settings> liveSettings(settings);
    assistant::AssistantSendContext caller;
    caller.permissions = permissions;
    caller.sendsImages = true;
    // The gate gets a function besides the fixed destination. It reads the settings anew at each
    // call, so it reports a destination changed after the run began, and none once the settings
    // object is gone.
    assistant::AssistantSendRun run =
        assistant::AssistantSendRun::to(destination, onDevice, true, permissions,
                                        [liveSettings]() -> std::optional<assistant::AssistantDestination> {
                                            if (!liveSettings)
                                                return std::nullopt;
                                            return liveSettings->assistant()->imageGenDestination();
                                        });
    const execution::EngineClient engine = m_model.engine();
    std::function<QCoro::Task<std::shared_ptr<execution::Job>>(assistant::AssistantSendContext)> operation =
        [guard, engine, request](assistant::AssistantSendContext context) {
            // runAiStep() takes its arguments by value, so its coroutine frame owns copies and
            // does not depend on this lambda staying alive while the job runs.
            return runAiStep(guard, engine, request, std::move(context));
        };

    std::shared_ptr<execution::Job> job;
    bool stopped = false;
    try {
        QCoro::Task<std::shared_ptr<execution::Job>> gated =
            assistant::AssistantSendGate::run<std::shared_ptr<execution::Job>>(caller, run,
                                                                               std::move(operation));
        job = co_await std::move(gated);
    } catch (...) {
        // Whatever the gate throws ends up as a flag, so no exception leaves the coroutine here,
        // and the guard is still asked before the model is touched.
        stopped = true;
    }
    if (!guard.still())
        co_return;
    m_model.thumbnails()->setJob(nullptr);
    if (stopped || !job) {
        // A stopped run goes back to Idle instead of failing. The permissions are then checked
        // once more for the destination the run began with: if one was withdrawn meanwhile, its
        // notice appears; otherwise the run ends without one.
        m_model.thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Idle));
        if (refusesRun(destination, onDevice))
            noteRefusal(destination, onDevice);
        co_return;
    }

    const execution::Job::State ended = job->state();
    if (ended.kind() != execution::Job::StateKind::Succeeded) {
        fail(jobFailure(ended, thumbnailModule,
                        //: Engine job ended without a terminal state
                        PublishModel::tr("Face gate reached no final state"), "thumbnail face-gate"));
        co_return;
    }

    // The candidates come from a fresh listing of the folder, not from the job, so every file
    // there that fits the name pattern is included.
    const QStringList candidates = candidatesIn(m_model.folder().path());
    QStringList warnings = m_model.thumbnails()->warnings() + job->warnings();
    // A job can succeed without leaving candidates. The run then ends as Skipped, not failed, with
    // the emergency tier whatever the engine reported, and shows the folder's thumbnail file if
    // there is one.
    if (candidates.isEmpty()) {
        const QString fallback = file(support::EditFolder::name(support::EditFile::thumbnail));
        if (support::paths::isFolderFile(fallback, m_model.folder().path()))
            m_model.setThumbnailURL(fallback);
        m_model.thumbnails()->setQuality(thumbnails::ThumbnailQuality::emergency);
        m_model.thumbnails()->setWarnings(warnings);
        m_model.thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Skipped));
        co_return;
    }
    const std::optional<execution::ProgressEvent> &last = job->lastProgressEvent();
    const thumbnails::ThumbnailQuality tier = aiRunTier(last);
    // The engine's scores are used only when there is exactly one for each picture, as the two
    // lists are matched by position. Four scores for four files end the run here; three for four
    // lead to the on-device ranking below.
    if (last && last->scores && last->scores->size() == candidates.size()) {
        m_model.thumbnails()->setQuality(tier);
        m_model.thumbnails()->setWarnings(warnings);
        m_model.thumbnails()->setCandidates(candidates);
        m_model.thumbnails()->setScores(*last->scores);
        m_model.thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Ready));
        co_return;
    }

    QCoro::Task<thumbnails::ThumbnailFaceGate::Outcome> ranking =
        thumbnails::ThumbnailFaceGate::rankOnWorker(candidates, referencePortrait);
    const thumbnails::ThumbnailFaceGate::Outcome outcome = co_await std::move(ranking);
    if (!guard.still())
        co_return;
    // The order by name is the fallback: when the ranking fails it stays, the scores stay empty,
    // and the run still ends as Ready with a warning.
    QStringList order = candidates;
    QList<double> scores;
    if (const auto *failure = std::get_if<thumbnails::ThumbnailFaceGate::Failure>(&outcome)) {
        const QString message = failure->message();
        warnings.append(message);
        qCCritical(Log::engine).noquote() << "on-device face ranking skipped:" << Log::priv(message);
    } else {
        const QList<thumbnails::ThumbnailFaceGate::Ranked> &ranked =
            std::get<QList<thumbnails::ThumbnailFaceGate::Ranked>>(outcome);
        order.clear();
        // A candidate whose face was not compared (none found, no print) has no score: it is shown
        // without a percentage rather than as a 0 % match. Such candidates score 0 and so come last;
        // the scores stop at the first of them.
        bool compared = true;
        for (const thumbnails::ThumbnailFaceGate::Ranked &candidate : ranked) {
            order.append(candidate.path);
            // Once false, compared stays false, so the scores are always a leading part of the
            // order and index i means the same picture in both. Ranked scores of 0.8, 0.7 and 0
            // give three paths and two scores.
            compared = compared && candidate.hasFace && candidate.score > 0;
            if (compared)
                scores.append(candidate.score);
        }
        if (thumbnails::ThumbnailFaceGate::isInconclusive(ranked)) {
            //: On-device face gate inconclusive notice
            warnings.append(
                PublishModel::tr("The face check is inconclusive for every candidate. Compare them with your "
                                 "reference portrait yourself before publishing."));
        } else {
            // A score below 0.6 or missing geometry makes a match weak, and uncompared candidates
            // with score 0 count too. With geometry present throughout, 0.8, 0.6, 0.59 and 0 give
            // a count of 2. This notice and the inconclusive one never appear together.
            const auto weak = std::count_if(ranked.cbegin(), ranked.cend(), [](const auto &candidate) {
                return candidate.score < 0.6 || !candidate.geometry;
            });
            if (weak > 0) {
                //: On-device face gate low-confidence notice
                warnings.append(
                    PublishModel::tr(
                        "Candidates with a weak face match (%1): they stay in the list. Check them "
                        "against your reference portrait.")
                        .arg(weak));
            }
        }
    }
    // There is no await from here to the end, so the last guard check covers all these calls.
    // Ready comes last so that whoever reacts to it finds the tier, the warnings and both lists in
    // place.
    m_model.thumbnails()->setQuality(tier);
    m_model.thumbnails()->setWarnings(warnings);
    m_model.thumbnails()->setCandidates(order);
    m_model.thumbnails()->setScores(scores);
    m_model.thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Ready));
}

// --- Safe mode ------------------------------------------------------------------------------------

QCoro::Task<> ThumbnailGeneration::safeModeRun(QString referencePortrait, std::optional<QString> background,
                                               std::optional<int> episode, thumbnails::ThumbnailQuality tier)
{
    if (m_model.thumbnails()->kind() == PublishModel::ThumbnailStepKind::Running)
        co_return;
    const execution::RunGuard guard = m_model.thumbnails()->begin();
    // Only this run's own picture, the warnings and the tier are reset; candidates and scores of
    // an earlier AI run are not cleared here.
    m_model.thumbnails()->setSafeModeThumbnail({});
    m_model.thumbnails()->setWarnings({});
    m_model.thumbnails()->setQuality(thumbnails::ThumbnailQuality::unknown);
    m_model.thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Running));
    thumbnails::ThumbnailPublishGate::withdrawConfirmation(m_model.folder().path());

    QFuture<RunFacts> reading =
        QtConcurrent::run(&ThumbnailGeneration::readRunFacts, m_model.folder(), episode);
    const RunFacts facts = co_await reading;
    if (!guard.still())
        co_return;
    const std::optional<QString> stamp = facts.cutStamp;
    // Without a cut there is nothing to compare against, so the run goes on and the request
    // carries an empty stamp.
    if (facts.hasCut) {
        if (!stamp) {
            //: Thumbnail refused because the project's EDL exists but could not be read (#447)
            refuse(PublishModel::tr(
                "The cut file could not be read, so the thumbnail was not made. Check that the "
                "project folder is reachable, then generate the thumbnail again."));
            co_return;
        }
    }

    QStringList warnings;
    if (!background) {
        const QString video = file(support::EditFolder::name(support::EditFile::render));
        // The age test applies only when the background has to come from the rendered video; a
        // background handed in skips it. A missing video is not refused either: derive() still
        // runs, and a failure there costs only the background.
        if (QFileInfo::exists(video) &&
            YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(video),
                                            m_model.folder().path())) {
            //: Thumbnail refused because render.mp4 predates the last change to the cut, e.g. a redaction
            //: (#447)
            refuse(PublishModel::tr(
                "No background from the MP4: it is older than the cut and may still show what "
                "you removed since. Export the video again, then generate the thumbnail."));
            co_return;
        }
        QCoro::Task<thumbnails::ThumbnailBackground::Outcome> deriving =
            thumbnails::ThumbnailBackground::derive(video, file(u"thumb/background-auto.png"_s), false);
        const thumbnails::ThumbnailBackground::Outcome derived = co_await std::move(deriving);
        if (!guard.still())
            co_return;
        if (const auto *failure = std::get_if<thumbnails::ThumbnailBackground::Failure>(&derived)) {
            warnings.append(failure->message());
            // The warnings go to the model at once, not just into the local list: a later step may
            // fail and return before the last setWarnings() is reached.
            m_model.thumbnails()->setWarnings(warnings);
            qCCritical(Log::engine).noquote()
                << "thumbnail background derive skipped:" << Log::priv(failure->message());
        } else {
            background = std::get<QString>(derived);
        }
    }

    // The cutout is optional. If it cannot be made, the request goes out without it, with a
    // warning, and the reference portrait is still passed on.
    std::optional<QString> cutout;
    QCoro::Task<thumbnails::PortraitCutout::Outcome> cutting =
        thumbnails::PortraitCutout::cutoutOnWorker(referencePortrait, file(u"thumb/thumbnail.cutout.png"_s));
    const thumbnails::PortraitCutout::Outcome cut = co_await std::move(cutting);
    if (!guard.still())
        co_return;
    if (const auto *failure = std::get_if<thumbnails::PortraitCutout::Failure>(&cut)) {
        warnings.append(failure->message());
        m_model.thumbnails()->setWarnings(warnings);
        qCCritical(Log::engine).noquote() << "portrait cutout skipped:" << Log::priv(failure->message());
    } else {
        cutout = std::get<QString>(cut);
    }

    const QString picture = file(support::EditFolder::name(support::EditFile::thumbnail));
    // This has to be read before the engine starts. The picture has a fixed path, so a file from
    // an earlier run may lie there already, and a stamp read later could describe the new picture
    // instead of the old one.
    const std::optional<execution::Job::FileStamp> before = execution::Job::fileStamp(picture);
    const std::optional<int> number = facts.episode;

    execution::requests::ThumbnailSafeModeRequest request;
    request.series = PublishModel::thumbnailSeriesPath();
    request.referencePortrait = referencePortrait;
    request.background = background;
    request.out = m_model.folder().path();
    request.cutout = cutout;
    request.episode = number;
    // Only emergency is handed on as such; series and unknown are requested as safe, like safe
    // itself.
    request.tier = tier == thumbnails::ThumbnailQuality::emergency
                       ? execution::requests::ThumbnailSafeModeRequest::Tier::emergency
                       : execution::requests::ThumbnailSafeModeRequest::Tier::safe;
    // This stamp was read before the background and the cutout were made, so it stands for the cut
    // as it was when the run began.
    request.edlSha256 = stamp;
    const std::shared_ptr<execution::Job> job = m_model.engine().start(request.request());
    QCoro::Task<execution::Job::State> waiting = followJob(guard, job);
    const execution::Job::State ended = co_await std::move(waiting);
    if (!guard.still())
        co_return;
    m_model.thumbnails()->setJob(nullptr);

    if (ended.kind() != execution::Job::StateKind::Succeeded) {
        const execution::EngineError failure =
            jobFailure(ended, thumbnailModule,
                       //: Engine job ended without a terminal state
                       PublishModel::tr("Safe mode reached no final state"), "thumbnail safe-mode");
        // A changed cut is recognised by this piece of the error text alone. It has to match the
        // engine's wording, capitals included; with other wording the user gets the plain engine
        // error and not the advice to generate again.
        if (failure.description().contains(u"changed after it was read"_s)) {
            //: Thumbnail refused because the cut was changed, e.g. by a redaction, while the thumbnail was
            //: made (#447)
            refuse(PublishModel::tr(
                "The cut changed while the thumbnail was made. Generate the thumbnail again."));
        } else {
            fail(failure);
        }
        co_return;
    }
    // The path reported by the job is preferred if it is a local file; otherwise the usual
    // thumbnail path is checked.
    const QString output =
        ended.output() && ended.output()->isLocalFile() ? ended.output()->toLocalFile() : picture;
    // A succeeded state alone is not enough: without a usable output file the run ends as failed,
    // and no picture is handed to the model.
    if (!execution::Job::isNonEmptyFile(output, before)) {
        fail(execution::Job::missingFileError(job->step(), output));
        co_return;
    }
    m_model.thumbnails()->setSafeModeThumbnail(output);
    warnings.append(job->warnings());
    const std::optional<execution::ProgressEvent> &last = job->lastProgressEvent();
    thumbnails::ThumbnailQuality produced =
        thumbnails::thumbnailQualityFromRecord(last && last->qualityTier ? *last->qualityTier : QString());
    // What the engine reports wins over what was asked for; the requested tier only fills in when
    // the report gives unknown. Asked for emergency and told safe, the result is safe and the
    // advice below is left out.
    if (produced == thumbnails::ThumbnailQuality::unknown)
        produced = tier;
    m_model.thumbnails()->setQuality(produced);
    if (produced == thumbnails::ThumbnailQuality::emergency) {
        //: Thumbnail emergency-tier advice
        warnings.append(PublishModel::tr(
            "The AI image path was unavailable, so a fallback thumbnail was composited. Check the "
            "image model and the OpenRouter key in Settings › Image Gen before publishing."));
    }
    // This replaces the list shown so far with the complete one: background and cutout warnings
    // first, then the job's, then the advice.
    m_model.thumbnails()->setWarnings(warnings);
    m_model.thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Ready));
}

} // namespace lumvarde::publish
