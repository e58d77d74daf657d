#pragma once

#include "assistant/AssistantSendGate.h"
#include "assistant/BrainError.h"
#include "assistant/BrainProvider.h"
#include "assistant/ModelFallbackNotice.h"
#include "execution/PathResolver.h"
#include "execution/Subprocess.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// What the three command-line back ends share: their private scratch folders, the child's
// environment, the gated launch, and the reading of verdicts and errors.
namespace lumvarde::assistant::CommandLineTool {

// A private folder for one request: "<prefix><UUID>" in the per-user private temporary folder
// (0700), removed with everything in it when the value goes away, on every path.
class ScratchFolder
{
public:
    // None with the reason in `error` when the folder cannot be made.
    [[nodiscard]] static std::optional<ScratchFolder> create(const QString &prefix, bool upperCaseUuid,
                                                             QString *error);

    // As create(), but a folder that cannot be made fails the request with BrainError::launchFailed,
    // "<what>: <reason>".
    [[nodiscard]] static ScratchFolder require(const QString &prefix, bool upperCaseUuid,
                                               const QString &what);

    ScratchFolder(ScratchFolder &&other) noexcept : m_path(std::exchange(other.m_path, QString())) {}
    ScratchFolder &operator=(ScratchFolder &&) = delete;
    ScratchFolder(const ScratchFolder &) = delete;
    ~ScratchFolder();

    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] QString filePath(const QString &name) const { return m_path + u'/' + name; }
    // Writes a new file of that name (0600, never through an existing file or link); false when
    // it could not be written.
    bool writeFile(const QString &name, const QByteArray &data) const;
    // Writes the pictures as "frame-<n>.jpg"; the paths of those written, in order (one that could
    // not be written is left out, so the request goes on with the others).
    [[nodiscard]] QStringList writeFrames(const QList<QByteArray> &images) const;
    // A new empty private folder inside, for a tool that must not see anything else.
    [[nodiscard]] std::optional<QString> makeEmptyFolder(const QString &name) const;

private:
    explicit ScratchFolder(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

// The application's environment with PATH set to the resolver's effective search path. A copy:
// what a caller adds goes to the child only.
[[nodiscard]] QProcessEnvironment toolEnvironment(const execution::PathResolver &resolver,
                                                  const QStringList &keys = {});

// One launch of a tool through a gated transport to `destination` (off this computer): the
// consent hook asks the gate again right before the prompt is written, the run's cancellation
// stops the tool, and launcher failures become BrainError (or OperationCancelled).
[[nodiscard]] QCoro::Task<execution::SubprocessResult> launchGated(AssistantSendContext context,
                                                                   AssistantDestination destination,
                                                                   execution::SubprocessRequest request);

// A request for one answer: the prompt on standard input, standard output collected, with the
// stderr and drain limits every back end uses.
[[nodiscard]] execution::SubprocessRequest answerRequest(QString executable, QStringList argv,
                                                         QProcessEnvironment environment,
                                                         QString currentDirectory, QString stdin,
                                                         double timeoutSeconds);

// What a finished launch left: the result, and for a non-zero exit its sanitised diagnostic.
struct LaunchOutcome
{
    execution::SubprocessResult result;
    QString diagnostic;
};

// launchGated, and after a non-zero exit for a refused model one more launch with the catalogue's
// fallback model (recorded in `notice`, which is cleared first; none records nothing). The outcome
// is the last launch's.
[[nodiscard]] QCoro::Task<LaunchOutcome> launchWithModelFallback(AssistantSendContext context,
                                                                 AssistantDestination destination,
                                                                 execution::SubprocessRequest request,
                                                                 QPointer<ModelFallbackNotice> notice);

// After a non-zero exit whose sanitised diagnostic says the model was refused: the command line
// with the first model argument's catalogue fallback in place of every model value, the
// substitution recorded in `notice` when there is one. None without a refusal, a model argument
// or a fallback.
[[nodiscard]] std::optional<QStringList>
modelFallbackArguments(const QStringList &argv, const QString &diagnostic, ModelFallbackNotice *notice);

// A duration in whole seconds for a prompt: halves away from zero; 0 when it is not finite.
[[nodiscard]] QString roundedSeconds(double seconds);

// The opening of a narration prompt: the director's task and the facts of the proposed cut, the
// note last; what the answer must look like is the caller's.
[[nodiscard]] QString narrationBriefing(const BrainNarrationInput &input, const QString &outputLanguage);

// The opening of a sparring prompt: the director's task with the cut's figures, then the cutter's
// question; how to answer is the caller's.
[[nodiscard]] QString sparringQuestion(const QString &prompt, const BrainNarrationInput &input);

// The opening lines of a pause-judging prompt whose frames are named by "@" lines, up to "Pausen:".
[[nodiscard]] QStringList visionJudgeIntroduction(const QString &outputLanguage);

// Makes a tool's error message survive the sanitiser: unless a line already carries a signal
// word, every non-blank line gets "ERROR: " in front.
[[nodiscard]] QString withErrorPrefix(const QString &message);

// The pause verdicts in an answer: the text from its first "[" to its last "]" read as a JSON
// array of {"pauseID", "keep", "reason"} objects. Prose or a fence around the array does no
// harm; a missing or unreadable array, a key of the wrong type, and an empty array fail with
// BrainError::decodeFailed. The answer itself is never shown; it is logged privately, shortened.
[[nodiscard]] QList<VisionVerdict> parseVerdicts(const QString &text, const QStringList &expectedIDs);

// The decode failure for an answer that is not in the form asked for: "The assistant returned an
// unexpected response format.", translated in the back end's `context`.
[[nodiscard]] BrainError unexpectedFormat(const char *context);

// The narration in a structured answer. One that cannot be read is logged as "<what> could not be
// decoded" (the answer itself never) and fails with unexpectedFormat(context).
[[nodiscard]] BrainNarration narrationFrom(const QByteArray &json, const char *what, const char *context);

} // namespace lumvarde::assistant::CommandLineTool
