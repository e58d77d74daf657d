/*
 * Carries a command-line request from its scratch files to its decoded answer, for the back ends
 * to share. A back end makes a ScratchFolder, fills a request with answerRequest() and hands it to
 * launchWithModelFallback(), which calls launchGated() once or twice; that in turn runs
 * launchAuthorized() inside the gate's transport. Consent is therefore dealt with on both
 * launches, and launcher errors are translated in one place. A non-zero exit is no exception at
 * this level but a LaunchOutcome for the caller to judge. The remaining functions build prompt
 * text and read answers, and keep no state between calls.
 */
#include "assistant/CommandLineTool.h"

#include "assistant/BrainError.h"
#include "assistant/ModelCatalog.h"
#include "assistant/ModelFallbackNotice.h"
#include "assistant/OutputLanguage.h"
#include "assistant/VisionVerdicts.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant::CommandLineTool {

// `error` must not be null, as it is written without a test on both failure paths. The prefix goes
// into the path unchecked, so it has to be a plain name.
std::optional<ScratchFolder> ScratchFolder::create(const QString &prefix, bool upperCaseUuid, QString *error)
{
    const auto base = support::paths::privateTempDir();
    if (!base) {
        *error = u"the private temporary folder is not available"_s;
        return std::nullopt;
    }
    QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (upperCaseUuid)
        uuid = uuid.toUpper();
    const QString path = *base + u'/' + prefix + uuid;
    // mkdir() fails when the path already exists, so a folder made by someone else is never taken
    // over. The mode is given at creation, which leaves no moment in which other users could open
    // the folder.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // The temporary is moved into the optional and left with an empty path, so its destructor
    // deletes nothing.
    return ScratchFolder(path);
}

ScratchFolder ScratchFolder::require(const QString &prefix, bool upperCaseUuid, const QString &what)
{
    QString error;
    auto folder = create(prefix, upperCaseUuid, &error);
    if (!folder)
        throw BrainError::launchFailed(what + u": "_s + error);
    // Moved out explicitly, as the class cannot be copied. The value left in the optional has an
    // empty path and does not remove the folder on return.
    return std::move(*folder);
}

ScratchFolder::~ScratchFolder()
{
    // A moved-from value has an empty path, and QDir takes an empty path for the current working
    // folder: without this test, that folder would be deleted.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool ScratchFolder::writeFile(const QString &name, const QByteArray &data) const
{
    // Keeps the file directly inside the folder: "schema.json" passes, while "", "..", ".hidden"
    // and "a/b" are refused before anything is touched.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return false;
    return support::paths::writeNewPrivateFile(filePath(name), data);
}

// The number in a name is the position in `images`, not in the returned list. If the second of
// three pictures fails, the result is frame-0.jpg and frame-2.jpg, so a caller must not pair the
// two lists by index.
QStringList ScratchFolder::writeFrames(const QList<QByteArray> &images) const
{
    QStringList written;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QString name = u"frame-%1.jpg"_s.arg(i);
        if (writeFile(name, images[i]))
            written.append(filePath(name));
    }
    return written;
}

// A name already in use gives none, because mkdir() refuses it; that is what guarantees the folder
// is empty. It goes away with the scratch folder around it.
std::optional<QString> ScratchFolder::makeEmptyFolder(const QString &name) const
{
    const QString path = filePath(name);
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

QProcessEnvironment toolEnvironment(const execution::PathResolver &resolver, const QStringList &keys)
{
    return resolver.toolEnvironment(keys);
}

namespace {

// The innermost step: attaches the consent hook and the cancellation to the request, runs it, and
// translates the launcher's exceptions. A tool that ran and exited with an error code comes back
// as a normal result.
QCoro::Task<execution::SubprocessResult> launchAuthorized(AssistantSendContext context,
                                                          AssistantDestination destination,
                                                          execution::SubprocessRequest request)
{
    // Captured by value, since the hook is called later, during the run. If the check throws, the
    // prompt must not be written.
    request.authorizeSend = [context, destination] {
        AssistantSendGate::checkBeforeSend(context, destination, false, false);
    };
    request.cancellation = context.cancellation;
    try {
        auto run = runSubprocess(std::move(request));
        co_return co_await std::move(run);
    } catch (const execution::SubprocessError &error) {
        switch (error.kind()) {
        case execution::SubprocessError::Kind::notInstalled:
            throw BrainError::notInstalled(error.tool());
        case execution::SubprocessError::Kind::launchFailed:
            throw BrainError::launchFailed(error.underlying());
        case execution::SubprocessError::Kind::timedOut:
            throw BrainError::timedOut(error.seconds());
        case execution::SubprocessError::Kind::cancelled:
            throw support::OperationCancelled();
        }
        // Reached only for a kind without a case above; the original exception then goes on
        // unchanged.
        throw;
    }
}

} // namespace

QCoro::Task<execution::SubprocessResult> launchGated(AssistantSendContext context,
                                                     AssistantDestination destination,
                                                     execution::SubprocessRequest request)
{
    // The operation works with the context the transport hands it, because the outer one is moved
    // away below. It captures `request` by value and passes on a copy, so calling it does not use
    // the request up.
    std::function<QCoro::Task<execution::SubprocessResult>(AssistantSendContext)> operation =
        [destination, request](AssistantSendContext inner) {
            return launchAuthorized(std::move(inner), destination, request);
        };
    auto task = AssistantSendGate::transport<execution::SubprocessResult>(std::move(context), destination,
                                                                          false, false, std::move(operation));
    co_return co_await std::move(task);
}

// Callers may still adjust the returned request before launching it, as CodexAdapter does to
// discard standard output.
execution::SubprocessRequest answerRequest(QString executable, QStringList argv,
                                           QProcessEnvironment environment, QString currentDirectory,
                                           QString stdin, double timeoutSeconds)
{
    execution::SubprocessRequest request;
    request.executablePath = std::move(executable);
    request.argv = std::move(argv);
    request.environment = std::move(environment);
    request.currentDirectory = std::move(currentDirectory);
    request.stdin = std::move(stdin);
    request.stdoutMode = execution::SubprocessStdoutMode::collect;
    request.timeoutSeconds = timeoutSeconds;
    // Limits the error output kept, from which safeDiagnostic() later builds the diagnostic.
    request.stderrMaxBytes = 4096;
    request.postExitDrainGraceSeconds = 2;
    return request;
}

// At most two launches: the second one's result is final, even if its model is refused too.
// Exceptions from either launch pass through, so a timeout or a cancellation never leads to a
// retry.
QCoro::Task<LaunchOutcome> launchWithModelFallback(AssistantSendContext context,
                                                   AssistantDestination destination,
                                                   execution::SubprocessRequest request,
                                                   QPointer<ModelFallbackNotice> notice)
{
    if (notice)
        notice->setLastFallback(std::nullopt);
    // The prompt is kept out of the diagnostic.
    const QString prompt = request.stdin.value_or(QString());
    // Passed as a copy, because a retry needs the whole request again.
    auto first = launchGated(context, destination, request);
    LaunchOutcome outcome;
    outcome.result = co_await std::move(first);
    if (outcome.result.exitCode == 0)
        co_return outcome;
    outcome.diagnostic = BrainError::safeDiagnostic(outcome.result.stderrTail, prompt);
    // The notice may be destroyed while the first launch is awaited. The QPointer then gives null,
    // which the function accepts.
    const auto retry = modelFallbackArguments(request.argv, outcome.diagnostic, notice);
    if (!retry)
        co_return outcome;
    // Only the arguments change. The retry has the full time limit again, so with a limit of 90
    // seconds the two launches may take about 180 together.
    request.argv = *retry;
    auto second = launchGated(context, destination, request);
    outcome.result = co_await std::move(second);
    // Overwritten on success as well, or the refusal from the first launch would stay in a
    // successful outcome.
    outcome.diagnostic = outcome.result.exitCode == 0
                             ? QString()
                             : BrainError::safeDiagnostic(outcome.result.stderrTail, prompt);
    co_return outcome;
}

std::optional<QStringList> modelFallbackArguments(const QStringList &argv, const QString &diagnostic,
                                                  ModelFallbackNotice *notice)
{
    if (!ModelCatalog::isModelNotFound(diagnostic))
        return std::nullopt;
    // `i + 1` keeps a value behind the flag in range, so a flag at the very end is passed over.
    // For {"exec", "-m", "gpt-6.2-astra"} the match is at 1 and the model at 2. The joined form
    // "--model=x" is not recognised.
    for (qsizetype i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] != u"-m"_s && argv[i] != u"--model"_s)
            continue;
        const QString current = argv[i + 1];
        const auto fallback = ModelCatalog::fallback(current);
        if (!fallback)
            return std::nullopt;
        // Recorded before the second launch, so the substitution stays noted even when that launch
        // fails.
        if (notice)
            notice->record(current, *fallback);
        return ModelCatalog::substitutingModel(argv, *fallback);
    }
    return std::nullopt;
}

QString roundedSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return u"0"_s;
    // The clamp comes before the cast, because converting a double beyond the range of qint64 is
    // undefined. 2.5 gives "3", -2.5 gives "-3" and 1e19 gives "9000000000000000000".
    return QString::number(qint64(std::clamp(std::round(seconds), -9.0e18, 9.0e18)));
}

QString narrationBriefing(const BrainNarrationInput &input, const QString &outputLanguage)
{
    // Never below 0: a source of 100 s with 120 s remaining counts as nothing removed. Each figure
    // is rounded on its own, so they need not add up: 100.4 and 60.5 are shown as 100 and 61, with
    // 40 removed.
    const double removed = std::max(0.0, input.sourceDurationSeconds - input.remainingDurationSeconds);
    QString text =
        u"Du bist der Schnitt-Regisseur für einen "_s + OutputLanguage::clipAdjective(outputLanguage) +
        u" Talking-Head/Screencast-Clip.\nEin mechanischer Cut wurde bereits berechnet — bewerte ihn NICHT "
        "neu, sondern erkläre dem Cutter knapp die Strategie und worauf er beim Review achten sollte.\n\n"
        "Fakten zum vorgeschlagenen Schnitt:\n- Projekt: "_s +
        input.projectName + u"\n- Schnitt-Grad: "_s + input.grade + u"\n- Quelldauer: "_s +
        roundedSeconds(input.sourceDurationSeconds) + u" s\n- Restdauer nach Schnitt: "_s +
        roundedSeconds(input.remainingDurationSeconds) + u" s\n- Entfernt: "_s + roundedSeconds(removed) +
        u" s\n- Anzahl Schnitte: "_s + QString::number(input.cutCount) + u'\n';
    // The note ends the text without a line break; whatever a caller adds has to start with its
    // own.
    if (input.note)
        text += u"- Hinweis: "_s + *input.note;
    return text;
}

// The question is appended unchanged at the end, so callers can add the form of the answer
// directly behind it.
QString sparringQuestion(const QString &prompt, const BrainNarrationInput &input)
{
    return u"Du bist der Schnitt-Regisseur und sparrst mit dem Cutter über den vorgeschlagenen Schnitt (Grad "_s +
           input.grade + u", "_s + QString::number(input.cutCount) + u" Schnitte, Restdauer "_s +
           roundedSeconds(input.remainingDurationSeconds) + u" s von "_s +
           roundedSeconds(input.sourceDurationSeconds) + u" s).\n\nFrage des Cutters: "_s + prompt;
}

// Returned as separate lines for the caller to extend with its pauses and then join; the empty
// strings become blank lines. The keys in the format line have to match what parseVerdicts()
// reads.
QStringList visionJudgeIntroduction(const QString &outputLanguage)
{
    return {
        u"Du bist der Schnitt-Regisseur für einen "_s + OutputLanguage::clipAdjective(outputLanguage) +
            u" Screencast/Talking-Head-Clip."_s,
        u"Beurteile jede der folgenden Pausen anhand der mitgelieferten Keyframes:"_s,
        u"  - keep: true  → Pause zeigt sichtbare Bildschirm-Aktivität (Demo läuft, Code ändert sich, "
        u"Ergebnis "
        "erscheint)"_s,
        u"  - keep: false → Pause ist Dead Air (leerer/statischer Screen, nichts passiert)"_s,
        QString(),
        u"WICHTIG: Antworte AUSSCHLIESSLICH mit einem gültigen JSON-Array, OHNE Markdown, OHNE Prosa davor/danach."_s,
        u"Format: [{\"pauseID\": \"<id>\", \"keep\": true|false, \"reason\": \"<"_s +
            OutputLanguage::reasonHint(outputLanguage) + u">\"}]"_s,
        u"Ein Objekt pro Pause, in derselben Reihenfolge wie unten aufgeführt."_s,
        QString(),
        u"Pausen:"_s,
    };
}

// Works in two passes, since a signal word in any line leaves the whole message untouched. Words
// match inside others too, so "https" counts as "http". "No key\n\nTry again" becomes "ERROR: No
// key\n\nERROR: Try again", with the blank line kept.
QString withErrorPrefix(const QString &message)
{
    QStringList lines = message.split(u'\n');
    static const QStringList signalWords{u"error"_s, u"status"_s, u"http"_s, u"failed"_s, u"fatal"_s};
    for (const QString &line : lines) {
        const QString lower = line.toLower();
        for (const QString &word : signalWords) {
            if (lower.contains(word))
                return message;
        }
    }
    for (QString &line : lines) {
        if (!line.trimmed().isEmpty())
            line = u"ERROR: "_s + line;
    }
    return lines.join(u'\n');
}

QList<VisionVerdict> parseVerdicts(const QString &text, const QStringList &expectedIDs)
{
    return parseVisionVerdicts(text, expectedIDs);
}

// Returns the error instead of throwing it, so the throw stays visible at the call. `context` only
// selects the translation and does not appear in the text.
BrainError unexpectedFormat(const char *context)
{
    return BrainError::decodeFailed(
        QCoreApplication::translate(context, "The assistant returned an unexpected response format.",
                                    "Decode failure detail for an unreadable assistant response envelope"));
}

// `what` goes into the log line and `context` into the translation of the error. Returns a
// complete narration or throws, so callers need no test of their own.
BrainNarration narrationFrom(const QByteArray &json, const char *what, const char *context)
{
    const auto narration = BrainNarration::fromJson(json);
    if (!narration) {
        qCCritical(Log::engine()).noquote()
            << what << "could not be decoded:" << Log::priv(u"not a narration"_s);
        throw unexpectedFormat(context);
    }
    return *narration;
}

} // namespace lumvarde::assistant::CommandLineTool
