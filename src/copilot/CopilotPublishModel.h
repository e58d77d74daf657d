#pragma once

#include "assistant/PublishCopyRoute.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Run.h"
#include "preferences/PreferenceChoices.h"
#include "publish/PublishModel.h"
#include "publish/PublishStepState.h"
#include "publish/YouTubeAssetsModel.h"
#include "support/ActiveJobRegistry.h"
#include "support/Cancellation.h"
#include "support/EditFolder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::copilot {

// The Copilot's publish phase: once the cut is approved it has youtube.md written, has thumbnail
// candidates made and checked against the reference portrait when one is known, takes the best
// one itself in full autonomy or lets the user choose, and records the chosen picture for the
// upload. Nothing is uploaded. It starts no engine step of its own: it drives the youtube.md model
// and the project's publishing model and keeps the status the chat shows.
//
// The publishing model is the review session's own when one is linked, so the picture chosen in
// the chat is the one the upload sends and the form sees the new copy; only without one does this
// model make its own.
//
// start(), retry() and confirmImage() are coroutines: await them, or watch `phase`. Every run holds
// a guard; cancel(), skip(), reset() and retry() make it stale before stopping the jobs, so a late
// result never changes anything. Properties notify only on a real change. GUI thread only.
class CopilotPublishModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Copilot makes its publish phase")
    Q_PROPERTY(PhaseKind phase READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(
        QString youtubeMarkdownPreview READ youtubeMarkdownPreviewText NOTIFY youtubeMarkdownPreviewChanged)
    Q_PROPERTY(QStringList thumbnailCandidates READ thumbnailCandidates NOTIFY thumbnailCandidatesChanged)
    Q_PROPERTY(QList<double> thumbnailScores READ thumbnailScores NOTIFY thumbnailScoresChanged)
    Q_PROPERTY(QString savedThumbnailURL READ savedThumbnailURLText NOTIFY savedThumbnailURLChanged)
    Q_PROPERTY(QString producedYoutubeMD READ producedYoutubeMDText NOTIFY producedYoutubeMDChanged)
    Q_PROPERTY(QStringList copyWarnings READ copyWarnings NOTIFY copyWarningsChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY phaseChanged)

public:
    enum class PhaseKind {
        Failed,
        Idle,
        NotApproved,
        Skipped,
        Generating,
        AwaitingImageConfirm,
        Saving,
        Done
    };
    Q_ENUM(PhaseKind)

    // Where the phase stands; a failed phase carries the error of the youtube.md step.
    using PublishPhaseState = publish::PublishStepState<PhaseKind>;

    // How the youtube.md model's last run ended, as the phase reads it.
    using AssetsStateKind = publish::YouTubeAssetsModel::StateKind;
    struct AssetsOutcome
    {
        AssetsStateKind state = AssetsStateKind::Idle;
        std::optional<execution::EngineError> error;
        std::optional<QString> producedFile;
        QStringList warnings;
    };
    // What the phase asks of the youtube.md model: one run that returns when it has ended (a
    // fired token stops it), stopping the run, and the outcome of the last run.
    struct AssetsDriver
    {
        std::function<QCoro::Task<>(support::CancellationToken)> generate;
        std::function<void()> cancel;
        std::function<AssetsOutcome()> outcome;
    };
    // The AI thumbnail run of the publishing model against the portrait (episode optional).
    using FaceGateRun =
        std::function<QCoro::Task<>(publish::PublishModel &, QString portrait, std::optional<int> episode)>;

    struct Setup
    {
        // The project's edit folder; its cut, with the transcript and the series manifest (when one
        // was found), is what the own youtube.md model writes from.
        support::EditFolder folder;
        QString transcript;
        std::optional<QString> seriesPath;
        // Seconds between progress polls of the own youtube.md model.
        double pollInterval = 0.25;
        std::function<bool()> isApproved;
        // The publishing-copy route as configured at the moment of asking.
        std::function<assistant::PublishCopyRoute()> copyRoute;
        QPointer<preferences::Settings> settings;
        // Default: a youtube.md model of this model's own, with no assistant fallback.
        AssetsDriver assets;
        // Default: the publishing model's own run.
        FaceGateRun faceGateRun;
        // The review session's publishing model; none makes one of this model's own.
        QPointer<publish::PublishModel> publishModel;
        // For a publishing model of its own, and then required: the keyring as the launch decided
        // this run may use it, and the project store.
        publish::PublishModel::KeychainRead keychainRead;
        std::shared_ptr<publish::YouTubeTokenKeychain> youtubeTokenKeychain;
        project::ProjectStore *projectStore = nullptr;
        // Where the own youtube.md and publishing models register; none joins no registry.
        support::ActiveJobRegistry *registry = nullptr;
        // The reference portrait when the owner set none; default: the pool's only picture.
        std::function<std::optional<QString>()> portraitLookup;
        // The episode number when the owner set none; default: the project's number.
        std::function<std::optional<int>(const QString &editDir)> episodeLookup;
    };

    CopilotPublishModel(execution::EngineClient engine, Setup setup, QObject *parent = nullptr);
    ~CopilotPublishModel() override;

    // Runs the phase; does nothing while generating or saving. A fired token ends it idle.
    QCoro::Task<> start(support::CancellationToken cancel = {});
    // Records the chosen candidate; only while awaiting the user's choice.
    QCoro::Task<> confirmImage(QString picture);
    // Stops a running phase.
    Q_INVOKABLE void cancel();
    // Ends the phase as skipped.
    Q_INVOKABLE void skip();
    // Back to the initial state.
    Q_INVOKABLE void reset();
    // Interrupts, then starts again.
    QCoro::Task<> retry();
    Q_INVOKABLE void startConfirmImage(const QString &picture);
    Q_INVOKABLE void startRetry();

    // Drives `model` while it lives; once it is gone a run does nothing and ends idle.
    [[nodiscard]] static AssetsDriver driverFor(publish::YouTubeAssetsModel *model);

    // True when the mode is "auto" and the autonomy setting is "auto" too.
    [[nodiscard]] bool mayAutoAcceptImage() const;
    // The message with the degradation sentence and the warnings appended, unchanged without any.
    [[nodiscard]] static QString withCopyWarnings(const QString &message, const QStringList &warnings);

    [[nodiscard]] const PublishPhaseState &phase() const { return m_phase; }
    [[nodiscard]] PhaseKind phaseKind() const { return m_phase.kind(); }
    [[nodiscard]] bool isBusy() const
    {
        return m_phase.kind() == PhaseKind::Generating || m_phase.kind() == PhaseKind::Saving;
    }
    [[nodiscard]] const std::optional<QString> &youtubeMarkdownPreview() const
    {
        return m_youtubeMarkdownPreview;
    }
    [[nodiscard]] const QStringList &thumbnailCandidates() const { return m_thumbnailCandidates; }
    [[nodiscard]] const QList<double> &thumbnailScores() const { return m_thumbnailScores; }
    [[nodiscard]] const std::optional<QString> &savedThumbnailURL() const { return m_savedThumbnailURL; }
    [[nodiscard]] const std::optional<QString> &producedYoutubeMD() const { return m_producedYoutubeMD; }
    [[nodiscard]] const QStringList &copyWarnings() const { return m_copyWarnings; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] preferences::PublishPhaseMode mode() const { return m_mode; }
    [[nodiscard]] const std::optional<QString> &referencePortrait() const { return m_referencePortrait; }
    void setReferencePortrait(const std::optional<QString> &portrait) { m_referencePortrait = portrait; }
    [[nodiscard]] std::optional<int> episode() const { return m_episode; }
    void setEpisode(std::optional<int> episode) { m_episode = episode; }
    // The publishing model the phase works on: the linked one, else its own.
    [[nodiscard]] publish::PublishModel *publishModel() const { return m_publishModel; }
    // The youtube.md model this model made; none when the owner gave its own driver.
    [[nodiscard]] publish::YouTubeAssetsModel *assetsModel() const { return m_assetsModel; }
    [[nodiscard]] const support::EditFolder &folder() const { return m_setup.folder; }

    [[nodiscard]] QString youtubeMarkdownPreviewText() const
    {
        return m_youtubeMarkdownPreview.value_or(QString());
    }
    [[nodiscard]] QString savedThumbnailURLText() const { return m_savedThumbnailURL.value_or(QString()); }
    [[nodiscard]] QString producedYoutubeMDText() const { return m_producedYoutubeMD.value_or(QString()); }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }

Q_SIGNALS:
    void phaseChanged();
    void youtubeMarkdownPreviewChanged();
    void thumbnailCandidatesChanged();
    void thumbnailScoresChanged();
    void savedThumbnailURLChanged();
    void producedYoutubeMDChanged();
    void copyWarningsChanged();
    void messageChanged();

private:
    [[nodiscard]] bool copyPermissionHolds(const assistant::PublishCopyRoute &route) const;
    void saveThumbnail(const QString &picture, const execution::RunGuard &guard, bool automatic);
    // Stops the youtube.md run and the thumbnail run of the current phase.
    void stopJobs();
    [[nodiscard]] preferences::PublishPhaseMode settingsMode() const;
    // Whether the youtube.md this phase produced is still on disk and newer than the cut.
    [[nodiscard]] bool producedCopyStillFits() const;

    void setPhase(const PublishPhaseState &phase);
    void setYoutubeMarkdownPreview(const std::optional<QString> &value);
    void setThumbnailCandidates(const QStringList &value);
    void setThumbnailScores(const QList<double> &value);
    void setSavedThumbnailURL(const std::optional<QString> &value);
    void setProducedYoutubeMD(const std::optional<QString> &value);
    void setCopyWarnings(const QStringList &value);
    void setMessage(const std::optional<QString> &value);

    Setup m_setup;
    QPointer<publish::PublishModel> m_publishModel;
    QPointer<publish::YouTubeAssetsModel> m_assetsModel;
    // The run in flight: a newer one, or cancel(), skip(), reset() and retry(), make its guard stale.
    execution::Run *m_run;

    PublishPhaseState m_phase;
    std::optional<QString> m_youtubeMarkdownPreview;
    QStringList m_thumbnailCandidates;
    QList<double> m_thumbnailScores;
    std::optional<QString> m_savedThumbnailURL;
    std::optional<QString> m_producedYoutubeMD;
    QStringList m_copyWarnings;
    std::optional<QString> m_message;
    preferences::PublishPhaseMode m_mode = preferences::PublishPhaseMode::confirm;
    std::optional<QString> m_referencePortrait;
    std::optional<int> m_episode;
};

} // namespace lumvarde::copilot
