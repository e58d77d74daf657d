#pragma once

#include "app/AppStore.h"
#include "assistant/ClaudeCodeConnector.h"
#include "execution/EngineClient.h"
#include "execution/FileAccessGrants.h"
#include "execution/PathResolver.h"
#include "support/TextTable.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace lumvarde {
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::app {

// The one place where the application store is assembled at launch, from the process's
// environment and arguments.
//
// The only option is the interface fixture, "--lumvarde-ui-fixture=fresh" or
// "--lumvarde-ui-fixture=completed-empty": the application then runs in a folder of its own, made
// new for the run and removed when the configuration that prepared it goes, with its own settings
// suite, projects index, caches (or a cache folder a benchmark names), logs and Keychain service,
// so neither people trying it nor tests ever meet the user's own library, settings or secrets.
// "fresh" starts like a first launch; "completed-empty" starts set up, with the bundled engine and
// an empty library.
//
// It is also where the shared services are wired: the settings, the project store, the grant
// store, the source scopes and the path resolver are picked here once and handed down; no library
// below reaches for them on its own. Whether the process hosts tests or interface automation is
// read here, from the environment given, and passed on as plain values.
class AppLaunchConfiguration
{
public:
    enum class UiFixture { fresh, completedEmpty };

    static constexpr QStringView kFixtureOption = u"--lumvarde-ui-fixture=";
    // With a fixture only: the OpenRouter API the Image generation tab asks, an http address on
    // this computer, for trying the tab against a stand-in service.
    static constexpr QStringView kOpenRouterBaseOption = u"--lumvarde-openrouter-base=";
    // With a fixture only: the local chat assistant the run talks to, an http address on this
    // computer, so the Copilot and the other assistant features can be tried against a stand-in.
    static constexpr QStringView kAssistantBaseOption = u"--lumvarde-assistant-base=";
    // With a fixture only: the image endpoint the thumbnail run asks, an http address on this
    // computer.
    static constexpr QStringView kImageBaseOption = u"--lumvarde-image-base=";
    // With a fixture only: an absolute folder the run keeps its caches in instead of its own new
    // one, and leaves there when it ends. The start-up benchmark names one so that its measured
    // launches find what a second start finds: the compiled shaders, GStreamer's plugin registry.
    // The settings, the data and the logs stay the run's own.
    static constexpr QStringView kFixtureCacheVariable = u"LUMVARDE_UI_FIXTURE_CACHE_HOME";

    AppLaunchConfiguration(QProcessEnvironment environment, QStringList arguments);

    [[nodiscard]] std::optional<UiFixture> uiFixture() const { return m_fixture; }
    // The stand-in OpenRouter API of a fixture run; none means the real one.
    [[nodiscard]] std::optional<QString> openRouterBase() const { return m_openRouterBase; }
    // The stand-in local assistant of a fixture run; none leaves the settings' own.
    [[nodiscard]] std::optional<QString> assistantBase() const { return m_assistantBase; }
    // The stand-in image endpoint of a fixture run; none leaves the settings' own.
    [[nodiscard]] std::optional<QString> imageBase() const { return m_imageBase; }
    // Whether an argument is one of the options above, not a video to import.
    [[nodiscard]] static bool isOwnOption(const QString &argument);
    // Why the arguments cannot be used: an unknown fixture, or the option given twice. The
    // application should not start then.
    [[nodiscard]] std::optional<QString> argumentError() const { return m_argumentError; }
    // The fixture's name as the option spells it.
    [[nodiscard]] static QString fixtureName(UiFixture fixture);

    // For a fixture: makes the run's own folder, points the XDG folders and the interface
    // automation suite into it, and sets the settings up as the fixture says. Call it once,
    // first thing in main() after the application object, before anything reads a setting, a
    // folder or the Keychain. Without a fixture it does nothing. An error text when the folder
    // cannot be made; the application should not start then.
    [[nodiscard]] std::optional<QString> prepareProcess();
    // Points the fixture run's own settings at the stand-ins given: the local assistant as the
    // chosen one at the assistant address, and the image endpoint. prepareProcess() calls it;
    // without a stand-in it changes nothing.
    void applyStandIns(preferences::Settings &settings) const;
    // Whether this run is the user's one running instance: it takes over later launches and hands
    // its own arguments to a running one. A fixture run is not: it lives and ends on its own.
    [[nodiscard]] bool sharesRunningInstance() const { return !m_fixture; }
    // The run's own folder once prepareProcess() made it.
    [[nodiscard]] std::optional<QString> fixtureRoot() const;

    // What the application store is made over: the shared settings, a new project library over
    // the shared project store, a projects index in its default place and the shared source scopes
    // (both for the store to own), a direct import service, the shared job registry and step
    // speeds, the keyring's reader and upload tokens as keyringLeftAlone() says, and the path
    // resolver. The composition root makes the store of them; called once per process.
    [[nodiscard]] AppStore::Inputs storeInputs() const;

    // Whether the run leaves the keyring alone: reads no key or token and stores none. One
    // decision for the whole run, which every reader and writer is handed (the settings views,
    // the upload, the image-generation run), so a token the settings store is the token the
    // upload reads. Only a process that hosts tests leaves it alone; an interface-automation run
    // keeps to a keyring service of its own (KeychainHelper::service()), never the user's items.
    [[nodiscard]] bool keyringLeftAlone() const { return hostsTests(); }
    // Reads one keyring item for the application's work: none when there is none, it cannot be
    // read, or the keyring is left alone.
    [[nodiscard]] std::function<std::optional<QString>(const QString &account)> keychainRead() const;

    // A process that hosts unit tests ("LUMVARDE_TEST_HOST=1"): no updater schedule, no window
    // clamp.
    [[nodiscard]] bool hostsTests() const;
    // The Claude Code connection of this user: the home folder ("home" inside the run's own folder
    // under a fixture), this executable, the engine in the resources, and the support and cache
    // folders under the data and cache folders. Every user of the connector builds it here.
    [[nodiscard]] assistant::ClaudeCodeConnector makeClaudeCodeConnector() const;

    // A test host, or an interface-automation run: no login shell is asked and no quit question
    // is put.
    [[nodiscard]] bool runsUnattended() const;
    // The application's path resolver: it asks the login shell for its PATH unless the run is
    // unattended. Make it once per process; copies share the shell's answer.
    [[nodiscard]] execution::PathResolver makePathResolver() const;
    // The engine client over the settings' engine launcher (3 s between interrupt and kill, 2 s of
    // drain after an exit), `resolver`, and the settings' engine checkout as working directory.
    [[nodiscard]] static execution::EngineClient engineClient(const preferences::Settings &settings,
                                                              const execution::PathResolver &resolver,
                                                              execution::FileAccessGrants grants = {});

    // The environment changes a fixture makes, relative to `root`: XDG_CONFIG_HOME,
    // XDG_DATA_HOME, XDG_CACHE_HOME (the folder kFixtureCacheVariable names, when it names one),
    // XDG_STATE_HOME, and the interface-automation suite unless the environment already names
    // one.
    [[nodiscard]] QProcessEnvironment fixtureEnvironment(const QString &root) const;

private:
    QProcessEnvironment m_environment;
    std::optional<UiFixture> m_fixture;
    std::optional<QString> m_argumentError;
    std::optional<QString> m_openRouterBase;
    std::optional<QString> m_assistantBase;
    std::optional<QString> m_imageBase;
    std::shared_ptr<QTemporaryDir> m_fixtureDir;
};

LUMVARDE_TEXT_TABLE(AppLaunchConfiguration::UiFixture, {AppLaunchConfiguration::UiFixture::fresh, "fresh"},
                    {AppLaunchConfiguration::UiFixture::completedEmpty, "completed-empty"})

} // namespace lumvarde::app
