/*
 * Answers assistant requests by running a command-line tool once per request and reading the JSON
 * it prints. Each request coroutine builds a prompt, with picture files where needed, and awaits
 * run(), which fills a scratch folder, prepares the environment, launches through the consent gate
 * and passes the finished process to response(). That step yields the answer text or throws a
 * BrainError, which travels up through the awaiting coroutines. Narration and JSON completion also
 * append a schema and cut the object out of the answer.
 */
#include "assistant/GeminiAdapter.h"

#include "assistant/BrainError.h"
#include "assistant/ClaudeAdapter.h"
#include "assistant/CommandLineTool.h"
#include "assistant/OutputLanguage.h"
#include "assistant/VisionVerdicts.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/ProcessEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

const QString kGemini = u"gemini"_s;
// Ends with a line break because the schema text is appended directly after it.
const QString kJsonInstruction =
    u"\n\nAntworte ausschließlich mit einem JSON-Objekt nach diesem JSON-Schema, ohne "
    "Markdown und ohne weiteren Text:\n"_s;

} // namespace

GeminiAdapter::GeminiAdapter(Options options, execution::PathResolver pathResolver)
    : CommandLineBrainProvider(kGemini), m_options(std::move(options)),
      m_pathResolver(std::move(pathResolver))
{
    // The lambda captures the home path and not this, as requests run on copies of the adapter
    // that may outlive the original. The home folder is fixed here, while the environment is read
    // anew on each call.
    if (!m_options.credentialsPresent) {
        const QString home = m_pathResolver.homeDirectory();
        m_options.credentialsPresent = [home] {
            return hasStoredCredentials(home, support::environment::whole());
        };
    }
}

QString GeminiAdapter::displayName() const
{
    return u"Gemini CLI"_s;
}

const QStringList &GeminiAdapter::baseArguments()
{
    static const QStringList arguments{u"-p"_s,   QString(),        u"-o"_s, u"json"_s, u"--approval-mode"_s,
                                       u"plan"_s, u"--skip-trust"_s};
    return arguments;
}

// Exit code 41 is enough by itself; with any other code only the phrases count, compared in lower
// case. Passing 0 or 1 therefore turns this into a pure text check, which response() uses.
bool GeminiAdapter::isSignInFailure(qint32 code, const QString &diagnostic)
{
    if (code == 41)
        return true;
    const QString lower = diagnostic.toLower();
    for (const QString &phrase :
         {u"error authenticating"_s, u"authenticat"_s, u"login required"_s, u"not logged in"_s}) {
        if (lower.contains(phrase))
            return true;
    }
    return false;
}

QString GeminiAdapter::jsonObjectText(const QString &answer)
{
    QString kept = answer;
    // Skipping the three backticks can leave a language tag such as json, so the rest of the
    // opening line goes too. Without a closing fence, everything after the opening line is kept.
    const qsizetype fence = kept.indexOf(u"```"_s);
    if (fence >= 0) {
        kept = kept.mid(fence + 3);
        const qsizetype lineBreak = kept.indexOf(u'\n');
        if (lineBreak >= 0)
            kept = kept.mid(lineBreak + 1);
        const qsizetype close = kept.indexOf(u"```"_s);
        if (close >= 0)
            kept = kept.left(close);
    }
    // First to last brace keeps nested objects whole: x {"a":{"b":1}} y gives {"a":{"b":1}}.
    // Nothing is parsed here, and text without such a pair comes back trimmed, so callers must
    // still expect invalid JSON.
    const qsizetype open = kept.indexOf(u'{');
    const qsizetype end = kept.lastIndexOf(u'}');
    if (open >= 0 && end >= 0 && open < end)
        return kept.mid(open, end - open + 1);
    return kept.trimmed();
}

// One source suffices. The two switches accept true in any letter case but not 1, and the file is
// only checked for existence, so its contents play no part. An empty home skips the file check.
bool GeminiAdapter::hasStoredCredentials(const QString &home, const QProcessEnvironment &environment)
{
    if (!environment.value(u"GEMINI_API_KEY"_s).isEmpty())
        return true;
    if (environment.value(u"GOOGLE_GENAI_USE_VERTEXAI"_s).toLower() == u"true"_s)
        return true;
    if (environment.value(u"GOOGLE_GENAI_USE_GCA"_s).toLower() == u"true"_s)
        return true;
    return !home.isEmpty() && QFileInfo::exists(home + u"/.gemini/oauth_creds.json"_s);
}

QString GeminiAdapter::response(const execution::SubprocessResult &result, const QString &prompt)
{
    if (result.exitCode != 0) {
        const QString diagnostic = BrainError::safeDiagnostic(result.stderrTail, prompt);
        // The tool's own sign-in phrases need no signal word around them, which the sanitised
        // diagnostic asks for; the raw tail decides only this yes or no, and only when the prompt
        // cannot have put the phrase there.
        const bool rawSignIn =
            isSignInFailure(result.exitCode, result.stderrTail) && !isSignInFailure(0, prompt);
        if (rawSignIn || isSignInFailure(result.exitCode, diagnostic))
            throw BrainError::notLoggedIn(kGemini);
        throw BrainError::nonZeroExit(result.exitCode, diagnostic);
    }
    const auto json = support::jsonread::parseOrDiscard(result.stdout.toStdString());
    const auto notJson = [] {
        return BrainError::decodeFailed(QCoreApplication::translate(
            "GeminiAdapter", "The assistant did not answer with its JSON result.",
            "Decode failure detail: the output was not the expected JSON; the output itself is never shown"));
    };
    if (!json.is_object())
        throw notJson();
    // Null counts as absent for response, error and message alike, while a value of an unexpected
    // type means the output is not the expected envelope.
    std::optional<QString> answer;
    if (const auto it = json.find("response"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            throw notJson();
        answer = QString::fromStdString(it->get<std::string>());
    }
    // An error outranks an answer: with both present the answer is dropped. Only without an error
    // is a missing or empty answer a decode failure.
    const auto error = json.find("error");
    if (error == json.end() || error->is_null()) {
        if (!answer || answer->isEmpty())
            throw BrainError::decodeFailed(QCoreApplication::translate(
                "GeminiAdapter", "Empty or missing result field", "Decode failure detail"));
        return *answer;
    }
    if (!error->is_object())
        throw notJson();
    QString message;
    if (const auto it = error->find("message"); it != error->end() && !it->is_null()) {
        if (!it->is_string())
            throw notJson();
        message = QString::fromStdString(it->get<std::string>());
    }
    // The process exited with 0 here, so 1 stands in as the failing code. It is no sign-in failure
    // by itself, which leaves that decision to the phrases.
    const QString diagnostic = BrainError::safeDiagnostic(CommandLineTool::withErrorPrefix(message), prompt);
    if (isSignInFailure(1, diagnostic))
        throw BrainError::notLoggedIn(kGemini);
    throw BrainError::nonZeroExit(1, diagnostic);
}

QCoro::Task<QString> GeminiAdapter::run(GeminiAdapter self, AssistantSendContext context, QString prompt,
                                        QList<Frame> frames,
                                        std::function<QString(const QStringList &)> frameSuffix)
{
    // Lives in the coroutine frame, and so until the tool has finished and its output was read.
    auto scratch = CommandLineTool::ScratchFolder::require(u"lumvarde-gemini-"_s, true, u"scratch dir"_s);
    QStringList written;
    for (const Frame &frame : frames) {
        // Only files that reached the folder are listed, so the suffix cannot name a picture that
        // failed to be written.
        if (scratch.writeFile(frame.name, frame.data))
            written.append(frame.name);
    }
    const QString fullPrompt = prompt + (frameSuffix ? frameSuffix(written) : QString());
    // Its key, or the Google Cloud sign-in that hasStoredCredentials() counts, handed on by name.
    QProcessEnvironment environment = CommandLineTool::toolEnvironment(
        self.m_pathResolver,
        {u"GEMINI_API_KEY"_s, u"GOOGLE_API_KEY"_s, u"GOOGLE_GENAI_USE_VERTEXAI"_s, u"GOOGLE_GENAI_USE_GCA"_s,
         u"GOOGLE_CLOUD_PROJECT"_s, u"GOOGLE_CLOUD_LOCATION"_s, u"GOOGLE_APPLICATION_CREDENTIALS"_s});
    // Set after toolEnvironment() so these two values replace whatever it supplied.
    environment.insert(u"NO_BROWSER"_s, u"true"_s);
    environment.insert(u"TMPDIR"_s, scratch.path());

    execution::SubprocessRequest request =
        CommandLineTool::answerRequest(self.m_options.geminiPath, baseArguments(), environment,
                                       scratch.path(), fullPrompt, self.m_options.timeoutSeconds);
    auto launch = CommandLineTool::launchGated(context, self.consentDestination(), std::move(request));
    const execution::SubprocessResult result = co_await std::move(launch);
    co_return response(result, fullPrompt);
}

QCoro::Task<BrainNarration> GeminiAdapter::doNarrate(GeminiAdapter self, AssistantSendContext context,
                                                     BrainNarrationInput input)
{
    const QString prompt = narrationPrompt(input, self.m_options.outputLanguage) + kJsonInstruction +
                           ClaudeAdapter::narrationSchema();
    auto request = run(self, context, prompt, {}, {});
    const QString answer = co_await std::move(request);
    co_return CommandLineTool::narrationFrom(jsonObjectText(answer).toUtf8(), "Gemini narration",
                                             "GeminiAdapter");
}

QCoro::Task<QString> GeminiAdapter::doSpar(GeminiAdapter self, AssistantSendContext context, QString prompt,
                                           BrainNarrationInput input, QList<QByteArray> images)
{
    // Set from the actual pictures, whatever the caller put in; for judging, CopyingBrainProvider
    // does it.
    context.sendsImages = !images.isEmpty();
    QList<Frame> frames;
    for (qsizetype i = 0; i < images.size(); ++i)
        frames.append({u"frame-%1.jpg"_s.arg(i), images[i]});
    const QString text = ClaudeAdapter::sparringPrompt(prompt, input, self.m_options.outputLanguage);
    auto request = run(self, std::move(context), text, frames, [](const QStringList &names) {
        if (names.isEmpty())
            return QString();
        QString suffix = u"\n\nKeyframes:"_s;
        for (const QString &name : names)
            suffix += u"\n  @"_s + name;
        return suffix;
    });
    co_return co_await std::move(request);
}

QCoro::Task<QList<VisionVerdict>> GeminiAdapter::doJudge(GeminiAdapter self, AssistantSendContext context,
                                                         QList<VisionPause> pauses)
{
    QList<Frame> frames;
    QList<QStringList> frameNames;
    for (qsizetype i = 0; i < pauses.size(); ++i) {
        QStringList names;
        for (qsizetype j = 0; j < pauses[i].frameFiles.size(); ++j) {
            QFile file(pauses[i].frameFiles[j]);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // All pauses share one folder, so the pause index keeps names apart. An unreadable
            // file leaves a gap: if the second of three files of the first pause cannot be opened,
            // the names are p0-0.jpg and p0-2.jpg.
            const QString name = u"p%1-%2.jpg"_s.arg(i).arg(j);
            frames.append({name, file.readAll()});
            names.append(name);
        }
        // Added even when empty, so that entry i belongs to pause i.
        frameNames.append(names);
    }
    // The prompt already names the pictures, so no suffix function is passed.
    auto request =
        run(self, context, visionJudgePrompt(pauses, frameNames, self.m_options.outputLanguage), frames, {});
    const QString answer = co_await std::move(request);
    co_return CommandLineTool::parseVerdicts(answer, pauseIDs(pauses));
}

QCoro::Task<QString> GeminiAdapter::doCompleteJSON(GeminiAdapter self, AssistantSendContext context,
                                                   QString prompt, QString schema)
{
    auto request = run(self, context, prompt + kJsonInstruction + schema, {}, {});
    const QString answer = co_await std::move(request);
    co_return jsonObjectText(answer);
}

QCoro::Task<BrainReadiness> GeminiAdapter::doReadiness(GeminiAdapter self)
{
    // Installation is checked first, so a missing tool is reported as such even when credentials
    // are missing too. credentialsPresent is callable below because the constructor fills in a
    // default.
    if (!self.m_pathResolver.which(kGemini))
        co_return BrainReadiness::needsInstall(kGemini);
    co_return self.m_options.credentialsPresent() ? BrainReadiness::ready()
                                                  : BrainReadiness::needsLogin(kGemini);
}

QString GeminiAdapter::narrationPrompt(const BrainNarrationInput &input, const QString &outputLanguage)
{
    QString text = CommandLineTool::narrationBriefing(input, outputLanguage);
    text +=
        u"\n\nEin Feld \"narration\" mit 4–8 Sätzen Strategie-Erklärung auf "_s +
        OutputLanguage::displayName(outputLanguage) +
        u" (technische Begriffe Englisch belassen), und optional \"highlights\" mit max. 4 kurzen Stichpunkten."_s;
    return text;
}

QString GeminiAdapter::visionJudgePrompt(const QList<VisionPause> &pauses,
                                         const QList<QStringList> &frameNames, const QString &outputLanguage)
{
    QStringList lines = CommandLineTool::visionJudgeIntroduction(outputLanguage);
    for (qsizetype i = 0; i < pauses.size(); ++i) {
        lines.append(QString());
        lines.append(u"Pause "_s + pauses[i].id + u" — Kontext: \""_s + pauses[i].transcriptContext + u'"');
        // Tolerates a shorter name list: pauses beyond its end are still listed with their
        // context, just without pictures.
        if (i < frameNames.size()) {
            for (const QString &name : frameNames[i])
                lines.append(u"  @"_s + name);
        }
    }
    return lines.join(u'\n');
}

} // namespace lumvarde::assistant
