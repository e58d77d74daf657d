/*
 * Runs the claude tool once for each request and turns its JSON envelope into narrations, sparring
 * replies, image verdicts or schema-bound JSON. Requests without pictures go through runText(),
 * with runStructured() on top of it when a schema is given; requests with pictures call launch()
 * themselves and read the reply with resultOf(). Both paths share launch(), decodeEnvelope() and
 * envelopeError(), so exit codes and tool errors are treated alike. The static coroutines take the
 * adapter by value as `self`, so a running request does not depend on the adapter that started it.
 */
#include "assistant/ClaudeAdapter.h"

#include "assistant/BrainError.h"
#include "assistant/CommandLineTool.h"
#include "assistant/ModelCatalog.h"
#include "assistant/OutputLanguage.h"
#include "assistant/ReadinessProbe.h"
#include "assistant/VisionVerdicts.h"
#include "support/JsonRead.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <cmath>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

const QString kClaude = u"claude"_s;

// The value must hold a string, since get() throws a type error for anything else;
// decodeEnvelope() checks this first.
QString fromJsonString(const nlohmann::json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Claude Code's own sign-in, when it is not its stored login: a long-lived token, or the cloud
// account it reaches the model through (with the switch that tells it to). The application's API
// key is handed over separately.
const QStringList kClaudeSignIn{u"CLAUDE_CODE_OAUTH_TOKEN"_s, u"AWS_*"_s, u"CLAUDE_CODE_USE_BEDROCK"_s};

} // namespace

ClaudeAdapter::ClaudeAdapter(Options options, execution::PathResolver pathResolver)
    : CommandLineBrainProvider(kClaude), m_options(std::move(options)),
      m_pathResolver(std::move(pathResolver))
{
}

QString ClaudeAdapter::effectiveModel() const
{
    return m_options.model.isEmpty() ? QString::fromUtf16(ModelCatalog::defaultClaudeModel) : m_options.model;
}

QString ClaudeAdapter::displayName() const
{
    return u"Claude · "_s + effectiveModel();
}

// The prompt is not among these arguments, because launch() hands it over on standard input. With
// a schema the answer is read from structured_output, without one from result.
QStringList ClaudeAdapter::textArguments(const std::optional<QString> &schema) const
{
    QStringList arguments;
    if (m_options.useAPIKey)
        arguments << u"--bare"_s;
    arguments << u"-p"_s << u"--output-format"_s << u"json"_s;
    if (schema)
        arguments << u"--json-schema"_s << *schema;
    arguments << u"--model"_s << effectiveModel() << u"--permission-mode"_s << u"default"_s
              << u"--allowedTools"_s << QString();
    return arguments;
}

// Differs from the text arguments in naming Read as the allowed tool and adding each folder with
// its own flag: folders /a and /b give "--add-dir /a --add-dir /b --allowedTools Read". There is
// no schema here, so the answer comes back in the result field.
QStringList ClaudeAdapter::readingArguments(const QStringList &folders) const
{
    QStringList arguments;
    if (m_options.useAPIKey)
        arguments << u"--bare"_s;
    arguments << u"-p"_s << u"--output-format"_s << u"json"_s << u"--model"_s << effectiveModel()
              << u"--permission-mode"_s << u"default"_s;
    for (const QString &folder : folders)
        arguments << u"--add-dir"_s << folder;
    arguments << u"--allowedTools"_s << u"Read"_s;
    return arguments;
}

void ClaudeAdapter::requireKey() const
{
    // A key that is set but empty counts as missing, just as in doReadiness().
    if (m_options.useAPIKey && (!m_options.apiKey || m_options.apiKey->isEmpty()))
        throw BrainError::missingAPIKey();
}

QProcessEnvironment ClaudeAdapter::environment() const
{
    QProcessEnvironment environment = CommandLineTool::toolEnvironment(m_pathResolver, kClaudeSignIn);
    // The key is taken out explicitly in signed-in mode, so one that came in with the base
    // environment cannot replace the user's own sign-in. API-key mode without a key also ends in
    // the else branch, but requireKey() stops such a request before it is launched.
    if (m_options.useAPIKey && m_options.apiKey)
        environment.insert(u"ANTHROPIC_API_KEY"_s, *m_options.apiKey);
    else
        environment.remove(u"ANTHROPIC_API_KEY"_s);
    return environment;
}

// Returns the raw standard output of a run that ended with exit code 0, even when it is empty; the
// callers check for that. Any other exit code becomes an error carrying the diagnostic of the
// launch outcome.
QCoro::Task<QString> ClaudeAdapter::launch(AssistantSendContext context, QStringList argv, QString stdin,
                                           QString cwd) const
{
    auto run = CommandLineTool::launchWithModelFallback(
        context, consentDestination(),
        CommandLineTool::answerRequest(m_options.claudePath, std::move(argv), environment(), std::move(cwd),
                                       std::move(stdin), m_options.timeoutSeconds),
        m_options.fallbackNotice);
    const CommandLineTool::LaunchOutcome outcome = co_await std::move(run);
    if (outcome.result.exitCode == 0)
        co_return outcome.result.stdout;
    throw BrainError::nonZeroExit(outcome.result.exitCode, outcome.diagnostic);
}

// Absent and null is_error or result fields stay unset, while a wrong type makes the whole
// envelope unreadable. For example {"is_error":false,"result":"ok"} gives false and "ok" with no
// structured output, but {"result":5} gives nullopt.
std::optional<ClaudeAdapter::Envelope> ClaudeAdapter::decodeEnvelope(const QString &text)
{
    const auto json = support::jsonread::parseOrDiscard(text.toStdString());
    if (!json.is_object())
        return std::nullopt;
    Envelope envelope;
    if (const auto it = json.find("is_error"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        envelope.isError = it->get<bool>();
    }
    if (const auto it = json.find("result"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        envelope.result = fromJsonString(*it);
    }
    // The value is written back as compact JSON text because the callers take it as text, whatever
    // its JSON type. The replace handler puts a replacement character where the bytes are not
    // valid UTF-8; the default handler would throw from here.
    if (const auto it = json.find("structured_output"); it != json.end())
        envelope.structuredOutput = QString::fromUtf8(
            QByteArray::fromStdString(it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    return envelope;
}

// Builds the error for an envelope that reports a failure itself. The tool's own text is preferred
// and `fallback` is used when it is unset or empty.
BrainError ClaudeAdapter::envelopeError(const std::optional<QString> &result, const QString &fallback,
                                        const QString &prompt) const
{
    const QString message = result && !result->isEmpty() ? *result : fallback;
    const QString diagnostic = BrainError::safeDiagnostic(CommandLineTool::withErrorPrefix(message), prompt);
    // A missing sign-in is recognised only by these phrases in the diagnostic, in any letter case.
    // Callers then get an error that names the tool to sign in to rather than a general failure.
    const QString lowered = diagnostic.toLower();
    if (lowered.contains(u"not logged in"_s) || lowered.contains(u"/login"_s))
        return BrainError::notLoggedIn(kClaude);
    // The process itself exited with 0 here, since launch() throws for other codes, so the 1
    // merely marks the run as failed.
    return BrainError::nonZeroExit(1, diagnostic);
}

QCoro::Task<ClaudeAdapter::Envelope> ClaudeAdapter::runText(AssistantSendContext context, QString prompt,
                                                            std::optional<QString> schema) const
{
    requireKey();
    // A local of the coroutine, so the folder lasts across the await below; its path is the
    // working directory of the running child.
    auto scratch = CommandLineTool::ScratchFolder::require(u"lumvarde-claude-"_s, false, u"scratch dir"_s);
    // The prompt is copied rather than moved, because envelopeError() needs it after the run to
    // prepare the diagnostic.
    auto run = launch(context, textArguments(schema), prompt, scratch.path());
    const QString output = co_await std::move(run);
    if (output.isEmpty())
        throw BrainError::decodeFailed(u"leere claude-Ausgabe"_s);
    const auto envelope = decodeEnvelope(output);
    if (!envelope) {
        qCCritical(Log::engine()).noquote()
            << "response envelope unreadable:" << Log::priv(u"not a result envelope"_s);
        throw CommandLineTool::unexpectedFormat("ClaudeAdapter");
    }
    // An envelope without is_error counts as a success.
    if (envelope->isError.value_or(false))
        throw envelopeError(
            envelope->result,
            QCoreApplication::translate("ClaudeAdapter", "claude reported an error", "CLI reported an error"),
            prompt);
    co_return *envelope;
}

// Only structured_output is accepted as the answer. A reply that filled just the result field
// fails here, even though the run itself succeeded.
QCoro::Task<QString> ClaudeAdapter::runStructured(AssistantSendContext context, QString prompt,
                                                  QString schema) const
{
    auto run = runText(std::move(context), std::move(prompt), std::move(schema));
    const Envelope envelope = co_await std::move(run);
    if (!envelope.structuredOutput || envelope.structuredOutput->isEmpty())
        throw BrainError::decodeFailed(QCoreApplication::translate(
            "ClaudeAdapter", "Empty or missing structured_output", "Decode failure detail"));
    co_return *envelope.structuredOutput;
}

// Reads the reply to a request with pictures. The checks run from the outside in: no output, an
// unreadable envelope, an error the tool reports, and last an empty result, so the error thrown
// names the outermost problem.
QString ClaudeAdapter::resultOf(const QString &output, const QString &prompt, const QString &what) const
{
    // `what` tells the two image requests apart: "Spar-Vision" or "Vision".
    const bool spar = what == u"Spar-Vision"_s;
    if (output.isEmpty())
        throw BrainError::decodeFailed(u"leere claude-Ausgabe ("_s + what + u')');
    const auto envelope = decodeEnvelope(output);
    if (!envelope) {
        qCCritical(Log::engine()).noquote()
            << (spar ? "budget-vision" : "vision")
            << "response envelope unreadable:" << Log::priv(u"not a result envelope"_s);
        throw CommandLineTool::unexpectedFormat("ClaudeAdapter");
    }
    if (envelope->isError.value_or(false)) {
        const QString fallback =
            spar ? QCoreApplication::translate("ClaudeAdapter", "claude reported an error (budget vision)",
                                               "CLI reported an error")
                 : QCoreApplication::translate("ClaudeAdapter", "claude reported an error (vision)",
                                               "CLI reported an error");
        throw envelopeError(envelope->result, fallback, prompt);
    }
    if (!envelope->result || envelope->result->isEmpty())
        throw BrainError::decodeFailed(u"leeres result-Feld in "_s + what + u"-Antwort"_s);
    return *envelope->result;
}

QCoro::Task<BrainNarration> ClaudeAdapter::doNarrate(ClaudeAdapter self, AssistantSendContext context,
                                                     BrainNarrationInput input)
{
    auto run =
        self.runStructured(context, narrationPrompt(input, self.m_options.outputLanguage), narrationSchema());
    const QString structured = co_await std::move(run);
    co_return CommandLineTool::narrationFrom(structured.toUtf8(), "Claude structured narration",
                                             "ClaudeAdapter");
}

QCoro::Task<QString> ClaudeAdapter::doSpar(ClaudeAdapter self, AssistantSendContext context, QString prompt,
                                           BrainNarrationInput input, QList<QByteArray> images)
{
    // Set before either branch launches, because launch() passes this context on together with the
    // consent destination.
    context.sendsImages = !images.isEmpty();
    QString text = sparringPrompt(prompt, input, self.m_options.outputLanguage);
    // Without pictures the question takes the plain text path, which grants no folder access.
    if (images.isEmpty()) {
        auto run = self.runText(context, text, std::nullopt);
        const Envelope envelope = co_await std::move(run);
        if (!envelope.result || envelope.result->isEmpty())
            throw BrainError::decodeFailed(QCoreApplication::translate(
                "ClaudeAdapter", "Empty or missing result field", "Decode failure detail"));
        co_return *envelope.result;
    }
    self.requireKey();
    auto scratch =
        CommandLineTool::ScratchFolder::require(u"lumvarde-claude-spar-"_s, false, u"spar scratch dir"_s);
    const QStringList written = scratch.writeFrames(images);
    // The pictures reach the tool as files named in the prompt, one "  @path" line each. If none
    // was written, the question still goes out on this path, but without the Keyframes heading.
    if (!written.isEmpty()) {
        text += u"\n\nKeyframes:"_s;
        for (const QString &path : written)
            text += u"\n  @"_s + path;
    }
    // The folder just filled is both the one the tool may read and its working directory. `text`
    // is passed as a copy because resultOf() needs it afterwards.
    auto run = self.launch(context, self.readingArguments({scratch.path()}), text, scratch.path());
    const QString output = co_await std::move(run);
    co_return self.resultOf(output, text, u"Spar-Vision"_s);
}

QCoro::Task<QList<VisionVerdict>> ClaudeAdapter::doJudge(ClaudeAdapter self, AssistantSendContext context,
                                                         QList<VisionPause> pauses)
{
    // Frames are read where they already lie, so the tool needs access to each of their folders
    // once: /a/1.png, /a/2.png and /b/1.png give /a and /b. The scratch folder below serves only
    // as working directory and is not in this list.
    QStringList folders;
    for (const VisionPause &pause : pauses) {
        for (const QString &frame : pause.frameFiles) {
            const QString folder = QFileInfo(frame).absolutePath();
            if (!folders.contains(folder))
                folders.append(folder);
        }
    }
    const QString prompt = visionJudgePrompt(pauses, self.m_options.outputLanguage);
    auto scratch =
        CommandLineTool::ScratchFolder::require(u"lumvarde-claude-vision-"_s, false, u"vision scratch dir"_s);
    self.requireKey();
    auto run = self.launch(context, self.readingArguments(folders), prompt, scratch.path());
    const QString output = co_await std::move(run);
    // The ids of the pauses that were asked about go along, so the parser can relate the verdicts
    // to them.
    co_return parseVerdicts(self.resultOf(output, prompt, u"Vision"_s), pauseIDs(pauses));
}

QCoro::Task<QString> ClaudeAdapter::doCompleteJSON(ClaudeAdapter self, AssistantSendContext context,
                                                   QString prompt, QString schema)
{
    auto run = self.runStructured(context, prompt, schema);
    co_return co_await std::move(run);
}

QCoro::Task<BrainReadiness> ClaudeAdapter::doReadiness(ClaudeAdapter self)
{
    // In API-key mode the verdict rests on a key being present; nothing is run and the key is not
    // tried out.
    if (self.m_options.useAPIKey) {
        if (!self.m_options.apiKey || self.m_options.apiKey->isEmpty())
            co_return BrainReadiness::needsKey();
        co_return BrainReadiness::ready();
    }
    if (!self.m_pathResolver.which(kClaude))
        co_return BrainReadiness::needsInstall(kClaude);
    // The key is removed so the probe answers for the user's sign-in, the same way environment()
    // prepares a signed-in request.
    QProcessEnvironment environment = CommandLineTool::toolEnvironment(self.m_pathResolver, kClaudeSignIn);
    environment.remove(u"ANTHROPIC_API_KEY"_s);
    auto probe = runReadinessProbe(self.m_options.claudePath, {u"auth"_s, u"status"_s}, environment, 10);
    const auto [code, output] = co_await std::move(probe);
    // The exit code has no part in the verdict, which comes from the JSON alone.
    Q_UNUSED(code)
    const auto json = support::jsonread::parseOrDiscard(output.toStdString());
    // Output without a boolean loggedIn field leaves the state unknown. Only an explicit false is
    // reported as a missing sign-in.
    if (!json.is_object() || !json.contains("loggedIn") || !json["loggedIn"].is_boolean())
        co_return BrainReadiness::unknown();
    co_return json["loggedIn"].get<bool>() ? BrainReadiness::ready() : BrainReadiness::needsLogin(kClaude);
}

QList<VisionVerdict> ClaudeAdapter::parseVerdicts(const QString &text, const QStringList &expectedIDs)
{
    return CommandLineTool::parseVerdicts(text, expectedIDs);
}

// The field names here are repeated in the text of narrationPrompt() and have to change together
// with it. highlights may be left out, and fields other than these two are ruled out.
const QString &ClaudeAdapter::narrationSchema()
{
    static const QString schema =
        u"{\n"
        "  \"type\": \"object\",\n"
        "  \"properties\": {\n"
        "    \"narration\": { \"type\": \"string\" },\n"
        "    \"highlights\": { \"type\": \"array\", \"items\": { \"type\": \"string\" } }\n"
        "  },\n"
        "  \"required\": [\"narration\"],\n"
        "  \"additionalProperties\": false\n"
        "}"_s;
    return schema;
}

// The sentence count and the limit of four highlights stand only in this text; the schema does not
// enforce them.
QString ClaudeAdapter::narrationPrompt(const BrainNarrationInput &input, const QString &outputLanguage)
{
    QString text = CommandLineTool::narrationBriefing(input, outputLanguage);
    text +=
        u"\n\nAntworte gemäß dem vorgegebenen JSON-Schema: ein Feld \"narration\" mit 4–8 Sätzen "
        "Strategie-Erklärung auf "_s +
        OutputLanguage::displayName(outputLanguage) +
        u" (technische Begriffe Englisch belassen), und optional \"highlights\" mit max. 4 kurzen Stichpunkten."_s;
    return text;
}

// Asks for plain prose because doSpar() returns the reply as it came, with no step that strips
// markup.
QString ClaudeAdapter::sparringPrompt(const QString &prompt, const BrainNarrationInput &input,
                                      const QString &outputLanguage)
{
    return CommandLineTool::sparringQuestion(prompt, input) + u"\n\nAntworte knapp und konkret auf "_s +
           OutputLanguage::displayName(outputLanguage) +
           u" (technische Begriffe Englisch belassen), als reiner Fließtext ohne Markdown."_s;
}

// Each pause adds a blank line, a line with its id and context, and one line per frame. A pause
// "p1" with one frame gives "", "Pause p1 — Kontext: \"…\"" and "  @/a/1.png". The id in the
// prompt is the one doJudge() later expects in the verdicts.
QString ClaudeAdapter::visionJudgePrompt(const QList<VisionPause> &pauses, const QString &outputLanguage)
{
    QStringList lines = CommandLineTool::visionJudgeIntroduction(outputLanguage);
    for (const VisionPause &pause : pauses) {
        lines.append(QString());
        lines.append(u"Pause "_s + pause.id + u" — Kontext: \""_s + pause.transcriptContext + u'"');
        for (const QString &frame : pause.frameFiles)
            lines.append(u"  @"_s + frame);
    }
    return lines.join(u'\n');
}

} // namespace lumvarde::assistant
