/*
 * Makes the English subtitles of an export as a soft step: a failure becomes a warning in the
 * outcome, while a cancelled or replaced run leaves quietly. work() clears the old results,
 * runWithAssistant() picks a route and checks consent, and operation() either lets the engine send
 * to an endpoint itself or collects the assistant's answers here and hands them to the engine as a
 * file. Both ways end in one engine job, which finish() judges by its end state and the file it
 * left. The run guard is asked again after suspensions, because the outcome and the current job
 * outlive a single run.
 */
#include "export/ExportSubtitles.h"

#include "export/ExportChain.h"
#include "export/ExportContext.h"
#include "export/ExportOutcome.h"
#include "support/EditFolder.h"
#include "support/Paths.h"

#include "execution/MessageCodes.h"
#include "execution/requests/TranslateCaptionsRequest.h"
#include "export/ExportLog.h"
#include "project/DumpRedactionGuard.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

QString translateStep()
{
    return execution::stepName(execution::EngineStep::translateCaptions);
}

// Needs a non-null pointer, since rethrowing a null one is undefined; the caller tests for that
// first.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const support::OperationCancelled &) {
        return true;
    } catch (...) {
    }
    return false;
}

// A translation whose run was cancelled or replaced stops where it stands.
void stopUnlessCurrent(const execution::RunGuard &guard)
{
    if (!guard.still())
        throw support::OperationCancelled();
}

std::string utf8(const QString &text)
{
    // toUtf8() replaces lone surrogates, so the JSON built from these strings is valid UTF-8. That
    // matters because nlohmann's dump() throws on malformed text.
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The redaction marks are read from files: both the capture and the check run on a worker thread.
QFuture<project::DumpRedactionGuard> captureGuard(const QString &edl, const QStringList &inputs,
                                                  const QString &staleText)
{
    return QtConcurrent::run([edl, inputs, staleText] {
        return project::DumpRedactionGuard(edl, inputs, translateStep(), staleText);
    });
}

// The translation of the cut's subtitles to English; `answers` says where the translations come
// from (the endpoint, or the assistant's answers file). The step checks the cut and transcript it
// is given against what it reads.
execution::EngineRequest englishTranslation(const QString &input,
                                            execution::requests::TranslateCaptionsRequest::Answers answers,
                                            const QString &edl,
                                            const std::optional<QString> &sourceTranscript)
{
    return execution::requests::TranslateCaptionsRequest{
        input, {u"en"_s}, std::move(answers), edl, sourceTranscript}
        .request();
}

QFuture<std::optional<execution::EngineError>> checkGuard(const project::DumpRedactionGuard &guard)
{
    // The lambda holds its own copy of the guard, so the worker does not depend on the caller's
    // object staying alive.
    return QtConcurrent::run([guard] { return guard.check(); });
}

// Throws the refusal once the redaction marks changed since `redaction` was taken, and stops a
// translation whose run is no longer current.
QCoro::Task<> checkRedaction(project::DumpRedactionGuard redaction, execution::RunGuard run)
{
    // Both parameters are taken by value and live in the coroutine's frame, so they are still
    // valid after the suspension.
    QFuture<std::optional<execution::EngineError>> checking = checkGuard(redaction);
    co_await checking;
    // Comes before the refusal is looked at, so a run that is no longer current ends as a
    // cancellation even when the marks changed too.
    stopUnlessCurrent(run);
    if (const std::optional<execution::EngineError> refusal = checking.result())
        throw *refusal;
}

} // namespace

// Removes the answers folder once the engine step is over, whatever happened.
struct TranslateAnswersFolder
{
    // This object owns the folder, so a copy of it would delete the folder as soon as the copy
    // died.
    QString folder;
    ~TranslateAnswersFolder()
    {
        // Qt takes an empty path as the working directory; without this test an empty value would
        // delete that instead.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

ExportSubtitles::ExportSubtitles(ExportContext &context)
    : ExportStep(ExportChain::stepLabel(execution::stepName(execution::EngineStep::translateCaptions)),
                 StateKind::TranslatingCaptions, context)
{
}

QCoro::Task<> ExportSubtitles::work(execution::RunGuard guard)
{
    // Cleared before the option is read, so an export with the switch off does not show the file,
    // warning or note of an earlier one.
    outcome().setEnSrt(std::nullopt);
    outcome().setTranslateWarning(std::nullopt);
    outcome().setTranslateRunNote(std::nullopt);
    if (!context().options.translateEnglish)
        co_return;
    QCoro::Task<> translating = runWithAssistant(std::move(guard), context().captionsTranscript);
    co_await std::move(translating);
}

// Sent only when the destination came from the selected assistant. A fallback that is not
// permitted leads to the warning alone.
void ExportSubtitles::withdraw()
{
    Q_EMIT outcome().englishSubtitlesWithdrawn();
}

QCoro::Task<> ExportSubtitles::runWithAssistant(execution::RunGuard guard,
                                                std::optional<QString> sourceTranscript)
{
    ExportOutcome &shown = outcome();
    const std::shared_ptr<EnglishSubtitleAssistant> assistant = context().setup.subtitles;

    std::optional<SubtitleFallback> fallback;
    if (assistant && assistant->hasFallbackChooser()) {
        show();
        // The failure is only noted in the handler, so that the guard is asked first: a cancelled
        // run must not leave a warning about a changed assistant.
        bool changed = false;
        try {
            fallback = co_await assistant->resolveFallback();
        } catch (...) {
            changed = true;
        }
        if (!guard.still())
            co_return;
        if (changed) {
            shown.setTranslateWarning(tr("English subtitles not generated: the assistant was changed during "
                                         "the check. Export again."));
            co_return;
        }
    }

    // A resolved fallback wins over the selected assistant for both the route and the destination,
    // so the two always come from the same source.
    const SubtitleRoute route =
        fallback ? fallback->route : (assistant ? assistant->selectedRoute() : SubtitleRoute::none());
    const std::optional<assistant::AssistantDestination> destination =
        fallback ? std::optional(fallback->destination)
                 : (assistant ? std::optional(assistant->selectedDestination()) : std::nullopt);
    // The destination that consent is asked for must be the one the route sends to. This also
    // covers a missing assistant: destination is then empty and the method returns, which is why
    // assistant can be used without a null test from here on.
    if (!route.consentDestination || !destination || *route.consentDestination != *destination) {
        shown.setTranslateWarning(tr("English subtitles not generated: no assistant is set up. Choose one in "
                                     "Settings \u203a Assistant."));
        co_return;
    }
    const bool onDevice = route.isOnDevice;
    if (!assistant->permits(*destination, onDevice)) {
        if (!fallback)
            withdraw();
        shown.setTranslateWarning(translateConsentHint(*destination));
        co_return;
    }

    show();
    watchAnew();
    shown.setTranslateWarning(std::nullopt);
    // Only a file this run writes counts as the English subtitles.
    const std::optional<execution::Job::FileStamp> before =
        execution::Job::fileStamp(context().editFile(support::EditFile::englishCaptions));

    std::shared_ptr<execution::Job> job;
    std::exception_ptr failure;
    try {
        job = co_await operation(route, *destination, onDevice, guard, sourceTranscript);
    } catch (...) {
        failure = std::current_exception();
    }
    // A run that is no longer current returns before touching the step's job, which may by now be
    // that of a newer run.
    if (!guard.still())
        co_return;
    setJob(nullptr);

    if (!failure && job) {
        finish(*job, before);
        // The note is told whether a file was really delivered, so it has to be made after
        // finish() has set the outcome.
        shown.setTranslateRunNote(fallback ? std::optional(fallback->note(shown.enSrt().has_value()))
                                           : std::nullopt);
        co_return;
    }

    // Consent or the assistant may have changed while the work was under way. That is looked at
    // before the error itself, so the user gets the hint about permission rather than a technical
    // failure that merely followed from the change.
    const std::optional<assistant::AssistantDestination> live = assistant->liveDestination(fallback);
    if (!assistant->permits(*destination, onDevice) || !live || *live != *destination) {
        if (!fallback)
            withdraw();
        shown.setTranslateWarning(translateConsentHint(*destination));
        co_return;
    }
    // No failure here means that no job came back either. Like a cancellation, this ends without a
    // warning. The order of the tests also keeps a null pointer away from isCancellation().
    if (!failure || isCancellation(failure))
        co_return;
    // The log and the user get different texts: an assistant failure supplies its own diagnostic
    // for the log, while the warning below uses its description. Other errors use the same
    // sentence for both.
    QString diagnostic = translateFailureReason(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const SubtitleAssistantFailure &assistantFailure) {
        diagnostic = assistantFailure.diagnostic();
    } catch (...) {
    }
    exportlog::failure("translate via assistant failed (soft-fail):", diagnostic);
    shown.setTranslateWarning(translateFailureReason(failure));
    shown.setTranslateRunNote(fallback ? std::optional(fallback->note(false)) : std::nullopt);
}

void ExportSubtitles::finish(const execution::Job &job,
                             const std::optional<execution::Job::FileStamp> &before)
{
    // Collected before the end state is examined, so warnings from a failed step are kept as well.
    context().collectWarnings(job);
    const QString enSrt = context().editFile(support::EditFile::englishCaptions);
    switch (job.stateKind()) {
    case execution::Job::StateKind::Succeeded:
        // Success of the process is not enough; the file must hold something and differ from the
        // stamp taken before the run.
        if (execution::Job::isNonEmptyFile(enSrt, before))
            outcome().setEnSrt(enSrt);
        else
            // A step that claims success but left no new file (or an old one) delivered nothing.
            outcome().setTranslateWarning(execution::MessageCodes::publishFailureText(translateStep()));
        return;
    // Nothing is thrown here. The reason goes to the log and into the warning, and the export
    // carries on.
    case execution::Job::StateKind::Failed: {
        const QString reason = job.state().error()
                                   ? translateFailureReason(*job.state().error())
                                   : execution::MessageCodes::publishFailureText(translateStep());
        exportlog::failure("translate_captions failed (soft-fail \u2014 export still succeeds):", reason);
        outcome().setTranslateWarning(reason);
        return;
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        outcome().setTranslateWarning(
            tr("English subtitles: the translation step did not reach a terminal state"));
        return;
    }
}

QCoro::Task<std::shared_ptr<execution::Job>>
ExportSubtitles::operation(SubtitleRoute route, assistant::AssistantDestination destination, bool onDevice,
                           execution::RunGuard guard, std::optional<QString> sourceTranscript)
{
    switch (route.kind) {
    case SubtitleRoute::Kind::AppGenerated:
        co_return co_await translateWithAssistant(route, destination, onDevice, guard, sourceTranscript);
    case SubtitleRoute::Kind::EngineEndpoint: {
        // The request is complete before consent is gated, so the callback below only has to start
        // it.
        const execution::EngineRequest request = englishTranslation(
            context().editFile(support::EditFile::captions),
            execution::requests::TranslateCaptionsRequest::Endpoint{route.baseUrl, route.model, onDevice},
            context().setup.folder.cut(), sourceTranscript);
        // The engine sends to the endpoint itself, so its whole step is the gated run: consent
        // withdrawn while it runs stops the step, and so does a cancel of the export.
        std::shared_ptr<execution::Job> job;
        // The callback fills job by reference. That is sound because this coroutine, whose frame
        // holds job, stays suspended until runEngineSend() is done. If the callback is never run,
        // job stays null and the caller treats that as nothing to report.
        std::function<QCoro::Task<>(support::CancellationToken)> send =
            [this, guard, &job, request](support::CancellationToken runCancel) -> QCoro::Task<> {
            stopUnlessCurrent(guard);
            // Started with the token passed to the callback, not the guard's own, so that
            // withdrawn consent reaches the engine too.
            job = context().engine.start(request, runCancel);
            QCoro::Task<std::shared_ptr<execution::Job>> awaiting = awaitJob(job, guard, runCancel);
            co_await std::move(awaiting);
        };
        const std::shared_ptr<EnglishSubtitleAssistant> assistant = context().setup.subtitles;
        QCoro::Task<> running =
            assistant->runEngineSend(destination, onDevice, guard.token(), std::move(send));
        co_await std::move(running);
        co_return job;
    }
    case SubtitleRoute::Kind::None:
        break;
    }
    // Reached for a route without a kind. The caller recognises a cancellation and adds no
    // warning.
    throw support::OperationCancelled();
}

QCoro::Task<std::shared_ptr<execution::Job>>
ExportSubtitles::translateWithAssistant(SubtitleRoute route, assistant::AssistantDestination destination,
                                        bool onDevice, execution::RunGuard guard,
                                        std::optional<QString> sourceTranscript)
{
    const support::CancellationToken cancel = guard.token();
    const std::shared_ptr<EnglishSubtitleAssistant> assistant = context().setup.subtitles;
    const QString edl = context().setup.folder.cut();
    const execution::EngineClient engine = context().engine;
    const QString input = context().editFile(support::EditFile::captions);
    // The guard watches the files that the prompts are drawn from: the captions, and the
    // transcript when there is one.
    QStringList inputs{input};
    if (sourceTranscript)
        inputs << *sourceTranscript;
    // The redaction marks as they stand while the captions are read for the assistant; every send
    // is refused once they changed. Reading them touches files, so it happens off the GUI thread.
    QFuture<project::DumpRedactionGuard> capturing = captureGuard(
        edl, inputs, execution::MessageCodes::localizedText(execution::MessageCode::CaptionSourceStale));
    co_await capturing;
    stopUnlessCurrent(guard);
    const project::DumpRedactionGuard redaction = capturing.result();

    const QStringList languages(u"en"_s);
    const execution::TranslationRequestDump dump =
        co_await engine.translationRequests(input, languages, true, edl, sourceTranscript, cancel);

    // Grows into one entry per language, each a list of batches, each a list of lines. Two batches
    // of 2 and 1 subtitles give {"en": [["a", "b"], ["c"]]}. Batches and lines stay in the order
    // of the dump.
    nlohmann::json translations = nlohmann::json::object();
    for (const execution::TranslationRequestDump::Language &language : dump.languages) {
        nlohmann::json batches = nlohmann::json::array();
        for (const execution::TranslationRequestDump::Batch &batch : language.batches) {
            // Up to three tries per batch, attempts 0, 1 and 2. Only an answer that cannot be
            // split into the expected number of lines is tried again; an exception from a check or
            // from the assistant leaves at once. Each try repeats the checks, since the state may
            // have changed during the last one.
            for (int attempt = 0;; ++attempt) {
                stopUnlessCurrent(guard);
                assistant->checkBeforeSend(destination, onDevice);
                QCoro::Task<> checking = checkRedaction(redaction, guard);
                co_await std::move(checking);
                const QString answer =
                    co_await assistant->completeJSON(route, batch.prompt, batch.schema, cancel);
                // A suspension has just ended, so the run is checked again before the answer is
                // used.
                stopUnlessCurrent(guard);
                assistant->checkAfterAnswer(destination, onDevice);
                // The answer must give batch.count lines. Lines are matched to subtitles by
                // position, so a missing one would shift those after it.
                if (const std::optional<QStringList> lines =
                        execution::TranslationRequestDump::linesFromAnswer(answer, batch.count)) {
                    nlohmann::json array = nlohmann::json::array();
                    for (const QString &line : *lines)
                        array.push_back(utf8(line));
                    batches.push_back(std::move(array));
                    break;
                }
                // The third unreadable answer ends the whole translation; batches already answered
                // are dropped and no file is written.
                if (attempt == 2)
                    throw SubtitleAssistantFailure(
                        tr("The assistant's answer could not be read: %1")
                            .arg(tr("the assistant did not return one line per subtitle")),
                        u"translation answer without one line per subtitle"_s);
            }
        }
        translations[utf8(language.code)] = std::move(batches);
    }
    // Repeated after the last batch, because consent or the marks may have changed since that
    // batch was checked, and the engine is about to use the answers.
    assistant->checkAfterAnswer(destination, onDevice);
    QCoro::Task<> lastCheck = checkRedaction(redaction, guard);
    co_await std::move(lastCheck);

    nlohmann::json answers = nlohmann::json::object();
    // Ties the answers to the captions they were made from, using the digest that came with the
    // prompts.
    answers["source_digest"] = utf8(dump.sourceDigest);
    answers["translations"] = std::move(translations);
    const std::string text = answers.dump();
    QString writeError;
    const std::optional<QString> file =
        writePrivateAnswers(QByteArray(text.data(), qsizetype(text.size())), &writeError);
    if (!file)
        throw execution::EngineError::launchFailed(
            execution::engineModule(execution::EngineStep::translateCaptions), writeError);
    // Has to stay in scope until the job has ended, because the engine reads the file while it
    // runs. It is destroyed after the awaited result below, and also when starting or awaiting
    // throws.
    TranslateAnswersFolder cleanup{QFileInfo(*file).absolutePath()};

    std::shared_ptr<execution::Job> job = engine.start(
        englishTranslation(input, execution::requests::TranslateCaptionsRequest::AnswersFile{*file}, edl,
                           sourceTranscript),
        cancel);
    co_return co_await awaitJob(job, guard, cancel);
}

QCoro::Task<std::shared_ptr<execution::Job>> ExportSubtitles::awaitJob(std::shared_ptr<execution::Job> job,
                                                                       execution::RunGuard guard,
                                                                       support::CancellationToken cancel)
{
    // Set before waiting, so the step has the running job while its progress is mirrored.
    // runWithAssistant() lets go of it afterwards.
    setJob(job);
    co_await job->awaitTerminalStoppingOnCancel(cancel, context().setup.pollInterval, mirrorWhile(guard));
    co_return job;
}

QString ExportSubtitles::translateConsentHint(const assistant::AssistantDestination &destination)
{
    return tr("English subtitles not sent: %1 is not allowed yet. Turn on \u201cGenerate English "
              "subtitles\u201d and "
              "allow it.")
        .arg(destination.origin);
}

QString ExportSubtitles::translateFailureReason(const execution::EngineError &error)
{
    // A refusal worded by the app is already a full sentence for the user and goes out without the
    // general failure text in front.
    if (error.as<execution::EngineError::AppRefusal>())
        return error.reason();
    // The step's own sentence says why (the endpoint could not be reached, …).
    if (error.as<execution::EngineError::Helper>())
        return execution::MessageCodes::publishFailureText(translateStep()) + u' ' + error.reason();
    return execution::MessageCodes::publishFailureText(translateStep());
}

QString ExportSubtitles::translateFailureReason(const std::exception_ptr &error)
{
    try {
        // A null pointer skips the rethrow and falls through to the general sentence, as does an
        // exception of any other type.
        if (error)
            std::rethrow_exception(error);
    } catch (const execution::EngineError &engineError) {
        return translateFailureReason(engineError);
    } catch (const SubtitleAssistantFailure &failure) {
        return failure.description();
    } catch (...) {
    }
    return execution::MessageCodes::publishFailureText(translateStep());
}

// Writes the answers to a new file in a new folder that only the current user can open. On success
// the caller owns the folder and must remove it; on failure what was created is removed again and
// the reason goes to error, which may be null.
std::optional<QString> ExportSubtitles::writePrivateAnswers(const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &reason) -> std::optional<QString> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const std::optional<QString> base = support::paths::privateTempDir();
    if (!base)
        return fail(tr("The private temporary folder cannot be used."));
    const QString folder =
        *base + u"/lumvarde-translate-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray folderName = QFile::encodeName(folder);
    // mkdir() fails if the name already exists, so a folder made by someone else is not taken
    // over.
    if (::mkdir(folderName.constData(), 0700) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The umask may have taken bits away, never added any; make the mode exact.
    ::chmod(folderName.constData(), 0700);
    const QString file = folder + u"/translations.json"_s;
    const QByteArray fileName = QFile::encodeName(file);
    // O_EXCL refuses an existing file and O_NOFOLLOW a symbolic link at that name, while O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Saved first, because rmdir() may overwrite errno.
        const int code = errno;
        ::rmdir(folderName.constData());
        return fail(QString::fromLocal8Bit(std::strerror(code)));
    }
    int code = 0;
    qsizetype written = 0;
    // write() may take fewer bytes than offered: with 100 bytes and a first result of 60, the next
    // call starts at offset 60 and offers 40. An interrupted call is repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        // Without progress the loop would never end, so this counts as an input/output error.
        if (n == 0) {
            code = EIO;
            break;
        }
        written += n;
    }
    // Some file systems report a failed write only on closing, so this result counts too, but it
    // does not replace an earlier error.
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        ::unlink(fileName.constData());
        ::rmdir(folderName.constData());
        return fail(tr("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(code))));
    }
    return file;
}

} // namespace lumvarde

#include "moc_ExportSubtitles.cpp"
