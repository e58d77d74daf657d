#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Run.h"
#include "execution/requests/YoutubeUploadRequest.h"
#include "preferences/YouTubeAccounts.h"
#include "publish/PublishStepState.h"
#include "publish/YouTubeTokenStore.h"
#include "support/Property.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::preferences {
class Settings;
}

namespace lumvarde::publish {

// The upload of the exported video: where it stands (done with the watch address, failed with the
// engine's or the app's error, refused for a missing approval), the bytes sent so far, the
// warnings the engine gave, and what is known of the uploaded video (its id, privacy, publish time
// and the moment of the upload). The run's percent and message are the upload's progress.
//
// The run does the upload itself: upload() takes the request as the form built it and the channel,
// hands the channel's token to the engine in a private file, follows the engine's job and settles.
class UploadRun : public lumvarde::execution::Run
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Kind kind READ kind NOTIFY outcomeChanged)
    Q_PROPERTY(QVariant uploadedBytes READ uploadedBytesValue NOTIFY progressChanged)
    Q_PROPERTY(QVariant totalBytes READ totalBytesValue NOTIFY progressChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY progressChanged)
    Q_PROPERTY(QString videoId READ videoIdText NOTIFY videoChanged)
    Q_PROPERTY(QString privacyStatus READ privacyStatusText NOTIFY videoChanged)
    Q_PROPERTY(QVariant publishAt READ publishAtValue NOTIFY videoChanged)
    Q_PROPERTY(QVariant uploadedAt READ uploadedAtValue NOTIFY videoChanged)
    // The engine's warnings of the last upload.
    LUMVARDE_READONLY_PROPERTY(UploadRun, QStringList, warnings, setWarnings)

public:
    enum class Kind { Done, Failed, Idle, Uploading, NotApproved };
    Q_ENUM(Kind)

    // Where the upload stands; `done` carries the watch address of the uploaded video.
    class Outcome : public PublishStepState<Kind>
    {
    public:
        using Step = PublishStepState<Kind>;
        using Step::Step;
        Outcome() = default; // idle
        Outcome(Step state) : Step(std::move(state)) {}
        [[nodiscard]] static Outcome done(QUrl watchURL);

        [[nodiscard]] const std::optional<QUrl> &watchURL() const { return m_watchURL; }
        friend bool operator==(const Outcome &, const Outcome &) = default;

    private:
        std::optional<QUrl> m_watchURL;
    };

    // What is known of the uploaded video.
    struct Video
    {
        std::optional<QString> id;
        std::optional<QString> privacyStatus;
        std::optional<QDateTime> publishAt;
        std::optional<QDateTime> uploadedAt;
        friend bool operator==(const Video &, const Video &) = default;
    };

    // What the upload works with besides its request.
    struct Setup
    {
        std::shared_ptr<YouTubeTokenKeychain> keychain;
        // Notes a channel's sign-in that expired; must outlive the run.
        preferences::Settings *settings = nullptr;
        std::function<QDateTime()> now;
        // A scheduled upload whose time has passed when it starts: the time to send instead.
        std::function<QDateTime(const QDateTime &passed, const QDateTime &now)> reschedule;
    };

    // Where an upload without a watch address of its own points.
    static constexpr QStringView studioPage = u"https://studio.youtube.com";
    static constexpr QStringView shortLinkHost = u"youtu.be";

    UploadRun(execution::EngineClient engine, Setup setup, QObject *parent = nullptr);

    // Uploads as `request` says to `account`'s channel (the single stored one when none); the
    // request's token path is the run's to fill. Ends when the upload has settled or was stopped.
    QCoro::Task<> upload(execution::requests::YoutubeUploadRequest request,
                         std::optional<preferences::YouTubeAccountDescriptor> account);
    // Refusals before an upload starts: the form's text, or a cut without approval. Nothing was
    // sent: the outcome reads failed with the app's refusal until the next settle.
    void refuse(const QString &text);
    void refuseUnapproved();
    // The reason of the last refusal has been dealt with (the copy it named was taken or kept):
    // the outcome before it comes back, so an earlier upload shows again. Nothing without a refusal.
    void withdrawRefusal();
    // The outcome is a refusal of the form's, made before anything was sent.
    [[nodiscard]] bool refusedBeforeSending() const { return m_refusedOver.has_value(); }
    // Stops the upload; the form reads idle again.
    void cancel() override;

    [[nodiscard]] const Outcome &outcome() const { return m_outcome; }
    [[nodiscard]] Kind kind() const { return m_outcome.kind(); }
    // Records where the upload stands; done and failed settle the run.
    void settle(const Outcome &outcome);

    [[nodiscard]] std::optional<qint64> uploadedBytes() const { return m_uploadedBytes; }
    [[nodiscard]] std::optional<qint64> totalBytes() const { return m_totalBytes; }
    [[nodiscard]] double elapsed() const { return m_elapsed; }
    void setProgress(std::optional<qint64> uploaded, std::optional<qint64> total, double elapsed);

    [[nodiscard]] const Video &video() const { return m_video; }
    void setVideo(const Video &video);

    // The video id of a watch address ("v" query item) or of a short link (its last path part).
    [[nodiscard]] static std::optional<QString> extractVideoId(const QUrl &url);

    [[nodiscard]] QVariant uploadedBytesValue() const;
    [[nodiscard]] QVariant totalBytesValue() const;
    [[nodiscard]] QString videoIdText() const { return m_video.id.value_or(QString()); }
    [[nodiscard]] QString privacyStatusText() const { return m_video.privacyStatus.value_or(QString()); }
    [[nodiscard]] QVariant publishAtValue() const;
    [[nodiscard]] QVariant uploadedAtValue() const;

Q_SIGNALS:
    void outcomeChanged();
    void progressChanged();
    void videoChanged();
    // The video went out: video() tells what it is, the outcome is about to read done.
    void videoUploaded();

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;

private:
    [[nodiscard]] QDateTime now() const;
    // Records the outcome, with the one a refusal took the place of (none for any other).
    void record(const Outcome &outcome, std::optional<Outcome> refusedOver);

    execution::EngineClient m_engine;
    Setup m_setup;
    execution::requests::YoutubeUploadRequest m_request;
    std::optional<preferences::YouTubeAccountDescriptor> m_account;
    Outcome m_outcome;
    // The outcome a refusal took the place of, while the refusal stands.
    std::optional<Outcome> m_refusedOver;
    std::optional<qint64> m_uploadedBytes;
    std::optional<qint64> m_totalBytes;
    double m_elapsed = 0;
    Video m_video;
};

} // namespace lumvarde::publish
