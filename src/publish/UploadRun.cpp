/*
 * Carries an upload from a stored request to a final outcome. upload() keeps the request and the
 * account; work() then gets the channel token as a file, starts the engine's job, passes on its
 * progress, hands the token back and settles on done or failed. After each wait work() asks the
 * guard whether it may go on, and ends without settling if not. Changes of the outcome go through
 * record(), which also remembers what a refusal covered, so that it can be withdrawn.
 */
#include "publish/UploadRun.h"

#include "execution/Job.h"
#include "publish/ChannelTokenFile.h"
#include "publish/FollowJob.h"
#include "support/Property.h"

#include <QCoreApplication>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

const QString uploadStep = execution::stepName(execution::EngineStep::youtubeUpload);

// None becomes an invalid QVariant, which QML sees as undefined, so an unknown count stays
// distinct from 0.
template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

UploadRun::Outcome UploadRun::Outcome::done(QUrl watchURL)
{
    Outcome outcome(Kind::Done);
    outcome.m_watchURL = std::move(watchURL);
    return outcome;
}

UploadRun::UploadRun(execution::EngineClient engine, Setup setup, QObject *parent)
    : execution::Run(parent), m_engine(std::move(engine)), m_setup(std::move(setup))
{
}

// The setup may supply the clock; otherwise it is the system's, in UTC. work() takes its times
// from here, so start, elapsed time and upload time agree.
QDateTime UploadRun::now() const
{
    return m_setup.now ? m_setup.now() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<> UploadRun::upload(execution::requests::YoutubeUploadRequest request,
                                std::optional<preferences::YouTubeAccountDescriptor> account)
{
    // Both are stored before start(), because work() receives only a guard and reads them from the
    // members.
    m_request = std::move(request);
    m_account = std::move(account);
    QCoro::Task<> running = start();
    co_await std::move(running);
}

// A second refusal in a row keeps the outcome from before the first one: after Idle, refusal A and
// refusal B, withdrawRefusal() goes back to Idle and not to A.
void UploadRun::refuse(const QString &text)
{
    // Marked as a refusal before it is told, so whoever reads the outcome reads it as one.
    const Outcome before = m_refusedOver.value_or(m_outcome);
    record(Outcome::failed(execution::EngineError::appRefusal(uploadStep, text)), before);
    setMessage({});
}

void UploadRun::withdrawRefusal()
{
    // The copy is needed: settle() resets m_refusedOver through record(), which would destroy the
    // outcome it was just given by reference. Without a standing refusal nothing happens.
    if (const std::optional<Outcome> before = m_refusedOver)
        settle(*before);
}

void UploadRun::refuseUnapproved()
{
    // Settled without remembering the outcome before it, so withdrawRefusal() does not undo it.
    settle(Outcome(Kind::NotApproved));
    setMessage({});
}

void UploadRun::cancel()
{
    execution::Run::cancel();
    setJob(nullptr);
    // Only an upload under way falls back to Idle; an outcome that is already final stays on show.
    if (kind() == Kind::Uploading) {
        settle(Outcome(Kind::Idle));
        setMessage({});
    }
}

QCoro::Task<> UploadRun::work(execution::RunGuard guard)
{
    // The upload shows as running while the keyring hands over the token, which may take a while.
    setWarnings({});
    setProgress(std::nullopt, std::nullopt, 0);
    settle(Outcome(Kind::Uploading));
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_setup.keychain;
    QCoro::Task<ChannelTokenFile> materializing = ChannelTokenFile::materialize(m_account, keychain, guard);
    const ChannelTokenFile token = co_await std::move(materializing);
    if (!guard.still())
        co_return;
    if (token.refusal) {
        settle(Outcome::failed(execution::EngineError::appRefusal(uploadStep, *token.refusal)));
        co_return;
    }
    // The token path and a moved date go into a copy, so m_request keeps what upload() was given.
    execution::requests::YoutubeUploadRequest request = m_request;
    request.tokenPath = token.path;

    // Taken after the token has arrived, so the wait for the keyring does not count as upload time
    // and does not distort the time left.
    const QDateTime startedAt = now();
    // A schedule for 10:00 that gets here at 10:00 or 10:05 counts as passed and is moved by the
    // setup's function. Without such a function the date goes out unchanged.
    if (request.visibility == execution::requests::UploadVisibility::scheduledPublic &&
        request.publishAt <= startedAt && m_setup.reschedule)
        request.publishAt = m_setup.reschedule(request.publishAt, startedAt);

    std::shared_ptr<execution::Job> job;
    QString fieldsError;
    if (!request.writeFieldsFile(&fieldsError)) {
        // A failed preparation becomes a job that has already failed, so it takes the same path
        // below as a failure of the engine, including the handling of the token.
        job = std::make_shared<execution::Job>(uploadStep);
        job->fail(
            execution::EngineError::appRefusal(uploadStep,
                                               u"The upload could not start because the video texts could "
                                               "not be prepared. Nothing was uploaded. Try again."_s,
                                               fieldsError));
    } else {
        job = m_engine.start(request.request(), guard.token());
        if (!request.fieldsFile.isEmpty())
            execution::EngineClient::removeWhenTerminal(request.fieldsFile, job.get());
    }
    setJob(job);

    // The guard is asked again here because a poll may still arrive after the run was cancelled.
    const execution::Job::ProgressCallback progress = [this, guard, startedAt](execution::Job *polled) {
        if (!guard.still())
            return;
        setPercent(polled->pct());
        setMessage(polled->messageText());
        setProgress(polled->uploadedBytes(), polled->totalBytes(),
                    static_cast<double>(startedAt.msecsTo(now())) / 1000.0);
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(ending);
    // The token file is removed, but the outcome, message and job are left alone: cancel() or a
    // later run may have set them in the meantime.
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(token.path);
        co_return;
    }
    setJob(nullptr);
    QStringList warnings = job->warnings();
    // Only a non-zero exit carries an error output to search for warnings; other errors add none.
    if (ended.error())
        if (const auto *exit = ended.error()->as<execution::EngineError::NonZeroExit>())
            warnings += execution::EngineError::warnLines(exit->stderrTail);
    setWarnings(warnings);
    // The token is handed back before the ending is judged, so this happens after a failed upload
    // too. Its file has to stay until this is done.
    QCoro::Task<> persisting = ChannelTokenFile::persist(token.path, token.keychainAccount, keychain);
    co_await std::move(persisting);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(token.path);
        co_return;
    }

    ChannelTokenFile::noteStepEnd(ended, token.accountId, *m_setup.settings, "youtube_upload");
    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        QUrl result = ended.output().value_or(QUrl());
        // The address is sought in the job's output, then in its message, and last replaced by the
        // studio page. The scheme test is needed because a plain word such as "done" is a valid
        // relative URL.
        if (result.isEmpty() && job->message()) {
            const QUrl fromMessage(*job->message(), QUrl::StrictMode);
            if (fromMessage.isValid() && !fromMessage.scheme().isEmpty())
                result = fromMessage;
        }
        if (result.isEmpty())
            result = QUrl(studioPage.toString());
        setPercent(100);
        setMessage({});
        const bool scheduled = request.visibility == execution::requests::UploadVisibility::scheduledPublic;
        // The video is filled in before videoUploaded and before the outcome turns to done, so a
        // listener to either finds its data in place. publishAt is the date really sent, after any
        // move.
        setVideo({extractVideoId(result), request.privacyStatus(),
                  scheduled ? std::optional<QDateTime>(request.publishAt) : std::nullopt, now()});
        Q_EMIT videoUploaded();
        settle(Outcome::done(result));
        YouTubeTokenStore::cleanup(token.path);
        co_return;
    }
    settle(Outcome::failed(jobFailure(ended, execution::engineModule(execution::EngineStep::youtubeUpload),
                                      u"Upload reached no final state"_s)));
    YouTubeTokenStore::cleanup(token.path);
}

void UploadRun::settle(const Outcome &outcome)
{
    record(outcome, std::nullopt);
}

void UploadRun::record(const Outcome &outcome, std::optional<Outcome> refusedOver)
{
    // Set ahead of the early return, since an equal outcome can still change whether there is
    // something to withdraw, and ahead of the signal, so listeners read both in step.
    m_refusedOver = std::move(refusedOver);
    if (!support::assignIfChanged(m_outcome, outcome))
        return;
    Q_EMIT outcomeChanged();
    followStep(*this, outcome.kind(), outcome.error(), {Kind::Done}, {Kind::Idle, Kind::NotApproved});
}

void UploadRun::setProgress(std::optional<qint64> uploaded, std::optional<qint64> total, double elapsed)
{
    // Exact comparison of the seconds is enough, as it only has to catch a repeat of identical
    // values.
    if (m_uploadedBytes == uploaded && m_totalBytes == total && m_elapsed == elapsed)
        return;
    m_uploadedBytes = uploaded;
    m_totalBytes = total;
    m_elapsed = elapsed;
    Q_EMIT progressChanged();
}

void UploadRun::setVideo(const Video &video)
{
    if (support::assignIfChanged(m_video, video))
        Q_EMIT videoChanged();
}

// On the short link host the last path part is the id: "/abc123" gives "abc123", and a path ending
// in a slash gives none. Elsewhere the first "v" of the query decides, so "v=abc123&t=5" gives
// "abc123", while an empty first "v" gives none even if another follows.
std::optional<QString> UploadRun::extractVideoId(const QUrl &url)
{
    if (url.host() == shortLinkHost) {
        const QString last = url.path().section(u'/', -1);
        return last.isEmpty() ? std::nullopt : std::optional<QString>(last);
    }
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : items) {
        if (name == u"v"_s)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

QVariant UploadRun::uploadedBytesValue() const
{
    return optionalValue(m_uploadedBytes);
}

QVariant UploadRun::totalBytesValue() const
{
    return optionalValue(m_totalBytes);
}

QVariant UploadRun::publishAtValue() const
{
    return optionalValue(m_video.publishAt);
}

QVariant UploadRun::uploadedAtValue() const
{
    return optionalValue(m_video.uploadedAt);
}

} // namespace lumvarde::publish

#include "moc_UploadRun.cpp"
