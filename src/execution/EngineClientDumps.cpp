/*
 * Runs engine helpers in their dump modes and returns what they print, either as a parsed
 * translation request dump or as prompt text. The public methods build an argument list and a
 * request, then hand both to a coroutine that collects the lines and converts them. Cancellation
 * leaves as OperationCancelled; engine failures and unusable output leave as an EngineError or as
 * whatever dumpRefusal makes of the error.
 */
#include "execution/EngineClient.h"

#include "execution/EngineError.h"
#include "execution/MessageCodes.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// Runs a module in its dump mode and returns every line it printed, in order. A run that was
// stopped (by `cancel`, or a signal the application sent) is a cancellation, never a shorter
// dump.
QCoro::Task<QStringList> collectDump(std::shared_ptr<const PythonRunner> runner, EngineRunRequest request,
                                     QString step)
{
    // The token is copied first because the request is moved into the runner on the next line,
    // while the check after the loop still needs it.
    const support::CancellationToken cancel = request.cancellation;
    std::shared_ptr<EngineLineStream> stream = runner->run(std::move(request));
    QStringList lines;
    try {
        while (true) {
            QCoro::Task<std::optional<QString>> next = stream->next();
            const std::optional<QString> line = co_await std::move(next);
            // An empty optional marks the end of the stream; an empty line is a value and is kept.
            if (!line)
                break;
            lines.append(*line);
        }
    } catch (const EngineError &error) {
        if (error.isCancellation())
            throw support::OperationCancelled();
        throw MessageCodes::dumpRefusal(error, step);
    }
    // The stream may also end without an error after a cancel. The lines gathered by then could be
    // incomplete, so they are discarded here.
    if (cancel.isCancelled())
        throw support::OperationCancelled();
    co_return lines;
}

EngineRunRequest dumpRequest(const QString &module, const QStringList &arguments,
                             const QString &workingDirectory, const support::CancellationToken &cancel)
{
    EngineRunRequest request;
    request.module = module;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.cancellation = cancel;
    return request;
}

// Takes the runner and request by value, so the coroutine frame owns them across suspension and
// does not depend on the client or on the caller's arguments.
QCoro::Task<TranslationRequestDump> runTranslationRequests(std::shared_ptr<const PythonRunner> runner,
                                                           EngineRunRequest request)
{
    const QString step = u"translate_captions"_s;
    QCoro::Task<QStringList> collecting = collectDump(std::move(runner), std::move(request), step);
    const QStringList lines = co_await std::move(collecting);
    // The lines are joined again before parsing, so the JSON may span several lines. Output that
    // does not parse is reported as a refusal of this step.
    const auto dump = TranslationRequestDump::fromJson(lines.join(u'\n').toUtf8());
    if (!dump)
        throw EngineError::appRefusal(step, MessageCodes::publishFailureText(step));
    co_return *dump;
}

QCoro::Task<QString> runCopyPrompt(std::shared_ptr<const PythonRunner> runner, EngineRunRequest request)
{
    const QString step = u"copy_gen"_s;
    QCoro::Task<QStringList> collecting = collectDump(std::move(runner), std::move(request), step);
    const QStringList lines = co_await std::move(collecting);
    // Only the outer whitespace goes; line breaks inside the prompt stay. A run that printed
    // nothing but whitespace counts as a failure, so callers never receive an empty prompt.
    const QString prompt = lines.join(u'\n').trimmed();
    if (prompt.isEmpty())
        throw EngineError::appRefusal(step, MessageCodes::publishFailureText(step));
    co_return prompt;
}

} // namespace

// The target languages travel as one comma-separated argument: "de" and "fr" become "--to"
// followed by "de,fr".
QStringList EngineClient::translationRequestArguments(const QString &input, const QStringList &to,
                                                      bool glossary, const std::optional<QString> &sourceEdl,
                                                      const std::optional<QString> &sourceTranscript)
{
    QStringList arguments{input, u"--to"_s, to.join(u',')};
    if (glossary)
        arguments << u"--glossary"_s;
    if (sourceEdl)
        arguments << u"--source-edl"_s << *sourceEdl;
    if (sourceTranscript)
        arguments << u"--source-transcript"_s << *sourceTranscript;
    arguments << u"--dump-requests"_s;
    return arguments;
}

QStringList EngineClient::copyPromptArguments(const QString &transcript, const QString &edl,
                                              const std::optional<QString> &series,
                                              std::optional<qint64> episode,
                                              const std::optional<QString> &outputLanguage)
{
    QStringList arguments{u"--transcript"_s, transcript, u"--edl"_s, edl};
    if (series)
        arguments << u"--series"_s << *series;
    arguments << u"--dump-prompt"_s;
    if (episode)
        arguments << u"--episode"_s << QString::number(*episode);
    // An empty output language is treated like an absent one. The series has no such check and is
    // passed even when empty.
    if (outputLanguage && !outputLanguage->isEmpty())
        arguments << u"--output-language"_s << *outputLanguage;
    return arguments;
}

// Not a coroutine itself: the reference parameters are read while the request is built, before the
// task is returned, so they need not outlive this call.
QCoro::Task<TranslationRequestDump> EngineClient::translationRequests(
    const QString &input, const QStringList &to, bool glossary, const std::optional<QString> &sourceEdl,
    const std::optional<QString> &sourceTranscript, support::CancellationToken cancel) const
{
    return runTranslationRequests(
        m_runner, dumpRequest(u"helpers.translate_captions"_s,
                              translationRequestArguments(input, to, glossary, sourceEdl, sourceTranscript),
                              m_workingDirectory, cancel));
}

QCoro::Task<QString> EngineClient::copyPrompt(const QString &transcript, const QString &edl,
                                              const std::optional<QString> &series,
                                              std::optional<qint64> episode,
                                              const std::optional<QString> &outputLanguage,
                                              support::CancellationToken cancel) const
{
    return runCopyPrompt(m_runner,
                         dumpRequest(u"helpers.copy_gen"_s,
                                     copyPromptArguments(transcript, edl, series, episode, outputLanguage),
                                     m_workingDirectory, cancel));
}

} // namespace lumvarde::execution
