#pragma once

#include "execution/EngineClient.h"
#include "preferences/YouTubeAccounts.h"
#include "publish/PublishStepRun.h"
#include "publish/YouTubeTokenStore.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::preferences {
class Settings;
}

namespace lumvarde::publish {

// The change of an uploaded video's publish time: hands the channel's token to the engine in a
// private file, follows the engine's job and settles. A time in the past is sent too; the
// engine's answer decides.
class PublishTimeRun : public PublishStepRun
{
    Q_OBJECT

public:
    // `settings` notes a channel's sign-in that expired; it must outlive the run.
    PublishTimeRun(execution::EngineClient engine, std::shared_ptr<YouTubeTokenKeychain> keychain,
                   preferences::Settings *settings, QObject *parent = nullptr);

    // Moves the publish time of the video `videoId` on `account`'s channel (the single stored one
    // when none). Ignored while a change runs; ends when it has settled or was stopped.
    QCoro::Task<> change(QString videoId, QDateTime publishAt,
                         std::optional<preferences::YouTubeAccountDescriptor> account);
    // Stops the change; the section reads idle again.
    void cancel() override;

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;

private:
    execution::EngineClient m_engine;
    std::shared_ptr<YouTubeTokenKeychain> m_keychain;
    preferences::Settings *m_settings;
    QString m_videoId;
    QDateTime m_publishAt;
    std::optional<preferences::YouTubeAccountDescriptor> m_account;
};

} // namespace lumvarde::publish
