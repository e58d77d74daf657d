#pragma once

#include "assistant/AssistantDestination.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "preferences/YouTubeAccounts.h"
#include "project/ProjectState.h"
#include "publish/CutStamp.h"
#include "publish/PublishCopy.h"
#include "publish/PublishStepRun.h"
#include "publish/PublishTimeRun.h"
#include "publish/PublishedRecord.h"
#include "publish/SeriesManifest.h"
#include "publish/ThumbnailInputs.h"
#include "publish/ThumbnailRun.h"
#include "publish/UploadProgressText.h"
#include "publish/UploadRun.h"
#include "publish/YouTubeTokenStore.h"
#include "publish/YoutubeMDParser.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"
#include "support/Property.h"
#include "support/SerialWorker.h"
#include "support/TextTable.h"
#include "thumbnails/ThumbnailQuality.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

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

namespace lumvarde::execution::requests {
LUMVARDE_TEXT_TABLE(UploadVisibility, {UploadVisibility::unlisted, "unlisted"},
                    {UploadVisibility::publicNow, "publicNow"},
                    {UploadVisibility::scheduledPublic, "scheduledPublic"})
}

namespace lumvarde::publish {

class ThumbnailGeneration;
class ThumbnailOverlayComposer;

// The visibility the user chooses for an upload; stored in the project's publish preferences as
// its raw text.
using PublishVisibility = execution::requests::UploadVisibility;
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

// One open project's publishing: the upload copy (title, description, tags) taken from youtube.md
// without overwriting the user's edits, the visibility and publish time kept in the project
// sidecar, the upload channel, the subtitle files, the thumbnail and the record of the cut it was
// made for, the refusals of an upload that may still carry what the cut removed since, and the
// state of the upload, the publish-time change, the thumbnail run and the text overlay.
//
// One instance per open project, shared by the publish form, the Copilot's publish phase and the
// thumbnail surface.
//
// Every file of the project it reads or writes lies in folder(). The form's work reads none of them
// on the GUI thread: youtube.md, the draft, thumbnail.json, published.json and the cut are read on
// the model's reader, a worker that takes the reads in the order they are asked for, and what they
// hold is taken in here while the model lives; only the helpers that say so read on the calling
// thread. The sidecar goes through the project store's worker and is awaited. Properties notify
// only on a real change. Each of the four runs (upload, publishTime, thumbnails, overlay) is a
// sub-object with its own state, progress, job and generation; a run's work applies results only
// while the guard it began with is current. The upload and the publish-time change do their own
// work: the form builds the upload's request and hands it to the run. The copy and its draft
// (PublishCopy), the checks before an upload (UploadGate), the stored preferences
// (PublishPrefsStore) and the cut a picture was made for (CutStamp) are the model's helpers.
// GUI thread only.
class PublishModel : public QObject, public support::JobBearingSurfaceModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review builds the publish model for its project")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // youtube.md holds no title of an assistant (none answered): the field is empty, with a hint.
    Q_PROPERTY(bool titleLeftEmpty READ titleLeftEmpty NOTIFY titleChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QString visibility READ visibilityText WRITE setVisibilityText NOTIFY visibilityChanged)
    // The visibility asks for a publish time (scheduled public).
    Q_PROPERTY(bool scheduledPublic READ isScheduledPublic NOTIFY visibilityChanged)
    Q_PROPERTY(QDateTime publishAtDate READ publishAtDate WRITE setPublishAtDate NOTIFY publishAtDateChanged)
    LUMVARDE_PROPERTY(PublishModel, bool, confirmedPublic, setConfirmedPublic)
    LUMVARDE_PROPERTY(PublishModel, bool, useYoutubeMd, setUseYoutubeMd)
    // "Choose another thumbnail" was pressed: the picking layout shows while the chosen picture
    // stays the choice, until another is chosen, the user keeps it, or the form is shown again.
    LUMVARDE_READONLY_PROPERTY(PublishModel, bool, pickingAnotherThumbnail, setPickingAnotherThumbnail)
    // The new publish time of an uploaded video, as the schedule-later section edits it.
    Q_PROPERTY(QDateTime setPublishAtDate READ setPublishAtDateValue WRITE setSetPublishAtDate NOTIFY
                   setPublishAtDateChanged)
    Q_PROPERTY(QString selectedUploadAccountId READ selectedUploadAccountIdText WRITE
                   setSelectedUploadAccountIdText NOTIFY selectedUploadAccountIdChanged)
    Q_PROPERTY(
        QString thumbnailURL READ thumbnailURLText WRITE setThumbnailURLText NOTIFY thumbnailURLChanged)
    Q_PROPERTY(QString staleThumbnail READ staleThumbnailText NOTIFY staleThumbnailChanged)
    Q_PROPERTY(QString thumbnailNotice READ thumbnailNoticeText NOTIFY thumbnailNoticeChanged)
    Q_PROPERTY(QString publishAtNotice READ publishAtNoticeText NOTIFY publishAtNoticeChanged)
    LUMVARDE_READONLY_PROPERTY(PublishModel, QStringList, captionURLs, setCaptionURLs)
    Q_PROPERTY(QStringList copyWarnings READ copyWarnings NOTIFY copyWarningsChanged)
    Q_PROPERTY(
        QVariant pendingYoutubeMdCopy READ pendingYoutubeMdCopyValue NOTIFY pendingYoutubeMdCopyChanged)
    Q_PROPERTY(bool copyFieldsCameFromYoutubeMD READ copyFieldsCameFromYoutubeMD NOTIFY
                   copyFieldsCameFromYoutubeMDChanged)
    Q_PROPERTY(bool hasManualCopyEdits READ hasManualCopyEdits NOTIFY hasManualCopyEditsChanged)
    Q_PROPERTY(bool hasRunningJob READ hasRunningJob NOTIFY hasRunningJobChanged)
    // The four runs: each with its state, progress, job and generation.
    Q_PROPERTY(lumvarde::publish::UploadRun *upload READ upload CONSTANT)
    Q_PROPERTY(lumvarde::publish::PublishStepRun *publishTime READ publishTime CONSTANT)
    Q_PROPERTY(lumvarde::publish::ThumbnailRun *thumbnails READ thumbnails CONSTANT)
    Q_PROPERTY(lumvarde::publish::PublishStepRun *overlay READ overlay CONSTANT)

public:
    // The upload; the publish-time change and the text overlay; the thumbnail run (AI or safe mode).
    using StateKind = UploadRun::Kind;
    using StepKind = PublishStepRun::Kind;
    using ThumbnailStepKind = ThumbnailRun::Kind;
    using State = UploadRun::Outcome;
    using SetPublishAtState = PublishStepRun::Outcome;
    using ComposeState = PublishStepRun::Outcome;
    using ThumbnailState = ThumbnailRun::Outcome;

    // A copy read from youtube.md.
    using ParsedCopy = publish::ParsedCopy;

    using Clock = std::function<QDateTime()>;
    using KeyReachableProbe = std::function<bool(const std::optional<QString> &keychainValue)>;
    using KeychainRead = std::function<std::optional<QString>(const QString &account)>;

    // What the model works with besides its engine; fixed for its life.
    struct Setup
    {
        // The project's edit folder: every file of the project the model reads or writes lies in it.
        support::EditFolder folder;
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
    [[nodiscard]] const support::EditFolder &folder() const { return m_setup.folder; }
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
    // The same, awaitable: the files are read on a worker, the form is filled on this thread.
    QCoro::Task<> loadFromFolder();
    // The same after youtube.md may have changed; a file that cannot be read only refreshes the
    // warnings.
    Q_INVOKABLE void reloadCopyFromYoutubeMD();
    // The same, awaitable: youtube.md is read on a worker, the copy taken in on this thread.
    QCoro::Task<> reloadCopyFromFolder();
    // Offers the file's copy without applying it, unless the file is not newer than the cut.
    Q_INVOKABLE void offerCurrentYoutubeMdCopy();
    // The same, awaitable.
    QCoro::Task<> offerCurrentCopy();
    // Either answer to the copy waiting beside the fields settles an upload refused for that copy.
    Q_INVOKABLE void applyPendingYoutubeMdCopy();
    // The form's "Keep my changes": the typed copy stays as the copy for the file as it is now (a
    // file made again for a new cut makes it the copy for that cut) and is what the upload sends
    // (not the file's copy); that state of the file is not offered again.
    Q_INVOKABLE void dismissPendingYoutubeMdCopy();
    // The copy the user typed, kept beside youtube.md while the fields differ from the file's copy
    // so that it survives a quit: written on a worker after every change, removed once the fields
    // match the file again, after "Apply" of newer copy and after a successful upload.
    // Removes the draft (after an upload); the next change of a field writes it again.
    void dropCopyDraft() { m_copy->dropDraft(); }
    // Copy that came from youtube.md whose file is gone or not newer than the cut.
    [[nodiscard]] Q_INVOKABLE bool copyFieldsAreStaleForCut() const { return m_copy->staleForCut(); }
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
    QCoro::Task<> setPublishAt(QString videoId, QDateTime publishAtDate);
    Q_INVOKABLE void startSetPublishAt(const QString &videoId, const QDateTime &publishAtDate);
    // The progress row's line ("3 of 10 MB · ~0:14 left").
    [[nodiscard]] std::optional<QString> uploadDetail() const
    {
        return UploadProgressText::detail(m_upload->uploadedBytes(), m_upload->totalBytes(),
                                          m_upload->elapsed());
    }
    // What the last upload from the folder sent (published.json), as read with the folder's files
    // or written after an upload of this run; none before the first upload.
    [[nodiscard]] const std::optional<PublishedRecord> &published() const { return m_published; }
    // The channel an upload goes to: the chosen one when it is still connected, else the first.
    [[nodiscard]] std::optional<preferences::YouTubeAccountDescriptor> resolvedUploadAccount() const;
    // The upload of `video`, rendered from the cut `edl`, as the form stands: its files,
    // visibility and texts.
    [[nodiscard]] execution::requests::YoutubeUploadRequest uploadRequest(const QString &video,
                                                                          const QString &edl) const;

    // --- Series rotation ---
    // After an upload: has the engine write the rotation recorded with the picked thumbnail back
    // into the user's own series manifest (never the bundled template). Missing files stop it
    // silently; a failed step is one log line. Never throws.
    QCoro::Task<> persistSeriesRotation(SeriesManifest::Lookup lookup = SeriesManifest::standardLookup());

    // --- Publish preferences (the sidecar's publishPrefs) ---
    // Applies the stored preferences, else those kept for this session, else the defaults, unless
    // a field changed while they were read. Never throws; ends when applied.
    QCoro::Task<> loadPublishPrefs();
    // Stores visibility, publishAtDate and useYoutubeMd, as they are when called. Only into an
    // existing sidecar: a folder without one keeps them for this session of the application.
    QCoro::Task<> savePublishPrefs();
    Q_INVOKABLE void startLoadPublishPrefs();
    Q_INVOKABLE void startSavePublishPrefs();

    // --- Files of the project ---
    // final*.srt in the edit folder, by name; a folder that cannot be listed keeps the old list.
    Q_INVOKABLE void collectCaptions();
    // The cut, else the cut under its old name, whichever exists; none without a cut.
    [[nodiscard]] std::optional<QString> projectEDLPath() const { return CutStamp::cutPath(m_setup.folder); }
    [[nodiscard]] PostUploadVisibility postUploadVisibility() const;

    // Whether an image-generation key can be found: the keyring's value, $OPENROUTER_API_KEY, or
    // ".env.local" of the engine checkout at `repoPath`. Answers only yes or no.
    [[nodiscard]] static bool defaultKeyReachable(const std::optional<QString> &keychainValue,
                                                  const QString &repoPath);

    // Moves a publish time that has passed to 30 minutes after `current` and says so.
    void movePassedPublishTime(const QDateTime &passed, const QDateTime &current, bool saved = false);

    // --- Thumbnail ---
    // Picks up pictures of an earlier run: the candidates when there are any, and the chosen
    // picture: the one chosen in this run while it exists, else the one thumbnail.json records as
    // "chosen" (thumbnailNotice says so when that file is gone and what stands in), else, in a
    // folder whose record names no choice and without candidates, thumbnail.png. A choice the cut
    // has moved past (older than the cut, or made for another one) is dropped and shown as
    // staleThumbnail, so the picking layout returns; a safe-mode picture of an earlier cut is no
    // longer offered. The folder is looked at on a worker; the looks are taken in the order they
    // were asked for, and a picture chosen meanwhile is looked at afresh.
    Q_INVOKABLE void discoverThumbnail();
    // The same, awaitable: ends once the look is taken in.
    QCoro::Task<> discoverThumbnailInFolder();
    // Makes the picture the thumbnail and records it in thumbnail.json on a worker (not while a run,
    // which writes that file, is going); the record is written before the model is gone.
    Q_INVOKABLE void chooseThumbnail(const QString &path);
    // "Choose another thumbnail": the picking layout comes back while the chosen picture stays the
    // choice, in this run and in thumbnail.json, until another one is chosen; none is deleted.
    Q_INVOKABLE void chooseAnotherThumbnail();
    // "Keep this thumbnail": back to the chosen picture without choosing another.
    Q_INVOKABLE void keepThumbnail() { setPickingAnotherThumbnail(false); }
    // Writes the choice into the folder's thumbnail.json as "chosen" (the file name, or null for
    // a cleared choice), keeping every other key. An existing record that is no JSON object is
    // left as it is; without a record none is made. True when the record was rewritten.
    static bool recordChosenThumbnail(const std::optional<QString> &picture, const QString &editDir);
    Q_INVOKABLE void cancelThumbnail();
    Q_INVOKABLE void cancelCompose();
    // The cut stamp recorded in thumbnail.json for the picture, or none. Reads on the calling thread.
    [[nodiscard]] std::optional<QString> thumbnailCutStamp(const QString &picture) const
    {
        return CutStamp::recordedFor(picture, m_setup.folder);
    }
    // Whether the picture may show another state of the cut than the one on disk: its stamp differs
    // from the cut's, or, unstamped, the cut has a removed or redacted passage. Fails towards true.
    // Reads on the calling thread.
    [[nodiscard]] bool thumbnailMadeForAnotherCut(const QString &picture) const
    {
        return CutStamp::madeForAnotherCut(picture, m_setup.folder);
    }
    // Makes the picked candidate the record's picture, with its own entry's keys; true when
    // thumbnail.json was rewritten.
    static bool recordPickedCandidate(const QString &candidate, const QString &editDir);
    [[nodiscard]] std::optional<QString> thumbnailConsentHint() const;
    [[nodiscard]] static QString thumbnailNeedsImagesHint();
    // Whether the chosen picture is an emergency fallback the user has not confirmed, given the tier
    // thumbnail.json records for it (ThumbnailPublishGate::tierOnDisk(), read on a worker).
    [[nodiscard]] bool needsEmergencyThumbnailConfirmation(thumbnails::ThumbnailQuality onDiskTier) const;
    // The SHA-256 of the folder's cut as 64 lower-case hexadecimal digits (of the cut under its
    // old name where only that exists); none when unreadable or missing. Reads on the calling thread.
    [[nodiscard]] static std::optional<QString> cutStamp(const support::EditFolder &folder)
    {
        return CutStamp::of(folder);
    }

    // --- Thumbnail runs; each is ignored while its step runs ---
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
    // so texts never pile up. None when that is unknown. May read thumbnail.json on the calling
    // thread.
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
    [[nodiscard]] UploadRun *upload() const { return m_upload; }
    [[nodiscard]] PublishTimeRun *publishTime() const { return m_publishTime; }
    [[nodiscard]] ThumbnailRun *thumbnails() const { return m_thumbnails; }
    // What the user gave the thumbnail pick, as the folder keeps it: read with the folder's files.
    [[nodiscard]] ThumbnailInputs *thumbnailInputs() const { return m_thumbnailInputs; }
    [[nodiscard]] PublishStepRun *overlay() const { return m_overlay; }
    // The upload's outcome, and the thumbnail run's, as the Copilot's publish phase reads them.
    [[nodiscard]] const State &state() const { return m_upload->outcome(); }
    [[nodiscard]] const ThumbnailState &thumbnailState() const { return m_thumbnails->outcome(); }
    [[nodiscard]] QStringList thumbnailCandidates() const { return m_thumbnails->candidates(); }
    [[nodiscard]] QList<double> thumbnailScores() const { return m_thumbnails->scores(); }
    [[nodiscard]] QStringList thumbnailWarnings() const { return m_thumbnails->warnings(); }
    [[nodiscard]] const std::optional<assistant::AssistantDestination> &thumbnailConsentNeeded() const
    {
        return m_thumbnails->consentNeeded();
    }

    // The copy and where it came from: the fields, the copy waiting beside them, the draft.
    [[nodiscard]] PublishCopy *copy() const { return m_copy; }
    [[nodiscard]] const QString &title() const { return m_copy->title(); }
    [[nodiscard]] bool titleLeftEmpty() const
    {
        return m_copy->title().isEmpty() && m_copy->titleLeftEmpty();
    }
    void setTitle(const QString &value) { m_copy->setTitle(value); }
    [[nodiscard]] const QString &description() const { return m_copy->description(); }
    void setDescription(const QString &value) { m_copy->setDescription(value); }
    [[nodiscard]] const QStringList &tags() const { return m_copy->tags(); }
    void setTags(const QStringList &value) { m_copy->setTags(value); }
    [[nodiscard]] bool hasManualCopyEdits() const { return m_copy->hasManualEdits(); }
    [[nodiscard]] const QStringList &copyWarnings() const { return m_copy->warnings(); }
    [[nodiscard]] PublishVisibility visibility() const { return m_visibility; }
    void setVisibility(PublishVisibility value);
    [[nodiscard]] const QDateTime &publishAtDate() const { return m_publishAtDate; }
    void setPublishAtDate(const QDateTime &value);
    [[nodiscard]] const QDateTime &setPublishAtDateValue() const { return m_setPublishAtDate; }
    void setSetPublishAtDate(const QDateTime &value);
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
    [[nodiscard]] const std::optional<ParsedCopy> &pendingYoutubeMdCopy() const { return m_copy->pending(); }
    void setPendingYoutubeMdCopy(const std::optional<ParsedCopy> &value) { m_copy->setPending(value); }
    [[nodiscard]] bool copyFieldsCameFromYoutubeMD() const { return m_copy->cameFromYoutubeMd(); }
    [[nodiscard]] const std::optional<QDateTime> &copyFieldsSourceModified() const
    {
        return m_copy->sourceModified();
    }

    // QML-facing forms: empty text or a null value for none.
    [[nodiscard]] QString visibilityText() const { return support::rawValue(m_visibility); }
    [[nodiscard]] bool isScheduledPublic() const
    {
        return m_visibility == PublishVisibility::scheduledPublic;
    }
    void setVisibilityText(const QString &raw);
    [[nodiscard]] QString selectedUploadAccountIdText() const;
    void setSelectedUploadAccountIdText(const QString &text);
    [[nodiscard]] QString thumbnailURLText() const { return m_thumbnailURL.value_or(QString()); }
    void setThumbnailURLText(const QString &path);
    [[nodiscard]] QVariant pendingYoutubeMdCopyValue() const { return m_copy->pendingValue(); }

Q_SIGNALS:
    void titleChanged();
    void descriptionChanged();
    void tagsChanged();
    void visibilityChanged();
    void publishAtDateChanged();
    void setPublishAtDateChanged();
    void selectedUploadAccountIdChanged();
    void thumbnailURLChanged();
    void staleThumbnailChanged();
    void thumbnailNoticeChanged();
    void publishAtNoticeChanged();
    void pendingYoutubeMdCopyChanged();
    void copyFieldsCameFromYoutubeMDChanged();
    void copyFieldsSourceModifiedChanged();
    void hasManualCopyEditsChanged();
    void copyWarningsChanged();
    void hasRunningJobChanged();
    // The draft file was written or removed, and no further change waits.
    void copyDraftSaved();
    // youtube.md, the draft, the captions and the thumbnail of the folder have been read in.
    void folderRead();
    // The cut or youtube.md may have changed: whether youtube.md is older than the cut is worth
    // looking at again.
    void copyFileFactsChanged();

private:
    // What a look at the folder for the thumbnail found, on a worker.
    struct ThumbnailLook
    {
        QStringList candidates;
        std::optional<QString> choice;
        // Why the recorded choice is not shown; none leaves the notice as it is.
        std::optional<QString> notice;
        // The choice the cut has moved past, dropped.
        std::optional<QString> stale;
        // The safe-mode picture is one of an earlier cut.
        bool safeModeStale = false;
    };
    // youtube.md read on the folder's reader.
    [[nodiscard]] QFuture<PublishCopy::FolderRead> readYoutubeMd() const;
    [[nodiscard]] static ThumbnailLook lookForThumbnail(const support::EditFolder &folder,
                                                        const std::optional<QString> &current,
                                                        const QString &safeMode);

    // Collects signals of derived properties after a change of their sources.
    void refreshDerived();
    [[nodiscard]] QString editFile(const QString &name) const;
    [[nodiscard]] QString editFile(support::EditFile file) const;
    [[nodiscard]] QDateTime now() const;
    void applyPrefs(const project::PublishPrefs &prefs);
    // The upload section shows the upload published.json records, after a restart as after the
    // upload itself, unless this run has an upload of its own to show.
    void adoptPublished(const std::optional<PublishedRecord> &published);
    // The schedule section starts from the time that went out, while it is still ahead.
    void followUploadedVideo();
    void applyDefaultPrefs();

    // Stores `value` and emits `changed` only when it differs; true when it did.
    template <typename T, typename V> bool assign(T &member, V &&value, void (PublishModel::*changed)());

    execution::EngineClient m_engine;
    Setup m_setup;
    // The folder's cut as every view of it knows it: a new cut while the form is open may make
    // the chosen thumbnail one of an earlier cut.
    std::shared_ptr<project::CutDocument> m_cut;

    PublishCopy *m_copy;
    PublishVisibility m_visibility = PublishVisibility::unlisted;
    QDateTime m_publishAtDate;
    QDateTime m_setPublishAtDate;
    std::optional<QUuid> m_selectedUploadAccountId;
    std::optional<QString> m_thumbnailURL;
    std::optional<QString> m_staleThumbnail;
    std::optional<QString> m_thumbnailNotice;
    std::optional<QString> m_publishAtNotice;
    // The folder was read once: the draft of an earlier run is looked for at the first load only.
    bool m_draftLooked = false;
    // Reads the folder's files in the order they are asked for, so what they find is taken in
    // that order.
    std::unique_ptr<support::SerialWorker> m_reader;
    // An upload's checks are reading the folder: another press of Publish waits for their end.
    bool m_checkingUpload = false;
    std::optional<PublishedRecord> m_published;
    // Changes of the stored preferences' fields, whoever made them: a load that began before one
    // leaves the fields as they are.
    quint64 m_prefsEdits = 0;

    UploadRun *m_upload;
    PublishTimeRun *m_publishTime;
    ThumbnailRun *m_thumbnails;
    ThumbnailInputs *m_thumbnailInputs;
    PublishStepRun *m_overlay;
    // Puts the texts on the chosen picture, remembering the picture under them.
    std::unique_ptr<ThumbnailOverlayComposer> m_composer;
    // The AI and safe-mode runs that make the thumbnail pictures.
    std::unique_ptr<ThumbnailGeneration> m_generation;

    // Last values told to observers of the derived properties.
    bool m_lastHasRunningJob = false;
};

} // namespace lumvarde::publish
