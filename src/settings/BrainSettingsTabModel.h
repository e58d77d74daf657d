#pragma once

#include "assistant/BrainCLISetup.h"
#include "assistant/BrainProvider.h"
#include "assistant/BrainProviderOption.h"
#include "execution/PathResolver.h"
#include "execution/PreflightCheck.h"
#include "settings/AIFeaturesSettings.h"
#include "settings/BrainCLIRowModel.h"
#include "settings/BrainClaudeSection.h"
#include "settings/BrainCodexSettings.h"
#include "settings/BrainConnectionTest.h"
#include "settings/BrainLocalEndpointModel.h"
#include "settings/BrainStatusModel.h"
#include "settings/ClaudeCodeConnectSection.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QVariantList>
#include <QtQmlIntegration>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::readiness {
class ReadinessModel;
} // namespace lumvarde::readiness

namespace lumvarde::settings {

// What the Assistant settings tab shows and does: which provider and which provider section, the
// presence of the three assistant tools, and the tab's parts as typed sections: the chosen
// provider's status with its sign-in (`status`), the connection test with the consent it needs
// first (`connection`), the local endpoint (`local`), Codex (`codex`), Claude and Claude Code, and
// the AI features (`features`). The view binds to it and calls its invokables; it holds view state
// only, and every choice the user makes is written to the settings.
//
// Call start() once when the tab comes on screen. Every change of the chosen provider probes the
// new one. GUI thread only.
class BrainSettingsTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings window makes the tab model")
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(lumvarde::assistant::brainsection::BrainSectionKind sectionKind READ sectionKind NOTIFY
                   providerChanged)
    LUMVARDE_COMPUTED_ON(bool, claudeIsAssistant, providerChanged)
    Q_PROPERTY(QVariantList cliChecks READ cliChecksVariant NOTIFY cliChecksChanged)
    LUMVARDE_COMPUTED_ON(QVariantList, pickerRows, pickerChanged)
    LUMVARDE_COMPUTED_ON(QString, pickerHeaderTitle, pickerChanged)
    Q_PROPERTY(
        QString pickerHeaderAccessibilityLabel READ pickerHeaderAccessibilityLabel NOTIFY pickerChanged)
    Q_PROPERTY(QQmlListProperty<lumvarde::settings::BrainCLIRowModel> toolRows READ toolRowList NOTIFY
                   toolRowsChanged)
    Q_PROPERTY(QString overviewLine READ overviewLine NOTIFY providerChanged)
    Q_PROPERTY(bool isZeroCloud READ isZeroCloud NOTIFY providerChanged)
    // The sections made for the tab.
    Q_PROPERTY(lumvarde::settings::BrainStatusModel *status READ status CONSTANT)
    Q_PROPERTY(lumvarde::settings::BrainConnectionTest *connection READ connection CONSTANT)
    Q_PROPERTY(lumvarde::settings::BrainLocalEndpointModel *local READ local CONSTANT)
    Q_PROPERTY(lumvarde::settings::BrainCodexSettings *codex READ codex CONSTANT)
    Q_PROPERTY(
        lumvarde::settings::BrainClaudeSection *claudeSection READ claudeSection NOTIFY claudeSectionChanged)
    Q_PROPERTY(lumvarde::settings::ClaudeCodeConnectSection *connectSection READ connectSection CONSTANT)
    Q_PROPERTY(lumvarde::settings::AIFeaturesSettings *features READ features CONSTANT)

public:
    using ProviderFactory =
        std::function<std::shared_ptr<const assistant::BrainProvider>(const QString &provider)>;

    struct Dependencies
    {
        preferences::Settings *settings = nullptr;
        // Absent: no connection-test row, and opening the tab does not re-check the assistant.
        QPointer<readiness::ReadinessModel> readinessModel;
        execution::PathResolver resolver;
        // The back end of a catalogue id ("local", "openrouter", "claude", "codex", "gemini").
        ProviderFactory makeProvider;
        // Runs sign-ins; BrainCLISetup::standard(resolver) when null.
        std::shared_ptr<const assistant::BrainCLISetup> cliSetup;
        // The Claude Code connector over the application's home and executable; none shows no
        // connect section.
        std::optional<assistant::ClaudeCodeConnector> connector;
        // The login shell's PATH for the connect section's note, asked on a worker thread;
        // the resolver's when null.
        ClaudeCodeConnectSection::LoginPathProbe loginPath;
        // Whether the keyring is left alone, as the launch decided for this run. Required.
        std::optional<bool> keyringLeftAlone;
    };

    explicit BrainSettingsTabModel(Dependencies dependencies, QObject *parent = nullptr);
    ~BrainSettingsTabModel() override;

    // The tab came on screen: probes the tools, re-checks the assistant, probes readiness.
    Q_INVOKABLE void start();
    // Presence of claude, codex and gemini, in that order; starts no tool.
    Q_INVOKABLE void probeBrainCLIs();
    // A picker row was chosen: stores the id (again, when it is the current one).
    Q_INVOKABLE void selectProvider(const QString &provider);

    [[nodiscard]] QString provider() const;
    void setProvider(const QString &provider);
    [[nodiscard]] assistant::BrainSectionKind sectionKind() const;
    [[nodiscard]] const QList<execution::PreflightCheck> &cliChecks() const { return m_cliChecks; }
    [[nodiscard]] QVariantList cliChecksVariant() const;
    [[nodiscard]] QString pickerHeaderAccessibilityLabel() const;
    // The tool setup rows of the section now shown; made anew, idle, whenever the provider changes.
    [[nodiscard]] const QList<BrainCLIRowModel *> &toolRows() const { return m_toolRows; }
    [[nodiscard]] QQmlListProperty<BrainCLIRowModel> toolRowList();

    [[nodiscard]] static QString overviewLine(const QString &provider);
    [[nodiscard]] QString overviewLine() const { return overviewLine(provider()); }
    // Exactly "local": prompts stay on this computer.
    [[nodiscard]] bool isZeroCloud() const { return provider() == u"local"; }

    // The catalogue id the readiness probe asks: an id outside the catalogue becomes "local".
    [[nodiscard]] QString currentProviderId() const;

    [[nodiscard]] BrainStatusModel *status() const { return m_status; }
    [[nodiscard]] BrainConnectionTest *connection() const { return m_connection; }
    [[nodiscard]] BrainLocalEndpointModel *local() const { return m_local; }
    [[nodiscard]] BrainCodexSettings *codex() const { return m_codex; }
    [[nodiscard]] BrainClaudeSection *claudeSection() const { return m_claudeSection; }
    [[nodiscard]] ClaudeCodeConnectSection *connectSection() const { return m_connectSection; }
    [[nodiscard]] AIFeaturesSettings *features() const { return m_features; }

Q_SIGNALS:
    void providerChanged();
    void cliChecksChanged();
    void pickerChanged();
    void toolRowsChanged();
    void claudeSectionChanged();

private:
    void providerWasChanged();
    void rebuildToolRows();
    void rebuildClaudeSection();

    Dependencies m_deps;
    QList<execution::PreflightCheck> m_cliChecks;
    QList<BrainCLIRowModel *> m_toolRows;
    QString m_lastProvider;
    BrainStatusModel *m_status = nullptr;
    BrainConnectionTest *m_connection = nullptr;
    BrainLocalEndpointModel *m_local = nullptr;
    BrainCodexSettings *m_codex = nullptr;
    QPointer<BrainClaudeSection> m_claudeSection;
    ClaudeCodeConnectSection *m_connectSection = nullptr;
    AIFeaturesSettings *m_features = nullptr;
};

} // namespace lumvarde::settings
