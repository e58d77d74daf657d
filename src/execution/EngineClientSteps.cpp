/*
 * Starts each engine step as a child process and reports its progress through a Job. The step
 * methods only assemble arguments, access paths and environment; start() wires up the job, its
 * reader and the cancellation, then queues the read loop on the event loop and returns the job.
 * The loop feeds parsed events into the job until the stream ends, fails or is cancelled, and then
 * settles its final state. The job, reader, grants and request share one StepRun, which lives
 * until the loop is finished.
 */
#include "execution/EngineClient.h"

#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/ProgressEvent.h"
#include "support/JsonRead.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoroTask>

#include <charconv>
#include <cmath>
#include <csignal>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// What one step's reader holds until its end.
struct StepRun
{
    // Shared ownership keeps the job alive while its output is being read, even if the caller
    // drops its own reference.
    std::shared_ptr<Job> job;
    std::shared_ptr<JobReader> reader;
    std::shared_ptr<const PythonRunner> runner;
    // Held for as long as the stream is read and given back when the loop is over; stays empty
    // when the step names no access paths.
    HeldGrants grants;
    QString step;
    EngineRunRequest request;
};

// A job whose reader was cancelled keeps its state while the child lives; once the child is
// gone it reads as stopped, with the code the child ended with (the interrupt's when that code
// says nothing of a stop).
void settleStoppedJob(Job &job, const QString &module, std::optional<qint32> exitCode)
{
    // A job that already reached a final state, for instance through an event applied before the
    // cancel, keeps it.
    if (job.state().isTerminal())
        return;
    // 128 + SIGINT is 130. A child that ended with 0 after the interrupt is therefore recorded as
    // 130, while one that ended with 143 keeps 143.
    qint32 code = 128 + SIGINT;
    if (exitCode && EngineError::cancellationText(*exitCode))
        code = *exitCode;
    job.fail(EngineError::nonZeroExit(module, code, QString()));
}

// The coroutine owns the run through its shared pointer, so the references taken from it below
// stay valid across each suspension.
QCoro::Task<> readStep(std::shared_ptr<StepRun> run)
{
    Job &job = *run->job;
    const QString &module = run->request.module;
    bool cancelled = false;
    try {
        // The request is passed without being moved: the module name and the lifetime in it are
        // needed again further down.
        std::shared_ptr<EngineLineStream> stream = run->runner->run(run->request);
        while (true) {
            if (run->reader->isCancelled()) {
                cancelled = true;
                break;
            }
            QCoro::Task<std::optional<QString>> next = stream->next();
            const std::optional<QString> line = co_await std::move(next);
            if (!line)
                break;
            // Checked again because the cancel may arrive while the loop is suspended waiting for
            // a line. A line delivered after that is dropped and not applied to the job.
            if (run->reader->isCancelled()) {
                cancelled = true;
                break;
            }
            const QString trimmed = line->trimmed();
            if (!trimmed.isEmpty()) {
                const QByteArray bytes = trimmed.toUtf8();
                // The view points into bytes, which must stay alive until the line is parsed. Text
                // that is not a progress event is kept as the job's last raw line; a blank line is
                // only logged.
                if (const auto event =
                        ProgressEvent::fromLine(std::string_view(bytes.constData(), bytes.size()))) {
                    job.apply(*event);
                    continue;
                }
            }
            qCDebug(Log::engine) << "skipped non-JSON line from" << run->step;
            if (!trimmed.isEmpty())
                job.setLastRawLine(trimmed);
        }
        // Covers a helper that exits cleanly without having reported an end of its own; a job that
        // is no longer running is left as it is.
        if (!cancelled)
            job.finishCleanIfRunning();
    } catch (const EngineError &error) {
        // A failing exit after `done` still fails the step; a stop does not turn into a failure.
        if (error.as<EngineError::NonZeroExit>() && !error.isCancellation())
            job.failOnExit(error);
        else
            job.fail(error);
    } catch (const support::OperationCancelled &) {
        // Not recorded as a failure here: the job is settled below, once the child has gone.
        cancelled = true;
    } catch (const std::exception &error) {
        job.fail(EngineError::launchFailed(module, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        // start() drops the task, so an exception leaving this coroutine would reach no one and
        // the job would stay unfinished.
        job.fail(EngineError::launchFailed(module, u"unknown error"_s));
    }
    // Reached on each outcome, since all exceptions are caught above. The job and reader are told
    // of the stream's end even when the job has already failed.
    run->grants.releaseAll();
    job.markStreamEnded();
    run->reader->finish();

    if (!cancelled)
        co_return;
    // Only a cancelled run gets this far. The job keeps its state until the child has really
    // exited, so that it does not read as stopped while the process still runs.
    const std::shared_ptr<EngineProcessLifetime> lifetime = run->request.lifetime;
    if (lifetime) {
        QCoro::Task<> exit = lifetime->awaitExit();
        co_await std::move(exit);
    }
    // Without a lifetime there is no exit code to read, and the job is settled with the
    // interrupt's code.
    settleStoppedJob(job, module, lifetime ? lifetime->exitCode() : std::nullopt);
    job.refreshProcessRunning();
}

} // namespace

EngineClient::EngineClient(std::shared_ptr<const PythonRunner> runner, QString workingDirectory,
                           FileAccessGrants grants)
    : m_runner(std::move(runner)), m_workingDirectory(std::move(workingDirectory)),
      m_grants(std::move(grants))
{
}

// Returns before the child is launched. Launch problems therefore show up as a failure of the job,
// not as an exception or a null result here.
std::shared_ptr<Job> EngineClient::start(const QString &step, const QString &module,
                                         const QStringList &arguments, const QStringList &accessPaths,
                                         const EngineEnvironment &environment,
                                         const support::CancellationToken &cancel) const
{
    // The deleter defers destruction to the event loop, so the last reference can be dropped
    // inside one of the job's own signal handlers without destroying the object in mid-call.
    std::shared_ptr<Job> job(new Job(step), [](Job *gone) { gone->deleteLater(); });
    auto run = std::make_shared<StepRun>();
    run->job = job;
    if (!accessPaths.isEmpty())
        run->grants = HeldGrants(m_grants.take(accessPaths));
    run->request.lifetime = job->makeProcessLifetime();
    run->reader = JobReader::create();
    job->attach(run->reader);
    run->runner = m_runner;
    run->step = step;
    run->request.module = module;
    run->request.arguments = arguments;
    run->request.workingDirectory = m_workingDirectory;
    run->request.environment = environment;
    // Must come after the caller's environment is assigned, which would otherwise replace the map
    // and lose this entry.
    run->request.environment.insert(u"LUMVARDE_PROGRESS"_s, u"1"_s);
    run->request.cancellation = run->reader->token();
    // The run's handle reaches the step: cancelling the run stops the child as the reader would.
    if (cancel.isCancelled()) {
        // A token cancelled before the call is forwarded directly; the connection in the other
        // branch serves a cancel that comes later.
        run->reader->cancel();
    } else {
        // A weak pointer keeps the connection from holding the reader alive. The reader is also
        // the context object, so the connection ends with it.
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

// Writes the shortest fixed-notation text that reads back as the same value, independent of
// locale, and always with a decimal part for finite numbers that fit: 0.5 gives "0.5" and 3 gives
// "3.0".
QString EngineClient::numberArgument(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // Fixed notation of a huge value overflows the buffer: 1e100 needs 101 digits. Such a value
    // falls back to QString::number, which gives "1e+100".
    if (result.ec != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(u'.'))
        text += u".0"_s;
    return text;
}

std::shared_ptr<Job> EngineClient::transcribe(const QString &input, const QString &out,
                                              const std::optional<QString> &model,
                                              const std::optional<QString> &language,
                                              const support::CancellationToken &cancel) const
{
    // Model and language are sent only when set, which leaves the choice to the helper otherwise.
    QStringList arguments{input, u"-o"_s, out};
    if (model)
        arguments << u"--model"_s << *model;
    if (language)
        arguments << u"--language"_s << *language;
    return start(u"transcribe"_s, u"helpers.transcribe"_s, arguments, {}, {}, cancel);
}

std::shared_ptr<Job> EngineClient::cleanTranscript(const QString &transcript, const QString &out,
                                                   const support::CancellationToken &cancel) const
{
    return start(u"clean_transcript"_s, u"helpers.clean_transcript"_s, {transcript, u"-o"_s, out}, {}, {},
                 cancel);
}

std::shared_ptr<Job> EngineClient::packTranscripts(const QString &editDir,
                                                   std::optional<double> silenceThreshold,
                                                   const std::optional<QString> &out,
                                                   const support::CancellationToken &cancel) const
{
    QStringList arguments{u"--edit-dir"_s, editDir};
    if (silenceThreshold)
        arguments << u"--silence-threshold"_s << numberArgument(*silenceThreshold);
    if (out)
        arguments << u"-o"_s << *out;
    return start(u"pack_transcripts"_s, u"helpers.pack_transcripts"_s, arguments, {}, {}, cancel);
}

QString EngineClient::gradeName(const CutGrade &grade)
{
    return lumvarde::support::rawValue(grade.kind());
}

// Input and output have fixed names inside the edit folder, so the cleaned transcript must already
// be there under that name. Cleaning the path drops a trailing slash: "/a/edit/" gives
// "/a/edit/transcript.clean.json".
QStringList EngineClient::cutDecisionArguments(const QString &editDir, const QString &source,
                                               const CutGrade &grade)
{
    const QString folder = QDir::cleanPath(editDir);
    QStringList arguments{folder + u"/transcript.clean.json"_s, u"-o"_s, folder + u"/edit.edl.json"_s};
    arguments << grade.arguments();
    // Gentle, standard and custom all send the policy "standard", so the grade's name is sent as
    // well to tell them apart.
    arguments << u"--cut-grade"_s << gradeName(grade);
    arguments << u"--video"_s << source;
    arguments << u"--content-profile"_s << support::rawValue(ContentProfile::Auto);
    arguments << u"--pause-vision"_s;
    return arguments;
}

std::shared_ptr<Job> EngineClient::cutDecision(const QString &editDir, const QString &source,
                                               const CutGrade &grade,
                                               const support::CancellationToken &cancel) const
{
    return start(u"cut_decision"_s, u"helpers.cut_decision"_s, cutDecisionArguments(editDir, source, grade),
                 {}, {}, cancel);
}

// The note travels in a private JSON file and only its path is on the command line.
std::shared_ptr<Job> EngineClient::projectMdFeedback(const QString &editDir, const QString &text,
                                                     const std::optional<QString> &outcome) const
{
    QString error;
    const auto payload =
        writePrivateJSONFile(ProjectMdFeedback{text, outcome}.toJson(), PayloadPrefix::Feedback, &error);
    if (!payload) {
        // A failed write still yields a job, one that has already failed, so callers handle a
        // single kind of result. They must look at its current state and not only wait for a
        // change.
        std::shared_ptr<Job> job(new Job(u"project_md"_s), [](Job *gone) { gone->deleteLater(); });
        //: Saving a note to project.md refused because the temporary file with the note text could not be
        //: written
        job->fail(EngineError::appRefusal(u"project_md"_s,
                                          tr("The note could not be saved because it could not be prepared. "
                                             "Nothing was written. Try again."),
                                          error));
        return job;
    }
    std::shared_ptr<Job> job =
        start(u"project_md"_s, u"helpers.project_md"_s, {editDir, u"--feedback-json"_s, *payload});
    // The file has to outlast this call because the child is launched later from the event loop.
    // The removal watches the job without owning it.
    removeWhenTerminal(*payload, job.get());
    return job;
}

std::shared_ptr<Job> EngineClient::setAutonomy(const QString &level, const QString &projectDir) const
{
    return start(u"project_md"_s, u"helpers.project_md"_s, {projectDir, u"--set-autonomy"_s, level});
}

std::shared_ptr<Job> EngineClient::approve(const QString &edl, const QString &approver,
                                           const QString &editDir, const std::optional<QString> &source,
                                           bool sandboxedAccess,
                                           const RecordedSourceLookup &recordedSource) const
{
    // An explicit source wins; otherwise the lookup is asked, if one was supplied; otherwise no
    // source is sent.
    const std::optional<QString> sourcePath = source           ? source
                                              : recordedSource ? recordedSource(edl)
                                                               : std::nullopt;
    QStringList arguments{u"--edl"_s, edl, u"--approver"_s, approver};
    QStringList accessPaths{editDir};
    if (sourcePath) {
        arguments << u"--source"_s << *sourcePath;
        // The edit folder is always in the access list, while the source joins it only under
        // sandboxed access. The argument is sent either way.
        if (sandboxedAccess)
            accessPaths << *sourcePath;
    }
    return start(u"approve"_s, u"helpers.approve"_s, arguments, accessPaths);
}

std::shared_ptr<Job> EngineClient::redact(const QString &edl, const QList<QPair<double, double>> &forceCuts,
                                          const std::optional<QString> &video,
                                          const std::optional<QString> &out) const
{
    QStringList arguments{u"apply"_s, u"--edl"_s, edl};
    // Each range becomes one flag with two numbers: the pair 1.5 and 3 gives "--force-cut 1.5
    // 3.0". The ranges are neither sorted nor merged here.
    for (const auto &range : forceCuts)
        arguments << u"--force-cut"_s << numberArgument(range.first) << numberArgument(range.second);
    if (video)
        arguments << u"--video"_s << *video;
    if (out)
        arguments << u"-o"_s << *out;
    return start(u"redact"_s, u"helpers.redact"_s, arguments);
}

std::shared_ptr<Job> EngineClient::musicBed(const QString &input, const QString &out,
                                            const std::optional<QString> &mood,
                                            const std::optional<QString> &bed,
                                            std::optional<double> bedVolume,
                                            const support::CancellationToken &cancel) const
{
    QStringList arguments{u"--in"_s, input, u"--out"_s, out};
    // A given bed takes precedence: when both are set, the mood is not sent.
    if (bed)
        arguments << u"--bed"_s << *bed;
    else if (mood)
        arguments << u"--mood"_s << *mood;
    if (bedVolume)
        arguments << u"--bed-volume"_s << numberArgument(*bedVolume);
    return start(u"music_bed"_s, u"helpers.music_bed"_s, arguments, {}, {}, cancel);
}

std::shared_ptr<Job> EngineClient::dictate(const QString &wav, const std::optional<QString> &model) const
{
    QStringList arguments{wav};
    if (model)
        arguments << u"--model"_s << *model;
    return start(u"dictation"_s, u"helpers.dictation"_s, arguments);
}

std::shared_ptr<Job> EngineClient::speechModelStatus() const
{
    return start(u"speech_model"_s, u"helpers.speech_model"_s, {u"--status"_s});
}

std::shared_ptr<Job> EngineClient::ensureSpeechModel() const
{
    return start(u"speech_model"_s, u"helpers.speech_model"_s, {u"--ensure"_s});
}

std::shared_ptr<Job> EngineClient::youtubeConnect(const std::optional<QString> &clientSecret,
                                                  const QString &tokenPath) const
{
    // The token path and client secret are handed over in the environment and so do not appear on
    // the child's command line.
    EngineEnvironment environment{{u"YOUTUBE_TOKEN_PATH"_s, tokenPath}};
    if (clientSecret)
        environment.insert(u"YOUTUBE_CLIENT_SECRET"_s, *clientSecret);
    return start(u"youtube_connect"_s, u"helpers.youtube_upload"_s, {u"--authenticate"_s}, {}, environment);
}

std::shared_ptr<Job> EngineClient::youtubeCheck(const QString &tokenPath) const
{
    return start(u"youtube_check"_s, u"helpers.youtube_upload"_s, {u"--check"_s}, {},
                 {{u"YOUTUBE_TOKEN_PATH"_s, tokenPath}});
}

std::shared_ptr<Job> EngineClient::setPublishAt(const QString &videoId, const QString &publishAt,
                                                const QString &tokenPath) const
{
    // The video id is joined to its flag with "=" because an id may begin with a dash, and as a
    // separate argument it could be taken for an option.
    return start(u"youtube_set_publish_at"_s, u"helpers.youtube_upload"_s,
                 {u"--set-publish-at"_s, u"--video-id="_s + videoId, u"--publish-at"_s, publishAt}, {},
                 {{u"YOUTUBE_TOKEN_PATH"_s, tokenPath}});
}

} // namespace lumvarde::execution
