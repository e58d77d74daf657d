#include "app/AppLaunchConfiguration.h"

#include "assistant/AssistantDestination.h"
#include "execution/ProcessRunner.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/ProjectSourceScopes.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "projects/ImportService.h"
#include "projects/IndexCache.h"
#include "projects/ProjectLibrary.h"
#include "publish/YouTubeTokenStore.h"

#include "preferences/Settings.h"
#include "support/ActiveJobRegistry.h"
#include "support/AppInfo.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

// The reason is either Qt's own error text or the path of the subfolder that could not be made.
QString fixtureFolderError(const QString &reason)
{
    //: Start-up error: the folder for an interface fixture run could not be made; %1 is the reason
    return QCoreApplication::translate("AppLaunchConfiguration",
                                       "Lumvarde could not make a folder for the fixture run: %1")
        .arg(reason);
}

} // namespace

AppLaunchConfiguration::AppLaunchConfiguration(QProcessEnvironment environment, QStringList arguments)
    : m_environment(std::move(environment))
{
    struct StandIn
    {
        QStringView option;
        std::optional<QString> *value;
    };
    const StandIn standIns[] = {{kOpenRouterBaseOption, &m_openRouterBase},
                                {kAssistantBaseOption, &m_assistantBase},
                                {kImageBaseOption, &m_imageBase}};
    bool seen = false;
    for (const QString &argument : std::as_const(arguments)) {
        bool standIn = false;
        for (const StandIn &candidate : standIns) {
            // The option text ends in "=", so the rest is the value. An empty value still counts
            // as given and is refused by the checks below; of a repeated option, the last value
            // stays.
            if (argument.startsWith(candidate.option)) {
                *candidate.value = argument.mid(candidate.option.size());
                standIn = true;
            }
        }
        if (standIn)
            continue;
        if (!argument.startsWith(kFixtureOption))
            continue;
        // A separate flag is needed because an unknown first value leaves m_fixture empty, and a
        // second option would then pass as the first. This error replaces an earlier "unknown
        // fixture" one.
        if (seen) {
            m_fixture.reset();
            //: Command-line error: the interface fixture option appears more than once
            m_argumentError = QCoreApplication::translate(
                "AppLaunchConfiguration", "The option --lumvarde-ui-fixture may be given only once.");
            return;
        }
        seen = true;
        const QString value = argument.mid(kFixtureOption.size());
        // Looks the text up in the table beside the class: "completed-empty" gives completedEmpty,
        // while a spelling not listed there gives none.
        m_fixture = support::fromRawValue<UiFixture>(QStringView(value));
        if (!m_fixture) {
            //: Command-line error: an unknown interface fixture; %1 is what was given
            m_argumentError = QCoreApplication::translate("AppLaunchConfiguration",
                                                          "Unknown interface fixture \"%1\". Use fresh or "
                                                          "completed-empty.")
                                  .arg(value);
        }
    }
    // Keys and video frames go wherever these point: only a fixture run, with its own settings
    // and keyring service, may move them, and only to a stand-in on this computer.
    for (const StandIn &candidate : standIns) {
        if (m_argumentError || !candidate.value->has_value())
            continue;
        const QString given = **candidate.value;
        // Drops the trailing "=", so the message names "--lumvarde-image-base" rather than
        // "--lumvarde-image-base=".
        const QString option = candidate.option.chopped(1).toString();
        // The scheme has to be exactly http, so an https address is refused even when it points to
        // this computer.
        if (!m_fixture) {
            //: Command-line error: a stand-in address option is for fixture runs only; %1 is the option
            m_argumentError = QCoreApplication::translate("AppLaunchConfiguration",
                                                          "The option %1 needs --lumvarde-ui-fixture.")
                                  .arg(option);
        } else if (QUrl(given).scheme() != u"http"_s ||
                   !assistant::AssistantDestination::isThisMacURL(given)) {
            //: Command-line error: a stand-in address must be on this computer; %1 is the option, %2 what was
            //: given
            m_argumentError =
                QCoreApplication::translate("AppLaunchConfiguration",
                                            "The address \"%2\" of %1 must be an http address on "
                                            "this computer.")
                    .arg(option, given);
        }
    }
    // A cache folder read against wherever the run was started would not be the one the caller
    // keeps; XDG_CACHE_HOME itself must be absolute.
    const QString cacheHome = m_environment.value(kFixtureCacheVariable.toString());
    // An empty variable counts as unset, and without a fixture the variable is not looked at.
    if (!m_argumentError && m_fixture && !cacheHome.isEmpty() && !QDir::isAbsolutePath(cacheHome)) {
        //: Start-up error: the cache folder named for a fixture run is not a full path; %1 is the
        //: variable's name
        m_argumentError =
            QCoreApplication::translate("AppLaunchConfiguration", "The folder %1 names must be a full path, "
                                                                  "starting with \"/\".")
                .arg(kFixtureCacheVariable);
    }
    if (m_argumentError) {
        // One refused address drops all three, so the accessors do not hand out part of a rejected
        // command line.
        for (const StandIn &candidate : standIns)
            candidate.value->reset();
    }
}

void AppLaunchConfiguration::applyStandIns(preferences::Settings &settings) const
{
    if (!m_fixture)
        return;
    // The address alone would not select the local assistant, so the provider is switched with it.
    // The OpenRouter address is not a setting here; callers get it from openRouterBase().
    if (m_assistantBase) {
        settings.assistant()->setBrainProvider(u"local"_s);
        settings.assistant()->setBrainLocalBaseURL(*m_assistantBase);
    }
    if (m_imageBase)
        settings.assistant()->setImageGenBaseURL(*m_imageBase);
}

bool AppLaunchConfiguration::isOwnOption(const QString &argument)
{
    for (const QStringView option :
         {kFixtureOption, kOpenRouterBaseOption, kAssistantBaseOption, kImageBaseOption}) {
        // Matches by prefix, so an option with a bad value is still recognised and not taken for a
        // video.
        if (argument.startsWith(option))
            return true;
    }
    return false;
}

QString AppLaunchConfiguration::fixtureName(UiFixture fixture)
{
    return support::rawValue(fixture);
}

QProcessEnvironment AppLaunchConfiguration::fixtureEnvironment(const QString &root) const
{
    // Holds only the changes, not a full environment, and touches neither the process nor the
    // disk; prepareProcess() applies them.
    QProcessEnvironment changes;
    if (!m_fixture)
        return changes;
    changes.insert(u"XDG_CONFIG_HOME"_s, root + u"/config"_s);
    changes.insert(u"XDG_DATA_HOME"_s, root + u"/data"_s);
    const QString cacheHome = m_environment.value(kFixtureCacheVariable.toString());
    // A named cache folder lies where the caller put it, so removing the run's folder does not
    // take it along. cleanPath() tidies it: "/bench//cache/" becomes "/bench/cache".
    changes.insert(u"XDG_CACHE_HOME"_s,
                   cacheHome.isEmpty() ? root + u"/cache"_s : QDir::cleanPath(cacheHome));
    changes.insert(u"XDG_STATE_HOME"_s, root + u"/state"_s);
    // An automation suite also gives the run a Keychain service of its own. An automation run
    // that names its own suite keeps it.
    if (!support::KeychainHelper::uiAutomationSuiteName(m_environment)) {
        changes.insert(u"LUMVARDE_UI_TESTING"_s, u"1"_s);
        changes.insert(u"LUMVARDE_UI_TEST_SUITE"_s,
                       support::bundleIdentifier() + u".uitests.fixture-"_s + fixtureName(*m_fixture));
    }
    return changes;
}

std::optional<QString> AppLaunchConfiguration::prepareProcess()
{
    // A second call finds the folder already made and changes nothing.
    if (!m_fixture || m_fixtureDir)
        return std::nullopt;
    // Settings still on their way to the disk would bring the folder back after it is removed.
    auto dir = std::shared_ptr<QTemporaryDir>(
        new QTemporaryDir(QDir::tempPath() + u"/lumvarde-fixture-XXXXXX"_s), [](QTemporaryDir *folder) {
            support::UserDefaults::waitForPendingWrites();
            delete folder;
        });
    if (!dir->isValid()) {
        return fixtureFolderError(dir->errorString());
    }
    // Resolves symbolic links in the temporary path, the same way fixtureRoot() does, so both give
    // the same text for the folder.
    const QString root = QFileInfo(dir->path()).canonicalFilePath();
    const QProcessEnvironment changes = fixtureEnvironment(root);
    for (const QString &name : changes.keys()) {
        const QString value = changes.value(name);
        // Only the XDG_ values are folders; the LUMVARDE_ ones are plain text and must not be
        // created on disk. Returning an error here drops the local pointer, which removes the
        // run's folder again.
        if (name.startsWith(u"XDG_"_s) && !support::paths::ensurePrivateDirectory(value)) {
            return fixtureFolderError(value);
        }
        qputenv(name.toLocal8Bit().constData(), QFile::encodeName(value));
        // m_environment is a copy that does not follow qputenv(), so it is updated too; otherwise
        // runsUnattended() would miss the suite just set.
        m_environment.insert(name, value);
    }
    // Kept only once every folder exists, so fixtureRoot() gives none after a failure.
    m_fixtureDir = std::move(dir);
    qCInfo(Log::app) << "running the interface fixture" << fixtureName(*m_fixture) << "in" << Log::priv(root);

    // The shared settings are first asked for here, after the variables are in place, so that they
    // belong to the run's folder and not to the user.
    if (*m_fixture == UiFixture::completedEmpty)
        preferences::Settings::shared()->engine()->completeOnboarding(support::paths::bundledEngineDir());
    applyStandIns(*preferences::Settings::shared());
    return std::nullopt;
}

AppStore::Inputs AppLaunchConfiguration::storeInputs() const
{
    project::ProjectStore &projects = project::ProjectStore::shared();
    project::SandboxGrantStore &grants = project::SandboxGrantStore::shared();
    AppStore::Inputs inputs;
    inputs.ownedIndex = std::make_unique<projects::IndexCache>();
    // The index has to exist before this line, since the library is built over a reference to it.
    inputs.ownedLibrary = std::make_unique<projects::ProjectLibrary>(
        projects, *inputs.ownedIndex, project::ProjectSourceScopes::shared(), grants);
    // A plain pointer to the library owned just above; it stays valid when the inputs are moved,
    // because the object itself does not move.
    inputs.library = inputs.ownedLibrary.get();
    projects::ImportService::Config importing;
    importing.store = &projects;
    importing.grantStore = &grants;
    inputs.importService = std::make_unique<projects::ImportService>(std::move(importing));
    inputs.settings = preferences::Settings::shared();
    // The one job registry and the one record of step speeds, which every model of the
    // application is handed from the store.
    inputs.registry = &support::ActiveJobRegistry::shared();
    inputs.factors = &pipeline::PipelineFactorStore::shared();
    inputs.keychainRead = keychainRead();
    inputs.youtubeTokenKeychain = std::make_shared<publish::RealYouTubeTokenKeychain>(keyringLeftAlone());
    inputs.pathResolver = makePathResolver();
    return inputs;
}

std::function<std::optional<QString>(const QString &)> AppLaunchConfiguration::keychainRead() const
{
    // The choice is made once, when the function is handed out, not at each read.
    if (keyringLeftAlone())
        return [](const QString &) { return std::optional<QString>(); };
    return &support::KeychainHelper::readOrNone;
}

assistant::ClaudeCodeConnector AppLaunchConfiguration::makeClaudeCodeConnector() const
{
    // The root exists only after prepareProcess(); asked earlier, even a fixture run would get the
    // user's real home folder.
    const std::optional<QString> root = fixtureRoot();
    const QString home = root ? *root + u"/home"_s : QDir::homePath();
    return assistant::ClaudeCodeConnector(
        {home, QCoreApplication::applicationFilePath(), support::paths::bundledEngineDir(),
         support::paths::appDataDir() + u"/ClaudeCode"_s, support::paths::cacheDir() + u"/numba"_s});
}

bool AppLaunchConfiguration::hostsTests() const
{
    // The first variable must be exactly "1", while the second counts by its presence, whatever
    // its value.
    return m_environment.value(u"LUMVARDE_TEST_HOST"_s) == u"1"_s ||
           m_environment.contains(u"XCTestConfigurationFilePath"_s);
}

bool AppLaunchConfiguration::runsUnattended() const
{
    // A prepared fixture run carries an automation suite in m_environment, so it counts as
    // unattended as well.
    return hostsTests() || support::KeychainHelper::uiAutomationSuiteName(m_environment).has_value();
}

execution::PathResolver AppLaunchConfiguration::makePathResolver() const
{
    // An empty probe means no login shell is started; otherwise the probe is passed as a function
    // for the resolver to call.
    if (runsUnattended())
        return execution::PathResolver::standard({});
    return execution::PathResolver::standard([] { return execution::PathResolver::loginShellProbe(); });
}

execution::EngineClient AppLaunchConfiguration::engineClient(const preferences::Settings &settings,
                                                             const execution::PathResolver &resolver,
                                                             execution::FileAccessGrants grants)
{
    // The runner has to be built before the return line, which moves the grants away.
    auto runner = std::make_shared<execution::ProcessRunner>(settings.engine()->enginePath(), 3.0, 2.0,
                                                             resolver, grants);
    return execution::EngineClient(std::move(runner), settings.engine()->repoPath(), std::move(grants));
}

std::optional<QString> AppLaunchConfiguration::fixtureRoot() const
{
    if (!m_fixtureDir)
        return std::nullopt;
    return QFileInfo(m_fixtureDir->path()).canonicalFilePath();
}

} // namespace lumvarde::app
