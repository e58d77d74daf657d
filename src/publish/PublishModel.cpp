#include "publish/PublishModel.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/OutputLanguage.h"
#include "execution/Job.h"
#include "preferences/BaseURL.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "preferences/UuidText.h"
#include "project/CutDocument.h"
#include "project/EDL.h"
#include "project/ProjectStore.h"
#include "publish/ChannelTokenFile.h"
#include "publish/CopyDraft.h"
#include "publish/CopyDraftWriter.h"
#include "publish/FolderEntries.h"
#include "publish/FollowJob.h"
#include "publish/PlaceholderCopy.h"
#include "publish/PublishTexts.h"
#include "publish/ThumbnailGeneration.h"
#include "publish/ThumbnailOverlayComposer.h"
#include "publish/ThumbnailRecord.h"
#include "publish/YouTubeAccountModel.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/EnvLocal.h"
#include "support/JsonRead.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"
#include "thumbnails/EpisodeNumber.h"
#include "thumbnails/PortraitCutout.h"
#include "thumbnails/ThumbnailBackground.h"
#include "thumbnails/ThumbnailFaceGate.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

constexpr qint64 defaultPublishDelaySeconds = 1800;

// Preferences chosen for a folder without a sidecar: they are not written into the folder (a
// sidecar made up here would name the rendered video as the project's source), so they last for
// this run of the application. Keyed by the canonical folder path; GUI thread only.
QHash<QString, project::PublishPrefs> &sessionPrefs()
{
    static QHash<QString, project::PublishPrefs> prefs;
    return prefs;
}

project::ProjectStore::Change publishPrefsChange(const project::PublishPrefs &prefs)
{
    return [prefs](project::ProjectState &state) -> std::optional<project::ProjectChangeError> {
        state.publishPrefs = prefs;
        return std::nullopt;
    };
}

QVariant optionalDate(const std::optional<QDateTime> &date)
{
    return date ? QVariant(*date) : QVariant();
}

QString textDigest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

const QString uploadStep = u"youtube_upload"_s;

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
    return {};
}

PublishModel::PublishModel(execution::EngineClient engine, Setup setup, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_setup(std::move(setup)), m_upload(new UploadRun(this)),
      m_publishTime(new PublishStepRun(this)), m_thumbnails(new ThumbnailRun(this)),
      m_thumbnailInputs(new ThumbnailInputs(
          m_setup.folder.path(), [runs = m_thumbnails] { return runs->kind() == ThumbnailStepKind::Running; },
          this)),
      m_overlay(new PublishStepRun(this)), m_composer(std::make_unique<ThumbnailOverlayComposer>(*this)),
      m_generation(std::make_unique<ThumbnailGeneration>(*this))
{
    Q_ASSERT(m_setup.settings && m_setup.keychainRead && m_setup.youtubeTokenKeychain &&
             m_setup.projectStore);
    if (!m_setup.openRouterKeyReachable) {
        m_setup.openRouterKeyReachable = [settings = QPointer<preferences::Settings>(m_setup.settings)](
                                             const std::optional<QString> &keychainValue) {
            return defaultKeyReachable(keychainValue, settings ? settings->engine()->repoPath() : QString());
        };
    }
    if (m_setup.mp4Path.isEmpty())
        m_setup.mp4Path = editFile(support::EditFile::render);

    const QDateTime later = now().addSecs(defaultPublishDelaySeconds);
    m_publishAtDate = later;
    m_setPublishAtDate = later;
    // The upload channel starts as the application's choice.
    m_selectedUploadAccountId = m_setup.settings->publishing()->selectedYouTubeAccountId();
    connect(m_upload, &UploadRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_publishTime, &PublishStepRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_thumbnails, &ThumbnailRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_thumbnails, &ThumbnailRun::outcomeChanged, m_thumbnailInputs, &ThumbnailInputs::recordFreed);
    connect(m_overlay, &PublishStepRun::outcomeChanged, this, &PublishModel::refreshDerived);
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
    if (!m_setup.folder.isEmpty()) {
        m_cut = project::CutDocument::of(m_setup.folder);
        connect(m_cut.get(), &project::CutDocument::changed, this, [this] {
            if (m_draftLooked)
                discoverThumbnail();
        });
    }
}

PublishModel::~PublishModel() = default;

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
    return m_setup.now ? m_setup.now() : QDateTime::currentDateTimeUtc();
}

template <typename T, typename V>
bool PublishModel::assign(T &member, V &&value, void (PublishModel::*changed)())
{
    if (!support::assignIfChanged(member, std::forward<V>(value)))
        return false;
    Q_EMIT(this->*changed)();
    return true;
}

void PublishModel::refreshDerived()
{
    const bool edits = hasManualCopyEdits();
    if (edits != m_lastHasManualCopyEdits) {
        m_lastHasManualCopyEdits = edits;
        Q_EMIT hasManualCopyEditsChanged();
    }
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
        if (const auto visibility = support::fromRawValue<PublishVisibility>(QStringView(*prefs.visibility)))
            setVisibility(*visibility);
    }
    if (prefs.publishAt) {
        const QDateTime current = now();
        if (*prefs.publishAt > current) {
            setPublishAtNotice(std::nullopt);
            setPublishAtDate(*prefs.publishAt);
        } else {
            movePassedPublishTime(*prefs.publishAt, current, true);
        }
    }
    if (prefs.useYoutubeMd)
        setUseYoutubeMd(*prefs.useYoutubeMd);
    setConfirmedPublic(false);
}

void PublishModel::movePassedPublishTime(const QDateTime &passed, const QDateTime &current, bool saved)
{
    // YouTube takes no publish time in the past; the user is told, not left guessing.
    const QDateTime moved = current.addSecs(defaultPublishDelaySeconds);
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

void PublishModel::applyDefaultPrefs()
{
    setVisibility(PublishVisibility::scheduledPublic);
    setPublishAtDate(now().addSecs(defaultPublishDelaySeconds));
    setUseYoutubeMd(QFileInfo::exists(editFile(support::EditFile::youtubeMd)));
}

QCoro::Task<> PublishModel::loadPublishPrefs()
{
    const execution::RunGuard guard = execution::RunGuard::of(this);
    const QString folder = m_setup.folder.path();
    const auto read = co_await m_setup.projectStore->readSidecar(folder);
    if (!guard.still())
        co_return;
    // An unreadable sidecar counts as none.
    if (read.ok() && read.value() && read.value()->publishPrefs) {
        applyPrefs(*read.value()->publishPrefs);
        co_return;
    }
    const auto kept = sessionPrefs().constFind(support::paths::canonicalFolderPath(folder));
    if (kept != sessionPrefs().cend())
        applyPrefs(*kept);
    else
        applyDefaultPrefs();
}

QCoro::Task<> PublishModel::savePublishPrefs()
{
    project::PublishPrefs prefs;
    prefs.visibility = support::rawValue(m_visibility);
    prefs.publishAt = m_publishAtDate;
    prefs.useYoutubeMd = useYoutubeMd();
    const QString key = m_setup.folder.key();
    // Held for the session until the sidecar has them, so a folder without one keeps them too.
    sessionPrefs().insert(key, prefs);

    project::ProjectStore *store = m_setup.projectStore;
    // Without a starting record the store writes only into an existing sidecar.
    const auto written =
        co_await store->mutate(m_setup.folder.path(), std::nullopt, publishPrefsChange(prefs));
    // A store error is dropped: the next change saves again.
    if (written.ok() && written.value()) {
        const auto kept = sessionPrefs().constFind(key);
        if (kept != sessionPrefs().cend() && *kept == prefs)
            sessionPrefs().erase(kept);
    }
}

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
    if (!names)
        return;
    QStringList kept;
    for (const QString &name : *names) {
        // A link or a pipe under a subtitle's name stays listed: the upload refuses it by name.
        if (name.startsWith(u"final") && QFileInfo(name).suffix() == u"srt")
            kept.append(name);
    }
    std::sort(kept.begin(), kept.end());
    QStringList paths;
    for (const QString &name : std::as_const(kept))
        paths.append(editFile(name));
    setCaptionURLs(paths);
}

std::optional<QString> PublishModel::projectEDLPath() const
{
    const support::EditFolder folder = m_setup.folder;
    for (const support::EditFile file : {support::EditFile::cut, support::EditFile::legacyCut}) {
        const QString path = folder.file(file);
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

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

bool PublishModel::defaultKeyReachable(const std::optional<QString> &keychainValue, const QString &repoPath)
{
    if (keychainValue && !keychainValue->isEmpty())
        return true;
    if (!qEnvironmentVariableIsEmpty("OPENROUTER_API_KEY"))
        return true;
    return support::envlocal::readEnvLocal(repoPath).has_value();
}

// --- Jobs ---------------------------------------------------------------------------------------

bool PublishModel::hasRunningJob() const
{
    return m_upload->kind() == StateKind::Uploading || m_thumbnails->kind() == ThumbnailStepKind::Running ||
           m_overlay->kind() == StepKind::Running || m_publishTime->kind() == StepKind::Running;
}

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
    m_upload->setJob(nullptr);
    if (m_upload->kind() == StateKind::Uploading) {
        m_upload->settle(State(StateKind::Idle));
        m_upload->setMessage({});
    }
}

void PublishModel::cancelSetPublishAt()
{
    m_publishTime->cancel();
    m_publishTime->setJob(nullptr);
    if (m_publishTime->kind() == StepKind::Running)
        m_publishTime->settle(SetPublishAtState(StepKind::Idle));
}

// --- Setters ------------------------------------------------------------------------------------

void PublishModel::setTitle(const QString &value)
{
    if (assign(m_title, value, &PublishModel::titleChanged))
        copyChanged();
}

void PublishModel::setDescription(const QString &value)
{
    if (assign(m_description, value, &PublishModel::descriptionChanged))
        copyChanged();
}

void PublishModel::setTags(const QStringList &value)
{
    if (assign(m_tags, value, &PublishModel::tagsChanged))
        copyChanged();
}

void PublishModel::setVisibility(PublishVisibility value)
{
    assign(m_visibility, value, &PublishModel::visibilityChanged);
}

void PublishModel::setVisibilityText(const QString &raw)
{
    if (const auto visibility = support::fromRawValue<PublishVisibility>(QStringView(raw)))
        setVisibility(*visibility);
}

void PublishModel::setPublishAtDate(const QDateTime &value)
{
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
    const QUuid id(text);
    setSelectedUploadAccountId(id.isNull() ? std::nullopt : std::optional<QUuid>(id));
}

void PublishModel::setThumbnailURL(const std::optional<QString> &value)
{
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

void PublishModel::setPendingYoutubeMdCopy(const std::optional<ParsedCopy> &value)
{
    assign(m_pendingYoutubeMdCopy, value, &PublishModel::pendingYoutubeMdCopyChanged);
}

void PublishModel::setCopyFieldsCameFromYoutubeMD(bool value)
{
    assign(m_copyFieldsCameFromYoutubeMD, value, &PublishModel::copyFieldsCameFromYoutubeMDChanged);
}

void PublishModel::setCopyFieldsSourceModified(const std::optional<QDateTime> &value)
{
    assign(m_copyFieldsSourceModified, value, &PublishModel::copyFieldsSourceModifiedChanged);
}

void PublishModel::setLoadedCopy(const QString &title, const QString &description, const QStringList &tags)
{
    m_loadedTitle = title;
    m_loadedDescription = description;
    m_loadedTags = tags;
    refreshDerived();
}

// --- QML-facing forms ---------------------------------------------------------------------------

QVariant PublishModel::pendingYoutubeMdCopyValue() const
{
    if (!m_pendingYoutubeMdCopy)
        return {};
    return QVariantMap{{u"title"_s, m_pendingYoutubeMdCopy->title},
                       {u"description"_s, m_pendingYoutubeMdCopy->description},
                       {u"tags"_s, m_pendingYoutubeMdCopy->tags},
                       {u"sourceModified"_s, optionalDate(m_pendingYoutubeMdCopy->sourceModified)}};
}

std::optional<QStringList> PublishModel::seriesRotationArguments(const QString &editDir,
                                                                 const SeriesManifest::Lookup &lookup)
{
    const auto manifest = SeriesManifest::resolve(std::nullopt, lookup);
    if (!manifest || manifest->source == SeriesManifest::Source::bundledTemplate)
        return std::nullopt;
    // A path from the environment is taken without looking; a missing file is no reason to write
    // into another one.
    if (!QFileInfo(manifest->path).isFile())
        return std::nullopt;
    const std::optional<int> episode = thumbnails::EpisodeNumber::resolve(editDir, {});
    if (!episode)
        return std::nullopt;
    const support::EditFolder folder(editDir);
    const QString thumbnail = folder.file(support::EditFile::thumbnailRecord);
    const QString edl = folder.cut();
    const QString transcript = folder.cleanTranscript();
    if (!QFileInfo(thumbnail).isFile() || !QFileInfo(edl).isFile() || !QFileInfo(transcript).isFile())
        return std::nullopt;

    QStringList arguments{u"--edl"_s, edl, u"--transcript"_s, transcript};
    if (const auto source = project::ProjectState::recordedSourcePath(edl))
        arguments << u"--source"_s << *source;
    arguments << u"--series"_s << manifest->path << u"--episode"_s << QString::number(*episode)
              << u"--persist-rotation-from"_s << thumbnail;
    const QString language = assistant::OutputLanguage::resolve(editDir);
    if (!language.isEmpty())
        arguments << u"--output-language"_s << language;
    return arguments;
}

QCoro::Task<> PublishModel::persistSeriesRotation(SeriesManifest::Lookup lookup)
{
    // The manifest, the episode, the cut's source and the transcript's language are files: read
    // them on a worker.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<std::optional<QStringList>> reading =
        QtConcurrent::run([editDir = m_setup.folder.path(), lookup = std::move(lookup)] {
            return seriesRotationArguments(editDir, lookup);
        });
    co_await reading;
    if (!alive.still())
        co_return;
    const std::optional<QStringList> arguments = reading.result();
    if (!arguments)
        co_return;
    const std::shared_ptr<execution::Job> job =
        m_engine.start(u"youtube_assets"_s, u"helpers.youtube_assets"_s, *arguments);
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25);
    const execution::Job::State ended = co_await std::move(ending);
    if (ended.kind() == execution::Job::StateKind::Failed && ended.error())
        qCCritical(Log::engine()) << "series rotation write-back skipped:"
                                  << Log::priv(ended.error()->description());
}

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

std::optional<QString> PublishModel::extractVideoId(const QUrl &url)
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

QStringList PublishModel::uploadArguments(const QString &video, const QString &edl,
                                          const QString &fieldsFile) const
{
    QStringList arguments{u"--upload"_s, u"--video"_s, video, u"--edl"_s, edl};
    if (m_thumbnailURL)
        arguments << u"--thumbnail"_s << *m_thumbnailURL;
    for (const QString &caption : captionURLs())
        arguments << u"--caption"_s << caption;
    switch (m_visibility) {
    case PublishVisibility::unlisted:
        arguments << u"--privacy"_s << u"unlisted"_s;
        break;
    case PublishVisibility::publicNow:
        arguments << u"--privacy"_s << u"public"_s;
        if (confirmedPublic())
            arguments << u"--public"_s;
        break;
    case PublishVisibility::scheduledPublic:
        arguments << u"--privacy"_s << u"private"_s << u"--publish-at"_s << publishAtText(m_publishAtDate);
        break;
    }
    if (useYoutubeMd())
        arguments << u"--from-youtube-md"_s << editFile(support::EditFile::youtubeMd);
    else
        arguments << u"--fields-json"_s << fieldsFile;
    return arguments;
}

QString PublishModel::publishAtText(const QDateTime &at)
{
    return at.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

// --- The copy from youtube.md --------------------------------------------------------------------

bool PublishModel::holdsPlaceholder(const QString &text)
{
    return PlaceholderCopy::holds(text);
}

std::optional<PublishModel::ParsedCopy> PublishModel::readYoutubeMd()
{
    const QString path = editFile(support::EditFile::youtubeMd);
    const YoutubeMDParser::TextRead read = YoutubeMDParser::readTextReporting(path);
    m_youtubeMdRefusal = read.refusal;
    if (!read.text)
        return std::nullopt;
    const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(*read.text);
    return ParsedCopy{parsed.title, parsed.description, parsed.tags, YoutubeMDParser::modificationDate(path),
                      textDigest(*read.text)};
}

void PublishModel::apply(const ParsedCopy &copy)
{
    m_fillingCopy = true;
    setCopyFieldsCameFromYoutubeMD(true);
    setCopyFieldsSourceModified(copy.sourceModified);
    m_copyFieldsSourceDigest = copy.sourceDigest;
    if (!copy.title.isEmpty())
        setTitle(copy.title);
    setDescription(copy.description);
    setTags(copy.tags);
    setLoadedCopy(m_title, m_description, m_tags);
    m_fillingCopy = false;
    saveCopyDraft();
}

bool PublishModel::isFieldsSource(const ParsedCopy &copy) const
{
    if (!m_copyFieldsCameFromYoutubeMD)
        return false;
    // The text decides when both are known: a file saved again unchanged brings nothing new.
    if (copy.sourceDigest && m_copyFieldsSourceDigest)
        return *copy.sourceDigest == *m_copyFieldsSourceDigest;
    return copy.sourceModified && copy.sourceModified == m_copyFieldsSourceModified;
}

void PublishModel::takeOrOffer(const ParsedCopy &copy)
{
    if (!hasManualCopyEdits()) {
        setPendingYoutubeMdCopy(std::nullopt);
        apply(copy);
        return;
    }
    // Whatever the user typed stays; the file's copy waits for the apply button, and only when it
    // is not the copy the fields came from or one the user already declined.
    const bool declined = copy.sourceDigest && copy.sourceDigest == m_declinedDigest;
    const bool sameAsFields =
        copy.title == m_title && copy.description == m_description && copy.tags == m_tags;
    if (isFieldsSource(copy) || declined || sameAsFields) {
        setPendingYoutubeMdCopy(std::nullopt);
        return;
    }
    setPendingYoutubeMdCopy(copy);
}

bool PublishModel::restoreCopyDraft(const CopyDraft *draft, const std::optional<ParsedCopy> &file)
{
    if (!draft)
        return false;
    m_fillingCopy = true;
    // The edits are measured against the file's copy as it is now.
    if (file)
        setLoadedCopy(file->title, file->description, file->tags);
    setCopyFieldsCameFromYoutubeMD(draft->cameFromYoutubeMd);
    setCopyFieldsSourceModified(draft->fields.sourceModified);
    m_copyFieldsSourceDigest = draft->fields.sourceDigest;
    m_declinedDigest = draft->declinedDigest;
    setTitle(draft->fields.title);
    setDescription(draft->fields.description);
    setTags(draft->fields.tags);
    m_fillingCopy = false;
    if (file)
        takeOrOffer(*file);
    saveCopyDraft();
    return true;
}

void PublishModel::load()
{
    support::detach(loadFromFolder());
}

QCoro::Task<> PublishModel::loadFromFolder()
{
    struct Files
    {
        YoutubeMDParser::TextRead youtubeMd;
        std::optional<QDateTime> youtubeMdModified;
        std::optional<CopyDraft> draft;
        QString draftRefusal;
        ThumbnailRecord::Inputs thumbnailInputs;
    };
    const bool first = !m_draftLooked;
    m_draftLooked = true;
    // youtube.md and the draft lie in a folder others write too: they are read on a worker, so a
    // slow disk or a planted file never holds the form.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<Files> reading = QtConcurrent::run([youtubeMd = editFile(support::EditFile::youtubeMd),
                                                draft = editFile(support::EditFile::copyDraft),
                                                folder = m_setup.folder.path(), first] {
        Files files;
        files.thumbnailInputs = ThumbnailRecord::recordedInputs(folder);
        // A portrait that has gone since is no input any more.
        if (files.thumbnailInputs.referencePortrait &&
            !QFileInfo(*files.thumbnailInputs.referencePortrait).isFile())
            files.thumbnailInputs.referencePortrait.reset();
        files.youtubeMd = YoutubeMDParser::readTextReporting(youtubeMd);
        if (files.youtubeMd.text)
            files.youtubeMdModified = YoutubeMDParser::modificationDate(youtubeMd);
        if (first)
            files.draft = CopyDraft::read(draft, &files.draftRefusal);
        return files;
    });
    co_await reading;
    if (!alive.still())
        co_return;
    const Files files = reading.result();
    m_youtubeMdRefusal = files.youtubeMd.refusal;
    if (first)
        m_copyDraftRefusal = files.draftRefusal;
    std::optional<ParsedCopy> copy;
    if (files.youtubeMd.text) {
        const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(*files.youtubeMd.text);
        copy = ParsedCopy{parsed.title, parsed.description, parsed.tags, files.youtubeMdModified,
                          textDigest(*files.youtubeMd.text)};
    }
    if (!(first && restoreCopyDraft(files.draft ? &*files.draft : nullptr, copy)) && copy)
        takeOrOffer(*copy);
    refreshCopyWarnings();
    collectCaptions();
    // The pick's inputs are in place before a chosen picture shows the pick afresh.
    m_thumbnailInputs->adopt(files.thumbnailInputs);
    discoverThumbnail();
    Q_EMIT folderRead();
}

// --- The copy draft -----------------------------------------------------------------------------

void PublishModel::copyChanged()
{
    // The user's edit writes a new draft in place of the refused file.
    if (!m_fillingCopy)
        m_copyDraftRefusal.clear();
    refreshCopyWarnings();
    refreshDerived();
    if (m_fillingCopy)
        return;
    m_draftDropped = false;
    saveCopyDraft();
}

void PublishModel::dropCopyDraft()
{
    m_draftDropped = true;
    saveCopyDraft();
}

std::optional<QByteArray> PublishModel::copyDraftBytes() const
{
    if (m_draftDropped || !hasManualCopyEdits())
        return std::nullopt;
    CopyDraft draft;
    draft.fields = {m_title, m_description, m_tags, m_copyFieldsSourceModified, m_copyFieldsSourceDigest};
    draft.cameFromYoutubeMd = m_copyFieldsCameFromYoutubeMD;
    draft.declinedDigest = m_declinedDigest;
    return draft.bytes();
}

void PublishModel::saveCopyDraft()
{
    std::optional<QByteArray> bytes = copyDraftBytes();
    // The same draft again, or again none, needs no write.
    if (m_lastDraft && *m_lastDraft == bytes)
        return;
    m_lastDraft = bytes;
    if (!m_draftWriter) {
        // One writer a file: a project opened again while the writer of its last showing still
        // works hands its drafts to that same writer, so they land in order.
        static QHash<QString, std::weak_ptr<CopyDraftWriter>> writers;
        const QString path = editFile(support::EditFile::copyDraft);
        m_draftWriter = writers.value(path).lock();
        if (!m_draftWriter) {
            m_draftWriter = std::make_shared<CopyDraftWriter>(path);
            writers.removeIf([](const auto &entry) { return entry.value().expired(); });
            writers.insert(path, m_draftWriter);
        }
    }
    QPointer<PublishModel> self(this);
    m_draftWriter->post(std::move(bytes), [self] {
        if (self)
            Q_EMIT self->copyDraftSaved();
    });
}

void PublishModel::reloadCopyFromYoutubeMD()
{
    const std::optional<ParsedCopy> copy = readYoutubeMd();
    if (!copy) {
        refreshCopyWarnings();
        return;
    }
    takeOrOffer(*copy);
    refreshCopyWarnings();
    collectCaptions();
    discoverThumbnail();
}

void PublishModel::offerCurrentYoutubeMdCopy()
{
    const QString path = editFile(support::EditFile::youtubeMd);
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(path), m_setup.folder.path()))
        return;
    if (const std::optional<ParsedCopy> copy = readYoutubeMd())
        setPendingYoutubeMdCopy(copy);
}

void PublishModel::applyPendingYoutubeMdCopy()
{
    if (!m_pendingYoutubeMdCopy)
        return;
    const ParsedCopy copy = *m_pendingYoutubeMdCopy;
    m_declinedDigest.reset();
    apply(copy);
    setPendingYoutubeMdCopy(std::nullopt);
    refreshCopyWarnings();
    dropCopyDraft();
}

void PublishModel::dismissPendingYoutubeMdCopy()
{
    if (m_pendingYoutubeMdCopy && m_pendingYoutubeMdCopy->sourceDigest) {
        m_declinedDigest = m_pendingYoutubeMdCopy->sourceDigest;
        saveCopyDraft();
    }
    setPendingYoutubeMdCopy(std::nullopt);
}

bool PublishModel::hasManualCopyEdits() const
{
    return m_title != m_loadedTitle || m_description != m_loadedDescription || m_tags != m_loadedTags;
}

bool PublishModel::copyFieldsAreStaleForCut() const
{
    if (!m_copyFieldsCameFromYoutubeMD)
        return false;
    if (!QFileInfo::exists(editFile(support::EditFile::youtubeMd)))
        return true;
    return YoutubeMDParser::isOlderThanEDL(m_copyFieldsSourceModified, m_setup.folder.path());
}

void PublishModel::refreshCopyWarnings()
{
    QStringList warnings = placeholderCopyWarnings(m_title, m_description, m_tags);
    // A thumbnail record that would be refused is named too, judged without opening it.
    const QString thumbnailRefusal = support::projectfile::refusalByStatus(
        editFile(support::EditFile::thumbnailRecord), support::projectfile::record);
    if (!thumbnailRefusal.isEmpty())
        warnings.prepend(thumbnailRefusal);
    if (!m_youtubeMdRefusal.isEmpty())
        warnings.prepend(m_youtubeMdRefusal);
    if (!m_copyDraftRefusal.isEmpty())
        warnings.prepend(m_copyDraftRefusal);
    setCopyWarnings(warnings);
}

QStringList PublishModel::placeholderCopyWarnings(const QString &title, const QString &description,
                                                  const QStringList &tags)
{
    return PlaceholderCopy::warnings(title, description, tags);
}

// --- Upload refusals ----------------------------------------------------------------------------

std::optional<QString> PublishModel::staleYoutubeMDUploadRefusal() const
{
    const QString path = editFile(support::EditFile::youtubeMd);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (!YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(path), m_setup.folder.path()))
        return std::nullopt;
    //: Upload refusal of the publish form
    return tr("Upload refused: %1 is older than the cut. Generate the YouTube texts again so title, "
              "description and chapters match the video.")
        .arg(support::EditFolder::name(support::EditFile::youtubeMd));
}

YoutubeMDParser::Parsed PublishModel::outgoingCopy() const
{
    YoutubeMDParser::Parsed copy{m_title, m_description, m_tags};
    if (useYoutubeMd()) {
        if (const auto text = YoutubeMDParser::readText(editFile(support::EditFile::youtubeMd))) {
            const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(*text);
            copy.description = parsed.description;
            copy.tags = parsed.tags;
            if (!parsed.title.isEmpty())
                copy.title = parsed.title;
        }
    }
    return copy;
}

std::optional<QString> PublishModel::copyLimitUploadRefusal() const
{
    const YoutubeMDParser::Parsed copy = outgoingCopy();
    const std::optional<QString> why = PublishTexts::copyRefusal(copy.title, copy.description, copy.tags);
    if (!why)
        return std::nullopt;
    //: Upload refusal; %1 says which field YouTube would refuse and why
    return tr("Upload refused: %1").arg(*why);
}

std::optional<QString> PublishModel::placeholderUploadRefusal() const
{
    const YoutubeMDParser::Parsed copy = outgoingCopy();
    const QString &title = copy.title;
    const QString &description = copy.description;
    const QStringList &tags = copy.tags;
    const QStringList names = PlaceholderCopy::fields(title, description, tags);
    if (names.isEmpty())
        return std::nullopt;
    const QStringView marker = PlaceholderCopy::marker(title, description, tags);
    //: Upload refusal; %1 names the fields ("Title, Tags"), %2 quotes the engine's placeholder, %3 is
    //: the copy's file name
    return tr("Upload refused: %1 still contain the engine placeholder (%2…). Regenerate %3 with a "
              "reachable brain, or replace the fields by hand.")
        .arg(names.join(u", "_s), marker.toString(), support::EditFolder::name(support::EditFile::youtubeMd));
}

std::optional<QString> PublishModel::foreignFileUploadRefusal() const
{
    QStringList sent{mp4Path()};
    if (m_thumbnailURL)
        sent.append(*m_thumbnailURL);
    sent.append(captionURLs());
    for (const QString &path : std::as_const(sent)) {
        if (!support::paths::isFolderFile(path, m_setup.folder.path())) {
            //: Upload refusal of the publish form; %1 is a file name
            return tr("Upload refused: %1 is not a file of the project folder itself (a link, or no regular "
                      "file), so it is not sent. Put the file itself in the project folder.")
                .arg(QFileInfo(path).fileName());
        }
    }
    return std::nullopt;
}

std::optional<QString> PublishModel::staleDeliveryUploadRefusal() const
{
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(m_setup.mp4Path),
                                        m_setup.folder.path())) {
        //: Upload refusal of the publish form
        return tr(
            "Upload refused: the MP4 is older than the cut and may still contain what you removed since. "
            "Export the video again.");
    }

    QStringList staleSubtitles;
    for (const QString &caption : captionURLs()) {
        if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(caption),
                                            m_setup.folder.path()))
            staleSubtitles.append(QFileInfo(caption).fileName());
    }
    if (!staleSubtitles.isEmpty()) {
        //: Upload refusal; %1 lists the subtitle files ("final.en.srt"), %2 names the English ones
        return tr("Upload refused: these subtitles are older than the cut: %1. Export the video again. If a "
                  "file is still older afterwards, such as %2 without English subtitles, delete "
                  "it.")
            .arg(staleSubtitles.join(u", "_s), support::EditFolder::name(support::EditFile::englishCaptions));
    }

    if (!m_thumbnailURL)
        return std::nullopt;
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(*m_thumbnailURL),
                                        m_setup.folder.path())) {
        //: Upload refusal of the publish form
        return tr("Upload refused: the thumbnail is older than the cut and may still show what you removed "
                  "since. Generate the thumbnail again.");
    }
    if (thumbnailMadeForAnotherCut(*m_thumbnailURL)) {
        if (thumbnailCutStamp(*m_thumbnailURL)) {
            //: Upload refusal of the publish form
            return tr("Upload refused: the thumbnail was made for an earlier cut and may still show what you "
                      "removed since. Generate the thumbnail again.");
        }
        //: Upload refusal of the publish form
        return tr(
            "Upload refused: nothing records which cut the thumbnail was made for, and the cut now has a "
            "removed or redacted passage it may still show. Generate the thumbnail again; the new "
            "picture records the cut.");
    }
    return std::nullopt;
}

void PublishModel::startPublish(bool isFullAuto)
{
    support::detach(publish(isFullAuto));
}

QCoro::Task<> PublishModel::publish(bool isFullAuto)
{
    if (m_upload->kind() == StateKind::Uploading)
        co_return;
    const auto refuse = [this](const QString &text) {
        m_upload->settle(State::failed(execution::EngineError::appRefusal(uploadStep, text)));
        m_upload->setMessage({});
    };
    collectCaptions();
    if (!isApproved()) {
        m_upload->settle(State(StateKind::NotApproved));
        m_upload->setMessage({});
        co_return;
    }
    if (const auto text = thumbnails::ThumbnailPublishGate::refusal(m_setup.folder.path(), m_thumbnailURL,
                                                                    m_thumbnails->quality(), isFullAuto))
        co_return refuse(*text);
    if (const auto text = staleYoutubeMDUploadRefusal())
        co_return refuse(*text);
    if (!useYoutubeMd() && copyFieldsAreStaleForCut()) {
        offerCurrentYoutubeMdCopy();
        co_return refuse(
            u"Upload refused: title, description and chapters in the fields come from YouTube texts "
            "that are older than the cut or no longer exist. Click Apply above to take the current "
            "texts, or generate the YouTube texts again."_s);
    }
    if (const auto text = placeholderUploadRefusal())
        co_return refuse(*text);
    if (const auto text = copyLimitUploadRefusal())
        co_return refuse(*text);
    if (!QFileInfo(mp4Path()).isFile())
        co_return refuse(
            u"There is no MP4 to upload. Export the video again or convert the ProRes master first."_s);
    if (const auto text = foreignFileUploadRefusal())
        co_return refuse(*text);
    const std::optional<QString> edl = projectEDLPath();
    if (!edl)
        co_return refuse(u"The cut list could not be read."_s);
    if (const auto text = staleDeliveryUploadRefusal())
        co_return refuse(*text);

    // The upload shows as running while the keyring hands over the token, which may take a while.
    const execution::RunGuard guard = m_upload->begin();
    setUploadWarnings({});
    m_upload->setProgress(std::nullopt, std::nullopt, 0);
    m_upload->settle(State(StateKind::Uploading));
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_setup.youtubeTokenKeychain;
    QCoro::Task<ChannelTokenFile> materializing =
        ChannelTokenFile::materialize(resolvedUploadAccount(), keychain, guard);
    const ChannelTokenFile token = co_await std::move(materializing);
    if (!guard.still())
        co_return;
    if (token.refusal) {
        m_upload->settle(State::failed(execution::EngineError::appRefusal(uploadStep, *token.refusal)));
        co_return;
    }
    const QString tokenFile = token.path;

    const QDateTime startedAt = now();
    if (m_visibility == PublishVisibility::scheduledPublic && m_publishAtDate <= startedAt)
        movePassedPublishTime(m_publishAtDate, startedAt);
    const QString privacy = m_visibility == PublishVisibility::unlisted    ? u"unlisted"_s
                            : m_visibility == PublishVisibility::publicNow ? u"public"_s
                                                                           : u"private"_s;

    std::shared_ptr<execution::Job> job;
    QString fieldsFile;
    QString fieldsError;
    if (!useYoutubeMd()) {
        nlohmann::json tags = nlohmann::json::array();
        for (const QString &tag : std::as_const(m_tags))
            tags.push_back(tag.toStdString());
        nlohmann::ordered_json fields;
        const QString title = m_title.isEmpty() ? tr("Untitled") : m_title;
        fields["title"] = title.toStdString();
        fields["description"] = m_description.toStdString();
        fields["tags"] = tags;
        fieldsFile = execution::EngineClient::writePrivateJSONFile(
                         nlohmann::json::parse(fields.dump()),
                         execution::EngineClient::PayloadPrefix::YtFields, &fieldsError)
                         .value_or(QString());
    }
    if (!useYoutubeMd() && fieldsFile.isEmpty()) {
        job = std::make_shared<execution::Job>(uploadStep);
        job->fail(execution::EngineError::appRefusal(
            uploadStep,
            u"The upload could not start because the video texts could not be "
            "prepared. Nothing was uploaded. Try again."_s,
            fieldsError));
    } else {
        job = m_engine.start(uploadStep, u"helpers.youtube_upload"_s,
                             uploadArguments(mp4Path(), *edl, fieldsFile), {},
                             {{u"YOUTUBE_TOKEN_PATH"_s, tokenFile}}, guard.token());
        if (!fieldsFile.isEmpty())
            execution::EngineClient::removeWhenTerminal(fieldsFile, job.get());
    }
    m_upload->setJob(job);

    const execution::Job::ProgressCallback progress = [this, guard, startedAt](execution::Job *polled) {
        if (!guard.still())
            return;
        m_upload->setPercent(polled->pct());
        m_upload->setMessage(polled->messageText());
        m_upload->setProgress(polled->uploadedBytes(), polled->totalBytes(),
                              static_cast<double>(startedAt.msecsTo(now())) / 1000.0);
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(ending);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    m_upload->setJob(nullptr);
    QStringList warnings = job->warnings();
    if (ended.error())
        if (const auto *exit = ended.error()->as<execution::EngineError::NonZeroExit>())
            warnings += execution::EngineError::warnLines(exit->stderrTail);
    setUploadWarnings(warnings);
    QCoro::Task<> persisting = ChannelTokenFile::persist(tokenFile, token.keychainAccount, keychain);
    co_await std::move(persisting);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }

    ChannelTokenFile::noteStepEnd(ended, token.accountId, *m_setup.settings, "youtube_upload");
    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        QUrl result = ended.output().value_or(QUrl());
        if (result.isEmpty() && job->message()) {
            const QUrl fromMessage(*job->message(), QUrl::StrictMode);
            if (fromMessage.isValid() && !fromMessage.scheme().isEmpty())
                result = fromMessage;
        }
        if (result.isEmpty())
            result = QUrl(studioPage.toString());
        m_upload->setPercent(100);
        m_upload->setMessage({});
        const QDateTime finished = now();
        m_upload->setVideo({extractVideoId(result), privacy,
                            m_visibility == PublishVisibility::scheduledPublic
                                ? std::optional<QDateTime>(m_publishAtDate)
                                : std::nullopt,
                            finished});
        // The schedule section starts from the time that went out, while it is still ahead.
        setSetPublishAtDate(m_visibility == PublishVisibility::scheduledPublic && m_publishAtDate > finished
                                ? m_publishAtDate
                                : finished.addSecs(1800));
        m_upload->settle(State::done(result));
        YouTubeTokenStore::cleanup(tokenFile);
        // What was typed has gone out with the video; the next showing starts from youtube.md.
        dropCopyDraft();
        QCoro::Task<> rotation = persistSeriesRotation();
        co_await std::move(rotation);
        co_return;
    }
    m_upload->settle(
        State::failed(jobFailure(ended, u"helpers.youtube_upload"_s, u"Upload reached no final state"_s)));
    YouTubeTokenStore::cleanup(tokenFile);
}

void PublishModel::startSetPublishAt(const QString &videoId, const QDateTime &publishAtDate)
{
    support::detach(setPublishAt(videoId, publishAtDate));
}

QCoro::Task<> PublishModel::setPublishAt(QString videoId, QDateTime publishAtDate)
{
    if (m_publishTime->kind() == StepKind::Running)
        co_return;
    const execution::RunGuard guard = m_publishTime->begin();
    m_publishTime->settle(SetPublishAtState(StepKind::Running));
    const std::shared_ptr<YouTubeTokenKeychain> keychain = m_setup.youtubeTokenKeychain;
    QCoro::Task<ChannelTokenFile> materializing =
        ChannelTokenFile::materialize(resolvedUploadAccount(), keychain, guard);
    const ChannelTokenFile token = co_await std::move(materializing);
    if (!guard.still())
        co_return;
    if (token.refusal) {
        m_publishTime->settle(
            SetPublishAtState::failed(execution::EngineError::appRefusal(uploadStep, *token.refusal)));
        co_return;
    }
    const QString tokenFile = token.path;
    const std::shared_ptr<execution::Job> job =
        m_engine.setPublishAt(videoId, publishAtText(publishAtDate), tokenFile);
    QCoro::Task<execution::Job::State> ending = followJob(guard, job);
    const execution::Job::State ended = co_await std::move(ending);
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(tokenFile);
        co_return;
    }
    m_publishTime->setJob(nullptr);
    QCoro::Task<> persisting = ChannelTokenFile::persist(tokenFile, token.keychainAccount, keychain);
    co_await std::move(persisting);
    YouTubeTokenStore::cleanup(tokenFile);
    if (!guard.still())
        co_return;
    ChannelTokenFile::noteStepEnd(ended, token.accountId, *m_setup.settings, "set_publish_at");
    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        m_publishTime->setMessage({});
        m_publishTime->settle(SetPublishAtState(StepKind::Done));
    } else {
        m_publishTime->settle(SetPublishAtState::failed(
            jobFailure(ended, u"helpers.youtube_upload"_s, u"set-publish-at reached no final state"_s)));
    }
}

// --- Thumbnail: the pictures in the edit folder and the choice among them ------------------------

std::optional<QByteArray> PublishModel::cutBytes(const support::EditFolder &folder)
{
    const project::CutRead read = project::CutDocument::readNow(folder);
    if (read.bytes || !read.missing)
        return read.bytes;
    // A folder an older build made may hold the cut under its old name only.
    return support::projectfile::readOrNone(folder.file(support::EditFile::legacyCut),
                                            support::projectfile::document);
}

std::optional<QString> PublishModel::cutStamp(const support::EditFolder &folder)
{
    const std::optional<QByteArray> bytes = cutBytes(folder);
    if (!bytes)
        return std::nullopt;
    return project::CutDocument::revisionOf(*bytes);
}

QStringList PublishModel::scanCandidates() const
{
    return ThumbnailGeneration::candidatesIn(m_setup.folder.path());
}

void PublishModel::discoverThumbnail()
{
    const QStringList candidates = scanCandidates();
    if (!candidates.isEmpty()) {
        m_thumbnails->setCandidates(candidates);
        if (m_thumbnails->kind() != ThumbnailStepKind::Running)
            m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Ready));
    }
    // Only pictures the folder itself holds: a link in a received folder may show anything. A
    // picture larger than the upload sends is neither shown nor taken, and it is named.
    const QString folder = m_setup.folder.path();
    QString oversized;
    const auto usable = [&folder, &oversized](const QString &path) {
        if (!support::paths::isFolderFile(path, folder))
            return false;
        const QString refusal = support::projectfile::refusalByStatus(path, support::projectfile::record);
        if (refusal.isEmpty())
            return true;
        oversized = refusal;
        return false;
    };
    const QString fallback = editFile(support::EditFile::thumbnail);
    const std::optional<QString> standIn =
        candidates.isEmpty() && usable(fallback) ? std::optional<QString>(fallback) : std::nullopt;

    std::optional<QString> choice;
    if (m_thumbnailURL && usable(*m_thumbnailURL)) {
        // A picture chosen in this run stays while it exists.
        choice = m_thumbnailURL;
    } else {
        const ThumbnailRecord::Choice recorded = ThumbnailRecord::recordedChoice(m_setup.folder.path());
        switch (recorded.kind) {
        case ThumbnailRecord::Choice::Kind::picture:
            if (usable(editFile(recorded.name))) {
                choice = editFile(recorded.name);
                break;
            }
            choice = standIn;
            if (!oversized.isEmpty()) {
                setThumbnailNotice(oversized);
                break;
            }
            setThumbnailNotice(
                standIn
                    //: Thumbnail notice; %1 is the chosen picture's file name, %2 the one shown instead
                    ? tr("The chosen thumbnail %1 is no longer in the project folder, so %2 is shown "
                         "instead.")
                          .arg(recorded.name, QFileInfo(*standIn).fileName())
                    //: Thumbnail notice; %1 is the chosen picture's file name
                    : tr("The chosen thumbnail %1 is no longer in the project folder. Choose another one.")
                          .arg(recorded.name));
            break;
        case ThumbnailRecord::Choice::Kind::cleared:
            break;
        case ThumbnailRecord::Choice::Kind::none:
            // A folder from before choices were recorded: its picture counts as chosen.
            choice = standIn;
            if (!choice && !oversized.isEmpty())
                setThumbnailNotice(oversized);
            break;
        }
    }
    if (choice && thumbnailStaleForCut(*choice)) {
        // The choice may show what the cut removed since: the user picks again, with the old one
        // marked in the picking layout.
        setStaleThumbnail(choice);
        choice.reset();
        m_composer->forgetBase();
    }
    // A safe-mode picture of an earlier cut is no longer offered for picking either.
    const QString safeMode = m_thumbnails->safeModeThumbnail();
    if (!safeMode.isEmpty() && thumbnailStaleForCut(safeMode))
        m_thumbnails->setSafeModeThumbnail({});
    setThumbnailURL(choice);
}

bool PublishModel::thumbnailStaleForCut(const QString &picture) const
{
    return YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(picture),
                                           m_setup.folder.path()) ||
           thumbnailMadeForAnotherCut(picture);
}

void PublishModel::chooseThumbnail(const QString &path)
{
    if (path.isEmpty())
        return;
    const bool running = m_thumbnails->kind() == ThumbnailStepKind::Running;
    setStaleThumbnail(std::nullopt);
    setThumbnailNotice(std::nullopt);
    setThumbnailURL(path);
    // During a run thumbnail.json is the run's to write; the pick is recorded by the next one.
    if (running)
        return;
    (void)recordPickedCandidate(path, m_setup.folder.path());
    (void)recordChosenThumbnail(path, m_setup.folder.path());
}

void PublishModel::clearThumbnailChoice()
{
    const bool running = m_thumbnails->kind() == ThumbnailStepKind::Running;
    setThumbnailNotice(std::nullopt);
    m_composer->forgetBase();
    setThumbnailURL(std::nullopt);
    if (!running)
        (void)recordChosenThumbnail(std::nullopt, m_setup.folder.path());
}

bool PublishModel::recordChosenThumbnail(const std::optional<QString> &picture, const QString &editDir)
{
    return ThumbnailRecord::recordChosen(picture, editDir);
}

std::optional<QString> PublishModel::thumbnailCutStamp(const QString &picture) const
{
    return ThumbnailRecord::cutStampOf(picture, m_setup.folder.path());
}

bool PublishModel::recordPickedCandidate(const QString &candidate, const QString &editDir)
{
    return ThumbnailRecord::recordPicked(candidate, editDir);
}

void PublishModel::cancelThumbnail()
{
    m_thumbnails->cancel();
    m_thumbnails->setJob(nullptr);
    if (m_thumbnails->kind() == ThumbnailStepKind::Running)
        m_thumbnails->settle(ThumbnailState(ThumbnailStepKind::Idle));
}

void PublishModel::cancelCompose()
{
    m_overlay->cancel();
    m_overlay->setJob(nullptr);
    if (m_overlay->kind() == StepKind::Running)
        m_overlay->settle(ComposeState(StepKind::Idle));
}

bool PublishModel::thumbnailMadeForAnotherCut(const QString &picture) const
{
    const std::optional<QString> stamp = thumbnailCutStamp(picture);
    const std::optional<QString> edl = projectEDLPath();
    if (stamp) {
        if (!edl)
            return true;
        const std::optional<QString> current = cutStamp(m_setup.folder);
        return !current || *current != stamp->toLower();
    }
    if (!edl)
        return false;
    const std::optional<QByteArray> read = cutBytes(m_setup.folder);
    if (!read)
        return true;
    const QByteArray &bytes = *read;
    const auto decoded = project::EDL::decode(bytes);
    if (!decoded.ok())
        return true;
    return !decoded.value().audit.forceCutSpans.isEmpty() || !decoded.value().audit.redactSpans.isEmpty();
}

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

QString PublishModel::thumbnailNeedsImagesHint()
{
    //: #422: AI thumbnail blocked by the image switch; names the switch and where it is
    static const QString hint =
        tr("Thumbnail not requested: AI generate sends your reference portrait, and "
           "assistants may not receive images yet. Turn on “Assistant may send frames "
           "from the video” in Settings › Assistant.");
    return hint;
}

bool PublishModel::needsEmergencyThumbnailConfirmation() const
{
    return thumbnails::ThumbnailPublishGate::refusal(m_setup.folder.path(), m_thumbnailURL,
                                                     m_thumbnails->quality(), false)
        .has_value();
}

// --- Thumbnail runs (ThumbnailGeneration, ThumbnailOverlayComposer) ------------------------------

std::optional<QString> PublishModel::thumbnailSeriesPath(const SeriesManifest::Lookup &lookup)
{
    const std::optional<SeriesManifest::Resolution> found = SeriesManifest::resolve(std::nullopt, lookup);
    if (!found || found->source == SeriesManifest::Source::bundledTemplate)
        return std::nullopt;
    return found->path;
}

void PublishModel::startFaceGateRun(const QString &referencePortrait, int episode)
{
    support::detach(faceGateRun(referencePortrait, episode > 0 ? std::optional<int>(episode) : std::nullopt));
}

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

QCoro::Task<> PublishModel::composeTextOverlay(QString main, QString accent, QString badge, QString side)
{
    return m_composer->compose(std::move(main), std::move(accent), std::move(badge), std::move(side));
}

} // namespace lumvarde::publish
