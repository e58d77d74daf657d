/*
 * Turns assistant requests into single runs of `codex exec` and their output into typed answers.
 * The static do… coroutines build the prompt and call runSchema(), which reads an answer file, or
 * runFreeText(), which reads standard output; both go through launch(), where a non-zero exit
 * becomes a BrainError. Only doReadiness() goes past launch(), with a probe of its own. The static
 * coroutines take the adapter by value: that copy keeps the options and the resolver alive while
 * the member coroutines called on it are suspended. Scratch folders are coroutine locals, so they
 * last until the tool has ended and its files are read.
 */
#include "assistant/CodexAdapter.h"

#include "assistant/BrainError.h"
#include "assistant/ClaudeAdapter.h"
#include "assistant/CommandLineTool.h"
#include "assistant/OutputLanguage.h"
#include "assistant/ReadinessProbe.h"
#include "assistant/VisionVerdicts.h"
#include "support/JsonRead.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

// One name with several uses: the consent destination and cloud receiver in the base class, the
// command looked up by doReadiness(), and the tool named in sign-in and install messages.
const QString kCodex = u"codex"_s;

// The keys the Codex tool signs in with; no other key of the application's environment reaches it.
QStringList codexKeys()
{
    return {u"OPENAI_API_KEY"_s, u"CODEX_API_KEY"_s};
}

} // namespace

CodexAdapter::CodexAdapter(Options options, execution::PathResolver pathResolver)
    : CommandLineBrainProvider(kCodex), m_options(std::move(options)), m_pathResolver(std::move(pathResolver))
{
}

// Never empty, so "-m" has a value to go with it. After a launch with a fallback model this still
// gives the model asked for, and so does displayName().
QString CodexAdapter::effectiveModel() const
{
    return m_options.model.isEmpty() ? u"gpt-6.2-astra"_s : m_options.model;
}

QString CodexAdapter::effectiveEffort() const
{
    return m_options.effort.isEmpty() ? u"high"_s : m_options.effort;
}

QString CodexAdapter::displayName() const
{
    return u"Codex · "_s + effectiveModel();
}

// The part of the command line shared by every request; callers append their own options behind
// it. "-m" and the model have to stay two neighbouring elements, because modelFallbackArguments()
// finds the model as the element after the flag. The run has nobody to answer a question, hence
// "never" for approvals together with a read-only sandbox.
QStringList CodexAdapter::baseArguments() const
{
    return {u"exec"_s,
            u"-m"_s,
            effectiveModel(),
            u"-c"_s,
            u"model_reasoning_effort="_s + effectiveEffort(),
            u"--sandbox"_s,
            u"read-only"_s,
            u"--ask-for-approval"_s,
            u"never"_s};
}

// Runs the tool once, or twice when the model is refused, and returns its standard output. The
// prompt travels on standard input and not in `argv`. A zero exit code is the only test made here:
// whether there is an answer at all is for the callers to check.
QCoro::Task<QString> CodexAdapter::launch(AssistantSendContext context, QStringList argv, QString stdin,
                                          QString cwd, bool collect) const
{
    execution::SubprocessRequest request = CommandLineTool::answerRequest(
        m_options.codexPath, std::move(argv), CommandLineTool::toolEnvironment(m_pathResolver, codexKeys()),
        std::move(cwd), std::move(stdin), m_options.timeoutSeconds);
    // answerRequest() sets collecting, so this has to come after it. Without collecting, the
    // returned text carries no answer and runSchema() ignores it.
    if (!collect)
        request.stdoutMode = execution::SubprocessStdoutMode::discard;
    auto run = CommandLineTool::launchWithModelFallback(context, consentDestination(), std::move(request),
                                                        m_options.fallbackNotice);
    const CommandLineTool::LaunchOutcome outcome = co_await std::move(run);
    if (outcome.result.exitCode == 0)
        co_return outcome.result.stdout;
    // A failure that looks like a missing sign-in gets its own error; the rest keep the exit code
    // and the diagnostic.
    if (BrainError::classify(outcome.result.exitCode, outcome.diagnostic) == BrainError::ExitCause::signIn)
        throw BrainError::notLoggedIn(kCodex);
    throw BrainError::nonZeroExit(outcome.result.exitCode, outcome.diagnostic);
}

QCoro::Task<QString> CodexAdapter::runSchema(AssistantSendContext context, QString prompt,
                                             QString schema) const
{
    auto folder = CommandLineTool::ScratchFolder::require(u"lumvarde-brain-"_s, false, u"scratch dir"_s);
    // The tool's working folder is a subfolder, with schema.json and out.json beside it and not in
    // it, so it is still empty when the tool starts. The tool reaches both files by their full
    // paths.
    const auto work = folder.makeEmptyFolder(u"work"_s);
    if (!work || !folder.writeFile(u"schema.json"_s, schema.toUtf8()))
        throw BrainError::launchFailed(u"scratch dir: the request files could not be written"_s);
    const QString outPath = folder.filePath(u"out.json"_s);
    QStringList argv = baseArguments();
    argv << u"--output-schema"_s << folder.filePath(u"schema.json"_s) << u"-o"_s << outPath;
    auto run = launch(context, argv, prompt, *work, false);
    co_await std::move(run);
    // A missing, unreadable or empty file leaves `bytes` empty, so all three end in the same
    // decode failure even though the tool exited with 0.
    QFile out(outPath);
    QByteArray bytes;
    if (out.open(QIODevice::ReadOnly))
        bytes = out.readAll();
    if (bytes.isEmpty())
        throw BrainError::decodeFailed(QCoreApplication::translate(
            "CodexAdapter", "Empty or missing output file", "Decode failure detail"));
    co_return QString::fromUtf8(bytes);
}

// Gets an answer from standard output. The working folder holds no pictures, so the paths in
// `imageArguments` have to be absolute: a relative one would be looked up in this new folder.
QCoro::Task<QString> CodexAdapter::runFreeText(AssistantSendContext context, QStringList imageArguments,
                                               QString prompt) const
{
    auto work = CommandLineTool::ScratchFolder::require(u"lumvarde-codex-"_s, false, u"scratch dir"_s);
    QStringList argv = baseArguments();
    argv << u"--skip-git-repo-check"_s << imageArguments;
    auto run = launch(context, argv, prompt, work.path(), true);
    co_return co_await std::move(run);
}

QCoro::Task<BrainNarration> CodexAdapter::doNarrate(CodexAdapter self, AssistantSendContext context,
                                                    BrainNarrationInput input)
{
    auto run = self.runSchema(context, narrationPrompt(input, self.m_options.outputLanguage),
                              ClaudeAdapter::narrationSchema());
    const QString text = co_await std::move(run);
    co_return CommandLineTool::narrationFrom(text.toUtf8(), "Codex narration", "CodexAdapter");
}

// Without pictures the answer comes as a JSON object whose "reply" is unpacked; with pictures it
// is the tool's standard output, which must not be empty.
QCoro::Task<QString> CodexAdapter::doSpar(CodexAdapter self, AssistantSendContext context, QString prompt,
                                          BrainNarrationInput input, QList<QByteArray> images)
{
    // Set before the context is passed on, since the run methods take it by value and would not
    // see a later change.
    context.sendsImages = !images.isEmpty();
    const QString text = sparringPrompt(prompt, input, self.m_options.outputLanguage);
    if (images.isEmpty()) {
        auto run = self.runSchema(context, text, replySchema());
        const QString answer = co_await std::move(run);
        const auto json = support::jsonread::parseOrDiscard(answer.toStdString());
        // The tests guard each other from left to right: indexing a const object by a key it lacks
        // is undefined, and get() throws on a wrong type. {"answer": "x"} stops at the second test
        // and {"reply": 5} at the third, while {"reply": ""} passes and gives an empty answer.
        if (!json.is_object() || !json.contains("reply") || !json["reply"].is_string()) {
            qCCritical(Log::engine()).noquote()
                << "Codex reply could not be decoded:" << Log::priv(u"no reply"_s);
            throw CommandLineTool::unexpectedFormat("CodexAdapter");
        }
        co_return QString::fromStdString(json["reply"].get<std::string>());
    }
    // Separate from the folder runFreeText() makes for the tool to work in. It has to stay a named
    // local, because its destructor deletes the pictures the tool is still reading.
    auto frames =
        CommandLineTool::ScratchFolder::require(u"lumvarde-codex-spar-"_s, false, u"spar scratch dir"_s);
    QStringList imageArguments;
    // Each picture becomes a pair of arguments: two pictures give "-i", ".../frame-0.jpg", "-i",
    // ".../frame-1.jpg".
    for (const QString &path : frames.writeFrames(images))
        imageArguments << u"-i"_s << path;
    auto run = self.runFreeText(context, imageArguments, text);
    const QString output = co_await std::move(run);
    if (output.isEmpty())
        throw BrainError::decodeFailed(u"leere Codex-Ausgabe (Spar-Vision)"_s);
    co_return output;
}

// Sends the frames of all pauses in one run. The "-i" pairs follow the order in which the prompt
// lists the pauses, so both have to be built from the same list: pauses with 2 and 3 frames give 5
// pairs, the first 2 for the first pause. The frame files belong to the caller and have to exist
// until the run has ended.
QCoro::Task<QList<VisionVerdict>> CodexAdapter::doJudge(CodexAdapter self, AssistantSendContext context,
                                                        QList<VisionPause> pauses)
{
    QStringList imageArguments;
    for (const VisionPause &pause : pauses) {
        for (const QString &frame : pause.frameFiles)
            imageArguments << u"-i"_s << frame;
    }
    auto run =
        self.runFreeText(context, imageArguments, visionJudgePrompt(pauses, self.m_options.outputLanguage));
    const QString output = co_await std::move(run);
    if (output.isEmpty())
        throw BrainError::decodeFailed(u"leere Codex-Ausgabe (Vision)"_s);
    co_return CommandLineTool::parseVerdicts(output, pauseIDs(pauses));
}

QCoro::Task<QString> CodexAdapter::doCompleteJSON(CodexAdapter self, AssistantSendContext context,
                                                  QString prompt, QString schema)
{
    auto run = self.runSchema(context, prompt, schema);
    co_return co_await std::move(run);
}

// Two steps, the cheaper one first: a tool not found on the search path is reported as not
// installed without starting anything. After that only the exit code of `login status` counts, and
// every code but 0 is reported as a missing sign-in.
QCoro::Task<BrainReadiness> CodexAdapter::doReadiness(CodexAdapter self)
{
    if (!self.m_pathResolver.which(kCodex))
        co_return BrainReadiness::needsInstall(kCodex);
    auto probe = runReadinessProbe(self.m_options.codexPath, {u"login"_s, u"status"_s},
                                   CommandLineTool::toolEnvironment(self.m_pathResolver, codexKeys()), 10);
    const auto [code, output] = co_await std::move(probe);
    Q_UNUSED(output)
    co_return code == 0 ? BrainReadiness::ready() : BrainReadiness::needsLogin(kCodex);
}

// Built on the first call and kept for the program's lifetime, so the returned reference stays
// valid. The key "reply" is also named in sparringPrompt() and read in doSpar(); change all three
// together.
const QString &CodexAdapter::replySchema()
{
    static const QString schema = u"{\n"
                                  "  \"type\": \"object\",\n"
                                  "  \"properties\": { \"reply\": { \"type\": \"string\" } },\n"
                                  "  \"required\": [\"reply\"],\n"
                                  "  \"additionalProperties\": false\n"
                                  "}"_s;
    return schema;
}

QString CodexAdapter::narrationPrompt(const BrainNarrationInput &input, const QString &outputLanguage)
{
    // The briefing ends without a line break when there is a note, so the added text opens with
    // its own blank line.
    return CommandLineTool::narrationBriefing(input, outputLanguage) +
           u"\n\nAntworte als JSON gemäß dem vorgegebenen Schema: ein Feld \"narration\" mit 4–8 Sätzen "
           "Strategie-Erklärung auf "_s +
           OutputLanguage::displayName(outputLanguage) +
           u" (technische Begriffe Englisch belassen), und optional \"highlights\" mit max. 4 kurzen Stichpunkten."_s;
}

QString CodexAdapter::sparringPrompt(const QString &prompt, const BrainNarrationInput &input,
                                     const QString &outputLanguage)
{
    // The form of the answer comes last, after the cutter's own words.
    return CommandLineTool::sparringQuestion(prompt, input) +
           u"\n\nAntworte als JSON gemäß Schema: ein Feld \"reply\" mit einer knappen, konkreten Antwort auf "_s +
           OutputLanguage::displayName(outputLanguage) + u'.';
}

// Has its own introduction because the frames arrive as "-i" arguments. The keys in the format
// line are the ones parseVerdicts() reads.
QString CodexAdapter::visionJudgePrompt(const QList<VisionPause> &pauses, const QString &outputLanguage)
{
    QStringList lines{
        u"Du bist der Schnitt-Regisseur für einen "_s + OutputLanguage::clipAdjective(outputLanguage) +
            u" Screencast/Talking-Head-Clip."_s,
        u"Die mitgelieferten Keyframes zeigen Pausen aus dem Clip."_s,
        u"Beurteile jede Pause:"_s,
        u"  - keep: true  → Pause zeigt sichtbare Bildschirm-Aktivität (Demo läuft, Code ändert sich)"_s,
        u"  - keep: false → Pause ist Dead Air (leerer/statischer Screen, nichts passiert)"_s,
        QString(),
        u"WICHTIG: Antworte AUSSCHLIESSLICH mit einem gültigen JSON-Array, OHNE Markdown, OHNE Prosa."_s,
        u"Format: [{\"pauseID\": \"<id>\", \"keep\": true|false, \"reason\": \"<"_s +
            OutputLanguage::reasonHint(outputLanguage) + u">\"}]"_s,
        u"Ein Objekt pro Pause, in der unten aufgeführten Reihenfolge."_s,
        QString(),
        u"Pausen:"_s,
    };
    for (const VisionPause &pause : pauses) {
        // The id is written out so that the tool can return it as "pauseID", which doJudge() has
        // matched against the ids of the same pauses.
        lines.append(u"Pause "_s + pause.id + u" — Kontext: \""_s + pause.transcriptContext + u'"');
        lines.append(u"  (Frames wurden per -i übergeben)"_s);
    }
    return lines.join(u'\n');
}

} // namespace lumvarde::assistant
