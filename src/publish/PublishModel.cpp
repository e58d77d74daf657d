#include "publish/PublishModel.h"

#include "assistant/OutputLanguage.h"
#include "execution/Job.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "preferences/UuidText.h"
#include "project/CutDocument.h"
#include "project/ProjectStore.h"
#include "publish/FolderEntries.h"
#include "support/Detach.h"
#include "support/EnvLocal.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "thumbnails/EpisodeNumber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QUrlQuery>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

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
    : QObject(parent), m_engine(std::move(engine)), m_setup(std::move(setup)),
      m_editDir(QDir::cleanPath(m_setup.editDir)), m_upload(new UploadRun(this)),
      m_publishTime(new PublishStepRun(this)), m_thumbnails(new ThumbnailRun(this)),
      m_overlay(new PublishStepRun(this))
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
        m_setup.mp4Path = editFile(u"render.mp4"_s);

    const QDateTime later = now().addSecs(defaultPublishDelaySeconds);
    m_publishAtDate = later;
    m_setPublishAtDate = later;
    // The upload channel starts as the application's choice.
    m_selectedUploadAccountId = m_setup.settings->publishing()->selectedYouTubeAccountId();
    connect(m_upload, &UploadRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_publishTime, &PublishStepRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_thumbnails, &ThumbnailRun::outcomeChanged, this, &PublishModel::refreshDerived);
    connect(m_overlay, &PublishStepRun::outcomeChanged, this, &PublishModel::refreshDerived);
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
    if (!m_editDir.isEmpty()) {
        m_cut = project::CutDocument::forEditDir(m_editDir);
        connect(m_cut.get(), &project::CutDocument::changed, this, [this] {
            if (m_draftLooked)
                discoverThumbnail();
        });
    }
}

PublishModel::~PublishModel() = default;

QString PublishModel::editFile(const QString &name) const
{
    return m_editDir + u'/' + name;
}

QDateTime PublishModel::now() const
{
    return m_setup.now ? m_setup.now() : QDateTime::currentDateTimeUtc();
}

template <typename T, typename V>
void PublishModel::assign(T &member, V &&value, void (PublishModel::*changed)())
{
    if (member == value)
        return;
    member = std::forward<V>(value);
    Q_EMIT(this->*changed)();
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
            // YouTube takes no publish time in the past; the user is told, not left guessing.
            const QDateTime moved = current.addSecs(defaultPublishDelaySeconds);
            setPublishAtDate(moved);
            //: Notice under the publish time; %1 is the saved time that had passed, %2 the new one
            setPublishAtNotice(
                tr("The saved publish time, %1, has passed, so it was moved to %2, 30 minutes "
                   "from now. Pick another time if you like.")
                    .arg(QLocale().toString(prefs.publishAt->toLocalTime(), QLocale::ShortFormat),
                         QLocale().toString(moved.toLocalTime(), QLocale::ShortFormat)));
        }
    }
    if (prefs.useYoutubeMd)
        setUseYoutubeMd(*prefs.useYoutubeMd);
    setConfirmedPublic(false);
}

void PublishModel::applyDefaultPrefs()
{
    setVisibility(PublishVisibility::scheduledPublic);
    setPublishAtDate(now().addSecs(defaultPublishDelaySeconds));
    setUseYoutubeMd(QFileInfo::exists(editFile(u"youtube.md"_s)));
}

QCoro::Task<> PublishModel::loadPublishPrefs()
{
    const execution::RunGuard guard = execution::RunGuard::of(this);
    const QString folder = m_editDir;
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
    const QString key = support::paths::canonicalFolderPath(m_editDir);
    // Held for the session until the sidecar has them, so a folder without one keeps them too.
    sessionPrefs().insert(key, prefs);

    project::ProjectStore *store = m_setup.projectStore;
    // Without a starting record the store writes only into an existing sidecar.
    const auto written = co_await store->mutate(m_editDir, std::nullopt, publishPrefsChange(prefs));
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
    const std::optional<QStringList> names = folderEntries(m_editDir);
    if (!names)
        return;
    QStringList kept;
    for (const QString &name : *names) {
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
    for (const auto &name : {u"edit.edl.json"_s, u"edl.json"_s}) {
        const QString path = editFile(name);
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
    if (m_title == value)
        return;
    assign(m_title, value, &PublishModel::titleChanged);
    copyChanged();
}

void PublishModel::setDescription(const QString &value)
{
    if (m_description == value)
        return;
    assign(m_description, value, &PublishModel::descriptionChanged);
    copyChanged();
}

void PublishModel::setTags(const QStringList &value)
{
    if (m_tags == value)
        return;
    assign(m_tags, value, &PublishModel::tagsChanged);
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
    const QDir dir(editDir);
    const QString thumbnail = dir.filePath(u"thumbnail.json"_s);
    const QString edl = dir.filePath(u"edit.edl.json"_s);
    const QString transcript = dir.filePath(u"transcript.clean.json"_s);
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
        QtConcurrent::run([editDir = m_editDir, lookup = std::move(lookup)] {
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
        arguments << u"--from-youtube-md"_s << QDir(m_editDir).filePath(u"youtube.md"_s);
    else
        arguments << u"--fields-json"_s << fieldsFile;
    return arguments;
}

QString PublishModel::publishAtText(const QDateTime &at)
{
    return at.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

} // namespace lumvarde::publish
