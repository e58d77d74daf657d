#include "app/AppStore.h"

#include "search/SearchIndexCoordinator.h"

#include "assistant/BrainCLISetup.h"
#include "assistant/OutputLanguage.h"
#include "autocut/VisionJudge.h"
#include "execution/Preflight.h"
#include "support/ActiveJobRegistry.h"

#include "support/Log.h"

#include <QDir>

#include <QCoreApplication>
#include <QFileInfo>

#include <QCoroSignal>

using namespace Qt::StringLiterals;
using lumvarde::project::Project;

namespace lumvarde::app {

// One link of the import chain: finished once its import has ended, whatever the outcome.
class ImportLink : public QObject
{
    Q_OBJECT

public:
    [[nodiscard]] bool isFinished() const { return m_finished; }
    void finish()
    {
        m_finished = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
};

AppStore::AppStore(preferences::Settings *settings, projects::ProjectLibrary *library,
                   support::ActiveJobRegistry &registry, pipeline::PipelineFactorStore &factors,
                   std::unique_ptr<projects::ImportService> importService, KeychainRead keychainRead,
                   QObject *parent)
    : QObject(parent), m_settings(settings), m_library(library), m_registry(registry), m_factors(factors),
      m_importService(std::move(importService)), m_keychainRead(std::move(keychainRead))
{
    Q_ASSERT(m_settings);
    Q_ASSERT(m_library);
    // Before anything reads whether the application is set up.
    m_settings->engine()->resolveOnboardingCompletionMigration();
    if (const QString aside = m_settings->defaults()->movedAsidePath(); !aside.isEmpty()) {
        //: Shown once after start; %1 is the file name the unreadable settings were kept under
        m_settingsResetNotice = tr("Your settings file could not be read, so Lumvarde started with default "
                                   "settings. The old file was kept as %1.")
                                    .arg(QFileInfo(aside).fileName());
    }
    Q_ASSERT(m_importService);
    if (!m_keychainRead)
        m_keychainRead = [](const QString &) { return std::optional<QString>(); };
    m_youtubeTokenKeychain = std::make_shared<publish::RealYouTubeTokenKeychain>(true);
    makeReadiness();
    makeAutoCut();
    makeFolderWatch();
}

namespace {

// The queue's reload: re-opens a listed project; an unlisted one, or a read failure, changes
// nothing the queue sees.
QCoro::Task<> reopenForQueue(QPointer<projects::ProjectLibrary> library, QString projectID)
{
    if (!library)
        co_return;
    const std::optional<Project> listed = library->project(projectID);
    if (!listed)
        co_return;
    QCoro::Task<projects::ProjectLibrary::OpenResult> opening = library->openProject(listed->editDirPath());
    co_await std::move(opening);
}

// The automatic cut's stand-in for pictures: the assistant fallback asked for the vision purpose.
class QueueVisionFallback final : public autocut::VisionFallback
{
public:
    explicit QueueVisionFallback(readiness::AssistantFallback fallback) : m_fallback(std::move(fallback)) {}

    [[nodiscard]] bool mayFallBack() const override
    {
        return m_fallback.mayFallBack(readiness::AssistantFallback::Purpose::vision);
    }
    [[nodiscard]] QCoro::Task<std::optional<cut::VisionResolution>>
    resolve(std::function<bool()> isCurrent) override
    {
        cut::VisionFallback resolving = AppStore::visionFallback(m_fallback);
        QCoro::Task<std::optional<cut::VisionResolution>> task = resolving(std::move(isCurrent));
        co_return co_await std::move(task);
    }

private:
    readiness::AssistantFallback m_fallback;
};

} // namespace

// Keeps the self-test function alive in the frame: the model that asked may go meanwhile.
QCoro::Task<execution::PreflightResult> runReadinessPreflight(AppStore::ReadinessPreflight preflight,
                                                              QString repoPath, QString uvLaunchPath)
{
    QCoro::Task<execution::PreflightResult> running = preflight(std::move(repoPath), std::move(uvLaunchPath));
    co_return co_await std::move(running);
}

QCoro::Task<execution::PreflightResult>
runStandardPreflight(std::shared_ptr<const execution::Preflight> preflight, QString repoPath,
                     QString uvLaunchPath)
{
    QCoro::Task<execution::PreflightResult> running =
        preflight->run(std::move(repoPath), std::move(uvLaunchPath));
    co_return co_await std::move(running);
}

// The tools' own sign-in commands, in their own process group; anything but a known tool name
// starts nothing.
class ToolSignIn final : public readiness::AssistantSignIn
{
public:
    explicit ToolSignIn(assistant::BrainCLISetup setup) : m_setup(std::move(setup)) {}

    QCoro::Task<> runLogin(QString cli, support::CancellationToken cancel) override
    {
        const std::optional<assistant::BrainCLI> tool = assistant::BrainCLIs::fromRawValue(cli);
        if (!tool)
            co_return;
        const assistant::BrainCLIResult result = co_await m_setup.runLogin(*tool, std::move(cancel));
        if (!result.ok)
            qCInfo(Log::app) << "sign-in of" << cli << "ended:" << Log::priv(result.detail);
    }

private:
    assistant::BrainCLISetup m_setup;
};

// The sign-in plugged in at the moment of the call; none until the application has one.
class StoreSignIn final : public readiness::AssistantSignIn
{
public:
    explicit StoreSignIn(std::function<std::shared_ptr<readiness::AssistantSignIn>()> current)
        : m_current(std::move(current))
    {
    }

    QCoro::Task<> runLogin(QString cli, support::CancellationToken cancel) override
    {
        const std::shared_ptr<readiness::AssistantSignIn> signIn = m_current();
        if (!signIn)
            co_return;
        co_await signIn->runLogin(std::move(cli), std::move(cancel));
    }

private:
    std::function<std::shared_ptr<readiness::AssistantSignIn>()> m_current;
};

void AppStore::setAssistantSignIn(std::shared_ptr<readiness::AssistantSignIn> signIn)
{
    m_assistantSignIn = std::move(signIn);
}

void AppStore::makeReadiness()
{
    QPointer<AppStore> self(this);
    readiness::ReadinessModel::Dependencies d = readiness::ReadinessModel::Dependencies::standard(
        m_settings, m_settings->defaults(), pathResolver(),
        QPointer<assistant::AssistantPermissions>(assistantPermissions()));
    // The resolver and the self-test are settled at launch, after the store is made: ask for them
    // at each use.
    d.preflight = [self](QString repoPath, QString uvLaunchPath) -> QCoro::Task<execution::PreflightResult> {
        if (self && self->m_readinessPreflight)
            return runReadinessPreflight(self->m_readinessPreflight, std::move(repoPath),
                                         std::move(uvLaunchPath));
        const execution::PathResolver resolver =
            self ? self->pathResolver() : execution::PathResolver::standard({});
        return runStandardPreflight(
            std::make_shared<const execution::Preflight>(execution::Preflight::standard(resolver)),
            std::move(repoPath), std::move(uvLaunchPath));
    };
    d.makeEngine = [self](QString workingDirectory) {
        if (!self)
            return execution::EngineClient(nullptr, std::move(workingDirectory));
        const execution::EngineClient client = self->engineClient();
        return execution::EngineClient(client.runner(), std::move(workingDirectory));
    };
    d.isBundledEngine = [self] { return self && self->pathResolver().bundledEngineRoot().has_value(); };
    d.brainProvider = [self]() -> std::shared_ptr<const assistant::BrainProvider> {
        return self ? self->brainProvider(assistant::OutputLanguage::resolve(std::nullopt)) : nullptr;
    };
    d.signIn = std::make_shared<StoreSignIn>([self]() -> std::shared_ptr<readiness::AssistantSignIn> {
        if (!self)
            return nullptr;
        if (self->m_assistantSignIn)
            return self->m_assistantSignIn;
        return std::make_shared<ToolSignIn>(assistant::BrainCLISetup::standard(self->pathResolver()));
    });
    m_readiness = new readiness::ReadinessModel(std::move(d), this);
}

std::shared_ptr<autocut::VisionFallback>
AppStore::autoCutVisionFallback(readiness::AssistantFallback fallback)
{
    return std::make_shared<QueueVisionFallback>(std::move(fallback));
}

void AppStore::makeAutoCut()
{
    autocut::AutoCutQueue::Dependencies d;
    d.settings = m_settings;
    // The queue's functions hold the settings and the library, never the store: a function that
    // outlives the store builds nothing.
    QPointer<AppStore> self(this);
    d.makeEngine = [self] {
        return self ? self->engineClient() : execution::EngineClient(nullptr, QString());
    };
    d.makeBrainProvider = [self](const QString &editDir) -> std::shared_ptr<assistant::BrainProvider> {
        return self ? self->brainProvider(assistant::OutputLanguage::resolve(editDir)) : nullptr;
    };
    d.makeVisionFallback = [self](const QString &editDir) -> std::shared_ptr<autocut::VisionFallback> {
        if (!self)
            return nullptr;
        return autoCutVisionFallback(self->assistantFallback(assistant::OutputLanguage::resolve(editDir)));
    };
    d.models.registry = &m_registry;
    d.models.factors = &m_factors;
    d.models.projectStore = &m_library->store();
    d.models.subtitles = [self](const QString &editDir) -> std::shared_ptr<EnglishSubtitleAssistant> {
        return self ? self->englishSubtitleAssistant(assistant::OutputLanguage::resolve(editDir)) : nullptr;
    };
    QPointer<projects::ProjectLibrary> library(m_library);
    d.reload = [library](QString projectID) { return reopenForQueue(library, std::move(projectID)); };
    m_autoCut = new autocut::AutoCutQueue(std::move(d), this);
}

void AppStore::queueCutIfNew(const Project &project)
{
    if (!m_settings->autoCut()->autoCutOnImport() || project.edl || project.loadError)
        return;
    m_autoCut->enqueue(project, autocut::AutoCutQueue::Mode::autoCut, true, true);
}

AppStore::~AppStore() = default;

void AppStore::adopt(std::unique_ptr<projects::IndexCache> index,
                     std::unique_ptr<projects::ProjectLibrary> library)
{
    Q_ASSERT(library.get() == m_library);
    m_ownedIndex = std::move(index);
    m_ownedLibrary = std::move(library);
}

void AppStore::setSelectedProjectID(const QString &id)
{
    if (m_selectedProjectID == id)
        return;
    m_selectedProjectID = id;
    Q_EMIT selectedProjectIDChanged();
}

void AppStore::setLastImportError(const QString &text)
{
    if (m_lastImportError == text)
        return;
    m_lastImportError = text;
    Q_EMIT lastImportErrorChanged();
}

void AppStore::setLastImportErrorDetail(const QString &text)
{
    if (m_lastImportErrorDetail == text)
        return;
    m_lastImportErrorDetail = text;
    Q_EMIT lastImportErrorDetailChanged();
}

void AppStore::setLastImportErrorTitle(const QString &text)
{
    if (m_lastImportErrorTitle == text)
        return;
    m_lastImportErrorTitle = text;
    Q_EMIT lastImportErrorTitleChanged();
}

void AppStore::setImportErrorTexts(const QString &text, const QString &detail, const QString &title)
{
    setLastImportError(text);
    setLastImportErrorDetail(detail);
    setLastImportErrorTitle(title);
}

void AppStore::dismissSettingsResetNotice()
{
    if (m_settingsResetNotice.isEmpty())
        return;
    m_settingsResetNotice.clear();
    Q_EMIT settingsResetNoticeChanged();
}

void AppStore::dismissImportError()
{
    setImportErrorTexts({}, {}, {});
}

void AppStore::setRequestedSettingsTab(const QString &tab)
{
    if (m_requestedSettingsTab == tab)
        return;
    m_requestedSettingsTab = tab;
    Q_EMIT requestedSettingsTabChanged();
}

void AppStore::requestSettingsTab(const QString &tab)
{
    // A pending request for the same tab still has to raise the window again.
    if (m_requestedSettingsTab == tab)
        Q_EMIT requestedSettingsTabChanged();
    else
        setRequestedSettingsTab(tab);
}

QCoro::Task<> AppStore::bootstrap()
{
    QPointer<AppStore> self(this);
    QCoro::Task<> loading = m_library->loadFromCache();
    co_await std::move(loading);
    if (!self)
        co_return;
    if (m_selectedProjectID.isEmpty() && !m_library->projects().isEmpty())
        setSelectedProjectID(m_library->projects().first().id());
    if (!m_libraryLoaded) {
        m_libraryLoaded = true;
        Q_EMIT libraryLoadedChanged();
    }
}

void AppStore::setRunningStage(std::optional<pipeline::PipelineStage> stage, const QString &projectID)
{
    if (stage)
        m_runningStages.insert(projectID, *stage);
    else
        m_runningStages.remove(projectID);
    Q_EMIT runningStagesChanged();
}

QString AppStore::sidebarStatusLabel(const Project &project) const
{
    return sidebarStatusLabel(project, m_runningStages, m_autoCut);
}

QString AppStore::sidebarStatusLabel(const Project &project,
                                     const QHash<QString, pipeline::PipelineStage> &runningStages,
                                     const autocut::AutoCutQueue *queue)
{
    if (const auto running = runningStages.constFind(project.id()); running != runningStages.cend())
        return pipeline::PipelineStages::runningLabel(*running);
    if (const autocut::AutoCutRun *run = queue ? queue->run(project.id()) : nullptr) {
        if (const std::optional<pipeline::PipelineStage> live = run->liveStage())
            return pipeline::PipelineStages::runningLabel(*live);
        const autocut::AutoCutRun::Phase &phase = run->phaseValue();
        if (phase.kind == autocut::AutoCutRun::Phase::Kind::queued)
            return autocut::AutoCutQueue::Copy::sidebarWaiting(phase.position);
        if (phase.kind == autocut::AutoCutRun::Phase::Kind::blocked)
            return phase.reason;
    }
    if (project.loadError) {
        //: Project state label: the project's files could not be read; %1 is the reason
        return QCoreApplication::translate("AppStore", "could not be read: %1").arg(*project.loadError);
    }
    if (project.failedExport()) {
        //: Project state label: the last export ended with an error
        return QCoreApplication::translate("AppStore", "export failed");
    }
    return project::displayLabel(project.status());
}

QString AppStore::sidebarStatusLabel(const QString &projectID) const
{
    const std::optional<Project> project = m_library->project(projectID);
    return project ? sidebarStatusLabel(*project) : QString();
}

QCoro::Task<std::optional<Project>> AppStore::importMedia(QString sourcePath, bool select, BannerRule banner)
{
    const std::shared_ptr<ImportLink> predecessor = m_importTail;
    const auto link = std::make_shared<ImportLink>();
    m_importTail = link;
    QPointer<AppStore> self(this);

    // Awaited things live in named locals: GCC 12 destroys a temporary of a co_await expression
    // twice.
    if (predecessor && !predecessor->isFinished()) {
        auto previousFinished = qCoro(predecessor.get(), &ImportLink::finished);
        co_await std::move(previousFinished);
    }
    std::optional<Project> project;
    if (self) {
        QCoro::Task<std::optional<Project>> importing =
            self->performImport(std::move(sourcePath), select, banner);
        project = co_await std::move(importing);
    }
    link->finish();
    co_return project;
}

QCoro::Task<std::optional<Project>> AppStore::performImport(QString sourcePath, bool select,
                                                            BannerRule banner)
{
    QPointer<AppStore> self(this);
    QCoro::Task<projects::ImportResult> importing = m_importService->importSnapshot(sourcePath);
    projects::ImportResult result = co_await std::move(importing);
    if (!self)
        co_return std::nullopt;
    if (!result) {
        const QString detail = describe(result.error());
        if (banner == BannerRule::attended || m_lastImportError.isEmpty())
            setImportErrorTexts(readableImportError(result.error()), detail, {});
        qCCritical(Log::app) << "import failed:" << Log::priv(detail);
        co_return std::nullopt;
    }
    QCoro::Task<Project> adding = m_library->add(std::move(result).value());
    const Project project = co_await std::move(adding);
    if (!self)
        co_return project;
    if (select)
        setSelectedProjectID(project.id());
    if (banner == BannerRule::attended)
        setImportErrorTexts({}, {}, {});
    qCInfo(Log::app) << "imported project" << Log::priv(project.id());
    co_return project;
}

QCoro::Task<> AppStore::importForCutting(QStringList sourcePaths)
{
    QPointer<AppStore> self(this);
    // The first failure of the list is what the banner tells; later videos neither clear nor replace it.
    bool failed = false;
    for (qsizetype position = 0; position < sourcePaths.size(); ++position) {
        if (!self)
            co_return;
        QCoro::Task<std::optional<Project>> importing = self->importMedia(
            sourcePaths.at(position), position == 0, failed ? BannerRule::keepShown : BannerRule::attended);
        const std::optional<Project> imported = co_await std::move(importing);
        failed = failed || !imported;
        if (imported && self)
            self->queueCutIfNew(*imported);
    }
}

void AppStore::importUrls(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    importForCutting(std::move(paths));
}

QString AppStore::readableImportError(const projects::ImportServiceFailure &failure)
{
    return bannerText(importFailure(failure));
}

search::VisualModelLoader *AppStore::visualModelLoader()
{
    if (!m_visualModelLoader) {
        m_modelDownloader =
            new search::ModelDownloader(search::ModelDownloader::defaultModelsDir(), {}, this);
        // Nothing in the application turns visual search off.
        m_visualModelLoader =
            new search::VisualModelLoader(m_modelDownloader, search::ModelDownloader::Manifest::bundled(),
                                          search::SearchIndexConfig::hostedUrl(), true, this);
    }
    return m_visualModelLoader;
}

} // namespace lumvarde::app

#include "AppStore.moc"
