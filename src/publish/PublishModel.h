#pragma once

#include "assistant/AssistantDestination.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "preferences/YouTubeAccounts.h"
#include "project/ProjectState.h"
#include "publish/SeriesManifest.h"
#include "publish/UploadProgressText.h"
#include "publish/YouTubeTokenStore.h"
#include "publish/YoutubeMDParser.h"
#include "support/ActiveJobRegistry.h"
#include "support/TextTable.h"
#include "thumbnails/ThumbnailQuality.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace project {
class CutDocument;
}
namespace execution {
class Job;
}
namespace preferences {
class Settings;
}
namespace project {
class ProjectStore;
}
} // namespace lumvarde

namespace lumvarde::publish {

class CopyDraftWriter;

// The visibility the user chooses for an upload; stored in the project's publish preferences as
// its raw text.
enum class PublishVisibility { unlisted, publicNow, scheduledPublic };
LUMVARDE_TEXT_TABLE(PublishVisibility, {PublishVisibility::unlisted, "unlisted"},
                    {PublishVisibility::publicNow, "publicNow"},
                    {PublishVisibility::scheduledPublic, "scheduledPublic"})
// The picker's label, translated.
[[nodiscard]] QString label(PublishVisibility visibility);

// What the uploaded video's visibility is now: public or unlisted since a moment, or still open
// to a publish time (planned for one, or not yet).
class PostUploadVisibility
{
public:
    enum class Kind { schedulable, publicSince, unlistedSince };

    [[nodiscard]] static PostUploadVisibility schedulable(std::optional<QDateTime> plannedFor)
    {
        return {Kind::schedulable, std::move(plannedFor)};
    }
    [[nodiscard]] static PostUploadVisibility publicSince(QDateTime moment)
    {
        return {Kind::publicSince, moment};
    }
    [[nodiscard]] static PostUploadVisibility unlistedSince(QDateTime moment)
    {
        return {Kind::unlistedSince, moment};
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<QDateTime> &date() const { return m_date; }
    friend bool operator==(const PostUploadVisibility &, const PostUploadVisibility &) = default;

private:
    PostUploadVisibility(Kind kind, std::optional<QDateTime> date) : m_kind(kind), m_date(std::move(date)) {}
    Kind m_kind;
    std::optional<QDateTime> m_date;
};

// Where one of the model's steps stands: a kind of its own (Idle and Failed among them) and the
// error of a failed run.
template <typename Kind> class PublishStepState
{
public:
    PublishStepState() = default;
    PublishStepState(Kind kind) : m_kind(kind) {}
    [[nodiscard]] static PublishStepState failed(execution::EngineError error)
    {
        PublishStepState state(Kind::Failed);
        state.m_error = std::move(error);
        return state;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }
    friend bool operator==(const PublishStepState &, const PublishStepState &) = default;

private:
    Kind m_kind = Kind::Idle;
    std::optional<execution::EngineError> m_error;
};

// One open project's publishing: the upload copy (title, description, tags) taken from youtube.md
// without overwriting the user's edits, the visibility and publish time kept in the project
// sidecar, the upload channel, the subtitle files, the thumbnail and the record of the cut it was
// made for, the refusals of an upload that may still carry what the cut removed since, and the
// state of the upload, the publish-time change, the thumbnail run and the text overlay.
//
// One instance per open project, shared by the publish form, the Copilot's publish phase and the
// thumbnail surface. The thumbnail members live in PublishModelThumbnail.cpp.
//
// Every file of the project it reads or writes lies in editDir(). Small files are read on the GUI
// thread; the sidecar goes through the project store's worker and is awaited. Properties notify
// only on a real change; job references on every assignment, run tokens on every increment. A run
// applies results only while the token it started with is current. GUI thread only.
class PublishModel : public QObject, public support::JobBearingSurfaceModel
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QString visibility READ visibilityText WRITE setVisibilityText NOTIFY visibilityChanged)
    Q_PROPERTY(QDateTime publishAtDate READ publishAtDate WRITE setPublishAtDate NOTIFY publishAtDateChanged)
    Q_PROPERTY(
        bool confirmedPublic READ confirmedPublic WRITE setConfirmedPublic NOTIFY confirmedPublicChanged)
    Q_PROPERTY(bool useYoutubeMd READ useYoutubeMd WRITE setUseYoutubeMd NOTIFY useYoutubeMdChanged)
    Q_PROPERTY(
        QString alreadyUploadedVideoId READ alreadyUploadedVideoIdText NOTIFY alreadyUploadedVideoIdChanged)
    Q_PROPERTY(QDateTime setPublishAtDate READ setPublishAtDateValue WRITE setSetPublishAtDate NOTIFY
                   setPublishAtDateChanged)
    Q_PROPERTY(
        QString uploadedPrivacyStatus READ uploadedPrivacyStatusText NOTIFY uploadedPrivacyStatusChanged)
    Q_PROPERTY(QVariant uploadedPublishAt READ uploadedPublishAtValue NOTIFY uploadedPublishAtChanged)
    Q_PROPERTY(QVariant uploadedAt READ uploadedAtValue NOTIFY uploadedAtChanged)
    Q_PROPERTY(QVariant uploadedBytes READ uploadedBytesValue NOTIFY uploadedBytesChanged)
    Q_PROPERTY(QVariant uploadTotalBytes READ uploadTotalBytesValue NOTIFY uploadTotalBytesChanged)
    Q_PROPERTY(double uploadElapsed READ uploadElapsed NOTIFY uploadElapsedChanged)
    Q_PROPERTY(StepKind setPublishAtState READ setPublishAtStateKind NOTIFY setPublishAtStateChanged)
    Q_PROPERTY(QString setPublishAtMessage READ setPublishAtMessageText NOTIFY setPublishAtMessageChanged)
    Q_PROPERTY(qulonglong setPublishAtToken READ setPublishAtToken NOTIFY setPublishAtTokenChanged)
    Q_PROPERTY(StepKind composeState READ composeStateKind NOTIFY composeStateChanged)
    Q_PROPERTY(QString composeMessage READ composeMessageText NOTIFY composeMessageChanged)
    Q_PROPERTY(qulonglong composeToken READ composeToken NOTIFY composeTokenChanged)
    Q_PROPERTY(QString selectedUploadAccountId READ selectedUploadAccountIdText WRITE
                   setSelectedUploadAccountIdText NOTIFY selectedUploadAccountIdChanged)
    Q_PROPERTY(
        QString thumbnailURL READ thumbnailURLText WRITE setThumbnailURLText NOTIFY thumbnailURLChanged)
    Q_PROPERTY(QString staleThumbnail READ staleThumbnailText NOTIFY staleThumbnailChanged)
    Q_PROPERTY(QString thumbnailNotice READ thumbnailNoticeText NOTIFY thumbnailNoticeChanged)
    Q_PROPERTY(QString publishAtNotice READ publishAtNoticeText NOTIFY publishAtNoticeChanged)
    Q_PROPERTY(QStringList captionURLs READ captionURLs NOTIFY captionURLsChanged)
    Q_PROPERTY(QStringList copyWarnings READ copyWarnings NOTIFY copyWarningsChanged)
    Q_PROPERTY(QStringList uploadWarnings READ uploadWarnings NOTIFY uploadWarningsChanged)
    Q_PROPERTY(
        QVariant pendingYoutubeMdCopy READ pendingYoutubeMdCopyValue NOTIFY pendingYoutubeMdCopyChanged)
    Q_PROPERTY(bool copyFieldsCameFromYoutubeMD READ copyFieldsCameFromYoutubeMD NOTIFY
                   copyFieldsCameFromYoutubeMDChanged)
    Q_PROPERTY(bool hasManualCopyEdits READ hasManualCopyEdits NOTIFY hasManualCopyEditsChanged)
    Q_PROPERTY(QStringList thumbnailCandidates READ thumbnailCandidates NOTIFY thumbnailCandidatesChanged)
    Q_PROPERTY(QList<double> thumbnailScores READ thumbnailScores NOTIFY thumbnailScoresChanged)
    Q_PROPERTY(QString safeModeThumbnail READ safeModeThumbnailText NOTIFY safeModeThumbnailChanged)
    Q_PROPERTY(QStringList thumbnailWarnings READ thumbnailWarnings NOTIFY thumbnailWarningsChanged)
    Q_PROPERTY(QString thumbnailQuality READ thumbnailQualityText NOTIFY thumbnailQualityChanged)
    Q_PROPERTY(ThumbnailStepKind thumbnailState READ thumbnailStateKind NOTIFY thumbnailStateChanged)
    Q_PROPERTY(StateKind state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(double pct READ pct NOTIFY pctChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(qulonglong runToken READ runToken NOTIFY runTokenChanged)
    Q_PROPERTY(qulonglong thumbnailToken READ thumbnailToken NOTIFY thumbnailTokenChanged)
    Q_PROPERTY(bool thumbnailNoKeyHint READ thumbnailNoKeyHint NOTIFY thumbnailNoKeyHintChanged)
    Q_PROPERTY(bool thumbnailNeedsImages READ thumbnailNeedsImages NOTIFY thumbnailNeedsImagesChanged)
    Q_PROPERTY(bool hasRunningJob READ hasRunningJob NOTIFY hasRunningJobChanged)

public:
    // The upload.
    enum class StateKind { Done, Failed, Idle, Uploading, NotApproved };
    Q_ENUM(StateKind)
    // The publish-time change and the text overlay.
    enum class StepKind { Failed, Idle, Running, Done };
    Q_ENUM(StepKind)
    // The thumbnail run (AI or safe mode).
    enum class ThumbnailStepKind { Failed, Idle, Running, Ready, Skipped };
    Q_ENUM(ThumbnailStepKind)

    // The upload's state; `done` carries the watch address of the uploaded video.
    class State
    {
    public:
        State() = default; // idle
        State(StateKind kind) : m_kind(kind) {}
        [[nodiscard]] static State done(QUrl watchURL);
        [[nodiscard]] static State failed(execution::EngineError error);

        [[nodiscard]] StateKind kind() const { return m_kind; }
        [[nodiscard]] const std::optional<QUrl> &watchURL() const { return m_watchURL; }
        [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }
        friend bool operator==(const State &, const State &) = default;

    private:
        StateKind m_kind = StateKind::Idle;
        std::optional<QUrl> m_watchURL;
        std::optional<execution::EngineError> m_error;
    };
    using SetPublishAtState = PublishStepState<StepKind>;
    using ComposeState = PublishStepState<StepKind>;
    using ThumbnailState = PublishStepState<ThumbnailStepKind>;

    // A copy read from youtube.md, with the file's modification time and the SHA-256 of its text
    // when it was read.
    struct ParsedCopy
    {
        QString title;
        QString description;
        QStringList tags;
        std::optional<QDateTime> sourceModified;
        std::optional<QString> sourceDigest;
        friend bool operator==(const ParsedCopy &, const ParsedCopy &) = default;
    };

    using Clock = std::function<QDateTime()>;
    using KeyReachableProbe = std::function<bool(const std::optional<QString> &keychainValue)>;
    using KeychainRead = std::function<std::optional<QString>(const QString &account)>;

    // What the model works with besides its engine; fixed for its life.
    struct Setup
    {
        QString editDir;
        // The video that is uploaded: render.mp4 in the edit folder.
        QString mp4Path;
        // Whether the cut on disk carries an approval.
        std::function<bool()> isApproved;
        // Whether an image key is reachable, given the keyring's value; default
        // defaultKeyReachable() over the engine checkout of `settings`.
        KeyReachableProbe openRouterKeyReachable;
        // Reads a keyring value, none when there is none or it cannot be read; the keyring as the
        // launch decided this run may use it. Required.
        KeychainRead keychainRead;
        // The channels' tokens, in the keyring as the launch decided. Required.
        std::shared_ptr<YouTubeTokenKeychain> youtubeTokenKeychain;
        // The registry to join; none joins no registry.
        support::ActiveJobRegistry *registry = nullptr;
        // The application's settings; required, and must outlive the model.
        preferences::Settings *settings = nullptr;
        // The application's project store; required, and must outlive the model.
        project::ProjectStore *projectStore = nullptr;
        Clock now;
    };

    PublishModel(execution::EngineClient engine, Setup setup, QObject *parent = nullptr);
    ~PublishModel() override;

    // --- Fixed for the model's life ---
    [[nodiscard]] const execution::EngineClient &engine() const { return m_engine; }
    [[nodiscard]] const QString &editDir() const { return m_editDir; }
    [[nodiscard]] const QString &mp4Path() const { return m_setup.mp4Path; }
    [[nodiscard]] preferences::Settings *settings() const { return m_setup.settings; }
    [[nodiscard]] bool isApproved() const { return m_setup.isApproved && m_setup.isApproved(); }
    [[nodiscard]] bool openRouterKeyReachable(const std::optional<QString> &keychainValue) const
    {
        return m_setup.openRouterKeyReachable(keychainValue);
    }
    [[nodiscard]] std::optional<QString> keychainRead(const QString &account) const
    {
        return m_setup.keychainRead(account);
    }
    [[nodiscard]] YouTubeTokenKeychain &youtubeTokenKeychain() const { return *m_setup.youtubeTokenKeychain; }

    // --- The copy from youtube.md ---
    // Takes the copy, the subtitles and the thumbnail from the edit folder; the form calls it, then
    // loadPublishPrefs(), each time it is shown. At the first load a copy draft the user typed in
    // an earlier run comes back into the fields. The file's copy fills the fields only while they
    // hold no manual edits; otherwise it waits in pendingYoutubeMdCopy, and only when the file is
    // another one than the fields came from (its text, else its modification time, differs).
    Q_INVOKABLE void load();
    // The same after youtube.md may have changed; a file that cannot be read only refreshes the
    // warnings.
    Q_INVOKABLE void reloadCopyFromYoutubeMD();
    // Offers the file's copy without applying it, unless the file is not newer than the cut.
    Q_INVOKABLE void offerCurrentYoutubeMdCopy();
    Q_INVOKABLE void applyPendingYoutubeMdCopy();
    // The form's "Keep my changes": that state of the file is not offered again.
    Q_INVOKABLE void dismissPendingYoutubeMdCopy();
    // The copy the user typed, kept beside youtube.md while the fields differ from the file's copy
    // so that it survives a quit: written on a worker after every change, removed once the fields
    // match the file again, after "Apply" of newer copy and after a successful upload.
    static constexpr QStringView copyDraftName = u"copy.draft.json";
    // Removes the draft (after an upload); the next change of a field writes it again.
    void dropCopyDraft();
    [[nodiscard]] bool hasManualCopyEdits() const;
    // Copy that came from youtube.md whose file is gone or not newer than the cut.
    [[nodiscard]] Q_INVOKABLE bool copyFieldsAreStaleForCut() const;
    // One text naming the fields that still hold the engine's placeholder, or none.
    [[nodiscard]] static QStringList placeholderCopyWarnings(const QString &title, const QString &description,
                                                             const QStringList &tags);
    [[nodiscard]] static bool holdsPlaceholder(const QString &text);

    // --- Upload ---
    // Uploads the exported video to the chosen channel after every refusal gate has passed.
    // Never throws; ignored while an upload runs.
    QCoro::Task<> publish(bool isFullAuto);
    Q_INVOKABLE void startPublish(bool isFullAuto = false);
    // Moves the publish time of an uploaded video; a time in the past is sent too and the
    // engine's answer decides. Never throws; ignored while a change runs.
    QCoro::Task<> setPublishAt(const QString &videoId, const QDateTime &publishAtDate);
    Q_INVOKABLE void startSetPublishAt(const QString &videoId, const QDateTime &publishAtDate);
    // The progress row's line ("3 of 10 MB · ~0:14 left").
    [[nodiscard]] std::optional<QString> uploadDetail() const
    {
        return UploadProgressText::detail(m_uploadedBytes, m_uploadTotalBytes, m_uploadElapsed);
    }
    // The channel an upload goes to: the chosen one when it is still connected, else the first.
    [[nodiscard]] std::optional<preferences::YouTubeAccountDescriptor> resolvedUploadAccount() const;
    // The video id of a watch address ("v" query item) or of a short link (its last path part).
    [[nodiscard]] static std::optional<QString> extractVideoId(const QUrl &url);
    // The upload step's command line for the form as it stands; `fieldsFile` carries title,
    // description and tags unless the texts come from youtube.md.
    [[nodiscard]] QStringList uploadArguments(const QString &video, const QString &edl,
                                              const QString &fieldsFile) const;
    // A publish time as the engine takes it: UTC, whole seconds, ending in "Z".
    [[nodiscard]] static QString publishAtText(const QDateTime &at);
    // Where an upload without a watch address of its own points.
    static constexpr QStringView studioPage = u"https://studio.youtube.com";
    static constexpr QStringView shortLinkHost = u"youtu.be";

    // --- Series rotation ---
    // After an upload: has the engine write the rotation recorded with the picked thumbnail back
    // into the user's own series manifest (never the bundled template). Missing files stop it
    // silently; a failed step is one log line. Never throws.
    QCoro::Task<> persistSeriesRotation(SeriesManifest::Lookup lookup = SeriesManifest::standardLookup());
    // The write-back's command line, none when it must not run.
    [[nodiscard]] static std::optional<QStringList>
    seriesRotationArguments(const QString &editDir, const SeriesManifest::Lookup &lookup);

    // --- Publish preferences (the sidecar's publishPrefs) ---
    // Applies the stored preferences, else those kept for this session, else the defaults. Never
    // throws; ends when applied.
    QCoro::Task<> loadPublishPrefs();
    // Stores visibility, publishAtDate and useYoutubeMd, as they are when called. Only into an
    // existing sidecar: a folder without one keeps them for this session of the application.
    QCoro::Task<> savePublishPrefs();
    Q_INVOKABLE void startLoadPublishPrefs();
    Q_INVOKABLE void startSavePublishPrefs();

    // --- Files of the project ---
    // final*.srt in the edit folder, by name; a folder that cannot be listed keeps the old list.
    Q_INVOKABLE void collectCaptions();
    // edit.edl.json, else edl.json, whichever exists; none without a cut.
    [[nodiscard]] std::optional<QString> projectEDLPath() const;
    [[nodiscard]] PostUploadVisibility postUploadVisibility() const;

    // Whether an image-generation key can be found: the keyring's value, $OPENROUTER_API_KEY, or
    // ".env.local" of the engine checkout at `repoPath`. Answers only yes or no.
    [[nodiscard]] static bool defaultKeyReachable(const std::optional<QString> &keychainValue,
                                                  const QString &repoPath);

    // --- Upload refusals: the text to show instead of uploading, or none ---
    [[nodiscard]] std::optional<QString> staleYoutubeMDUploadRefusal() const;
    [[nodiscard]] std::optional<QString> placeholderUploadRefusal() const;
    [[nodiscard]] std::optional<QString> staleDeliveryUploadRefusal() const;

    // --- Thumbnail (PublishModelThumbnail.cpp) ---
    // Picks up pictures of an earlier run: the candidates when there are any, and the chosen
    // picture: the one chosen in this run while it exists, else the one thumbnail.json records as
    // "chosen" (thumbnailNotice says so when that file is gone and what stands in), else, in a
    // folder whose record names no choice and without candidates, thumbnail.png. A choice the cut
    // has moved past (older than the cut, or made for another one) is dropped and shown as
    // staleThumbnail, so the picking layout returns; a safe-mode picture of an earlier cut is no
    // longer offered.
    Q_INVOKABLE void discoverThumbnail();
    // Makes the picture the thumbnail and records it in thumbnail.json (not while a run, which
    // writes that file, is going).
    Q_INVOKABLE void chooseThumbnail(const QString &path);
    // "Choose another thumbnail": no picture is chosen, none is deleted, and the record says so,
    // so the choice stays cleared after a restart.
    Q_INVOKABLE void clearThumbnailChoice();
    // Writes the choice into the folder's thumbnail.json as "chosen" (the file name, or null for
    // a cleared choice), keeping every other key. An existing record that is no JSON object is
    // left as it is; without a record none is made. True when the record was rewritten.
    static bool recordChosenThumbnail(const std::optional<QString> &picture, const QString &editDir);
    // Whether the picture may show another state of the cut than the one on disk: older than the
    // cut, or made for another one.
    [[nodiscard]] bool thumbnailStaleForCut(const QString &picture) const;
    Q_INVOKABLE void cancelThumbnail();
    Q_INVOKABLE void cancelCompose();
    // The cut stamp recorded in thumbnail.json for the picture, or none.
    [[nodiscard]] std::optional<QString> thumbnailCutStamp(const QString &picture) const;
    // Whether the picture may show another state of the cut than the one on disk: its stamp differs
    // from the cut's, or, unstamped, the cut has a removed or redacted passage. Fails towards true.
    [[nodiscard]] bool thumbnailMadeForAnotherCut(const QString &picture) const;
    // Makes the picked candidate the record's picture, with its own entry's keys; true when
    // thumbnail.json was rewritten.
    static bool recordPickedCandidate(const QString &candidate, const QString &editDir);
    [[nodiscard]] std::optional<QString> thumbnailConsentHint() const;
    [[nodiscard]] static QString thumbnailNeedsImagesHint();
    [[nodiscard]] Q_INVOKABLE bool needsEmergencyThumbnailConfirmation() const;
    // The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; none when unreadable.
    [[nodiscard]] static std::optional<QString> cutStamp(const QString &path);

    // --- Thumbnail runs (PublishModelThumbnailRuns.cpp); each is ignored while its step runs ---
    // AI candidates for the current cut: the engine asks the image service through the consent
    // gate (pictures allowed; consent unless the endpoint is this computer), then the candidates
    // are ranked on a worker by their likeness to the portrait unless the engine scored them all.
    // A refused run changes nothing but thumbnailConsentNeeded or thumbnailNeedsImages.
    QCoro::Task<> faceGateRun(QString referencePortrait, std::optional<int> episode = std::nullopt);
    // The real portrait on `background`, else on one derived from render.mp4, published as
    // safeModeThumbnail (never as thumbnailURL); `tier` is safe or emergency.
    QCoro::Task<> safeModeRun(QString referencePortrait, std::optional<QString> background,
                              std::optional<int> episode, thumbnails::ThumbnailQuality tier);
    // Puts the text block on composeInput() and makes thumbnail_composed.png the thumbnail; a
    // picture that may show what the cut removed since is refused without a run.
    QCoro::Task<> composeTextOverlay(QString main, QString accent, QString badge, QString side);
    // For QML: episode 0 is none, an empty background derives one.
    Q_INVOKABLE void startFaceGateRun(const QString &referencePortrait, int episode = 0);
    Q_INVOKABLE void startSafeModeRun(const QString &referencePortrait, const QString &background = {},
                                      int episode = 0, bool emergency = false);
    Q_INVOKABLE void startComposeTextOverlay(const QString &main, const QString &accent, const QString &badge,
                                             const QString &side);
    // The picture an overlay goes on: the chosen one, or, while the chosen one is the composed
    // picture, the one it was composed from (remembered, else the picture thumbnail.json records),
    // so texts never pile up. None when that is unknown.
    [[nodiscard]] std::optional<QString> composeInput() const;
    // The series manifest for the thumbnail steps: $LUMVARDE_SERIES or the user's own file, never
    // the bundled template.
    [[nodiscard]] static std::optional<QString>
    thumbnailSeriesPath(const SeriesManifest::Lookup &lookup = SeriesManifest::standardLookup());

    // --- Jobs ---
    [[nodiscard]] bool hasRunningJob() const override;
    void cancelRunningJobs() override;
    // Stops the upload.
    Q_INVOKABLE void cancel();
    // Stops the publish-time change.
    Q_INVOKABLE void cancelSetPublishAt();

    // --- Observable state ---
    [[nodiscard]] const QString &title() const { return m_title; }
    void setTitle(const QString &value);
    [[nodiscard]] const QString &description() const { return m_description; }
    void setDescription(const QString &value);
    [[nodiscard]] const QStringList &tags() const { return m_tags; }
    void setTags(const QStringList &value);
    [[nodiscard]] PublishVisibility visibility() const { return m_visibility; }
    void setVisibility(PublishVisibility value);
    [[nodiscard]] const QDateTime &publishAtDate() const { return m_publishAtDate; }
    void setPublishAtDate(const QDateTime &value);
    [[nodiscard]] bool confirmedPublic() const { return m_confirmedPublic; }
    void setConfirmedPublic(bool value);
    [[nodiscard]] bool useYoutubeMd() const { return m_useYoutubeMd; }
    void setUseYoutubeMd(bool value);
    [[nodiscard]] const std::optional<QString> &alreadyUploadedVideoId() const
    {
        return m_alreadyUploadedVideoId;
    }
    void setAlreadyUploadedVideoId(const std::optional<QString> &value);
    [[nodiscard]] const QDateTime &setPublishAtDateValue() const { return m_setPublishAtDate; }
    void setSetPublishAtDate(const QDateTime &value);
    [[nodiscard]] const std::optional<QString> &uploadedPrivacyStatus() const
    {
        return m_uploadedPrivacyStatus;
    }
    void setUploadedPrivacyStatus(const std::optional<QString> &value);
    [[nodiscard]] const std::optional<QDateTime> &uploadedPublishAt() const { return m_uploadedPublishAt; }
    void setUploadedPublishAt(const std::optional<QDateTime> &value);
    [[nodiscard]] const std::optional<QDateTime> &uploadedAt() const { return m_uploadedAt; }
    void setUploadedAt(const std::optional<QDateTime> &value);
    [[nodiscard]] std::optional<qint64> uploadedBytes() const { return m_uploadedBytes; }
    void setUploadedBytes(std::optional<qint64> value);
    [[nodiscard]] std::optional<qint64> uploadTotalBytes() const { return m_uploadTotalBytes; }
    void setUploadTotalBytes(std::optional<qint64> value);
    [[nodiscard]] double uploadElapsed() const { return m_uploadElapsed; }
    void setUploadElapsed(double value);
    [[nodiscard]] const SetPublishAtState &setPublishAtState() const { return m_setPublishAtState; }
    [[nodiscard]] StepKind setPublishAtStateKind() const { return m_setPublishAtState.kind(); }
    void setSetPublishAtState(const SetPublishAtState &value);
    [[nodiscard]] const std::optional<QString> &setPublishAtMessage() const { return m_setPublishAtMessage; }
    void setSetPublishAtMessage(const std::optional<QString> &value);
    [[nodiscard]] const std::shared_ptr<execution::Job> &setPublishAtJob() const { return m_setPublishAtJob; }
    void setSetPublishAtJob(std::shared_ptr<execution::Job> job);
    [[nodiscard]] quint64 setPublishAtToken() const { return m_setPublishAtToken; }
    quint64 raiseSetPublishAtToken();
    [[nodiscard]] const ComposeState &composeState() const { return m_composeState; }
    [[nodiscard]] StepKind composeStateKind() const { return m_composeState.kind(); }
    void setComposeState(const ComposeState &value);
    [[nodiscard]] const std::optional<QString> &composeMessage() const { return m_composeMessage; }
    void setComposeMessage(const std::optional<QString> &value);
    [[nodiscard]] const std::shared_ptr<execution::Job> &composeJob() const { return m_composeJob; }
    void setComposeJob(std::shared_ptr<execution::Job> job);
    [[nodiscard]] quint64 composeToken() const { return m_composeToken; }
    quint64 raiseComposeToken();
    [[nodiscard]] const std::optional<QUuid> &selectedUploadAccountId() const
    {
        return m_selectedUploadAccountId;
    }
    void setSelectedUploadAccountId(const std::optional<QUuid> &value);
    [[nodiscard]] const std::optional<QString> &thumbnailURL() const { return m_thumbnailURL; }
    void setThumbnailURL(const std::optional<QString> &value);
    [[nodiscard]] const std::optional<QString> &staleThumbnail() const { return m_staleThumbnail; }
    void setStaleThumbnail(const std::optional<QString> &value);
    [[nodiscard]] QString staleThumbnailText() const { return m_staleThumbnail.value_or(QString()); }
    [[nodiscard]] QString thumbnailNoticeText() const { return m_thumbnailNotice.value_or(QString()); }
    void setThumbnailNotice(const std::optional<QString> &value);
    // Why the publish time shown is not the stored one: it had passed and was moved.
    [[nodiscard]] QString publishAtNoticeText() const { return m_publishAtNotice.value_or(QString()); }
    void setPublishAtNotice(const std::optional<QString> &value);
    [[nodiscard]] const QStringList &captionURLs() const { return m_captionURLs; }
    void setCaptionURLs(const QStringList &value);
    [[nodiscard]] const QStringList &copyWarnings() const { return m_copyWarnings; }
    [[nodiscard]] const QStringList &uploadWarnings() const { return m_uploadWarnings; }
    void setUploadWarnings(const QStringList &value);
    [[nodiscard]] const std::optional<ParsedCopy> &pendingYoutubeMdCopy() const
    {
        return m_pendingYoutubeMdCopy;
    }
    void setPendingYoutubeMdCopy(const std::optional<ParsedCopy> &value);
    [[nodiscard]] bool copyFieldsCameFromYoutubeMD() const { return m_copyFieldsCameFromYoutubeMD; }
    [[nodiscard]] const std::optional<QDateTime> &copyFieldsSourceModified() const
    {
        return m_copyFieldsSourceModified;
    }
    [[nodiscard]] const QStringList &thumbnailCandidates() const { return m_thumbnailCandidates; }
    void setThumbnailCandidates(const QStringList &value);
    [[nodiscard]] const QList<double> &thumbnailScores() const { return m_thumbnailScores; }
    void setThumbnailScores(const QList<double> &value);
    [[nodiscard]] const std::optional<QString> &safeModeThumbnail() const { return m_safeModeThumbnail; }
    void setSafeModeThumbnail(const std::optional<QString> &value);
    [[nodiscard]] const QStringList &thumbnailWarnings() const { return m_thumbnailWarnings; }
    void setThumbnailWarnings(const QStringList &value);
    [[nodiscard]] thumbnails::ThumbnailQuality thumbnailQuality() const { return m_thumbnailQuality; }
    void setThumbnailQuality(thumbnails::ThumbnailQuality value);
    [[nodiscard]] const ThumbnailState &thumbnailState() const { return m_thumbnailState; }
    [[nodiscard]] ThumbnailStepKind thumbnailStateKind() const { return m_thumbnailState.kind(); }
    void setThumbnailState(const ThumbnailState &value);
    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    void setState(const State &value);
    [[nodiscard]] double pct() const { return m_pct; }
    void setPct(double value);
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    void setMessage(const std::optional<QString> &value);
    [[nodiscard]] const std::shared_ptr<execution::Job> &activeJob() const { return m_activeJob; }
    void setActiveJob(std::shared_ptr<execution::Job> job);
    [[nodiscard]] quint64 runToken() const { return m_runToken; }
    quint64 raiseRunToken();
    [[nodiscard]] const std::shared_ptr<execution::Job> &thumbnailJob() const { return m_thumbnailJob; }
    void setThumbnailJob(std::shared_ptr<execution::Job> job);
    [[nodiscard]] quint64 thumbnailToken() const { return m_thumbnailToken; }
    quint64 raiseThumbnailToken();
    [[nodiscard]] bool thumbnailNoKeyHint() const { return m_thumbnailNoKeyHint; }
    void setThumbnailNoKeyHint(bool value);
    [[nodiscard]] const std::optional<assistant::AssistantDestination> &thumbnailConsentNeeded() const
    {
        return m_thumbnailConsentNeeded;
    }
    void setThumbnailConsentNeeded(const std::optional<assistant::AssistantDestination> &value);
    [[nodiscard]] bool thumbnailNeedsImages() const { return m_thumbnailNeedsImages; }
    void setThumbnailNeedsImages(bool value);

    // QML-facing forms: empty text or a null value for none.
    [[nodiscard]] QString visibilityText() const { return support::rawValue(m_visibility); }
    void setVisibilityText(const QString &raw);
    [[nodiscard]] QString alreadyUploadedVideoIdText() const
    {
        return m_alreadyUploadedVideoId.value_or(QString());
    }
    [[nodiscard]] QString uploadedPrivacyStatusText() const
    {
        return m_uploadedPrivacyStatus.value_or(QString());
    }
    [[nodiscard]] QVariant uploadedPublishAtValue() const;
    [[nodiscard]] QVariant uploadedAtValue() const;
    [[nodiscard]] QVariant uploadedBytesValue() const;
    [[nodiscard]] QVariant uploadTotalBytesValue() const;
    [[nodiscard]] QString setPublishAtMessageText() const
    {
        return m_setPublishAtMessage.value_or(QString());
    }
    [[nodiscard]] QString composeMessageText() const { return m_composeMessage.value_or(QString()); }
    [[nodiscard]] QString selectedUploadAccountIdText() const;
    void setSelectedUploadAccountIdText(const QString &text);
    [[nodiscard]] QString thumbnailURLText() const { return m_thumbnailURL.value_or(QString()); }
    void setThumbnailURLText(const QString &path);
    [[nodiscard]] QVariant pendingYoutubeMdCopyValue() const;
    [[nodiscard]] QString safeModeThumbnailText() const { return m_safeModeThumbnail.value_or(QString()); }
    [[nodiscard]] QString thumbnailQualityText() const { return support::rawValue(m_thumbnailQuality); }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }

Q_SIGNALS:
    void titleChanged();
    void descriptionChanged();
    void tagsChanged();
    void visibilityChanged();
    void publishAtDateChanged();
    void confirmedPublicChanged();
    void useYoutubeMdChanged();
    void alreadyUploadedVideoIdChanged();
    void setPublishAtDateChanged();
    void uploadedPrivacyStatusChanged();
    void uploadedPublishAtChanged();
    void uploadedAtChanged();
    void uploadedBytesChanged();
    void uploadTotalBytesChanged();
    void uploadElapsedChanged();
    void setPublishAtStateChanged();
    void setPublishAtMessageChanged();
    void setPublishAtJobChanged();
    void setPublishAtTokenChanged();
    void composeStateChanged();
    void composeMessageChanged();
    void composeJobChanged();
    void composeTokenChanged();
    void selectedUploadAccountIdChanged();
    void thumbnailURLChanged();
    void captionURLsChanged();
    void staleThumbnailChanged();
    void thumbnailNoticeChanged();
    void publishAtNoticeChanged();
    void copyWarningsChanged();
    void uploadWarningsChanged();
    void pendingYoutubeMdCopyChanged();
    void copyFieldsCameFromYoutubeMDChanged();
    void copyFieldsSourceModifiedChanged();
    void hasManualCopyEditsChanged();
    void thumbnailCandidatesChanged();
    void thumbnailScoresChanged();
    void safeModeThumbnailChanged();
    void thumbnailWarningsChanged();
    void thumbnailQualityChanged();
    void thumbnailStateChanged();
    void stateChanged();
    void pctChanged();
    void messageChanged();
    void activeJobChanged();
    void runTokenChanged();
    void thumbnailJobChanged();
    void thumbnailTokenChanged();
    void thumbnailNoKeyHintChanged();
    void thumbnailConsentNeededChanged();
    void thumbnailNeedsImagesChanged();
    void hasRunningJobChanged();
    // The draft file was written or removed, and no further change waits.
    void copyDraftSaved();

private:
    // youtube.md in the edit folder, parsed, with its modification time; none when unreadable.
    // Notes why a youtube.md that is there was refused unread, for the copy warnings.
    [[nodiscard]] std::optional<ParsedCopy> readYoutubeMd();
    // Fills the fields from a copy and makes it the baseline of manual edits.
    void apply(const ParsedCopy &copy);
    void takeOrOffer(const ParsedCopy &copy);
    // Whether the copy was read from the same state of youtube.md as the fields' copy.
    [[nodiscard]] bool isFieldsSource(const ParsedCopy &copy) const;
    // Puts a draft of an earlier run back into the fields; false when there is none to read.
    bool restoreCopyDraft(const std::optional<ParsedCopy> &file);
    // After a change of a field: the warnings, then the draft.
    void copyChanged();
    // Hands the draft as the fields now stand to the writer.
    void saveCopyDraft();
    [[nodiscard]] std::optional<QByteArray> copyDraftBytes() const;
    void refreshCopyWarnings();
    void setLoadedCopy(const QString &title, const QString &description, const QStringList &tags);
    void setCopyFieldsCameFromYoutubeMD(bool value);
    void setCopyFieldsSourceModified(const std::optional<QDateTime> &value);
    void setCopyWarnings(const QStringList &value);
    // Collects signals of derived properties after a change of their sources.
    void refreshDerived();
    [[nodiscard]] QStringList scanCandidates() const;
    [[nodiscard]] bool refusesThumbnailRun(const assistant::AssistantDestination &destination,
                                           bool onDevice) const;
    void noteThumbnailRefusal(const assistant::AssistantDestination &destination, bool onDevice);
    [[nodiscard]] QString editFile(const QString &name) const;
    [[nodiscard]] QDateTime now() const;
    void applyPrefs(const project::PublishPrefs &prefs);
    void applyDefaultPrefs();

    template <typename T, typename V> void assign(T &member, V &&value, void (PublishModel::*changed)());

    execution::EngineClient m_engine;
    Setup m_setup;
    QString m_editDir;
    // The folder's cut as every view of it knows it: a new cut while the form is open may make
    // the chosen thumbnail one of an earlier cut.
    std::shared_ptr<project::CutDocument> m_cut;

    QString m_title;
    QString m_description;
    QStringList m_tags;
    PublishVisibility m_visibility = PublishVisibility::unlisted;
    QDateTime m_publishAtDate;
    bool m_confirmedPublic = false;
    bool m_useYoutubeMd = false;
    std::optional<QString> m_alreadyUploadedVideoId;
    QDateTime m_setPublishAtDate;
    std::optional<QString> m_uploadedPrivacyStatus;
    std::optional<QDateTime> m_uploadedPublishAt;
    std::optional<QDateTime> m_uploadedAt;
    std::optional<qint64> m_uploadedBytes;
    std::optional<qint64> m_uploadTotalBytes;
    double m_uploadElapsed = 0;
    SetPublishAtState m_setPublishAtState;
    std::optional<QString> m_setPublishAtMessage;
    std::shared_ptr<execution::Job> m_setPublishAtJob;
    quint64 m_setPublishAtToken = 0;
    ComposeState m_composeState;
    std::optional<QString> m_composeMessage;
    std::shared_ptr<execution::Job> m_composeJob;
    quint64 m_composeToken = 0;
    // The picture the last overlay was put on.
    std::optional<QString> m_composeBase;
    std::optional<QUuid> m_selectedUploadAccountId;
    std::optional<QString> m_thumbnailURL;
    std::optional<QString> m_staleThumbnail;
    std::optional<QString> m_thumbnailNotice;
    std::optional<QString> m_publishAtNotice;
    QStringList m_captionURLs;
    QStringList m_copyWarnings;
    // Why the last read of youtube.md refused the file (a pipe, a device, too large); empty otherwise.
    QString m_youtubeMdRefusal;
    QStringList m_uploadWarnings;
    QString m_loadedTitle;
    QString m_loadedDescription;
    QStringList m_loadedTags;
    std::optional<ParsedCopy> m_pendingYoutubeMdCopy;
    bool m_copyFieldsCameFromYoutubeMD = false;
    std::optional<QDateTime> m_copyFieldsSourceModified;
    std::optional<QString> m_copyFieldsSourceDigest;
    // The state of youtube.md whose copy the user declined with "Keep my changes".
    std::optional<QString> m_declinedDigest;
    // The draft of an earlier run is looked for once, at the first load.
    bool m_draftLooked = false;
    // While the fields are filled from a file, no draft is written for the change.
    bool m_fillingCopy = false;
    // Writes the drafts on a worker, the last one handed over winning; outlives the model, so a
    // draft handed over just before the project closes still reaches the disk.
    std::shared_ptr<CopyDraftWriter> m_draftWriter;
    // The draft last handed over (none: the file removed); unset before the first.
    std::optional<std::optional<QByteArray>> m_lastDraft;
    bool m_draftDropped = false;
    QStringList m_thumbnailCandidates;
    QList<double> m_thumbnailScores;
    std::optional<QString> m_safeModeThumbnail;
    QStringList m_thumbnailWarnings;
    thumbnails::ThumbnailQuality m_thumbnailQuality = thumbnails::ThumbnailQuality::unknown;
    ThumbnailState m_thumbnailState;
    State m_state;
    double m_pct = 0;
    std::optional<QString> m_message;
    std::shared_ptr<execution::Job> m_activeJob;
    quint64 m_runToken = 0;
    std::shared_ptr<execution::Job> m_thumbnailJob;
    quint64 m_thumbnailToken = 0;
    bool m_thumbnailNoKeyHint = false;
    std::optional<assistant::AssistantDestination> m_thumbnailConsentNeeded;
    bool m_thumbnailNeedsImages = false;

    // Last values told to observers of the derived properties.
    bool m_lastHasManualCopyEdits = false;
    bool m_lastHasRunningJob = false;
};

} // namespace lumvarde::publish
