#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace lumvarde::app {

// The one place where the application store is assembled at launch, from the process's
// environment and arguments.
//
// The only option is the interface fixture, "--lumvarde-ui-fixture=fresh" or
// "--lumvarde-ui-fixture=completed-empty": the application then runs in a folder of its own, made
// new for the run and removed when the configuration that prepared it goes, with its own settings
// suite, projects index, caches, logs and Keychain service, so neither people trying it nor tests
// ever meet the user's own library, settings or secrets. "fresh" starts like a first launch;
// "completed-empty" starts set up, with the bundled engine and an empty library.
//
// Without the option every configuration behaves the same. The environment that matters for test
// hosts and interface automation acts through Settings::defaultStore() and KeychainHelper, not here.
class AppLaunchConfiguration
{
public:
    enum class UiFixture { fresh, completedEmpty };

    static constexpr QStringView kFixtureOption = u"--lumvarde-ui-fixture=";

    AppLaunchConfiguration(QProcessEnvironment environment, QStringList arguments);

    [[nodiscard]] std::optional<UiFixture> uiFixture() const { return m_fixture; }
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
    // The run's own folder once prepareProcess() made it.
    [[nodiscard]] std::optional<QString> fixtureRoot() const;

    // The environment changes a fixture makes, relative to `root`: XDG_CONFIG_HOME,
    // XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, and the interface-automation suite unless
    // the environment already names one.
    [[nodiscard]] QProcessEnvironment fixtureEnvironment(const QString &root) const;

private:
    QProcessEnvironment m_environment;
    std::optional<UiFixture> m_fixture;
    std::optional<QString> m_argumentError;
    std::shared_ptr<QTemporaryDir> m_fixtureDir;
};

} // namespace lumvarde::app
