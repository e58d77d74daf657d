/*
 * Holds the state of one project's publish form and steers its four jobs: the upload, the change
 * of the publish time, the thumbnail run and the text overlay. load() reads the edit folder on
 * m_reader and takes the results in afterwards; publish() checks approval, thumbnail, texts and
 * files, then uploads and records what went out. Coroutines take a RunGuard before they wait and
 * give up once it no longer holds. Setters emit only on a real change, and refreshDerived() folds
 * the jobs' states into one running flag.
 */
#include "publish/PublishModel.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "preferences/UuidText.h"
#include "project/CutDocument.h"
#include "project/ProjectStore.h"
#include "publish/FolderEntries.h"
#include "publish/PlaceholderCopy.h"
#include "publish/PublishPrefsStore.h"
#include "publish/PublishTexts.h"
#include "publish/SeriesRotation.h"
#include "publish/ThumbnailGeneration.h"
#include "publish/ThumbnailOverlayComposer.h"
#include "publish/ThumbnailRecord.h"
#include "publish/UploadGate.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/EnvLocal.h"
#include "support/Paths.h"
#include "support/ProcessEnvironment.h"
#include "support/ProjectFile.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// These are the 30 minutes that the notices in movePassedPublishTime spell out, so a change here
// needs new wording there.
constexpr qint64 defaultPublishDelaySeconds = 1800;

// Whether a picture of the folder can be shown and sent: only one the folder itself holds (a link
// in a received folder may show anything), no larger than the upload sends, and readable. `refusal`
// names the file and says why one that is there cannot be taken; it stays empty for a missing one.
struct PictureLook
{
    bool usable = false;
    QString refusal;
};

// Three answers have to be kept apart: usable, unusable with a refusal to show, and unusable
// without one, which lookForThumbnail treats as no such picture.
PictureLook lookAtPicture(const QString &path, const QString &folder)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // lstat looks at the entry itself, so a link is recognised below instead of being judged by
    // its target. An empty path counts as a missing picture.
    if (path.isEmpty() || ::lstat(native.constData(), &st) != 0)
        return {};
    // Nothing is read into this object; it lends its message(), so the wording of these refusals
    // comes from one place.
    support::projectfile::Read why;
    if (S_ISLNK(st.st_mode)) {
        why.refusal = support::projectfile::Refusal::link;
        return {false, why.message(path)};
    }
    // A directory, a pipe or a device ends here with a refusal. Opening a pipe could block for as
    // long as nobody writes to it.
    if (!S_ISREG(st.st_mode)) {
        why.refusal = support::projectfile::Refusal::notRegular;
        return {false, why.message(path)};
    }
    if (st.st_size <= 0) {
        //: Thumbnail notice; %1 is a picture's file name
        return {false, PublishModel::tr("%1 was not read: it is empty.").arg(QFileInfo(path).fileName())};
    }
    // A path outside the folder gets no refusal text and is therefore treated like a missing
    // picture.
    if (!support::paths::isFolderFile(path, folder))
        return {};
    const QString refusal = support::projectfile::refusalByStatus(path, support::projectfile::sentRecord);
    if (!refusal.isEmpty())
        return {false, refusal};
    if (::access(native.constData(), R_OK) != 0) {
        // errno is taken at once, before another call can overwrite it.
        why.error = errno;
        return {false, why.message(path)};
    }
    return {true, {}};
}

} // namespace

QString label(PublishVisibility visibility)
{
    switch (visibility) {
    case PublishVisibility::unlisted:
        //: Visibility picker of the publish form
        return QCoreApplication::translate("PublishVisibility", "Unlisted");
    case PublishVisibility::publicNow:
        //: Visibility picker of the publish form
        return QCoreApplication::translate("PublishVisibility", "Public (now)");
    case PublishVisibility::scheduledPublic:
        //: Visibility picker of the publish form
        return QCoreApplication::translate("PublishVisibility", "Public (scheduled)");
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a visibility is added without a label.
    return {};
}

// Members are initialised in the order the class declares them, so m_engine and m_setup have to be
// declared before the runs built from them, and m_thumbnails before m_thumbnailInputs, whose
// lambda copies that pointer. The parameters engine and setup are moved from at the start and must
// not be used after that.
PublishModel::PublishModel(execution::EngineClient engine, Setup setup, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_setup(std::move(setup)),
      m_copy(new PublishCopy(m_setup.folder, this)),
      m_upload(new UploadRun(m_engine,
                             {m_setup.youtubeTokenKeychain, m_setup.settings, [this] { return now(); },
                              [this](const QDateTime &passed, const QDateTime &current) {
                                  // The upload calls back here when the chosen time has passed.
                                  // Moving the time in the model updates the form and its notice
                                  // as well, and the time returned is the one the upload goes on
                                  // with.
                                  movePassedPublishTime(passed, current);
                                  return m_publishAtDate;
                              }},
                             this)),
      m_publishTime(new PublishTimeRun(m_engine, m_setup.youtubeTokenKeychain, m_setup.settings, this)),
      m_thumbnails(new ThumbnailRun(this)),
      m_thumbnailInputs(new ThumbnailInputs(
          m_setup.folder.path(), [runs = m_thumbnails] { return runs->kind() == ThumbnailStepKind::Running; },
          this)),
      m_overlay(new PublishStepRun(this)), m_composer(std::make_unique<ThumbnailOverlayComposer>(*this)),
      m_generation(std::make_unique<ThumbnailGeneration>(*this))
{
    // The settings, both keychain members and the project store are required. The clock, the
    // registry, the key probe and the MP4 path may be left out of Setup and have a fallback or are
    // skipped.
    Q_ASSERT(m_setup.settings && m_setup.keychainRead && m_setup.youtubeTokenKeychain &&
             m_setup.projectStore);
    // One serial worker takes the folder's jobs in turn, so a look at the folder that is asked for
    // after a write finds what was written.
    m_reader = std::make_unique<support::SerialWorker>();
    if (!m_setup.openRouterKeyReachable) {
        // The probe may be called after the settings are gone, so it holds them by QPointer and
        // then goes on with an empty repository path.
        m_setup.openRouterKeyReachable = [settings = QPointer<preferences::Settings>(m_setup.settings)](
                                             const std::optional<QString> &keychainValue) {
            return defaultKeyReachable(keychainValue, settings ? settings->engine()->repoPath() : QString());
        };
    }
    if (m_setup.mp4Path.isEmpty())
        m_setup.mp4Path = editFile(support::EditFile::render);

    const QDateTime later = PublishTexts::proposedPublishTime(now(), defaultPublishDelaySeconds);
    // Both times start out equal but serve different steps: m_publishAtDate goes out with the next
    // upload, m_setPublishAtDate is the proposal for a video already uploaded. They are written
    // directly, as nothing is connected to the signals yet.
    m_publishAtDate = later;
    m_setPublishAtDate = later;
    // The upload channel starts as the application's choice.
    m_selectedUploadAccountId = m_setup.settings->publishing()->selectedYouTubeAccountId();
    // The texts live in m_copy while users of the model listen to the model, so each signal is
    // passed on under the model's own name.
    connect(m_copy, &PublishCopy::titleChanged, this, &PublishModel::titleChanged);
    connect(m_copy, &PublishCopy::descriptionChanged, this, &PublishModel::descriptionChanged);
    connect(m_copy, &PublishCopy::tagsChanged, this, &PublishModel::tagsChanged);
    connect(m_copy, &PublishCopy::pendingChanged, this, &PublishModel::pendingYoutubeMdCopyChanged);
    connect(m_copy, &PublishCopy::cameFromYoutubeMdChanged, this,
            &PublishModel::copyFieldsCameFromYoutubeMDChanged);
    connect(m_copy, &PublishCopy::sourceModifiedChanged, this,
            &PublishModel::copyFieldsSourceModifiedChanged);
    connect(m_copy, &PublishCopy::hasManualEditsChanged, this, &PublishModel::hasManualCopyEditsChanged);
    connect(m_copy, &PublishCopy::warningsChanged, this, &PublishModel::copyWarningsChanged);
    connect(m_copy, &PublishCopy::draftSaved, this, &PublishModel::copyDraftSaved);
    connect(m_upload, &UploadRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_upload, &UploadRun::videoUploaded, this, &PublishModel::followUploadedVideo);
    // Counts changes to the choices that are saved, so that loadPublishPrefs can tell whether one
    // changed while the store was read. The signals do not say who made a change, so values set by
    // code count as well.
    for (auto signal : {&PublishModel::visibilityChanged, &PublishModel::publishAtDateChanged,
                        &PublishModel::useYoutubeMdChanged})
        connect(this, signal, this, [this] { ++m_prefsEdits; });
    connect(m_publishTime, &PublishStepRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_thumbnails, &ThumbnailRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_thumbnails, &ThumbnailRun::outcomeChanged, m_thumbnailInputs, &ThumbnailInputs::recordFreed);
    connect(m_overlay, &PublishStepRun::outcomeChanged, this, &PublishModel::refreshDerived);
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
    if (!m_setup.folder.isEmpty()) {
        m_cut = project::CutDocument::of(m_setup.folder);
        connect(m_cut.get(), &project::CutDocument::changed, this, [this] {
            // A cut that changes before the first load() starts no look for a thumbnail, since
            // that load looks at the folder itself. The facts about the copy are announced either
            // way.
            if (m_draftLooked)
                discoverThumbnail();
            Q_EMIT copyFileFactsChanged();
        });
    }
}

// Deleting what the unique_ptr members hold needs the complete types, which this source includes.
PublishModel::~PublishModel() = default;

void PublishModel::followUploadedVideo()
{
    const UploadRun::Video &video = m_upload->video();
    const QDateTime finished = video.uploadedAt.value_or(now());
    // A publish time still ahead of the upload's end is kept. With an upload ended at 10:00, a
    // publish time of 12:00 stays, while a missing one or one of 09:00 is replaced by a proposal
    // counted from 10:00.
    setSetPublishAtDate(video.publishAt && *video.publishAt > finished
                            ? *video.publishAt
                            : PublishTexts::proposedPublishTime(finished, defaultPublishDelaySeconds));
}

// Turns the record kept in the folder into a finished upload, so that a restart shows the video as
// sent. Only an idle run takes it, because an upload that is going or has ended in this session is
// newer than the file. m_published follows the file in either case, even when there is no record.
void PublishModel::adoptPublished(const std::optional<PublishedRecord> &published)
{
    m_published = published;
    if (!published || m_upload->kind() != StateKind::Idle)
        return;
    // Empty strings in the record mean that the value was not known and become nullopt. The video
    // has to be set before followUploadedVideo, which reads it, and before settle, whose listeners
    // may ask for it.
    m_upload->setVideo(
        {published->videoId.isEmpty() ? std::nullopt : std::optional<QString>(published->videoId),
         published->privacyStatus.isEmpty() ? std::nullopt : std::optional<QString>(published->privacyStatus),
         published->publishAt, published->uploadedAt});
    followUploadedVideo();
    // A record without a watch address leads to the studio page, so the finished state has an
    // address to open.
    m_upload->settle(State::done(
        QUrl(published->watchURL.isEmpty() ? UploadRun::studioPage.toString() : published->watchURL)));
}

QString PublishModel::editFile(const QString &name) const
{
    return m_setup.folder.fileNamed(name);
}

QString PublishModel::editFile(support::EditFile file) const
{
    return editFile(support::EditFolder::name(file));
}

QDateTime PublishModel::now() const
{
    // Setup may bring its own clock; the form's time checks go through this method so that they
    // agree on what counts as passed.
    return m_setup.now ? m_setup.now() : QDateTime::currentDateTimeUtc();
}

// Writes the member first and emits afterwards, so a slot reads the new value. An equal value
// changes nothing and sends no signal, which ends the round when a binding writes back what it was
// just given.
template <typename T, typename V>
bool PublishModel::assign(T &member, V &&value, void (PublishModel::*changed)())
{
    if (!support::assignIfChanged(member, std::forward<V>(value)))
        return false;
    Q_EMIT(this->*changed)();
    return true;
}

// Runs at each outcome change of the four jobs but emits only when the combined flag flips: a
// second job started while the first is running sends nothing. The remembered value is updated
// before the signal, so a slot that leads back here does not emit again.
void PublishModel::refreshDerived()
{
    const bool running = hasRunningJob();
    if (running != m_lastHasRunningJob) {
        m_lastHasRunningJob = running;
        Q_EMIT hasRunningJobChanged();
    }
}

// --- Publish preferences ------------------------------------------------------------------------

void PublishModel::applyPrefs(const project::PublishPrefs &prefs)
{
    if (prefs.visibility) {
        // A stored name that matches no visibility gives no value, and the current choice stays.
        if (const auto visibility = support::fromRawValue<PublishVisibility>(QStringView(*prefs.visibility)))
            setVisibility(*visibility);
    }
    if (prefs.publishAt) {
        const QDateTime current = now();
        // Only a time strictly ahead is taken over; one equal to the present moment counts as
        // passed and is moved.
        if (*prefs.publishAt > current) {
            // setPublishAtDate returns early for an equal time and would leave an older notice
            // standing, so the notice is cleared here first.
            setPublishAtNotice(std::nullopt);
            setPublishAtDate(*prefs.publishAt);
        } else {
            movePassedPublishTime(*prefs.publishAt, current, true);
        }
    }
    if (prefs.useYoutubeMd)
        setUseYoutubeMd(*prefs.useYoutubeMd);
    // The confirmation is not among the values savePublishPrefs stores, so it has to be given
    // again once preferences have been applied.
    setConfirmedPublic(false);
}

void PublishModel::movePassedPublishTime(const QDateTime &passed, const QDateTime &current, bool saved)
{
    // YouTube takes no publish time in the past; the user is told, not left guessing.
    const QDateTime moved = PublishTexts::proposedPublishTime(current, defaultPublishDelaySeconds);
    // The date has to be set before the notice: setPublishAtDate clears a notice that is showing
    // and would wipe the new one if it came second.
    setPublishAtDate(moved);
    const QString then = QLocale().toString(passed.toLocalTime(), QLocale::ShortFormat);
    const QString later = QLocale().toString(moved.toLocalTime(), QLocale::ShortFormat);
    if (saved) {
        //: Notice under the publish time; %1 is the saved time that had passed, %2 the new one
        setPublishAtNotice(tr("The saved publish time, %1, has passed, so it was moved to %2, 30 minutes "
                              "from now. Pick another time if you like.")
                               .arg(then, later));
    } else {
        //: Notice under the publish time after an upload; %1 the chosen time that had passed, %2 the one sent
        setPublishAtNotice(
            tr("The publish time, %1, had passed when the upload started, so it was moved to %2, "
               "30 minutes later: YouTube takes no publish time in the past.")
                .arg(then, later));
    }
}

// Used when the store holds nothing for this project. Texts from youtube.md are switched on only
// if that file exists at this moment.
void PublishModel::applyDefaultPrefs()
{
    setVisibility(PublishVisibility::scheduledPublic);
    setPublishAtDate(now().addSecs(defaultPublishDelaySeconds));
    setUseYoutubeMd(QFileInfo::exists(editFile(support::EditFile::youtubeMd)));
}

QCoro::Task<> PublishModel::loadPublishPrefs()
{
    const execution::RunGuard guard = execution::RunGuard::of(this);
    // Taken before the wait and compared after it. If the count was 4 and is 5 once the store has
    // answered, a choice changed in between and the stored values are dropped as a whole, not
    // merged.
    const quint64 edits = m_prefsEdits;
    QCoro::Task<std::optional<project::PublishPrefs>> loading =
        PublishPrefsStore::load(m_setup.projectStore, m_setup.folder);
    const std::optional<project::PublishPrefs> prefs = co_await std::move(loading);
    if (!guard.still())
        co_return;
    // A choice made while the store was read is newer than what it holds, and is saved itself.
    if (m_prefsEdits != edits)
        co_return;
    if (prefs)
        applyPrefs(*prefs);
    else
        applyDefaultPrefs();
}

// This is no coroutine itself: the three choices are copied at the call, so an edit made while the
// store is writing belongs to the next save.
QCoro::Task<> PublishModel::savePublishPrefs()
{
    project::PublishPrefs prefs;
    prefs.visibility = support::rawValue(m_visibility);
    prefs.publishAt = m_publishAtDate;
    prefs.useYoutubeMd = useYoutubeMd();
    return PublishPrefsStore::save(m_setup.projectStore, m_setup.folder, std::move(prefs));
}

// Nobody waits for a detached task, so it has to cope with the form closing meanwhile; the guard
// inside loadPublishPrefs sees to that.
void PublishModel::startLoadPublishPrefs()
{
    support::detach(loadPublishPrefs());
}

void PublishModel::startSavePublishPrefs()
{
    support::detach(savePublishPrefs());
}

// --- Files of the project -----------------------------------------------------------------------

void PublishModel::collectCaptions()
{
    const std::optional<QStringList> names = folderEntries(m_setup.folder.path());
    // A folder that cannot be listed leaves the captions found before; one that can be listed but
    // holds none clears them.
    if (!names)
        return;
    QStringList kept;
    // Both comparisons are case-sensitive, and suffix() takes what follows the last dot: final.srt
    // and final.de.srt are kept, final.SRT and draft.srt are not.
    for (const QString &name : *names) {
        // A link or a pipe under a subtitle's name stays listed: the upload refuses it by name.
        if (name.startsWith(u"final") && QFileInfo(name).suffix() == u"srt")
            kept.append(name);
    }
    // Sorting makes the result independent of the order in which the folder lists its names, so an
    // unchanged set of captions gives an equal list.
    std::sort(kept.begin(), kept.end());
    QStringList paths;
    for (const QString &name : std::as_const(kept))
        paths.append(editFile(name));
    setCaptionURLs(paths);
}

// Judges the uploaded video by its privacy status. Any status other than public or unlisted, a
// missing one included, counts as schedulable, with the publish time if one is known. Without a
// recorded upload time the first two count from the present moment.
PostUploadVisibility PublishModel::postUploadVisibility() const
{
    const UploadRun::Video &video = m_upload->video();
    const QDateTime moment = video.uploadedAt.value_or(now());
    if (video.privacyStatus == u"public")
        return PostUploadVisibility::publicSince(moment);
    if (video.privacyStatus == u"unlisted")
        return PostUploadVisibility::unlistedSince(moment);
    return PostUploadVisibility::schedulable(video.publishAt);
}

// Tells only whether a key can be found, not which one. An empty keychain value or environment
// variable counts as none and the search goes on; the repository's file is read only when the
// first two gave nothing.
bool PublishModel::defaultKeyReachable(const std::optional<QString> &keychainValue, const QString &repoPath)
{
    if (keychainValue && !keychainValue->isEmpty())
        return true;
    if (!support::environment::value(u"OPENROUTER_API_KEY"_s).isEmpty())
        return true;
    return support::envlocal::readEnvLocal(repoPath).has_value();
}

// --- Jobs ---------------------------------------------------------------------------------------

bool PublishModel::hasRunningJob() const
{
    return m_upload->kind() == StateKind::Uploading || m_thumbnails->kind() == ThumbnailStepKind::Running ||
           m_overlay->kind() == StepKind::Running || m_publishTime->kind() == StepKind::Running;
}

// Covers the same four jobs as hasRunningJob. A further job has to be added here, there and to the
// outcome connections in the constructor, or the running flag would miss its start or end.
void PublishModel::cancelRunningJobs()
{
    cancel();
    cancelThumbnail();
    cancelCompose();
    cancelSetPublishAt();
}

void PublishModel::cancel()
{
    m_upload->cancel();
}

void PublishModel::cancelSetPublishAt()
{
    m_publishTime->cancel();
}

// --- Setters ------------------------------------------------------------------------------------

void PublishModel::setVisibility(PublishVisibility value)
{
    assign(m_visibility, value, &PublishModel::visibilityChanged);
}

// Text that names no visibility is ignored, and the current choice stays.
void PublishModel::setVisibilityText(const QString &raw)
{
    if (const auto visibility = support::fromRawValue<PublishVisibility>(QStringView(raw)))
        setVisibility(*visibility);
}

void PublishModel::setPublishAtDate(const QDateTime &value)
{
    // An unchanged time is no new pick, so a field that writes back the moved time does not take
    // away the notice explaining it.
    if (m_publishAtDate == value)
        return;
    // A time the user picks replaces the notice about the one that was moved.
    if (m_publishAtNotice && value != m_publishAtDate)
        setPublishAtNotice(std::nullopt);
    assign(m_publishAtDate, value, &PublishModel::publishAtDateChanged);
}

void PublishModel::setSetPublishAtDate(const QDateTime &value)
{
    assign(m_setPublishAtDate, value, &PublishModel::setPublishAtDateChanged);
}

void PublishModel::setSelectedUploadAccountId(const std::optional<QUuid> &value)
{
    assign(m_selectedUploadAccountId, value, &PublishModel::selectedUploadAccountIdChanged);
}

QString PublishModel::selectedUploadAccountIdText() const
{
    return m_selectedUploadAccountId ? preferences::canonicalUuidText(*m_selectedUploadAccountId) : QString();
}

void PublishModel::setSelectedUploadAccountIdText(const QString &text)
{
    // QUuid turns malformed text into the null id, so both that and empty text clear the choice.
    // resolvedUploadAccount then falls back to the first account.
    const QUuid id(text);
    setSelectedUploadAccountId(id.isNull() ? std::nullopt : std::optional<QUuid>(id));
}

void PublishModel::setThumbnailURL(const std::optional<QString> &value)
{
    // Another choice, or none, ends the search for another; how the last text overlay ended spoke of
    // the picture chosen before.
    if (m_thumbnailURL != value) {
        setPickingAnotherThumbnail(false);
        // A running overlay keeps its state: settling it here would show it as idle while it still
        // works.
        if (m_overlay->kind() != StepKind::Running)
            m_overlay->settle(ComposeState(StepKind::Idle));
    }
    assign(m_thumbnailURL, value, &PublishModel::thumbnailURLChanged);
}

void PublishModel::setThumbnailURLText(const QString &path)
{
    setThumbnailURL(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

void PublishModel::setStaleThumbnail(const std::optional<QString> &value)
{
    assign(m_staleThumbnail, value, &PublishModel::staleThumbnailChanged);
}

void PublishModel::setThumbnailNotice(const std::optional<QString> &value)
{
    assign(m_thumbnailNotice, value, &PublishModel::thumbnailNoticeChanged);
}

void PublishModel::setPublishAtNotice(const std::optional<QString> &value)
{
    assign(m_publishAtNotice, value, &PublishModel::publishAtNoticeChanged);
}

// --- QML-facing forms ---------------------------------------------------------------------------

QCoro::Task<> PublishModel::persistSeriesRotation(SeriesManifest::Lookup lookup)
{
    return SeriesRotation::persist(m_engine, m_setup.folder.path(), std::move(lookup),
                                   execution::RunGuard::of(this));
}

// The id is looked up in the current list at each call, because an account may have been removed
// since it was chosen. Then, or with no choice made, the first account is used; an empty list
// gives nullopt, which goes to the run as it is.
std::optional<preferences::YouTubeAccountDescriptor> PublishModel::resolvedUploadAccount() const
{
    const preferences::YouTubeAccounts accounts = m_setup.settings->publishing()->youtubeAccounts();
    if (accounts.isEmpty())
        return std::nullopt;
    for (const preferences::YouTubeAccountDescriptor &account : accounts) {
        if (m_selectedUploadAccountId && account.id == *m_selectedUploadAccountId)
            return account;
    }
    return accounts.first();
}

// Gathers the form's state into values of the request's own, so edits made while the upload runs
// do not reach it. publish() calls this only after its checks have passed.
execution::requests::YoutubeUploadRequest PublishModel::uploadRequest(const QString &video,
                                                                      const QString &edl) const
{
    execution::requests::YoutubeUploadRequest request;
    request.video = video;
    request.edl = edl;
    request.thumbnail = m_thumbnailURL;
    request.captions = captionURLs();
    request.visibility = m_visibility;
    request.confirmedPublic = confirmedPublic();
    request.publishAt = m_publishAtDate;
    // The path is set only while texts from youtube.md are in use; title, description and tags are
    // filled in either way.
    if (useYoutubeMd())
        request.youtubeMd = editFile(support::EditFile::youtubeMd);
    request.title = title().isEmpty() ? tr("Untitled") : title();
    request.description = description();
    request.tags = tags();
    return request;
}

// --- The copy from youtube.md --------------------------------------------------------------------

bool PublishModel::holdsPlaceholder(const QString &text)
{
    return PlaceholderCopy::holds(text);
}

void PublishModel::load()
{
    support::detach(loadFromFolder());
}

QCoro::Task<> PublishModel::loadFromFolder()
{
    struct Files
    {
        PublishCopy::FolderRead copy;
        ThumbnailRecord::Inputs thumbnailInputs;
        std::optional<PublishedRecord> published;
    };
    // True for the first load alone, and set before the wait, so a second load started meanwhile
    // does not count as the first as well. From here on a changed cut also triggers a look for the
    // thumbnail.
    const bool first = !m_draftLooked;
    m_draftLooked = true;
    // The form shown again shows the choice that stayed.
    setPickingAnotherThumbnail(false);
    // youtube.md and the draft lie in a folder others write too: they are read on a worker, so a
    // slow disk or a planted file never holds the form.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // The job runs on the worker's thread, so it captures copies and touches no member; what it
    // found comes back in Files and is taken in after the wait.
    QFuture<Files> reading = m_reader->run([folder = m_setup.folder, first] {
        Files files;
        files.thumbnailInputs = ThumbnailRecord::recordedInputs(folder.path());
        // A portrait that has gone since is no input any more.
        if (files.thumbnailInputs.referencePortrait &&
            !QFileInfo(*files.thumbnailInputs.referencePortrait).isFile())
            files.thumbnailInputs.referencePortrait.reset();
        files.copy = PublishCopy::readFolder(folder, first);
        files.published = PublishedRecord::read(folder);
        return files;
    });
    co_await reading;
    if (!alive.still())
        co_return;
    const Files files = reading.result();
    m_copy->adopt(files.copy, first);
    // Changes the upload only while it is idle, so loading again after an upload in this session
    // leaves its outcome alone.
    adoptPublished(files.published);
    collectCaptions();
    // The pick's inputs are in place before a chosen picture shows the pick afresh.
    m_thumbnailInputs->adopt(files.thumbnailInputs);
    QCoro::Task<> discovering = discoverThumbnailInFolder();
    co_await std::move(discovering);
    if (!alive.still())
        co_return;
    // Both signals come last, when the copy, the published record, the captions, the inputs and
    // the thumbnail choice are in place for their listeners.
    Q_EMIT folderRead();
    Q_EMIT copyFileFactsChanged();
}

void PublishModel::applyPendingYoutubeMdCopy()
{
    if (!m_copy->pending())
        return;
    m_copy->applyPending();
    // The new texts may settle what the last attempt was refused for, so that refusal no longer
    // stands.
    m_upload->withdrawRefusal();
}

void PublishModel::dismissPendingYoutubeMdCopy()
{
    if (!m_copy->pending())
        return;
    m_copy->dismissPending();
    // What the user kept is what goes out, not the file's copy.
    setUseYoutubeMd(false);
    m_upload->withdrawRefusal();
}

void PublishModel::reloadCopyFromYoutubeMD()
{
    support::detach(reloadCopyFromFolder());
}

// Shared by the reload and the offer. The false marks a later reading, as when load() is called
// again; the callers decide what happens to the result.
QFuture<PublishCopy::FolderRead> PublishModel::readYoutubeMd() const
{
    return m_reader->run([folder = m_setup.folder] { return PublishCopy::readFolder(folder, false); });
}

QCoro::Task<> PublishModel::reloadCopyFromFolder()
{
    Q_EMIT copyFileFactsChanged();
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<PublishCopy::FolderRead> reading = readYoutubeMd();
    co_await reading;
    // takeReload decides whether the texts read are adopted. If it declines, captions and
    // thumbnail are not looked at either.
    if (!alive.still() || !m_copy->takeReload(reading.result()))
        co_return;
    collectCaptions();
    QCoro::Task<> discovering = discoverThumbnailInFolder();
    co_await std::move(discovering);
}

void PublishModel::offerCurrentYoutubeMdCopy()
{
    support::detach(offerCurrentCopy());
}

QCoro::Task<> PublishModel::offerCurrentCopy()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<PublishCopy::FolderRead> reading = readYoutubeMd();
    co_await reading;
    // This makes an offer and no more: the texts wait as pending until applyPendingYoutubeMdCopy
    // or dismissPendingYoutubeMdCopy settles them, and publish() looks at the same pending state.
    if (alive.still())
        m_copy->offerCurrent(reading.result());
}

QStringList PublishModel::placeholderCopyWarnings(const QString &title, const QString &description,
                                                  const QStringList &tags)
{
    return PlaceholderCopy::warnings(title, description, tags);
}

void PublishModel::startPublish(bool isFullAuto)
{
    support::detach(publish(isFullAuto));
}

// Each check that fails ends the attempt with its own text, so the user sees the first obstacle,
// not a list. The steps after the upload run only when it reached Done.
QCoro::Task<> PublishModel::publish(bool isFullAuto)
{
    // While the facts are being read the upload is not in the Uploading state yet;
    // m_checkingUpload covers that time, so a second call does nothing.
    if (m_upload->kind() == StateKind::Uploading || m_checkingUpload)
        co_return;
    // Subtitles may have been written or removed since the form was loaded, so the list is made
    // anew for this upload.
    collectCaptions();
    if (!isApproved())
        co_return m_upload->refuseUnapproved();
    // youtube.md, thumbnail.json and the cut are read on the folder's reader, for the thumbnail
    // chosen when they are taken in.
    const execution::RunGuard checked = execution::RunGuard::of(this);
    m_checkingUpload = true;
    std::optional<UploadGate::Facts> facts;
    // Repeats until the facts belong to the thumbnail chosen at this moment. If the user switches
    // from A to B while the facts for A are read, those are dropped and the folder is read again
    // for B.
    while (!facts) {
        const std::optional<QString> thumbnail = m_thumbnailURL;
        QFuture<UploadGate::Facts> reading = m_reader->run(
            [folder = m_setup.folder, thumbnail] { return UploadGate::readFacts(folder, thumbnail); });
        co_await reading;
        if (!checked.still())
            co_return;
        if (m_thumbnailURL == thumbnail)
            facts = reading.result();
    }
    m_checkingUpload = false;
    const UploadGate gate(*this, *facts);
    if (const auto text = thumbnails::ThumbnailPublishGate::refusal(
            m_setup.folder.path(), m_thumbnailURL, m_thumbnails->quality(), facts->thumbnailTier, isFullAuto))
        co_return m_upload->refuse(*text);
    if (const auto text = gate.staleYoutubeMDUploadRefusal())
        co_return m_upload->refuse(*text);
    // Both ways through this branch refuse. Offering the current texts only decides what the user
    // is told: with an offer pending there is something to choose from, without one the texts have
    // to be generated first.
    if (!useYoutubeMd() && copyFieldsAreStaleForCut()) {
        const execution::RunGuard offered = execution::RunGuard::of(this);
        QCoro::Task<> offering = offerCurrentCopy();
        co_await std::move(offering);
        if (!offered.still())
            co_return;
        // Nothing typed is dropped unasked: the user chooses between the current texts and theirs.
        if (m_copy->pending())
            co_return m_upload->refuse(
                tr("Upload refused: title, description and chapters in the fields come from YouTube texts "
                   "that are older than the cut. Apply above takes the current texts in place of yours; "
                   "Keep my changes uploads yours."));
        co_return m_upload->refuse(
            tr("Upload refused: title, description and chapters in the fields come from YouTube texts "
               "that are older than the cut or no longer exist. Generate the YouTube texts again, then "
               "choose between them and yours."));
    }
    if (const auto text = gate.placeholderUploadRefusal())
        co_return m_upload->refuse(*text);
    if (const auto text = gate.copyLimitUploadRefusal())
        co_return m_upload->refuse(*text);
    if (!QFileInfo(mp4Path()).isFile())
        co_return m_upload->refuse(
            u"There is no MP4 to upload. Export the video again or convert the ProRes master first."_s);
    if (const auto text = gate.foreignFileUploadRefusal())
        co_return m_upload->refuse(*text);
    // The request carries the path of the cut list, so without one the attempt ends before the
    // engine is asked.
    const std::optional<QString> edl = projectEDLPath();
    if (!edl)
        co_return m_upload->refuse(u"The cut list could not be read."_s);
    if (const auto text = gate.staleDeliveryUploadRefusal())
        co_return m_upload->refuse(*text);

    const execution::RunGuard alive = execution::RunGuard::of(this);
    QCoro::Task<> uploading = m_upload->upload(uploadRequest(mp4Path(), *edl), resolvedUploadAccount());
    // QCoro tasks start when they are called, so the number read here belongs to the upload just
    // begun. A different number after the wait means that another run took its place, and this
    // coroutine must neither drop the draft nor write a record for it.
    const quint64 generation = m_upload->generation();
    co_await std::move(uploading);
    if (!alive.still() || m_upload->generation() != generation || m_upload->kind() != StateKind::Done)
        co_return;
    // What was typed has gone out with the video; the next showing starts from youtube.md.
    dropCopyDraft();
    // The folder keeps what went out, so that a restart shows it and the same render is not sent
    // again without a question.
    const UploadRun::Video &video = m_upload->video();
    // Missing values are written as empty strings, which adoptPublished turns back into nullopt
    // when the folder is loaded again.
    PublishedRecord record{
        video.id.value_or(QString()), m_upload->outcome().watchURL().value_or(QUrl()).toString(),
        video.privacyStatus.value_or(QString()), video.publishAt, video.uploadedAt.value_or(now())};
    // Writing and reading back happen in one pool job that owns copies of its data. m_published
    // thus holds what the file says rather than what was meant to be written; after a failed write
    // it is empty.
    QFuture<std::pair<std::optional<QString>, std::optional<PublishedRecord>>> recording =
        QtConcurrent::run([folder = m_setup.folder, record, render = mp4Path()] {
            const std::optional<QString> failure = PublishedRecord::write(folder, record, render);
            return std::make_pair(failure, failure ? std::nullopt : PublishedRecord::read(folder));
        });
    const auto recorded = co_await recording;
    if (!alive.still())
        co_return;
    m_published = recorded.second;
    if (recorded.first) {
        // The video is already out, so a failed record is added to the upload's own warnings and
        // does not turn the finished run into a failure.
        QStringList warnings = m_upload->warnings();
        //: A warning after an upload; %1 names the file, %2 the reason
        warnings.append(tr("The upload went out but was not recorded in %1: %2")
                            .arg(support::EditFolder::name(support::EditFile::published), *recorded.first));
        m_upload->setWarnings(warnings);
    }
    // Reached only after a finished upload, so a refused, failed or cancelled attempt leaves the
    // rotation alone.
    QCoro::Task<> rotation = persistSeriesRotation();
    co_await std::move(rotation);
}

void PublishModel::startSetPublishAt(const QString &videoId, const QDateTime &publishAtDate)
{
    support::detach(setPublishAt(videoId, publishAtDate));
}

// The arguments come by value because the task may go on after the caller's variables are gone.
// The account is resolved at the call, so choosing another one later does not affect a change
// already under way.
QCoro::Task<> PublishModel::setPublishAt(QString videoId, QDateTime publishAtDate)
{
    return m_publishTime->change(std::move(videoId), std::move(publishAtDate), resolvedUploadAccount());
}

// --- Thumbnail: the pictures in the edit folder and the choice among them ------------------------

void PublishModel::discoverThumbnail()
{
    support::detach(discoverThumbnailInFolder());
}

PublishModel::ThumbnailLook PublishModel::lookForThumbnail(const support::EditFolder &folder,
                                                           const std::optional<QString> &current,
                                                           const QString &safeMode)
{
    ThumbnailLook look;
    look.candidates = ThumbnailGeneration::candidatesIn(folder.path());
    // Only pictures the folder itself holds, that can be read and sent; one that is there but
    // cannot be taken is named, so the form never reads as if there were none.
    QString refused;
    const auto usable = [&folder, &refused](const QString &path) {
        const PictureLook picture = lookAtPicture(path, folder.path());
        if (!picture.refusal.isEmpty())
            refused = picture.refusal;
        return picture.usable;
    };
    const QString fallback = folder.file(support::EditFile::thumbnail);
    const std::optional<QString> standIn =
        look.candidates.isEmpty() && usable(fallback) ? std::optional<QString>(fallback) : std::nullopt;

    std::optional<QString> choice;
    // A current picture that is no longer usable falls through to the record, just like having
    // none.
    if (current && usable(*current)) {
        // A picture chosen in this run stays while it exists.
        choice = current;
    } else {
        const ThumbnailRecord::Choice recorded = ThumbnailRecord::recordedChoice(folder.path());
        switch (recorded.kind) {
        case ThumbnailRecord::Choice::Kind::picture:
            if (usable(folder.fileNamed(recorded.name))) {
                choice = folder.fileNamed(recorded.name);
                break;
            }
            choice = standIn;
            if (!refused.isEmpty()) {
                look.notice = refused;
                break;
            }
            look.notice =
                standIn
                    //: Thumbnail notice; %1 is the chosen picture's file name, %2 the one shown instead
                    ? tr("The chosen thumbnail %1 is no longer in the project folder, so %2 is shown "
                         "instead.")
                          .arg(recorded.name, QFileInfo(*standIn).fileName())
                    //: Thumbnail notice; %1 is the chosen picture's file name
                    : tr("The chosen thumbnail %1 is no longer in the project folder. Choose another one.")
                          .arg(recorded.name);
            break;
        case ThumbnailRecord::Choice::Kind::cleared:
            break;
        case ThumbnailRecord::Choice::Kind::none:
            // A folder from before choices were recorded: its picture counts as chosen.
            choice = standIn;
            if (!choice && !refused.isEmpty())
                look.notice = refused;
            break;
        }
    }
    // Applies however the choice was made, so even a picture picked in this run goes once the cut
    // has moved on.
    if (choice && CutStamp::staleForCut(*choice, folder)) {
        // The choice may show what the cut removed since: the user picks again, with the old one
        // marked in the picking layout.
        look.stale = choice;
        choice.reset();
    }
    look.choice = choice;
    // A safe-mode picture of an earlier cut is no longer offered for picking either.
    look.safeModeStale = !safeMode.isEmpty() && CutStamp::staleForCut(safeMode, folder);
    return look;
}

QCoro::Task<> PublishModel::discoverThumbnailInFolder()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    for (;;) {
        // Both values are copied before the wait and compared after it. If the user picks B while
        // the folder is looked at for A, that result is dropped and the look repeated; taking it
        // in would put A back.
        const std::optional<QString> current = m_thumbnailURL;
        const QString safeMode = m_thumbnails->safeModeThumbnail();
        // The record, the cut and the pictures lie in a folder others write too: they are looked
        // at on the reader, whose looks end, and are taken in, in the order they were asked for.
        QFuture<ThumbnailLook> looking = m_reader->run([folder = m_setup.folder, current, safeMode] {
            return lookForThumbnail(folder, current, safeMode);
        });
        co_await looking;
        if (!alive.still())
            co_return;
        // A picture chosen while the folder was looked at is looked at afresh.
        if (m_thumbnailURL != current)
            continue;
        const ThumbnailLook look = looking.result();
        // An empty result leaves the known candidates and the state as they are. While a run is
        // going only the list is updated, since settling it as ready would end its running state
        // too early.
        if (!look.candidates.isEmpty()) {
            m_thumbnails->setCandidates(look.candidates);
            if (m_thumbnails->kind() != ThumbnailStepKind::Running)
                m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Ready));
        }
        // A look without a notice does not erase an earlier one; chooseThumbnail clears it when
        // the user picks.
        if (look.notice)
            setThumbnailNotice(look.notice);
        if (look.stale) {
            setStaleThumbnail(look.stale);
            m_composer->forgetBase();
        }
        // Cleared only if it is still the picture that was looked at, as another may have been set
        // during the wait.
        if (look.safeModeStale && m_thumbnails->safeModeThumbnail() == safeMode)
            m_thumbnails->setSafeModeThumbnail({});
        // Comes last, so listeners to the new choice find the candidates, the notice and the stale
        // mark already updated. An empty look.choice clears the choice.
        setThumbnailURL(look.choice);
        co_return;
    }
}

// An empty path is ignored here and does not clear the choice; setThumbnailURLText does that.
void PublishModel::chooseThumbnail(const QString &path)
{
    if (path.isEmpty())
        return;
    // Read before the setters, so that nothing their listeners start can change which case this
    // pick falls under.
    const bool running = m_thumbnails->kind() == ThumbnailStepKind::Running;
    setStaleThumbnail(std::nullopt);
    setThumbnailNotice(std::nullopt);
    setPickingAnotherThumbnail(false);
    // The same name may hold another picture now (a text overlay made again): it is a new choice.
    if (m_thumbnailURL == path)
        Q_EMIT thumbnailURLChanged();
    // For the path already chosen this sets nothing and sends no signal, so each pick announces
    // itself once: by the line above for the same path, by this call for another.
    setThumbnailURL(path);
    // During a run thumbnail.json is the run's to write; the pick is recorded by the next one.
    if (running)
        return;
    // Recorded on the folder's reader, so every later look at the folder finds the choice.
    (void)m_reader->run([path, editDir = m_setup.folder.path()] {
        (void)recordPickedCandidate(path, editDir);
        (void)recordChosenThumbnail(path, editDir);
    });
}

// The present choice stays in place while the user looks around; the next setThumbnailURL with a
// different value ends the search. Without a choice there is nothing to replace.
void PublishModel::chooseAnotherThumbnail()
{
    if (m_thumbnailURL)
        setPickingAnotherThumbnail(true);
}

bool PublishModel::recordChosenThumbnail(const std::optional<QString> &picture, const QString &editDir)
{
    return ThumbnailRecord::recordChosen(picture, editDir);
}

bool PublishModel::recordPickedCandidate(const QString &candidate, const QString &editDir)
{
    return ThumbnailRecord::recordPicked(candidate, editDir);
}

void PublishModel::cancelThumbnail()
{
    m_thumbnails->cancel();
    m_thumbnails->setJob(nullptr);
    // cancel() may have settled the run already. Only a state that still says Running is put back
    // to Idle, so a result that is there is not overwritten.
    if (m_thumbnails->kind() == ThumbnailStepKind::Running)
        m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Idle));
}

// Follows cancelThumbnail: stop the run, let go of its job, then correct the state if it still
// says Running.
void PublishModel::cancelCompose()
{
    m_overlay->cancel();
    m_overlay->setJob(nullptr);
    if (m_overlay->kind() == StepKind::Running)
        m_overlay->settle(ComposeState(StepKind::Idle));
}

// Gives one hint at a time: missing consent comes before the image switch, and nullopt means that
// neither holds the thumbnail back.
std::optional<QString> PublishModel::thumbnailConsentHint() const
{
    if (const auto &consentNeeded = m_thumbnails->consentNeeded()) {
        //: #422: AI thumbnail blocked by missing consent; names the destination and the way to allow it
        return tr("Thumbnail not requested: %1 is not allowed yet. Choose AI generate in the thumbnail panel "
                  "and allow it.")
            .arg(consentNeeded->origin);
    }
    if (m_thumbnails->needsImages())
        return thumbnailNeedsImagesHint();
    return std::nullopt;
}

// The text is translated once, at the first call, and then reused, so the translator has to be
// installed before that.
QString PublishModel::thumbnailNeedsImagesHint()
{
    //: #422: AI thumbnail blocked by the image switch; names the switch and where it is
    static const QString hint =
        tr("Thumbnail not requested: AI generate sends your reference portrait, and "
           "assistants may not receive images yet. Turn on “Assistant may send frames "
           "from the video” in Settings › Assistant.");
    return hint;
}

// Asks the same gate as publish(), with the tier on disk handed in by the caller and false for the
// full-auto argument. Whatever reason the gate gives, a refusal counts as a yes.
bool PublishModel::needsEmergencyThumbnailConfirmation(thumbnails::ThumbnailQuality onDiskTier) const
{
    return thumbnails::ThumbnailPublishGate::refusal(m_setup.folder.path(), m_thumbnailURL,
                                                     m_thumbnails->quality(), onDiskTier, false)
        .has_value();
}

// --- Thumbnail runs (ThumbnailGeneration, ThumbnailOverlayComposer) ------------------------------

std::optional<QString> PublishModel::thumbnailSeriesPath(const SeriesManifest::Lookup &lookup)
{
    const std::optional<SeriesManifest::Resolution> found = SeriesManifest::resolve(std::nullopt, lookup);
    // Ending up at the bundled template means that no other manifest was found, so it is reported
    // like no series at all.
    if (!found || found->source == SeriesManifest::Source::bundledTemplate)
        return std::nullopt;
    return found->path;
}

// An episode of 0 or less stands for none, as the call takes a plain int: 0 becomes nullopt and 7
// stays 7.
void PublishModel::startFaceGateRun(const QString &referencePortrait, int episode)
{
    support::detach(faceGateRun(referencePortrait, episode > 0 ? std::optional<int>(episode) : std::nullopt));
}

// Turns the plain arguments into what safeModeRun expects: an empty background and an episode of 0
// or less become nullopt, and the emergency flag picks the quality tier the picture is made under.
void PublishModel::startSafeModeRun(const QString &referencePortrait, const QString &background, int episode,
                                    bool emergency)
{
    support::detach(safeModeRun(
        referencePortrait, background.isEmpty() ? std::nullopt : std::optional<QString>(background),
        episode > 0 ? std::optional<int>(episode) : std::nullopt,
        emergency ? thumbnails::ThumbnailQuality::emergency : thumbnails::ThumbnailQuality::safe));
}

void PublishModel::startComposeTextOverlay(const QString &main, const QString &accent, const QString &badge,
                                           const QString &side)
{
    support::detach(composeTextOverlay(main, accent, badge, side));
}

QCoro::Task<> PublishModel::faceGateRun(QString referencePortrait, std::optional<int> episode)
{
    return m_generation->faceGateRun(std::move(referencePortrait), episode);
}

QCoro::Task<> PublishModel::safeModeRun(QString referencePortrait, std::optional<QString> background,
                                        std::optional<int> episode, thumbnails::ThumbnailQuality tier)
{
    return m_generation->safeModeRun(std::move(referencePortrait), std::move(background), episode, tier);
}

// --- Text overlay ---------------------------------------------------------------------------------

std::optional<QString> PublishModel::composeInput() const
{
    return m_composer->input();
}

// The texts are taken by value and moved on, so the task keeps its own strings when the fields
// change or the caller returns.
QCoro::Task<> PublishModel::composeTextOverlay(QString main, QString accent, QString badge, QString side)
{
    return m_composer->compose(std::move(main), std::move(accent), std::move(badge), std::move(side));
}

} // namespace lumvarde::publish

#include "moc_PublishModel.cpp"
