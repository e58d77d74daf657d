/*
 * Generates the YouTube title, description and tags for a cut and keeps watch on the youtube.md in
 * the edit folder. A run reads the project on a worker, picks a route for the copy, asks that
 * brain through the send gate, and hands the resulting copy.json, or none, to an engine job that
 * writes the texts. Runs share the model's state, so code that resumes after a wait first tests
 * the run's guard or the model's life before touching it. Consent is compared with the current
 * settings before and after the engine job, and a mismatch drops the run to Idle.
 */
#include "publish/YouTubeAssetsModel.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/BrainError.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "assistant/OutputLanguage.h"
#include "execution/Job.h"
#include "execution/MessageCodes.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "project/DumpRedactionGuard.h"
#include "project/ProjectState.h"
#include "publish/SeriesManifest.h"
#include "publish/YoutubeMDParser.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"
#include "support/Property.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

const QString assetsStep = execution::stepName(execution::EngineStep::youtubeAssets);
const QString assetsModule = execution::engineModule(execution::EngineStep::youtubeAssets);

// The engine's words for a cut that changed under the step.
constexpr QStringView cutChangedMarker = u"changed after it was read";

// What a run reads from the project before it asks anyone.
struct ProjectInputs
{
    // Stays empty when the project has no episode number; the prompt and the engine request are
    // then made without one.
    std::optional<int> episode;
    std::optional<QString> digest;
    std::optional<QString> source;
    QString language;
};

// Gives 64 lower-case hex digits, or nothing when the file cannot be opened or read.
std::optional<QString> sha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Both tests are needed to be sure the file was read to its end: a digest of only part of the
    // cut would pass for a real one.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

const QString copyStep = u"copy_gen"_s;

// copy.json could not be written; the run goes on with placeholder copy.
class CopyFileError : public std::exception
{
public:
    // The base of m_what is m_reason, so the fields must stay declared in this order.
    explicit CopyFileError(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toUtf8()) {}
    // Points into m_what, which the exception owns; the text must be copied if it is to outlive
    // the exception.
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};

} // namespace

// Settings, registry and folder are each optional. Without settings m_permissions is not created
// here, and without a folder there is no watcher and no first look.
YouTubeAssetsModel::YouTubeAssetsModel(execution::EngineClient engine, Setup setup, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_setup(std::move(setup)),
      m_runs(new execution::Run(this))
{
    if (m_setup.settings)
        m_permissions = new preferences::SettingsAssistantPermissions(m_setup.settings, this);
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
    if (!m_setup.folder.isEmpty()) {
        m_folderWatcher = new QFileSystemWatcher(this);
        // Watching the directory reports entries that come, go or are renamed; doLookAtFolder adds
        // the file itself once it exists.
        m_folderWatcher->addPath(m_setup.folder.path());
        connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this,
                &YouTubeAssetsModel::lookAtFolder);
        connect(m_folderWatcher, &QFileSystemWatcher::fileChanged, this, &YouTubeAssetsModel::lookAtFolder);
        lookAtFolder();
    }
}

YouTubeAssetsModel::~YouTubeAssetsModel() = default;

// Merges bursts of watcher signals. While a look is under way a signal only sets a flag, so three
// signals during one read cause one more pass, not three.
void YouTubeAssetsModel::lookAtFolder()
{
    if (m_looking) {
        m_lookAgain = true;
        return;
    }
    support::detach(doLookAtFolder());
}

// Reads youtube.md on a worker and publishes the result, repeating while m_lookAgain was set in
// the meantime. m_looking is set before the first wait, so a signal that comes during the read
// finds it set and no second look runs beside this one.
QCoro::Task<> YouTubeAssetsModel::doLookAtFolder()
{
    QPointer<YouTubeAssetsModel> self = this;
    m_looking = true;
    const QString path = m_setup.folder.file(support::EditFile::youtubeMd);
    do {
        // Cleared before the read, not after it: a signal that arrives during the read must
        // survive to cause another pass.
        m_lookAgain = false;
        // Whether a file of that name is there at all, whether it is a youtube.md to use, and
        // whether it is older than the cut.
        struct Look
        {
            bool exists = false;
            bool usable = false;
            bool stale = false;
        };
        QFuture<Look> looking = QtConcurrent::run([path, editDir = m_setup.folder.path()] {
            const support::projectfile::Read read =
                support::projectfile::read(path, support::projectfile::sentText);
            // A file that exists but cannot be read, or holds only white space, is there yet not
            // usable. It is still put under watch, so filling it in later is noticed.
            Look look{!read.isMissing(), read.bytes && !read.bytes->trimmed().isEmpty()};
            look.stale = look.usable &&
                         YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(path), editDir);
            return look;
        });
        const Look look = co_await looking;
        const bool exists = look.exists;
        // The model may have been destroyed during the wait; past this point its members are used
        // again.
        if (!self)
            co_return;
        setFolderFile(look.usable ? std::optional<QString>(path) : std::nullopt);
        setFolderFileStale(look.stale);
        // A file written over in place changes no entry of the folder: the file is watched too
        // while it is there (a removed or replaced file drops out of the watch by itself). A
        // change between the read and the new watch would go unseen, so the file is read once
        // more under the watch.
        if (exists && !m_folderWatcher->files().contains(path) && m_folderWatcher->addPath(path))
            m_lookAgain = true;
    } while (m_lookAgain);
    // Reset before the signal goes out. A slot that calls lookAtFolder then starts a new look;
    // with the flag still set it would only mark m_lookAgain, which no loop reads any more.
    m_looking = false;
    Q_EMIT folderLooked();
}

// Used both for the redaction guard's refusal and for the engine's changed-cut failure, so the
// user reads the same advice either way. It is static because the guard is built on a worker
// without the model.
QString YouTubeAssetsModel::cutChangedText()
{
    return tr("The cut changed while the texts were generated. Generate the texts again.");
}

QString YouTubeAssetsModel::failureText() const
{
    return m_state.error() ? m_state.error()->description() : QString();
}

// Puts the inputs of a run into the engine's request. An empty copyJSON means no copy was
// obtained, and the step then goes without one.
execution::requests::YoutubeAssetsRequest
YouTubeAssetsModel::assetsRequest(const QString &edl, const QString &transcript,
                                  const std::optional<QString> &source, const std::optional<QString> &series,
                                  std::optional<int> episode, const std::optional<QString> &copyJSON,
                                  const QString &outputLanguage)
{
    execution::requests::YoutubeAssetsRequest request;
    request.edl = edl;
    request.transcript = transcript;
    request.source = source;
    request.series = series;
    request.episode = episode;
    request.copyJson = copyJSON;
    // The application asks the assistant itself, under the user's consent; the engine never does.
    request.noModelCalls = true;
    request.outputLanguage = outputLanguage;
    return request;
}

void YouTubeAssetsModel::startGenerate()
{
    support::detach(generate());
}

QCoro::Task<> YouTubeAssetsModel::generate(support::CancellationToken cancel)
{
    return doGenerate(std::move(cancel));
}

// The order is fixed: approval, a new guard, project inputs, route, fallback, copy request, engine
// step. A call made while a run is generating returns at once and changes nothing.
QCoro::Task<> YouTubeAssetsModel::doGenerate(support::CancellationToken cancel)
{
    if (m_state.kind() == StateKind::Generating)
        co_return;
    // A missing approval callback counts as not approved.
    if (!m_setup.isApproved || !m_setup.isApproved()) {
        setState(State(StateKind::NotApproved));
        setMessage(std::nullopt);
        co_return;
    }
    // A job left from an earlier run is let go before the new guard is made, so its reader does
    // not go on alongside the new run.
    if (m_activeJob)
        m_activeJob->cancelReader();
    m_activeJob.reset();
    RunInputs run;
    run.guard = m_runs->begin();
    run.cancel = cancel;
    // What the last run left is cleared before the state turns to Generating, so a listener on
    // stateChanged does not see old warnings beside the new state. The produced file is kept.
    setPct(0);
    setMessage(std::nullopt);
    setWarnings({});
    setRunNote(std::nullopt);
    setState(State(StateKind::Generating));

    const execution::RunGuard alive = execution::RunGuard::of(this);
    // The project's files are read on a worker: the episode number, the cut's digest (a cut that
    // cannot be read has none, and the copy request then records none), the recorded source and
    // the language the texts are written in.
    QFuture<ProjectInputs> reading = QtConcurrent::run(
        [editDir = m_setup.folder.path(), edl = m_setup.folder.cut(), episodeNumber = m_setup.episodeNumber] {
            ProjectInputs inputs;
            // A callback in the setup takes the place of the series manifest.
            inputs.episode = episodeNumber ? episodeNumber(editDir) : SeriesManifest::episodeNumber(editDir);
            inputs.digest = sha256Hex(edl);
            inputs.source = project::ProjectState::recordedSourcePath(edl);
            inputs.language = assistant::OutputLanguage::resolve(editDir);
            return inputs;
        });
    co_await reading;
    if (!run.guard.still())
        co_return;
    const ProjectInputs inputs = reading.result();
    run.episode = inputs.episode;
    run.digest = inputs.digest;
    run.source = inputs.source;
    run.language = inputs.language;
    // The route is asked for only after the files are read, so a change of settings during that
    // wait still counts for this run.
    run.route = m_setup.copyRoute ? m_setup.copyRoute() : assistant::PublishCopyRoute::none();

    if (m_setup.copyFallback) {
        const readiness::AssistantFallback fallback = *m_setup.copyFallback;
        std::optional<readiness::AssistantFallback::Resolution> resolution;
        // The exception is stored because co_await is not allowed inside a catch block, and
        // handling it may have to wait for the engine step.
        std::exception_ptr failure;
        try {
            auto resolving = fallback.resolve(
                readiness::AssistantFallback::Purpose::publishCopy, [] { return true; }, cancel);
            resolution = co_await std::move(resolving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!run.guard.still())
            co_return;
        if (failure) {
            // The run still has its first route and no resolution here, so a warning names that
            // first route.
            if (copyRequestFailed(run, failure))
                co_await runAssetsStep(std::move(run), std::nullopt);
            co_return;
        }
        if (resolution) {
            // The route is copied out before the resolution is moved; the other way round it would
            // be read from a moved-from object. Without a resolution the first route stays.
            run.route = resolution->route;
            run.resolution = std::move(resolution);
        }
    }

    // With nobody to write the copy, the engine step runs at once without copy.json.
    if (run.route.kind() == assistant::PublishCopyRoute::Kind::none) {
        setRunNote(run.resolution ? std::optional<QString>(run.resolution->note(true)) : std::nullopt);
        co_await runAssetsStep(std::move(run), std::nullopt);
        co_return;
    }

    std::optional<QString> copyJSON;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> request = generateCopyJSON(brainFor(run.route, run.language), run);
        copyJSON = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the model's life is tested here. A failure is passed on even when the run is no longer
    // current, since copyRequestFailed tests the run's guard itself before it sets anything.
    if (!alive.still())
        co_return;
    if (failure) {
        if (copyRequestFailed(run, failure))
            co_await runAssetsStep(std::move(run), std::nullopt);
        co_return;
    }
    if (!run.guard.still())
        co_return;
    // On success the note is taken with true; copyRequestFailed takes it with false for a run that
    // goes on without the copy.
    setRunNote(run.resolution ? std::optional<QString>(run.resolution->note(true)) : std::nullopt);
    co_await runAssetsStep(std::move(run), copyJSON);
}

// Starts the engine job, follows it to its end and turns the outcome into the final state. An
// empty copyJSON is the ordinary way in for runs without written copy, and they pass the same
// permission check as the others.
QCoro::Task<> YouTubeAssetsModel::runAssetsStep(RunInputs run, std::optional<QString> copyJSON)
{
    if (!run.guard.still())
        co_return;
    if (!copyPermissionHolds(run.route, run.resolution) || run.cancel.isCancelled()) {
        setState(State(StateKind::Idle));
        co_return;
    }
    const QString expected = m_setup.folder.youtubeMd();
    // Taken before the job starts and handed to the file check afterwards, so a youtube.md left by
    // an earlier run can be told from one this job wrote.
    const std::optional<execution::Job::FileStamp> before = execution::Job::fileStamp(expected);
    // No token and no key go to this step: it only writes texts.
    const std::shared_ptr<execution::Job> job =
        m_engine.start(assetsRequest(m_setup.folder.cut(), m_setup.transcript, run.source, m_setup.seriesPath,
                                     run.episode, copyJSON, run.language)
                           .request());
    // Kept so that cancel() can reach the job while this coroutine waits.
    m_activeJob = job;

    const execution::RunGuard guard = run.guard;
    // The callback may be called after a cancel or a new run; the guard keeps an old job from
    // moving the progress of the current one.
    const execution::Job::ProgressCallback progress = [this, guard](execution::Job *polled) {
        if (!guard.still())
            return;
        setPct(polled->pct());
        setMessage(polled->message());
    };
    QCoro::Task<execution::Job::State> waiting =
        job->awaitTerminalStoppingOnCancel(run.cancel, m_setup.pollInterval, progress);
    const execution::Job::State ended = co_await std::move(waiting);
    // Returns without resetting m_activeJob, because by now it may hold the job of a newer run.
    if (!guard.still())
        co_return;
    m_activeJob.reset();
    // Consent withdrawn or the caller gone while the step ran: its texts are not taken.
    if (!copyPermissionHolds(run.route, run.resolution) || run.cancel.isCancelled()) {
        setState(State(StateKind::Idle));
        co_return;
    }

    switch (ended.kind()) {
    case execution::Job::StateKind::Succeeded: {
        // The path the engine reports wins over the expected one, provided it is a local file.
        QString file = expected;
        if (ended.output() && ended.output()->isLocalFile())
            file = ended.output()->toLocalFile();
        if (!execution::Job::isNonEmptyFile(file, before)) {
            setState(State::failed(execution::Job::missingFileError(assetsStep, file)));
            break;
        }
        setProducedFile(file);
        // Shows the new file at once instead of waiting for the watcher. A file produced elsewhere
        // leaves the folder's entry as it is.
        if (file == m_setup.folder.file(support::EditFile::youtubeMd)) {
            setFolderFile(file);
            setFolderFileStale(false);
        }
        setPct(100);
        setMessage(std::nullopt);
        // Warnings from the copy request come first, then those of the job. If the copy request
        // already warned that placeholders stay, the list is not empty and the general placeholder
        // warning is left out.
        QStringList merged = warnings() + job->warnings();
        const auto &last = job->lastProgressEvent();
        if (last && last->copyDegraded.value_or(false) && merged.isEmpty())
            merged = {placeholderCopyWarning()};
        setWarnings(merged);
        // Set last, so a listener on Done finds the file, the progress and the warnings already in
        // place.
        setState(State(StateKind::Done));
        break;
    }
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error =
            ended.error().value_or(execution::EngineError::launchFailed(assetsModule, QString()));
        const QString description = error.description();
        qCCritical(Log::engine()) << "youtube_assets failed:" << Log::priv(description);
        // A changed cut is recognised by the wording of the engine's message, so the marker must
        // match that text. On a match the engine's words are replaced by advice the user can act
        // on.
        if (description.contains(cutChangedMarker)) {
            // Copy written for a cut that is gone must not be handed to a later run.
            if (copyJSON)
                QFile::remove(*copyJSON);
            setState(State::failed(execution::EngineError::appRefusal(assetsStep, cutChangedText())));
        } else {
            setState(State::failed(error));
        }
        break;
    }
    // The wait ended without success or failure; ending as failed keeps the model from staying in
    // Generating, which would block later runs.
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        setState(State::failed(execution::EngineError::launchFailed(
            assetsModule, u"youtube_assets did not reach a terminal state"_s)));
        break;
    }
}

// Withdraws the current run. Invalidating the guard makes a waiting coroutine leave without
// touching the state, so Idle has to be set here. After a finished run the state, message and
// warnings stay as they are.
void YouTubeAssetsModel::cancel()
{
    if (m_activeJob)
        m_activeJob->cancelReader();
    m_activeJob.reset();
    m_runs->invalidate();
    if (m_state.kind() != StateKind::Generating)
        return;
    setState(State(StateKind::Idle));
    setMessage(std::nullopt);
    setWarnings({});
    setRunNote(std::nullopt);
}

// Like the setters below, signals only a real change, so setting the same value again does not
// wake the listeners.
void YouTubeAssetsModel::setState(const State &state)
{
    if (support::assignIfChanged(m_state, state))
        Q_EMIT stateChanged();
}

void YouTubeAssetsModel::setMessage(const std::optional<QString> &message)
{
    if (support::assignIfChanged(m_message, message))
        Q_EMIT messageChanged();
}

void YouTubeAssetsModel::setProducedFile(const std::optional<QString> &file)
{
    if (support::assignIfChanged(m_producedFile, file))
        Q_EMIT producedFileChanged();
}

void YouTubeAssetsModel::setFolderFile(const std::optional<QString> &file)
{
    if (support::assignIfChanged(m_folderFile, file))
        Q_EMIT folderFileChanged();
}

void YouTubeAssetsModel::setRunNote(const std::optional<QString> &note)
{
    if (support::assignIfChanged(m_runNote, note))
        Q_EMIT runNoteChanged();
}

// --- The copy request: who writes the copy, the consent it needs, the request under the send
// gate and the redaction guard, and copy.json ---
QString YouTubeAssetsModel::copySchema()
{
    return u"{\"additionalProperties\": false, \"properties\": {\"description\": {\"minLength\": 1, "
           "\"type\": \"string\"}, \"tags\": {\"items\": {\"type\": \"string\"}, \"maxItems\": 18, "
           "\"minItems\": 8, \"type\": \"array\"}, \"title\": {\"maxLength\": 100, \"minLength\": 1, "
           "\"type\": \"string\"}}, \"required\": [\"title\", \"description\", \"tags\"], \"type\": "
           "\"object\"}"_s;
}

// runAssetsStep adds this only when the job reports degraded copy and no other warning explains
// it.
QString YouTubeAssetsModel::placeholderCopyWarning()
{
    static const QString text = tr("Title/description/tags are placeholders: no assistant could be reached.");
    return text;
}

// The error must hold an exception, since it is rethrown to find its type. Engine errors return
// early without naming the brain; a failed write of copy.json falls to the last handler and keeps
// the general text.
QString YouTubeAssetsModel::copyBrainWarning(const QString &name, const std::exception_ptr &error)
{
    QString reason = execution::MessageCodes::publishFailureText(copyStep);
    try {
        std::rethrow_exception(error);
    } catch (const execution::EngineError &) {
        return reason;
    } catch (const assistant::BrainError &brain) {
        reason = brain.description();
    } catch (...) {
    }
    return tr("Copy generation via %1 failed: %2. Title/description/tags stay placeholders.")
        .arg(name, reason);
}

// Records in copy.json which cut the texts belong to. An answer that cannot take the extra key,
// such as an array or text that is no JSON, is written as it came.
QByteArray YouTubeAssetsModel::copyJSONData(const QString &answer, const std::optional<QString> &edlSHA256)
{
    const QByteArray unchanged = answer.toUtf8();
    if (!edlSHA256)
        return unchanged;
    nlohmann::json object = support::jsonread::parseOrDiscard(unchanged);
    if (object.is_discarded() || !object.is_object())
        return unchanged;
    object["edl_sha256"] = edlSHA256->toStdString();
    try {
        const std::string text = object.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const nlohmann::json::exception &) {
        return unchanged;
    }
}

QString YouTubeAssetsModel::copyJSONPath() const
{
    return m_setup.folder.file(support::EditFile::copy);
}

// Evaluated anew on each call, which lets the send gate and copyPermissionHolds notice a change of
// settings during a run.
std::optional<assistant::AssistantDestination> YouTubeAssetsModel::currentDestination(
    const std::optional<readiness::AssistantFallback::Resolution> &resolution) const
{
    if (resolution)
        return m_setup.settings ? resolution->current(*m_setup.settings) : std::nullopt;
    return m_setup.copyRoute ? m_setup.copyRoute().consentDestination() : std::nullopt;
}

bool YouTubeAssetsModel::hasConsentEntry(const assistant::AssistantDestination &destination) const
{
    return m_setup.settings &&
           m_setup.settings->assistant()->copilotCloudConsent().contains(destination.key());
}

// True when the run has no destination and none applies now, or when both are the same, usable,
// and either on the device or consented to. A destination on one side only is a change, and so
// false.
bool YouTubeAssetsModel::copyPermissionHolds(
    const assistant::PublishCopyRoute &route,
    const std::optional<readiness::AssistantFallback::Resolution> &resolution) const
{
    const std::optional<assistant::AssistantDestination> destination = route.consentDestination();
    const std::optional<assistant::AssistantDestination> current = currentDestination(resolution);
    if (!destination && !current)
        return true;
    if (!destination || !current || *destination != *current)
        return false;
    if (!destination->isUsable())
        return false;
    return route.isOnDevice() || hasConsentEntry(*destination);
}

// Called when a run stops, to tell the user if missing consent was the cause; it stays silent when
// the destination is allowed or there is none.
void YouTubeAssetsModel::warnIfCopyPermissionDenied(const assistant::PublishCopyRoute &route)
{
    const std::optional<assistant::AssistantDestination> destination = route.consentDestination();
    if (!destination)
        return;
    if (destination->isUsable() && (route.isOnDevice() || hasConsentEntry(*destination)))
        return;
    setWarnings(warnings() + QStringList{tr("Copy request not sent to %1: allow it in Settings › Assistant.")
                                             .arg(route.displayName())});
}

// The language reaches only the adapter built here; a brain that comes with the route is returned
// unchanged.
std::shared_ptr<const assistant::StructuredCopyBrain>
YouTubeAssetsModel::brainFor(const assistant::PublishCopyRoute &route, const QString &language) const
{
    if (route.kind() == assistant::PublishCopyRoute::Kind::appGenerated)
        return route.brain();
    assistant::OpenAICompatibleAdapter::Options options;
    options.baseURL = route.baseURL();
    options.model = route.model();
    options.apiKey = route.apiKey();
    options.displayName = route.displayName();
    options.timeoutSeconds = 90;
    options.injectedSession = m_setup.copyHTTPSession;
    const std::optional<assistant::AssistantDestination> destination = route.consentDestination();
    options.isLocalFlavor = destination && destination->provider == u"local"_s;
    options.outputLanguage = language;
    options.cloudProvider = u"openrouter"_s;
    return std::make_shared<assistant::OpenAICompatibleAdapter>(std::move(options));
}

// Sorts the failure in steps that must keep this order: cancellation first, then a run no longer
// current, then an app refusal, then lost consent. What is left becomes a warning, and true tells
// the caller to run the engine step without copy.
bool YouTubeAssetsModel::copyRequestFailed(const RunInputs &run, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const support::OperationCancelled &) {
        if (run.guard.still()) {
            warnIfCopyPermissionDenied(run.route);
            setState(State(StateKind::Idle));
        }
        return false;
    } catch (...) {
    }
    // Checked before anything is shown, so a late failure adds no warning to a newer run.
    if (!run.guard.still())
        return false;

    QString diagnostic;
    try {
        std::rethrow_exception(error);
    } catch (const execution::EngineError &engine) {
        if (engine.as<execution::EngineError::AppRefusal>()) {
            setState(State::failed(engine));
            return false;
        }
    } catch (const assistant::BrainError &brain) {
        diagnostic = brain.diagnosticDescription();
    } catch (...) {
    }

    // The consent may have gone while the request failed: then nobody is asked again, not even
    // the engine for placeholders.
    if (run.route.consentDestination() && !copyPermissionHolds(run.route, run.resolution)) {
        warnIfCopyPermissionDenied(run.route);
        setState(State(StateKind::Idle));
        return false;
    }
    const QString warning = copyBrainWarning(run.route.displayName(), error);
    // The brain's diagnostic text goes to the log only, marked private; the user sees the warning.
    qCCritical(Log::engine()) << "copy generation failed:"
                              << Log::priv(diagnostic.isEmpty() ? warning : diagnostic);
    setWarnings(warnings() + QStringList{warning});
    setRunNote(run.resolution ? std::optional<QString>(run.resolution->note(false)) : std::nullopt);
    return true;
}

// The destination is fixed from the brain at the start, and the gate can compare it with the
// current one through the callback. The copy is written only after the second check and the
// cancellation test have passed.
QCoro::Task<QString>
YouTubeAssetsModel::generateCopyJSON(std::shared_ptr<const assistant::StructuredCopyBrain> brain,
                                     RunInputs run)
{
    const assistant::AssistantDestination destination = brain->consentDestination();
    const bool onDevice = run.route.isOnDevice();
    QPointer<YouTubeAssetsModel> self(this);

    assistant::AssistantSendContext caller;
    caller.permissions = m_permissions;
    caller.cancellation = run.cancel;
    assistant::AssistantSendRun request = assistant::AssistantSendRun::to(
        destination, onDevice, false, m_permissions,
        [self, resolution = run.resolution]() -> std::optional<assistant::AssistantDestination> {
            return self ? self->currentDestination(resolution) : std::nullopt;
        });

    std::function<QCoro::Task<QString>(assistant::AssistantSendContext)> operation =
        [self, brain, run, destination,
         onDevice](assistant::AssistantSendContext context) -> QCoro::Task<QString> {
        if (!self)
            throw support::OperationCancelled();
        const Setup setup = self->m_setup;
        const execution::EngineClient engine = self->m_engine;
        // The redaction marks as they stand while the prompt is made: the send is refused once they
        // changed, so words redacted meanwhile never leave in the prompt.
        QFuture<project::DumpRedactionGuard> capturing =
            QtConcurrent::run([edl = setup.folder.cut(), transcript = setup.transcript] {
                return project::DumpRedactionGuard(edl, {transcript}, copyStep, cutChangedText());
            });
        co_await capturing;
        if (!self)
            throw support::OperationCancelled();
        const project::DumpRedactionGuard guard = capturing.result();

        QCoro::Task<QString> prompting =
            engine.copyPrompt(setup.transcript, setup.folder.cut(), setup.seriesPath,
                              run.episode ? std::optional<qint64>(*run.episode) : std::nullopt, run.language,
                              context.cancellation);
        const QString prompt = co_await std::move(prompting);
        if (!self)
            throw support::OperationCancelled();

        // The redaction callback is set on a copy of the context, and that copy goes to the check
        // before the send and to the brain. The check after the answer uses the plain context.
        assistant::AssistantSendContext guarded = context;
        guarded.dumpRedactions = [guard] {
            if (const std::optional<execution::EngineError> refusal = guard.check())
                throw *refusal;
        };
        assistant::AssistantSendGate::checkBeforeSend(guarded, destination, onDevice, false);
        QCoro::Task<QString> asking = brain->completeJSON(guarded, prompt, copySchema());
        const QString answer = co_await std::move(asking);
        if (!self)
            throw support::OperationCancelled();
        assistant::AssistantSendGate::check(context, destination, onDevice, false);
        // A run that was cancelled or superseded meanwhile leaves the copy of the run that
        // replaced it alone.
        if (!run.guard.still() || context.cancellation.isCancelled() || run.cancel.isCancelled())
            throw support::OperationCancelled();

        const QString path = setup.folder.file(support::EditFile::copy);
        // The write replaces the file as a whole, so a reader does not meet half a copy.json. The
        // digest was taken when the run began and so names the cut as it was then.
        QFuture<std::optional<QString>> writing =
            QtConcurrent::run([path, data = copyJSONData(answer, run.digest)] {
                return support::paths::writeFileAtomically(path, data);
            });
        co_await writing;
        if (const std::optional<QString> failure = writing.result())
            throw CopyFileError(*failure);
        co_return path;
    };
    QCoro::Task<QString> gated = assistant::AssistantSendGate::run<QString>(
        std::move(caller), std::move(request), std::move(operation));
    co_return co_await std::move(gated);
}

} // namespace lumvarde::publish

#include "moc_YouTubeAssetsModel.cpp"
