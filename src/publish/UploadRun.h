#pragma once

#include "execution/EngineError.h"
#include "execution/Run.h"
#include "publish/PublishStepState.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace lumvarde::publish {

// The upload of the exported video: where it stands (done with the watch address, failed with the
// engine's or the app's error, refused for a missing approval), the bytes sent so far, and what is
// known of the uploaded video (its id, privacy, publish time and the moment of the upload). The
// run's percent and message are the upload's progress.
class UploadRun : public execution::Run
{
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind NOTIFY outcomeChanged)
    Q_PROPERTY(QVariant uploadedBytes READ uploadedBytesValue NOTIFY progressChanged)
    Q_PROPERTY(QVariant totalBytes READ totalBytesValue NOTIFY progressChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY progressChanged)
    Q_PROPERTY(QString videoId READ videoIdText NOTIFY videoChanged)
    Q_PROPERTY(QString privacyStatus READ privacyStatusText NOTIFY videoChanged)
    Q_PROPERTY(QVariant publishAt READ publishAtValue NOTIFY videoChanged)
    Q_PROPERTY(QVariant uploadedAt READ uploadedAtValue NOTIFY videoChanged)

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

    using execution::Run::Run;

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

private:
    Outcome m_outcome;
    std::optional<qint64> m_uploadedBytes;
    std::optional<qint64> m_totalBytes;
    double m_elapsed = 0;
    Video m_video;
};

} // namespace lumvarde::publish
