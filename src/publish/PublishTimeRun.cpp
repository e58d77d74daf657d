/*
 * Changes an uploaded video's publish time in one coroutine: change keeps the inputs in members
 * and starts the run, and work writes the channel's token to a file, has the engine run a job with
 * it and settles on the job's end. The guard is asked after each wait, so a run that was stopped
 * meanwhile settles nothing.
 */
#include "publish/PublishTimeRun.h"

#include "execution/Job.h"
#include "execution/requests/YoutubeSetPublishAtRequest.h"
#include "publish/ChannelTokenFile.h"
#include "publish/FollowJob.h"

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

PublishTimeRun::PublishTimeRun(execution::EngineClient engine, std::shared_ptr<YouTubeTokenKeychain> keychain,
                               preferences::Settings *settings, QObject *parent)
    : PublishStepRun(parent), m_engine(std::move(engine)), m_keychain(std::move(keychain)),
      m_settings(settings)
{
}

QCoro::Task<> PublishTimeRun::change(QString videoId, QDateTime publishAt,
                                     std::optional<preferences::YouTubeAccountDescriptor> account)
{
    // work reads the video and the time only after its first wait, so a second call must not
    // overwrite them while a change runs.
    if (kind() == Kind::Running)
        co_return;
    m_videoId = std::move(videoId);
    m_publishAt = std::move(publishAt);
    m_account = std::move(account);
    QCoro::Task<> running = start();
    co_await std::move(running);
}

void PublishTimeRun::cancel()
{
    PublishStepRun::cancel();
    setJob(nullptr);
    // Only a running change goes back to idle; an earlier done or failed outcome stays on show.
    if (kind() == Kind::Running)
        settle(Outcome(Kind::Idle));
}

QCoro::Task<> PublishTimeRun::work(execution::RunGuard guard)
{
    settle(Outcome(Kind::Running));
    // The coroutine holds its own share of the keychain, which stays alive across the waits
    // whatever becomes of the run.
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_keychain;
    QCoro::Task<ChannelTokenFile> materializing = ChannelTokenFile::materialize(m_account, keychain, guard);
    const ChannelTokenFile token = co_await std::move(materializing);
    if (!guard.still())
        co_return;
    if (token.refusal) {
        settle(Outcome::failed(execution::EngineError::appRefusal(
            execution::stepName(execution::EngineStep::youtubeUpload), *token.refusal)));
        co_return;
    }
    const execution::requests::YoutubeSetPublishAtRequest request{m_videoId, m_publishAt, token.path};
    QCoro::Task<execution::Job::State> ending = followJob(guard, m_engine.start(request.request()));
    const execution::Job::State ended = co_await std::move(ending);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(token.path);
        co_return;
    }
    setJob(nullptr);
    QCoro::Task<> persisting = ChannelTokenFile::persist(token.path, token.keychainAccount, keychain);
    co_await std::move(persisting);
    // Comes after persist, which still needs the file, and before the guard is asked, so that the
    // file goes even when the run was stopped meanwhile.
    YouTubeTokenStore::cleanup(token.path);
    if (!guard.still())
        co_return;
    ChannelTokenFile::noteStepEnd(ended, token.accountId, *m_settings, "set_publish_at");
    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        setMessage({});
        settle(Outcome(Kind::Done));
    } else {
        settle(
            Outcome::failed(jobFailure(ended, execution::engineModule(execution::EngineStep::youtubeUpload),
                                       u"set-publish-at reached no final state"_s)));
    }
}

} // namespace lumvarde::publish

#include "moc_PublishTimeRun.cpp"
