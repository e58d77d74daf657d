/*
 * Talks to a chat-completions endpoint, local or cloud, for JSON completion, narration, sparring
 * and the judging of pauses from pictures. Each task builds its prompts and a JSON body and passes
 * them to chatCompletion, which applies the key, the address check, the time limit and the send
 * gate and returns the first choice's text; narration and judging then parse that text. Requests
 * with pictures pass a host check before their body is built. The coroutines take the adapter by
 * value, so each works on its own copy of the options while suspended.
 */
#include "assistant/OpenAICompatibleAdapter.h"

#include "assistant/BrainError.h"
#include "assistant/LocalEndpointProbe.h"
#include "assistant/OutputLanguage.h"
#include "assistant/VisionVerdicts.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/UrlComponents.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

// The length is passed along, so a null character inside the text does not cut it short.
std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString unexpectedFormat()
{
    return QCoreApplication::translate("OpenAICompatibleAdapter",
                                       "The assistant returned an unexpected response format.",
                                       "Decode failure detail for an unreadable response envelope");
}

// Rounds halves away from zero, so 12.5 becomes "13". Infinity and NaN become "0", and the clamp
// keeps huge values inside qint64, since casting a double beyond that range is undefined.
QString wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return u"0"_s;
    return QString::number(qint64(std::clamp(std::round(seconds), -9.0e18, 9.0e18)));
}

nlohmann::json message(const char *role, const QString &content)
{
    return {{"role", role}, {"content", utf8(content)}};
}

// Builds a data URL, so the picture travels inside the JSON body and nothing has to be fetched.
// The media type is fixed: callers must pass JPEG data.
nlohmann::json imagePart(const QByteArray &picture)
{
    const QByteArray url = "data:image/jpeg;base64," + picture.toBase64();
    return {{"type", "image_url"}, {"image_url", {{"url", url.toStdString()}}}};
}

QByteArray requestBody(const QString &model, nlohmann::json messages, bool jsonObject)
{
    nlohmann::json body{{"model", utf8(model)}, {"messages", std::move(messages)}};
    // Without the flag the field is left out altogether, which is what sparring needs for an
    // answer in prose.
    if (jsonObject)
        body["response_format"] = {{"type", "json_object"}};
    // The replace handler puts a substitution character in place of invalid UTF-8; the default
    // handler would throw from here. An indent of -1 keeps the body on one line.
    return QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A request of text only: the system prompt, then the user's.
QByteArray textRequestBody(const QString &model, const QString &system, const QString &user, bool jsonObject)
{
    return requestBody(model, nlohmann::json::array({message("system", system), message("user", user)}),
                       jsonObject);
}

// A request with pictures: the system prompt, then one user message of the text and the pictures.
QByteArray pictureRequestBody(const QString &model, const QString &system, const QString &text,
                              const QList<QByteArray> &pictures, bool jsonObject)
{
    // The explicit json::array keeps the outer level a list, while the inner braces, pairs led by
    // a string, become an object. The text part comes first, so two pictures give three parts.
    nlohmann::json parts = nlohmann::json::array({{{"type", "text"}, {"text", utf8(text)}}});
    for (const QByteArray &picture : pictures)
        parts.push_back(imagePart(picture));
    nlohmann::json messages =
        nlohmann::json::array({message("system", system), {{"role", "user"}, {"content", std::move(parts)}}});
    return requestBody(model, std::move(messages), jsonObject);
}

} // namespace

// Held in a coroutine frame, so it may not live in the anonymous namespace.
namespace openai_detail {
// The wording that depends on the kind of exchange, chosen once before the request is sent and
// used only if it fails.
struct ExchangeTexts
{
    // The untranslated source text, marked for translation in textsOf() and translated when the
    // error is thrown. It points at a string literal, so it stays valid across suspension.
    const char *noHTTPResponse;
    QString emptyAnswer;
};
} // namespace openai_detail
using openai_detail::ExchangeTexts;

namespace {

// The plain text exchange leaves the switch and takes the wording at the end, which also serves as
// the default.
ExchangeTexts textsOf(OpenAICompatibleAdapter::Exchange exchange)
{
    switch (exchange) {
    case OpenAICompatibleAdapter::Exchange::imageSparring:
        return {QT_TRANSLATE_NOOP("OpenAICompatibleAdapter", "No HTTP response (budget vision)"),
                u"leere Assistant-Antwort (Spar-Vision)"_s};
    case OpenAICompatibleAdapter::Exchange::pauseJudging:
        return {QT_TRANSLATE_NOOP("OpenAICompatibleAdapter", "No HTTP response (vision)"),
                u"leere Assistant-Antwort (Vision)"_s};
    case OpenAICompatibleAdapter::Exchange::text:
        break;
    }
    return {QT_TRANSLATE_NOOP("OpenAICompatibleAdapter", "No HTTP response"), u"leere Assistant-Antwort"_s};
}

// The first choice's content of a chat-completion answer. Every choice must carry a message with
// a text role and a text content, as the protocol has it; anything else is an unexpected format.
QString answerText(const QByteArray &body, const QString &emptyAnswer)
{
    const auto json = support::jsonread::parseOrDiscard(body.toStdString());
    const auto unreadable = [] { return BrainError::decodeFailed(unexpectedFormat()); };
    if (!json.is_object())
        throw unreadable();
    const auto choices = json.find("choices");
    if (choices == json.end() || !choices->is_array())
        throw unreadable();
    // Stays unset when "choices" is an empty array. That case and an empty first content both end
    // in the caller's empty-answer message, whereas a wrong structure ends in the general format
    // message.
    std::optional<QString> first;
    for (const auto &choice : *choices) {
        if (!choice.is_object())
            throw unreadable();
        const auto message = choice.find("message");
        if (message == choice.end() || !message->is_object())
            throw unreadable();
        const auto role = message->find("role");
        const auto content = message->find("content");
        if (role == message->end() || !role->is_string() || content == message->end() ||
            !content->is_string())
            throw unreadable();
        // The loop goes on after the first choice so that the others are checked too: contents "A"
        // and "B" give "A", but a second choice without a role rejects the whole answer.
        if (!first)
            first = QString::fromStdString(content->get<std::string>());
    }
    if (!first || first->isEmpty())
        throw BrainError::decodeFailed(emptyAnswer);
    return *first;
}

// An exception_ptr can be inspected only by rethrowing it. A std::exception supplies its own
// words; anything else gets the general sentence below.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
    }
    return QCoreApplication::translate("OpenAICompatibleAdapter", "The request was refused before sending.",
                                       "Launch failure detail of a request with pictures");
}

// Reads the keyframes of every pause in order; an unreadable file is left out.
QList<QByteArray> readFrames(const QList<VisionPause> &pauses)
{
    // One flat list across the pauses: two readable files in the first pause and one in the second
    // give three pictures, in that order.
    QList<QByteArray> frames;
    for (const VisionPause &pause : pauses) {
        for (const QString &path : pause.frameFiles) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                frames.append(file.readAll());
        }
    }
    return frames;
}

} // namespace

OpenAICompatibleAdapter::OpenAICompatibleAdapter(Options options) : m_options(std::move(options)) {}

// Sets up the local flavour for any base URL. The URL decides only the two display names here:
// "Local" wording for this computer, the host's name for another one.
OpenAICompatibleAdapter OpenAICompatibleAdapter::lmStudio(const QString &model, const QString &baseURL,
                                                          const std::optional<QString> &visionModel,
                                                          const QString &outputLanguage)
{
    Options options;
    options.baseURL = baseURL;
    options.model = model;
    options.timeoutSeconds = 90;
    // Stays true for a remote host as well. Whether data remains on the device is worked out from
    // the URL later, in isOnDevice() and assertFrameEgressAllowed().
    options.isLocalFlavor = true;
    options.visionModel = visionModel;
    options.outputLanguage = outputLanguage;
    // consentDestination() and egress() read this only when isLocalFlavor is false.
    options.cloudProvider = u"openrouter"_s;
    const QString shownModel = model.isEmpty() ? u"?"_s : model;
    if (AssistantDestination::isThisMacURL(baseURL)) {
        options.displayName = QCoreApplication::translate("OpenAICompatibleAdapter", "Local · %1",
                                                          "Provider label, model on this computer")
                                  .arg(shownModel);
        options.unconfirmedDisplayName = QCoreApplication::translate(
            "OpenAICompatibleAdapter", "Local", "Provider label, model on this computer not yet confirmed");
    } else {
        const QUrl url(baseURL);
        QString host = url.isValid() ? url.host(QUrl::FullyDecoded) : QString();
        // A base URL without a scheme, or one that does not parse, has no host; the text as
        // entered is shown then, so the label is not left blank.
        if (host.isEmpty())
            host = baseURL;
        options.displayName = host + u" · "_s + shownModel;
        options.unconfirmedDisplayName = host;
    }
    return OpenAICompatibleAdapter(std::move(options));
}

// Both conditions are needed: a cloud flavour is never on the device, whatever its URL, and a
// local flavour is so only when its URL says so.
bool OpenAICompatibleAdapter::isOnDevice() const
{
    return m_options.isLocalFlavor && AssistantDestination::isOnDeviceURL(m_options.baseURL);
}

AssistantDestination OpenAICompatibleAdapter::consentDestination() const
{
    return AssistantDestination::endpoint(m_options.baseURL,
                                          m_options.isLocalFlavor ? u"local"_s : m_options.cloudProvider);
}

// A local flavour that points at another machine counts as cloud egress under the name "local", so
// the flavour alone does not earn the on-device label.
BrainEgress OpenAICompatibleAdapter::egress() const
{
    if (!m_options.isLocalFlavor)
        return BrainEgress::cloud(m_options.cloudProvider);
    return isOnDevice() ? BrainEgress::onDevice() : BrainEgress::cloud(u"local"_s);
}

// Guards pictures only, and only for the local flavour: its host must be a loopback one over an
// allowed scheme. A cloud flavour passes here without a look at its URL. Call it before pictures
// are read or encoded, as doSpar and doJudge do.
void OpenAICompatibleAdapter::assertFrameEgressAllowed() const
{
    if (!m_options.isLocalFlavor)
        return;
    const auto host = AssistantDestination::hostOverAllowedScheme(m_options.baseURL);
    if (!host || !AssistantDestination::isLoopbackHost(*host)) {
        const QUrl url(m_options.baseURL);
        // The error names the host, or the whole base URL when no host can be read from it.
        const QString named =
            url.isValid() && !url.host().isEmpty() ? url.host(QUrl::FullyDecoded) : m_options.baseURL;
        throw BrainError::frameEgressNotPermitted(named);
    }
}

// Carries the HTTP status in the exit-code field, so a 404 becomes nonZeroExit(404). The prompt
// must be the text that was sent, because safeDiagnostic receives it together with the body.
BrainError OpenAICompatibleAdapter::httpError(int status, const QByteArray &body, const QString &prompt)
{
    return BrainError::nonZeroExit(qint32(status),
                                   BrainError::safeDiagnostic(QString::fromUtf8(body), prompt));
}

// A cloud flavour is judged by the presence of a key alone, with no request made. A local flavour
// is asked over the network, but only on a loopback host.
QCoro::Task<BrainReadiness> OpenAICompatibleAdapter::doReadiness(OpenAICompatibleAdapter self)
{
    if (!self.m_options.isLocalFlavor) {
        const bool hasKey = self.m_options.apiKey && !self.m_options.apiKey->isEmpty();
        co_return hasKey ? BrainReadiness::ready() : BrainReadiness::needsKey();
    }
    const auto host = AssistantDestination::hostOverAllowedScheme(self.m_options.baseURL);
    // Nothing is sent to a host elsewhere, so its state stays unknown, which is different from
    // unreachable.
    if (!host || !AssistantDestination::isLoopbackHost(*host))
        co_return BrainReadiness::unknown();
    const bool answered = co_await lumvarde::assistant::testLocalConnection(
        self.m_options.baseURL, self.m_options.injectedSession, 3);
    co_return answered ? BrainReadiness::ready() : BrainReadiness::unreachable();
}

// Gives the full name with the model only when the endpoint's own listing confirms that model.
QCoro::Task<QString> OpenAICompatibleAdapter::doServedDisplayName(OpenAICompatibleAdapter self)
{
    // Only an endpoint on this computer is asked for its listing; another is named as configured.
    if (!self.m_options.isLocalFlavor || !AssistantDestination::isThisMacURL(self.m_options.baseURL))
        co_return self.displayName();
    QStringList offered;
    // A failed listing is not an error for the caller: the name without a model is the answer
    // then.
    try {
        offered = co_await lumvarde::assistant::fetchLocalModels(self.m_options.baseURL,
                                                                 self.m_options.injectedSession);
    } catch (...) {
        co_return self.unconfirmedDisplayName();
    }
    // Ids compare exactly, so a configured "Model-A" is not confirmed by an offered "model-a".
    co_return offered.contains(self.m_options.model) ? self.displayName() : self.unconfirmedDisplayName();
}

// Performs one exchange: checks key and address, sets up cancellation and the time limit, sends
// through the gate, maps failures to BrainError or OperationCancelled, and extracts the answer.
// What is sent is `body`; `prompt` repeats its text and serves only the diagnostic of an HTTP
// error.
QCoro::Task<QString> OpenAICompatibleAdapter::chatCompletion(OpenAICompatibleAdapter self,
                                                             AssistantSendContext context, Exchange exchange,
                                                             QByteArray body, QString prompt)
{
    const Options &options = self.m_options;
    const bool images = exchange != Exchange::text;
    const ExchangeTexts texts = textsOf(exchange);
    // Tested before anything is built or sent. The local flavour may go without a key, though a
    // key that is set is still put in the header further down.
    if (!options.isLocalFlavor && (!options.apiKey || options.apiKey->isEmpty()))
        throw BrainError::missingAPIKey();

    // A plain concatenation: a trailing "/" of the base URL stays.
    const QString chatURL = options.baseURL + u"/chat/completions"_s;
    // Both parsers have to accept the address: one shows that scheme and host are present, the
    // other produces the URL that is requested.
    const auto parts = support::UrlComponents::parse(chatURL);
    const QUrl url(chatURL, QUrl::StrictMode);
    if (!parts || !parts->scheme || !parts->host || !url.isValid())
        throw BrainError::launchFailed(QCoreApplication::translate("OpenAICompatibleAdapter",
                                                                   "Invalid base URL: %1",
                                                                   "Launch failure detail")
                                           .arg(options.baseURL));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (options.apiKey && !options.apiKey->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + options.apiKey->toUtf8());

    // Worked out once, so the checks before and after the exchange and the sending itself all
    // judge the same destination.
    const AssistantDestination destination = self.consentDestination();
    const bool onDevice = self.isOnDevice();

    // The exchange's own cancellation: the caller's, or the time limit running out.
    const support::CancellationToken cancellation;
    // Receiver of both connections and parent of the timer. Its destruction on leaving the
    // coroutine, by return or by exception, disconnects the lambdas and stops the timer.
    auto connections = std::make_unique<QObject>();
    QObject::connect(context.cancellation.notifier(), &support::CancellationNotifier::cancelled,
                     connections.get(), [cancellation] { cancellation.cancel(); });
    // A cancellation made before the connection existed is not signalled to it, so the state is
    // read once more. Testing first and connecting second would leave a gap.
    if (context.cancellation.isCancelled())
        cancellation.cancel();
    // Tells the two causes apart, since the timer and the caller cancel the same token. Shared
    // with the lambda, and read in the handler for OperationCancelled.
    auto timedOut = std::make_shared<bool>(false);
    auto *timer = new QTimer(connections.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, connections.get(), [cancellation, timedOut] {
        *timedOut = true;
        // The flag is set before this call, because cancelling may run the waiting code at once,
        // and that code reads the flag.
        cancellation.cancel();
    });
    // Limits the whole exchange from here on, not just idle time. 90 s becomes 90000 ms; the upper
    // bound of 2.0e9 stays below the largest int, 2147483647.
    timer->start(int(std::clamp(options.timeoutSeconds * 1000, 1.0, 2.0e9)));
    // Only the copy gets the new token. `context` keeps the caller's, which is needed below to see
    // whether the caller cancelled.
    AssistantSendContext inner = context;
    inner.cancellation = cancellation;

    // Used when no session was injected or the injected one is gone. It lives in the coroutine
    // frame, so it lasts through the wait for the reply.
    std::unique_ptr<QNetworkAccessManager> ownSession;
    QNetworkAccessManager *session = options.injectedSession.data();
    if (!session) {
        ownSession = std::make_unique<QNetworkAccessManager>();
        session = ownSession.get();
    }

    AssistantHTTPReply reply;
    try {
        AssistantSendGate::check(inner, destination, onDevice, images);
        auto send =
            AssistantSendGate::sendHTTP(inner, session, request, "POST", body, destination, onDevice, images);
        reply = co_await std::move(send);
        // Asked again because circumstances can change during the wait. If this check throws, the
        // received answer is dropped and never reaches the caller.
        AssistantSendGate::check(inner, destination, onDevice, images);
    } catch (const BrainError &) {
        // Caught first so that it passes unchanged; the last handler would otherwise wrap it as a
        // failed launch for a request with pictures.
        throw;
    } catch (const support::OperationCancelled &) {
        // The caller's own cancellation wins: if both happened, the result is a cancellation and
        // not a time-out.
        if (*timedOut && !context.cancellation.isCancelled())
            throw BrainError::timedOut(options.timeoutSeconds);
        throw support::OperationCancelled();
    } catch (const AssistantTransportError &error) {
        if (error.code() == QNetworkReply::OperationCanceledError)
            throw support::OperationCancelled();
        // A time-out found by the transport is reported just like one from the timer above, with
        // the configured limit.
        if (error.code() == QNetworkReply::TimeoutError)
            throw BrainError::timedOut(options.timeoutSeconds);
        throw BrainError::launchFailed(error.message());
    } catch (...) {
        // The redaction check's refusal keeps its own words for a text request; a request with
        // pictures reports every other failure as a failed launch.
        if (!images)
            throw;
        throw BrainError::launchFailed(failureText(std::current_exception()));
    }
    // No HTTP status arrived, so there is no body worth reporting. The marked source text is
    // translated only now.
    if (reply.statusCode <= 0)
        throw BrainError::launchFailed(
            QCoreApplication::translate("OpenAICompatibleAdapter", texts.noHTTPResponse));
    // Redirects count as failures too: a 302 becomes nonZeroExit(302).
    if (reply.statusCode < 200 || reply.statusCode > 299)
        throw httpError(reply.statusCode, reply.body, prompt);
    co_return answerText(reply.body, texts.emptyAnswer);
}

// The schema is only text in the system prompt; the request's format field asks for a JSON object
// of no particular shape. The answer is returned as received, so checking it against the schema is
// left to the caller.
QCoro::Task<QString> OpenAICompatibleAdapter::doCompleteJSON(OpenAICompatibleAdapter self,
                                                             AssistantSendContext context, QString prompt,
                                                             QString schema)
{
    const QString system = u"Return JSON matching this schema: "_s + schema;
    const QByteArray body = textRequestBody(self.m_options.model, system, prompt, true);
    auto exchange = chatCompletion(self, std::move(context), Exchange::text, body, system + u'\n' + prompt);
    co_return co_await std::move(exchange);
}

QCoro::Task<BrainNarration> OpenAICompatibleAdapter::doNarrate(OpenAICompatibleAdapter self,
                                                               AssistantSendContext context,
                                                               BrainNarrationInput input)
{
    const QString system = narrationSystemPrompt(self.m_options.outputLanguage);
    const QString user = narrationUserPrompt(input);
    const QByteArray body = textRequestBody(self.m_options.model, system, user, true);
    auto exchange = chatCompletion(self, std::move(context), Exchange::text, body, system + u'\n' + user);
    const QString answer = co_await std::move(exchange);
    // This parse lets only an object reach fromJson and tells the two failures apart for the log.
    // The fields themselves are read by fromJson, from the same text.
    const auto json = support::jsonread::parseOrDiscard(answer.toStdString());
    const std::optional<BrainNarration> narration =
        json.is_object() ? BrainNarration::fromJson(answer.toUtf8()) : std::nullopt;
    if (!narration) {
        // Logs the kind of failure but not the answer itself. The caller gets the same error for
        // both kinds.
        qCCritical(Log::engine()).noquote()
            << "OpenAI-compatible narration could not be decoded:"
            << Log::priv(json.is_object() ? u"missing or mistyped fields"_s : u"not a JSON object"_s);
        throw BrainError::decodeFailed(unexpectedFormat());
    }
    co_return *narration;
}

// Without pictures this is a plain text exchange with the text model, and no host check applies.
// With pictures the host is checked first and the vision model is used.
QCoro::Task<QString> OpenAICompatibleAdapter::doSpar(OpenAICompatibleAdapter self,
                                                     AssistantSendContext context, QString prompt,
                                                     BrainNarrationInput input, QList<QByteArray> images)
{
    const QString system = sparringSystemPrompt(input, self.m_options.outputLanguage);
    if (images.isEmpty()) {
        const QByteArray body = textRequestBody(self.m_options.model, system, prompt, false);
        auto exchange =
            chatCompletion(self, std::move(context), Exchange::text, body, system + u'\n' + prompt);
        co_return co_await std::move(exchange);
    }
    self.assertFrameEgressAllowed();
    // Without a vision model the text model receives the pictures.
    const QByteArray body = pictureRequestBody(self.m_options.visionModel.value_or(self.m_options.model),
                                               system, prompt, images, false);
    auto exchange =
        chatCompletion(self, std::move(context), Exchange::imageSparring, body, system + u'\n' + prompt);
    co_return co_await std::move(exchange);
}

QCoro::Task<QList<VisionVerdict>> OpenAICompatibleAdapter::doJudge(OpenAICompatibleAdapter self,
                                                                   AssistantSendContext context,
                                                                   QList<VisionPause> pauses)
{
    // Comes before the keyframes are read, so a refused host costs no file access.
    self.assertFrameEgressAllowed();
    const QString text = visionJudgeText(pauses);
    const QString system = visionJudgeSystemPrompt(self.m_options.outputLanguage);
    // Keyframes are files: they are read off the GUI thread.
    QFuture<QList<QByteArray>> reading = QtConcurrent::run([pauses] { return readFrames(pauses); });
    const QList<QByteArray> frames = co_await reading;
    const QByteArray body = pictureRequestBody(self.m_options.visionModel.value_or(self.m_options.model),
                                               system, text, frames, true);
    auto exchange =
        chatCompletion(self, std::move(context), Exchange::pauseJudging, body, system + u'\n' + text);
    const QString answer = co_await std::move(exchange);
    co_return parseVisionVerdicts(answer, pauseIDs(pauses));
}

// The field names requested here have to match what BrainNarration::fromJson reads, so change both
// together. The instructions stay German; the output language enters as the clip's adjective and
// as the language of the answer.
QString OpenAICompatibleAdapter::narrationSystemPrompt(const QString &outputLanguage)
{
    return u"Du bist der Schnitt-Regisseur für einen "_s + OutputLanguage::clipAdjective(outputLanguage) +
           u" Talking-Head/Screencast-Clip. Ein mechanischer Cut wurde bereits berechnet — bewerte ihn NICHT "
           u"neu, sondern erkläre dem Cutter knapp die Strategie und worauf er beim Review achten sollte. "
           u"Antworte AUSSCHLIESSLICH als JSON-Objekt mit genau diesen Feldern: \"narration\" (String, 4–8 "
           u"Sätze Strategie-Erklärung auf "_s +
           OutputLanguage::displayName(outputLanguage) +
           u", technische Begriffe Englisch belassen) und \"highlights\" (Array von max. 4 kurzen "
           u"Stichpunkten "
           u"als Strings; darf leer sein). Keine weiteren Felder, kein Markdown."_s;
}

QString OpenAICompatibleAdapter::narrationUserPrompt(const BrainNarrationInput &input)
{
    // Never negative: a remaining duration longer than the source counts as nothing removed. Each
    // figure is rounded on its own, so the lines need not add up: 120.4 s with 90.6 s left reads
    // 120, 91 and 30.
    const double removed = std::max(0.0, input.sourceDurationSeconds - input.remainingDurationSeconds);
    QString text = u"Fakten zum vorgeschlagenen Schnitt:\n- Projekt: "_s + input.projectName +
                   u"\n- Schnitt-Grad: "_s + input.grade + u"\n- Quelldauer: "_s +
                   wholeSeconds(input.sourceDurationSeconds) + u" s\n- Restdauer nach Schnitt: "_s +
                   wholeSeconds(input.remainingDurationSeconds) + u" s\n- Entfernt: "_s +
                   wholeSeconds(removed) + u" s\n- Anzahl Schnitte: "_s + QString::number(input.cutCount) +
                   u'\n';
    // The note is the last line and ends without a line break; without a note the text ends after
    // the number of cuts.
    if (input.note)
        text += u"- Hinweis: "_s + *input.note;
    return text;
}

// Puts the facts of the cut into the system prompt, because the user message is the caller's
// prompt alone. It asks for plain prose, in line with doSpar requesting no JSON format.
QString OpenAICompatibleAdapter::sparringSystemPrompt(const BrainNarrationInput &input,
                                                      const QString &outputLanguage)
{
    return u"Du bist der Schnitt-Regisseur und sparrst mit dem Cutter über den vorgeschlagenen Schnitt (Grad "_s +
           input.grade + u", "_s + QString::number(input.cutCount) + u" Schnitte, Restdauer "_s +
           wholeSeconds(input.remainingDurationSeconds) + u" s von "_s +
           wholeSeconds(input.sourceDurationSeconds) + u" s). Antworte knapp und konkret auf "_s +
           OutputLanguage::displayName(outputLanguage) +
           u" (technische Begriffe Englisch belassen), als reiner Fließtext ohne Markdown."_s;
}

// One heading line, then one line per pause, so two pauses give three lines. The id is written out
// because the system prompt wants it back as "pauseID".
QString OpenAICompatibleAdapter::visionJudgeText(const QList<VisionPause> &pauses)
{
    QStringList lines{u"Pausen (Keyframes folgen als Bilder):"_s};
    for (const VisionPause &pause : pauses)
        lines.append(u"Pause "_s + pause.id + u" — Kontext: \""_s + pause.transcriptContext + u'"');
    return lines.join(u'\n');
}

QString OpenAICompatibleAdapter::visionJudgeSystemPrompt(const QString &outputLanguage)
{
    // The "<id>" is sent literally as a placeholder, while the text in the "reason" brackets is
    // filled in from the output language. Key names changed here must be changed in
    // parseVisionVerdicts as well.
    return u"Du bist der Schnitt-Regisseur für einen "_s + OutputLanguage::clipAdjective(outputLanguage) +
           u" Screencast/Talking-Head-Clip. Beurteile jede der beschriebenen Pausen anhand der "
           u"mitgelieferten "
           u"Keyframes: keep=true → Pause zeigt sichtbare Bildschirm-Aktivität (Demo läuft) — insbesondere "
           u"wenn Code oder Text erscheint, scrollt, getippt oder ausgeführt wird (Terminal/Editor/Build "
           u"sichtbar aktiv); keep=false → Dead Air (leerer/statischer Screen). Antworte AUSSCHLIESSLICH als "
           u"JSON-Array ohne Markdown: [{\"pauseID\": \"<id>\", \"keep\": true|false, \"reason\": \"<"_s +
           OutputLanguage::reasonHint(outputLanguage) +
           u">\"}]. Ein Objekt pro Pause, in der angegebenen Reihenfolge."_s;
}

} // namespace lumvarde::assistant
