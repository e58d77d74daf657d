// The copy request of the YouTube texts: who writes the copy, the consent it needs, the request
// under the send gate and the redaction guard, and copy.json.

#include "publish/YouTubeAssetsModel.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/BrainError.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "execution/MessageCodes.h"
#include "preferences/Settings.h"
#include "project/DumpRedactionGuard.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// The failure text and the redaction guard both get this name, so their messages belong to one
// step.
const QString copyStep = u"copy_gen"_s;

// copy.json could not be written; the run goes on with placeholder copy.
class CopyFileError : public std::exception
{
public:
    // m_what is made from m_reason, which works because members are initialised in the order they
    // are declared: swapping the two fields would read an unset string.
    explicit CopyFileError(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toUtf8()) {}
    // The pointer leads into m_what and is valid only as long as the exception lives. Converting
    // the string here instead would return a pointer to a temporary that is already gone.
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};

} // namespace

// The shape the brain is asked to answer in: the three named keys and nothing else, with 8 to 18
// tags. The edl_sha256 key is outside this shape because copyJSONData adds it after the answer has
// arrived.
QString YouTubeAssetsModel::copySchema()
{
    return u"{\"additionalProperties\": false, \"properties\": {\"description\": {\"minLength\": 1, "
           "\"type\": \"string\"}, \"tags\": {\"items\": {\"type\": \"string\"}, \"maxItems\": 18, "
           "\"minItems\": 8, \"type\": \"array\"}, \"title\": {\"maxLength\": 100, \"minLength\": 1, "
           "\"type\": \"string\"}}, \"required\": [\"title\", \"description\", \"tags\"], \"type\": "
           "\"object\"}"_s;
}

QString YouTubeAssetsModel::placeholderCopyWarning()
{
    static const QString text = tr("Title/description/tags are placeholders: no brain endpoint reachable.");
    return text;
}

// Rethrows the stored exception to sort it by type, so error must not be null. An engine error
// yields the general failure text alone. A BrainError puts its own description into the sentence
// with the name, and any other exception, CopyFileError included, leaves the general text there.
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

// Stamps the answer with the digest of the cut it was written for. With the digest ab12,
// {"title":"A"} becomes {"edl_sha256":"ab12","title":"A"}; an edl_sha256 already in the answer is
// overwritten. Without a digest, or when the answer is not a JSON object, the bytes go through as
// they came.
QByteArray YouTubeAssetsModel::copyJSONData(const QString &answer, const std::optional<QString> &edlSHA256)
{
    const QByteArray unchanged = answer.toUtf8();
    if (!edlSHA256)
        return unchanged;
    nlohmann::json object = support::jsonread::parseOrDiscard(unchanged);
    if (object.is_discarded() || !object.is_object())
        return unchanged;
    object["edl_sha256"] = edlSHA256->toStdString();
    // dump() throws on strings that are not valid UTF-8; the answer is then kept without the
    // digest rather than lost.
    try {
        const std::string text = object.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const nlohmann::json::exception &) {
        return unchanged;
    }
}

QString YouTubeAssetsModel::copyJSONPath() const
{
    return QDir(m_setup.editDir).filePath(u"copy.json"_s);
}

// Tells where a request would go now, not where it went when the run began. A fallback resolution
// is asked again against the settings, and otherwise the route is fetched anew on each call. No
// settings or no route means no destination.
std::optional<assistant::AssistantDestination> YouTubeAssetsModel::currentDestination(
    const std::optional<readiness::AssistantFallback::Resolution> &resolution) const
{
    if (resolution)
        return m_setup.settings ? resolution->current(*m_setup.settings) : std::nullopt;
    return m_setup.copyRoute ? m_setup.copyRoute().consentDestination() : std::nullopt;
}

// Only the presence of the key counts, and without settings there is no consent.
bool YouTubeAssetsModel::hasConsentEntry(const assistant::AssistantDestination &destination) const
{
    return m_setup.settings &&
           m_setup.settings->assistant()->copilotCloudConsent().contains(destination.key());
}

// Compares the destination the run was started with against the one that applies now. If the run
// chose A and the settings now lead to B, the answer is false even when B has consent, because the
// run would still be using A.
bool YouTubeAssetsModel::copyPermissionHolds(
    const assistant::PublishCopyRoute &route,
    const std::optional<readiness::AssistantFallback::Resolution> &resolution) const
{
    const std::optional<assistant::AssistantDestination> destination = route.consentDestination();
    const std::optional<assistant::AssistantDestination> current = currentDestination(resolution);
    // Nobody was to be asked and nobody is now, so there is nothing to consent to.
    if (!destination && !current)
        return true;
    if (!destination || !current || *destination != *current)
        return false;
    if (!destination->isUsable())
        return false;
    // An on-device route needs no consent entry, but it has already had to pass the
    // same-destination and usable checks above.
    return route.isOnDevice() || hasConsentEntry(*destination);
}

// Looks only at the run's own destination. A run stopped because the destination changed, while
// the old one is still allowed, therefore adds no warning.
void YouTubeAssetsModel::warnIfCopyPermissionDenied(const assistant::PublishCopyRoute &route)
{
    const std::optional<assistant::AssistantDestination> destination = route.consentDestination();
    if (!destination)
        return;
    if (destination->isUsable() && (route.isOnDevice() || hasConsentEntry(*destination)))
        return;
    setWarnings(m_warnings + QStringList{tr("Copy request not sent to %1: allow it in Settings › Assistant.")
                                             .arg(route.displayName())});
}

// An appGenerated route brings its own brain; for other kinds an adapter is built from the route's
// address, model and key.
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
    // A route without a destination counts as not local.
    options.isLocalFlavor = destination && destination->provider == u"local"_s;
    options.outputLanguage = language;
    options.cloudProvider = u"openrouter"_s;
    return std::make_shared<assistant::OpenAICompatibleAdapter>(std::move(options));
}

// Returns true only when the caller should go on to the engine step with placeholder copy. On
// false the run is over, and this method has set the final state if the run was still current.
bool YouTubeAssetsModel::copyRequestFailed(const RunInputs &run, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const support::OperationCancelled &) {
        // A superseded run must not set Idle over the state of the run that replaced it.
        if (run.guard.still()) {
            warnIfCopyPermissionDenied(run.route);
            setState(State(StateKind::Idle));
        }
        return false;
    } catch (...) {
    }
    if (!run.guard.still())
        return false;

    QString diagnostic;
    try {
        std::rethrow_exception(error);
    } catch (const execution::EngineError &engine) {
        // An app refusal ends the run as failed. Other engine errors go on to the consent check
        // and may still lead to placeholders.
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
    qCCritical(Log::engine()) << "copy generation failed:"
                              << Log::priv(diagnostic.isEmpty() ? warning : diagnostic);
    setWarnings(m_warnings + QStringList{warning});
    setRunNote(run.resolution ? std::optional<QString>(run.resolution->note(false)) : std::nullopt);
    return true;
}

// Runs the whole exchange inside the send gate: capture the redaction marks, make the prompt,
// check, ask the brain, check again, write copy.json. Returns the path of the written file;
// failures and cancellation leave as exceptions, which copyRequestFailed sorts.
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
    assistant::AssistantSendRun request;
    request.destination = destination;
    request.onDevice = onDevice;
    request.images = false;
    request.permissions = m_permissions;
    // Asked through a QPointer, so a destroyed model reports no destination instead of being read.
    request.current = [self,
                       resolution = run.resolution]() -> std::optional<assistant::AssistantDestination> {
        return self ? self->currentDestination(resolution) : std::nullopt;
    };
    request.permits = [] { return true; };

    std::function<QCoro::Task<QString>(assistant::AssistantSendContext)> operation =
        [self, brain, run, destination,
         onDevice](assistant::AssistantSendContext context) -> QCoro::Task<QString> {
        if (!self)
            throw support::OperationCancelled();
        // Copies of the setup and the engine keep the later steps from reaching into the model,
        // which may be destroyed during a wait.
        const Setup setup = self->m_setup;
        const execution::EngineClient engine = self->m_engine;
        // The redaction marks as they stand while the prompt is made: the send is refused once they
        // changed, so words redacted meanwhile never leave in the prompt.
        QFuture<project::DumpRedactionGuard> capturing =
            QtConcurrent::run([edl = setup.edlPath, transcript = setup.transcript] {
                return project::DumpRedactionGuard(edl, {transcript}, copyStep, cutChangedText());
            });
        co_await capturing;
        if (!self)
            throw support::OperationCancelled();
        const project::DumpRedactionGuard guard = capturing.result();

        QCoro::Task<QString> prompting =
            engine.copyPrompt(setup.transcript, setup.edlPath, setup.seriesPath,
                              run.episode ? std::optional<qint64>(*run.episode) : std::nullopt, run.language,
                              context.cancellation);
        const QString prompt = co_await std::move(prompting);
        if (!self)
            throw support::OperationCancelled();

        assistant::AssistantSendContext guarded = context;
        // Throwing from the callback is what stops the send. The guard is captured by value, so it
        // still compares with the marks taken before the prompt was made.
        guarded.dumpRedactions = [guard] {
            if (const std::optional<execution::EngineError> refusal = guard.check())
                throw *refusal;
        };
        assistant::AssistantSendGate::checkBeforeSend(guarded, destination, onDevice, false);
        QCoro::Task<QString> asking = brain->completeJSON(guarded, prompt, copySchema());
        const QString answer = co_await std::move(asking);
        if (!self)
            throw support::OperationCancelled();
        // The destination and permission are checked a second time, since they may have changed
        // while the brain was answering; a refusal here keeps the answer off the disk.
        assistant::AssistantSendGate::check(context, destination, onDevice, false);
        // A run that was cancelled or superseded meanwhile leaves the copy of the run that
        // replaced it alone.
        if (!run.guard.still() || context.cancellation.isCancelled() || run.cancel.isCancelled())
            throw support::OperationCancelled();

        const QString path = QDir(setup.editDir).filePath(u"copy.json"_s);
        QFuture<std::optional<QString>> writing =
            QtConcurrent::run([path, data = copyJSONData(answer, run.digest)] {
                return support::paths::writeFileAtomically(path, data);
            });
        co_await writing;
        // A value here is the reason the write failed; an empty optional means success.
        if (const std::optional<QString> failure = writing.result())
            throw CopyFileError(*failure);
        co_return path;
    };
    QCoro::Task<QString> gated = assistant::AssistantSendGate::run<QString>(
        std::move(caller), std::move(request), std::move(operation));
    co_return co_await std::move(gated);
}

} // namespace lumvarde::publish
