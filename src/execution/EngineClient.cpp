/*
 * Runs engine modules as child processes and turns what they print into a live Job or a returned
 * value. A step with a job goes through start(), which fills a StepRun and queues readStep() on
 * the event loop; that coroutine feeds the output to the job line by line and brings the job to
 * its end. The dumps have no job: collectDump() gathers the printed lines, and its two callers
 * parse or trim them into a result. Free text for a step travels in a private payload file,
 * written before the step starts and removed when its job ends, with a sweep for files left
 * behind.
 */
#include "execution/EngineClient.h"

#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/MessageCodes.h"
#include "execution/ProgressEvent.h"
#include "execution/requests/ApproveRequest.h"
#include "execution/requests/CopyPromptRequest.h"
#include "execution/requests/MusicBedRequest.h"
#include "execution/requests/ProjectNoteRequest.h"
#include "execution/requests/TranslationDumpRequest.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <QCoroTask>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// What one step's reader holds until its end.
struct StepRun
{
    // Shared with the caller, so the job lives on while the step runs even if the caller drops its
    // handle.
    std::shared_ptr<Job> job;
    std::shared_ptr<JobReader> reader;
    std::shared_ptr<const PythonRunner> runner;
    // Taken before the child starts and held until readStep() has stopped reading.
    HeldGrants grants;
    QString step;
    EngineRunRequest request;
};

// A job whose reader was cancelled keeps its state while the child lives; once the child is
// gone it reads as stopped, with the code the child ended with (the interrupt's when that code
// says nothing of a stop).
void settleStoppedJob(Job &job, const QString &module, std::optional<qint32> exitCode)
{
    // A job that has already ended keeps its result; a late stop must not overwrite it.
    if (job.state().isTerminal())
        return;
    // The shell's convention for a death by signal: SIGINT is 2, so 130. It stands when there is
    // no exit code, or when cancellationText() has nothing for the one there is.
    qint32 code = 128 + SIGINT;
    if (exitCode && EngineError::cancellationText(*exitCode))
        code = *exitCode;
    job.fail(EngineError::nonZeroExit(module, code, QString()));
}

// `run` is taken by value so that the coroutine's frame owns it across every wait. start() drops
// the returned task, so nobody would see an exception from here: each outcome has to reach the job
// instead.
QCoro::Task<> readStep(std::shared_ptr<StepRun> run)
{
    Job &job = *run->job;
    const QString &module = run->request.module;
    bool cancelled = false;
    try {
        std::shared_ptr<EngineLineStream> stream = run->runner->run(run->request);
        while (true) {
            // Checked before waiting, so a reader cancelled before the first line, or while a line
            // was being handled, does not wait for another.
            if (run->reader->isCancelled()) {
                cancelled = true;
                break;
            }
            QCoro::Task<std::optional<QString>> next = stream->next();
            const std::optional<QString> line = co_await std::move(next);
            if (!line)
                break;
            // The cancellation can also arrive during the wait. The line that came with it is
            // dropped, so a stopped job takes no further events.
            if (run->reader->isCancelled()) {
                cancelled = true;
                break;
            }
            const QString trimmed = line->trimmed();
            if (!trimmed.isEmpty()) {
                // The parser gets a view into these bytes, so they need a name that outlives the
                // call.
                const QByteArray bytes = trimmed.toUtf8();
                if (const auto event =
                        ProgressEvent::fromLine(std::string_view(bytes.constData(), bytes.size()))) {
                    job.apply(*event);
                    continue;
                }
            }
            qCDebug(Log::engine) << "skipped non-JSON line from" << run->step;
            // A blank line is logged too, but does not replace the last raw line that had text in
            // it.
            if (!trimmed.isEmpty())
                job.setLastRawLine(trimmed);
        }
        // The stream ended without an exception. A cancelled job is left open here and settled
        // below, once the child is gone.
        if (!cancelled)
            job.finishCleanIfRunning();
    } catch (const EngineError &error) {
        // A failing exit after `done` still fails the step; a stop does not turn into a failure.
        if (error.as<EngineError::NonZeroExit>() && !error.isCancellation())
            job.failOnExit(error);
        else
            job.fail(error);
    } catch (const support::OperationCancelled &) {
        // A handler cannot contain co_await, so the flag carries the cancellation to the wait
        // after the try block.
        cancelled = true;
    } catch (const std::exception &error) {
        job.fail(EngineError::launchFailed(module, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        // Without this last handler an exception of another type would vanish with the dropped
        // task, and the job would never end.
        job.fail(EngineError::launchFailed(module, u"unknown error"_s));
    }
    // Every way out of the try block comes through here, failures included, so the grants and the
    // reader are let go exactly once.
    run->grants.releaseAll();
    job.markStreamEnded();
    run->reader->finish();

    if (!cancelled)
        co_return;
    // Only a cancelled reader gets this far. The wait comes before settling because the exit code
    // is known only after the child has exited; a run without a lifetime is settled at once, with
    // no code.
    const std::shared_ptr<EngineProcessLifetime> lifetime = run->request.lifetime;
    if (lifetime) {
        QCoro::Task<> exit = lifetime->awaitExit();
        co_await std::move(exit);
    }
    settleStoppedJob(job, module, lifetime ? lifetime->exitCode() : std::nullopt);
    job.refreshProcessRunning();
}

} // namespace

// Copies of the client share the one runner.
EngineClient::EngineClient(std::shared_ptr<const PythonRunner> runner, QString workingDirectory,
                           FileAccessGrants grants)
    : m_runner(std::move(runner)), m_workingDirectory(std::move(workingDirectory)),
      m_grants(std::move(grants))
{
}

// Prepares everything in one StepRun and returns before the child exists. The reading is queued on
// the application object, so a QCoreApplication must exist and its event loop must run, or the
// step never begins.
std::shared_ptr<Job> EngineClient::start(const QString &step, const QString &module,
                                         const QStringList &arguments, const QStringList &accessPaths,
                                         const EngineEnvironment &environment,
                                         const support::CancellationToken &cancel) const
{
    // The last reference may go while the job is still emitting a signal or inside the reading
    // coroutine; deleteLater() puts the deletion off until control is back in the event loop.
    std::shared_ptr<Job> job(new Job(step), [](Job *gone) { gone->deleteLater(); });
    auto run = std::make_shared<StepRun>();
    run->job = job;
    if (!accessPaths.isEmpty())
        run->grants = HeldGrants(m_grants.take(accessPaths));
    // The job and the request share this object, which is how readStep() learns the child's exit
    // code after a stop.
    run->request.lifetime = job->makeProcessLifetime();
    run->reader = JobReader::create();
    job->attach(run->reader);
    run->runner = m_runner;
    run->step = step;
    run->request.module = module;
    run->request.arguments = arguments;
    run->request.workingDirectory = m_workingDirectory;
    run->request.environment = environment;
    // Inserted after the caller's environment is copied in, so it replaces a value of the same
    // name.
    run->request.environment.insert(u"LUMVARDE_PROGRESS"_s, u"1"_s);
    // The child listens to the reader's token, not to `cancel`. Both ways of stopping, through the
    // job and through the run's handle, therefore end in the same place.
    run->request.cancellation = run->reader->token();
    // The run's handle reaches the step: cancelling the run stops the child as the reader would.
    if (cancel.isCancelled()) {
        // A token that is already cancelled will not signal again, so a connection would come too
        // late. The step is still queued, and readStep() settles the job.
        run->reader->cancel();
    } else {
        // The connection must not keep the reader alive, hence the weak pointer; with the reader
        // as context object it also ends when the reader does. lock() then holds the reader for
        // the length of the call.
        std::weak_ptr<JobReader> reader = run->reader;
        QObject::connect(cancel.notifier(), &support::CancellationNotifier::cancelled, run->reader.get(),
                         [reader] {
                             if (const auto alive = reader.lock())
                                 alive->cancel();
                         });
    }
    // The child starts from the event loop, so the caller has the job, and can watch it, first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [run] { readStep(run); }, Qt::QueuedConnection);
    return job;
}

std::shared_ptr<Job> EngineClient::start(const EngineRequest &request,
                                         const support::CancellationToken &cancel) const
{
    return start(request.jobStep(), request.module(), request.arguments, request.accessPaths,
                 request.environment, cancel);
}

QString EngineClient::numberArgument(double value)
{
    // The namespace is needed: the bare name would find this member first and call itself without
    // end.
    return execution::numberArgument(value);
}

QString EngineClient::gradeName(const CutGrade &grade)
{
    return enums::CutLevel::id(grade.kind());
}

// The payload file has to exist before the request can name it, so it is written first, and a
// failure there ends the matter without going through start().
std::shared_ptr<Job> EngineClient::projectMdFeedback(const QString &editDir, const QString &text,
                                                     const std::optional<QString> &outcome) const
{
    QString error;
    const auto payload =
        writePrivateJSONFile(ProjectMdFeedback{text, outcome}.toJson(), PayloadPrefix::Feedback, &error);
    if (!payload) {
        const QString step = stepName(EngineStep::projectMd);
        std::shared_ptr<Job> job(new Job(step), [](Job *gone) { gone->deleteLater(); });
        //: Saving a note to project.md refused because the temporary file with the note text could not be
        //: written
        job->fail(EngineError::appRefusal(step,
                                          tr("The note could not be saved because it could not be prepared. "
                                             "Nothing was written. Try again."),
                                          error));
        return job;
    }
    std::shared_ptr<Job> job = start(requests::ProjectNoteRequest{editDir, *payload}.request());
    // start() has only queued the child, so the removal is waiting on the job before the step can
    // end.
    removeWhenTerminal(*payload, job.get());
    return job;
}

std::shared_ptr<Job> EngineClient::approve(const QString &edl, const QString &approver,
                                           const QString &editDir, const std::optional<QString> &source,
                                           bool sandboxedAccess,
                                           const RecordedSourceLookup &recordedSource) const
{
    // An explicit source wins and the lookup is not called. An empty lookup function tests false,
    // which leaves no source.
    const std::optional<QString> sourcePath = source           ? source
                                              : recordedSource ? recordedSource(edl)
                                                               : std::nullopt;
    return start(requests::ApproveRequest{edl, approver, editDir, sourcePath, sandboxedAccess}.request());
}

std::shared_ptr<Job> EngineClient::musicBed(const QString &input, const QString &out,
                                            const std::optional<QString> &mood,
                                            const std::optional<QString> &bed,
                                            std::optional<double> bedVolume,
                                            const support::CancellationToken &cancel) const
{
    return start(requests::MusicBedRequest{input, out, mood, bed, bedVolume}.request(), cancel);
}

EngineClient::CutGrade EngineClient::CutGrade::preset(Kind level)
{
    // Without the swap, a chooser-only level with no seconds of its own would make arguments()
    // write 0 for both.
    return CutGrade(enums::CutLevel::row(level).chooserOnly ? enums::CutLevel::fallback : level);
}

// The seconds are kept as given and rounded only when written. Grades of 0.501 and 0.502 thus
// compare unequal although both are written as "0.5".
EngineClient::CutGrade EngineClient::CutGrade::custom(double minSilenceS, double breathingRoomS)
{
    CutGrade grade(Kind::Custom);
    grade.m_minSilenceS = minSilenceS;
    grade.m_breathingRoomS = breathingRoomS;
    return grade;
}

QStringList EngineClient::CutGrade::arguments() const
{
    // A chooser-only level adds its two options after the level's own arguments: custom(0.5,
    // 0.125) ends with --min-silence 0.5 --breathing-room 0.13.
    QStringList arguments = enums::CutLevel::presetArguments(m_kind);
    if (enums::CutLevel::row(m_kind).chooserOnly) {
        arguments << u"--min-silence"_s << formatSeconds(m_minSilenceS) << u"--breathing-room"_s
                  << formatSeconds(m_breathingRoomS);
    }
    return arguments;
}

QString EngineClient::CutGrade::formatSeconds(double seconds)
{
    // Rounds halves away from zero before formatting: 0.125 becomes 12.5, then 13, then 0.13.
    const double rounded = std::round(seconds * 100.0) / 100.0;
    // 'f' formatting in QString::number is locale-independent: always a point.
    QString text = QString::number(rounded, 'f', 2);
    // "10.00" loses two zeros and stops at "10.", so the zero of the ten stays; the test after the
    // loop takes the point. "0.50" becomes "0.5".
    while (text.contains(u'.') && text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

EngineClient::CutGrade EngineClient::CutGrade::from(const std::optional<QString> &auditString,
                                                    std::optional<double> minSilenceS,
                                                    std::optional<double> breathingRoomS,
                                                    const QString &policy)
{
    // An audit level that is missing or not recognised leaves the choice to the policy. A
    // recognised chooser-only level with just one of its two values does not: it gives the
    // fallback level, whatever the policy says.
    if (const auto level = auditString ? enums::CutLevel::fromId(*auditString) : std::nullopt) {
        if (!enums::CutLevel::row(*level).chooserOnly)
            return preset(*level);
        if (minSilenceS && breathingRoomS)
            return custom(*minSilenceS, *breathingRoomS);
        return preset(enums::CutLevel::fallback);
    }
    return preset(enums::CutLevel::fromPolicy(policy));
}

namespace {

// Must list every PayloadPrefix: the leftover sweep knows files only by these, so a prefix missing
// here would leave its files lying for good.
constexpr EngineClient::PayloadPrefix kPrefixes[] = {EngineClient::PayloadPrefix::YtFields,
                                                     EngineClient::PayloadPrefix::Feedback,
                                                     EngineClient::PayloadPrefix::ThumbTexts};

bool isHex(QChar ch)
{
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

// The canonical 8-4-4-4-12 form, in either letter case.
bool isUuidText(QStringView text)
{
    // Comes first, so the loop can rely on exactly 36 characters.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23. A dash anywhere
        // else fails as a non-hex character.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHex(text[i]))
            return false;
    }
    return true;
}

bool isPayloadName(const QString &name)
{
    static const QString suffix = u".json"_s;
    if (!name.endsWith(suffix))
        return false;
    const QStringView stem = QStringView(name).chopped(suffix.size());
    for (const auto prefix : kPrefixes) {
        // The rest after the prefix must be a UUID and nothing more. "lumvarde-feedback-" has 18
        // characters, so only a stem of 54 can match; a name that merely begins the same way is
        // left alone.
        const QString lead = EngineClient::rawValue(prefix) + u'-';
        if (stem.startsWith(lead) && isUuidText(stem.mid(lead.size())))
            return true;
    }
    return false;
}

std::string utf8(const QString &text)
{
    // toStdString() gives UTF-8, the encoding the JSON library expects in its strings.
    return text.toStdString();
}

// Path and job are held by value because the coroutine outlives the call that began it. The
// QPointer turns null if the job is already gone, and the file is then removed at once.
QCoro::Task<> removeAfter(QString path, QPointer<Job> job)
{
    if (job)
        co_await job->awaitTerminal(0.02);
    QFile::remove(path);
}

} // namespace

QString EngineClient::rawValue(PayloadPrefix prefix)
{
    return lumvarde::support::rawValue(prefix);
}

nlohmann::json EngineClient::ProjectMdFeedback::toJson() const
{
    nlohmann::json object = {{"text", utf8(text)}};
    if (outcome)
        object["outcome"] = utf8(*outcome);
    return object;
}

std::optional<QString> EngineClient::writePrivateJSONFile(const nlohmann::json &payload, PayloadPrefix prefix,
                                                          QString *error)
{
    auto failWith = [error](const QString &text) -> std::optional<QString> {
        if (error)
            *error = text;
        return std::nullopt;
    };

    std::string bytes;
    try {
        // dump() throws when a string is not valid UTF-8; the handler turns that into a reason for
        // the caller.
        bytes = payload.dump();
    } catch (const nlohmann::json::exception &e) {
        return failWith(tr("The text could not be encoded: %1").arg(QString::fromUtf8(e.what())));
    }
    // Shared /tmp would let another user see the file's name or place a link in its way; the
    // per-user private folder does not.
    const auto folder = support::paths::privateTempDir();
    if (!folder)
        return failWith(tr("The private temporary folder is not available."));
    const auto path = support::paths::createPrivateFile(*folder, support::rawValue(prefix) + u'-', u".json"_s,
                                                        QByteArray::fromStdString(bytes));
    if (!path)
        return failWith(tr("A private file could not be written in %1.").arg(*folder));
    return path;
}

void EngineClient::removeWhenTerminal(const QString &path, Job *job)
{
    removeAfter(path, QPointer<Job>(job));
}

int EngineClient::removeLeftoverPrivatePayloads(const QString &folder, double minimumAgeSeconds,
                                                const QDateTime &now)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // A folder that is missing or cannot be opened counts as nothing to remove.
    DIR *dir = ::opendir(nativeFolder.constData());
    if (!dir)
        return 0;
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    const uid_t me = ::getuid();
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isPayloadName(name))
            continue;
        const QString path = folder + u'/' + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat st
        {
        };
        // lstat() looks at the entry itself, so a symbolic link with a payload name is not a
        // regular file and is passed over. An entry that has vanished since it was listed is
        // skipped as well.
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        // The age protects payloads a running step may still need. With a minimum of 60, a file
        // stamped at second 1000 stays at 1059.9 and goes from 1060 on; a stamp in the future
        // gives a negative age.
        if (nowSeconds - double(st.st_mtim.tv_sec) < minimumAgeSeconds)
            continue;
        if (::unlink(native.constData()) == 0) {
            ++removed;
        } else {
            // Saved first, because building the log message can change errno.
            const int error = errno;
            qCCritical(Log::engine, "leftover payload %s not removed: errno %d",
                       qUtf8Printable(Log::priv(path)), error);
        }
    }
    ::closedir(dir);
    if (removed > 0)
        qCInfo(Log::engine, "removed %d leftover private payload file(s)", removed);
    return removed;
}

namespace {

// Runs a module in its dump mode and returns every line it printed, in order. A run that was
// stopped (by `cancel`, or a signal the application sent) is a cancellation, never a shorter
// dump; a failed one is refused for the reason among the lines it printed.
QCoro::Task<QStringList> collectDump(std::shared_ptr<const PythonRunner> runner, EngineRunRequest request,
                                     QString step)
{
    // Copied before the request is moved away, for the check after the loop.
    const support::CancellationToken cancel = request.cancellation;
    std::shared_ptr<EngineLineStream> stream = runner->run(std::move(request));
    // Declared outside the try block so that the handler still has the lines printed before the
    // failure, from which the refusal takes its reason.
    QStringList lines;
    try {
        while (true) {
            QCoro::Task<std::optional<QString>> next = stream->next();
            const std::optional<QString> line = co_await std::move(next);
            if (!line)
                break;
            lines.append(*line);
        }
    } catch (const EngineError &error) {
        if (error.isCancellation())
            throw support::OperationCancelled();
        throw MessageCodes::dumpRefusal(error, step, lines);
    }
    // The stream may also end without an exception after a stop; the lines so far would then pass
    // for a complete dump.
    if (cancel.isCancelled())
        throw support::OperationCancelled();
    co_return lines;
}

// Unlike start(), sets neither LUMVARDE_PROGRESS nor a lifetime: there is no job to take events or
// an exit code.
EngineRunRequest dumpRequest(const EngineRequest &engineRequest, const QString &workingDirectory,
                             const support::CancellationToken &cancel)
{
    EngineRunRequest request;
    request.module = engineRequest.module();
    request.arguments = engineRequest.arguments;
    request.workingDirectory = workingDirectory;
    request.cancellation = cancel;
    return request;
}

QCoro::Task<TranslationRequestDump> runTranslationRequests(std::shared_ptr<const PythonRunner> runner,
                                                           EngineRunRequest request)
{
    const QString step = stepName(EngineStep::translateCaptions);
    QCoro::Task<QStringList> collecting = collectDump(std::move(runner), std::move(request), step);
    const QStringList lines = co_await std::move(collecting);
    // The lines are joined again first, so JSON spread over several lines is parsed as one text.
    // Output that does not parse is refused, never returned in part.
    const auto dump = TranslationRequestDump::fromJson(lines.join(u'\n').toUtf8());
    if (!dump)
        throw EngineError::appRefusal(step, MessageCodes::publishFailureText(step));
    co_return *dump;
}

QCoro::Task<QString> runCopyPrompt(std::shared_ptr<const PythonRunner> runner, EngineRunRequest request)
{
    const QString step = stepName(EngineStep::copyGen);
    QCoro::Task<QStringList> collecting = collectDump(std::move(runner), std::move(request), step);
    const QStringList lines = co_await std::move(collecting);
    // Only the outer whitespace goes; line breaks within the prompt stay. Output of nothing but
    // blank lines counts as empty and is refused.
    const QString prompt = lines.join(u'\n').trimmed();
    if (prompt.isEmpty())
        throw EngineError::appRefusal(step, MessageCodes::publishFailureText(step));
    co_return prompt;
}

} // namespace

// Builds the same request as translationRequests(), so the list shows exactly the arguments that
// call runs with.
QStringList EngineClient::translationRequestArguments(const QString &input, const QStringList &to,
                                                      bool glossary, const std::optional<QString> &sourceEdl,
                                                      const std::optional<QString> &sourceTranscript)
{
    return requests::TranslationDumpRequest{input, to, glossary, sourceEdl, sourceTranscript}
        .request()
        .arguments;
}

QStringList EngineClient::copyPromptArguments(const QString &transcript, const QString &edl,
                                              const std::optional<QString> &series,
                                              std::optional<qint64> episode,
                                              const std::optional<QString> &outputLanguage)
{
    return requests::CopyPromptRequest{transcript, edl, series, episode, outputLanguage}.request().arguments;
}

// Not a coroutine itself: the values taken by reference are copied into the run request before
// anything waits. The caller's arguments, and this client, may therefore go before the task ends.
QCoro::Task<TranslationRequestDump> EngineClient::translationRequests(
    const QString &input, const QStringList &to, bool glossary, const std::optional<QString> &sourceEdl,
    const std::optional<QString> &sourceTranscript, support::CancellationToken cancel) const
{
    return runTranslationRequests(
        m_runner,
        dumpRequest(
            requests::TranslationDumpRequest{input, to, glossary, sourceEdl, sourceTranscript}.request(),
            m_workingDirectory, cancel));
}

// Copies its arguments up front in the same way; the coroutine behind it owns all it uses.
QCoro::Task<QString> EngineClient::copyPrompt(const QString &transcript, const QString &edl,
                                              const std::optional<QString> &series,
                                              std::optional<qint64> episode,
                                              const std::optional<QString> &outputLanguage,
                                              support::CancellationToken cancel) const
{
    return runCopyPrompt(
        m_runner,
        dumpRequest(requests::CopyPromptRequest{transcript, edl, series, episode, outputLanguage}.request(),
                    m_workingDirectory, cancel));
}

} // namespace lumvarde::execution
