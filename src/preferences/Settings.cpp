/*
 * Opens the preference store, builds the preference groups over it and brings older data to the
 * current schema. Construction has a fixed order: the retired assistant choice is rewritten in the
 * raw store, the groups load their values, the migration steps run through the groups' setters,
 * and the version stamp is written last. The shared object is made on first use unless an
 * automation object was installed.
 */
#include "preferences/Settings.h"

#include "support/AppInfo.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"

#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace lumvarde::preferences {

namespace {

Settings *&uiAutomationShared()
{
    static Settings *settings = nullptr;
    return settings;
}

bool legacyYouTubeTokenInKeychain()
{
    return support::KeychainHelper::readOrNone(SettingsKey::legacyYouTubeTokenAccount.toString()).has_value();
}

} // namespace

Settings::Settings(std::shared_ptr<support::UserDefaults> defaults, std::function<bool()> legacyTokenExists,
                   QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
    Q_ASSERT(m_defaults);
    // Must precede the groups: they read the store once, so a later raw write would leave
    // "openrouter" in their memory.
    settingsmigration::retireOpenRouterChoice(*m_defaults);

    m_engine = new EnginePreferences(m_defaults, this);
    m_assistant = new AssistantPreferences(m_defaults, this);
    m_autoCut = new AutoCutPreferences(m_defaults, this);
    m_publishing = new PublishingPreferences(m_defaults, this);
    m_voice = new VoicePreferences(m_defaults, this);
    m_watchFolder = new WatchFolderPreferences(m_defaults, this);
    m_interface = new InterfacePreferences(m_defaults, this);

    const std::optional<qint64> stored = m_defaults->storedInteger(SettingsKey::schemaVersion);
    // Returning here keeps the newer stamp; going on would overwrite it with the lower version.
    if (stored && *stored > currentSchemaVersion) {
        qCInfo(Log::settings(),
               "settingsSchemaVersion %lld is newer than supported %lld — skipping migration",
               static_cast<long long>(*stored), static_cast<long long>(currentSchemaVersion));
        return;
    }
    // A missing stamp counts as 0 and gets account adoption plus steps 1 to 4; a stored 3 runs
    // only steps 3 and 4.
    qint64 from = stored.value_or(0);
    if (from < 1) {
        settingsmigration::adoptLegacyYouTubeAccount(
            *m_defaults, *m_publishing, legacyTokenExists ? legacyTokenExists : legacyYouTubeTokenInKeychain);
        from = 1;
    }
    settingsmigration::runSchemaSteps(*m_assistant, from);
    m_defaults->setInteger(SettingsKey::schemaVersion, currentSchemaVersion);
}

std::shared_ptr<support::UserDefaults> Settings::defaultStore()
{
    std::shared_ptr<support::UserDefaults> store;
    if (const auto suite =
            support::KeychainHelper::uiAutomationSuiteName(QProcessEnvironment::systemEnvironment()))
        store = support::UserDefaults::suite(*suite);
    if (!store)
        store = support::UserDefaults::suite(support::bundleIdentifier());
    return store;
}

Settings *Settings::shared()
{
    // Looked up on each call, so an object installed late reaches later callers, while pointers
    // handed out before still lead to the default one.
    if (Settings *installed = uiAutomationShared())
        return installed;
    static Settings *const defaultShared = new Settings(defaultStore());
    return defaultShared;
}

bool Settings::installUIAutomationShared(Settings *settings, const QString &suiteName)
{
    // A made-up environment puts the name through the same check that defaultStore() applies to
    // the real one.
    QProcessEnvironment environment;
    environment.insert(u"LUMVARDE_UI_TESTING"_s, u"1"_s);
    environment.insert(u"LUMVARDE_UI_TEST_SUITE"_s, suiteName);
    if (!settings || !support::KeychainHelper::uiAutomationSuiteName(environment))
        return false;
    uiAutomationShared() = settings;
    return true;
}

} // namespace lumvarde::preferences

#include "moc_Settings.cpp"
