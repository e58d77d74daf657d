#pragma once

#include "execution/PathResolver.h"
#include "execution/PreflightCheck.h"
#include "execution/Run.h"
#include "support/Cancellation.h"
#include "support/Property.h"
#include "ui/RowListModel.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// The engine tab's texts that depend on the runtime in use.
class EngineSettingsContract
{
    Q_DECLARE_TR_FUNCTIONS(EngineSettingsContract)

public:
    // Which engine runtime is in use: the engine inside the application's resources (with its
    // folder), or a developer checkout named in the settings.
    class Display
    {
    public:
        [[nodiscard]] static Display included(const QString &engineFolder) { return Display(engineFolder); }
        [[nodiscard]] static Display developerRepo() { return Display(std::nullopt); }
        // Follows the resources: an engine whose interpreter runs there wins over any setting.
        [[nodiscard]] static Display of(const execution::PathResolver &resolver);

        [[nodiscard]] bool isIncluded() const { return m_engineFolder.has_value(); }
        [[nodiscard]] const std::optional<QString> &engineFolder() const { return m_engineFolder; }
        friend bool operator==(const Display &, const Display &) = default;

    private:
        explicit Display(std::optional<QString> engineFolder) : m_engineFolder(std::move(engineFolder)) {}
        std::optional<QString> m_engineFolder;
    };

    [[nodiscard]] static QString setupHint(const Display &display);
    [[nodiscard]] static QString repoSectionTitle(const Display &display);
    [[nodiscard]] static QString repoSectionTooltip(const Display &display);
    [[nodiscard]] static QStringList repoPopoverLines(const Display &display);

private:
    // All the texts of one runtime, in one place per runtime.
    struct Texts
    {
        QString setupHint;
        QString repoSectionTitle;
        QString repoSectionTooltip;
        QStringList repoPopoverLines;
    };
    [[nodiscard]] static Texts texts(const Display &display);
};

// The symbol of a check's row: a tick for a passed check, a cross for a missing required one, a
// dash for a missing extra.
[[nodiscard]] QString toolStatusIconName(const execution::PreflightCheck &check);

// The rows of the tool status list, one per check in the order the preflight gave them; a row
// keeps its place while its result changes.
class ToolStatusListModel : public lumvarde::ui::RowListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the engine settings")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DisplayNameRole,
        SummaryRole,
        DetailRole,
        OkRole,
        RequiredRole,
        IconNameRole,
        TechnicalNameRole,
    };
    Q_ENUM(Role)

    using ui::RowListModel::RowListModel;

    void setChecks(const QList<execution::PreflightCheck> &checks);
    [[nodiscard]] const QList<execution::PreflightCheck> &checks() const { return m_checks; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<execution::PreflightCheck> m_checks;
};

// The engine tab of the settings: whether this machine can cut, which engine runtime is in use
// (the one in the resources, or a developer checkout whose folder is chosen here), and what the
// environment checks found.
//
// The view calls shown() when it appears and hidden() when it goes; checks run then, after every
// change of the checkout folder (typing is debounced) and on checkAgain(). Only the latest
// refresh counts: an older one still running is cancelled, and neither its checks nor its end
// reach the tab. GUI thread only.
class EngineSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(bool included READ included NOTIFY displayChanged)
    Q_PROPERTY(QString engineFolder READ engineFolder NOTIFY displayChanged)
    Q_PROPERTY(QString setupHint READ setupHint NOTIFY displayChanged)
    Q_PROPERTY(QString repoSectionTitle READ repoSectionTitle NOTIFY displayChanged)
    Q_PROPERTY(QString repoSectionTooltip READ repoSectionTooltip NOTIFY displayChanged)
    Q_PROPERTY(QStringList repoPopoverLines READ repoPopoverLines NOTIFY displayChanged)
    // The interpreter in the resources when it runs, else the launcher of a checkout.
    LUMVARDE_COMPUTED_ON(QString, runtimeDetail, runtimeDetailChanged)
    Q_PROPERTY(QString repoPath READ repoPath WRITE setRepoPath NOTIFY repoPathChanged)
    Q_PROPERTY(lumvarde::settings::ToolStatusListModel *checks READ checks CONSTANT)
    LUMVARDE_READONLY_PROPERTY(EngineSettingsModel, bool, isProbing, setProbing)
    Q_PROPERTY(QString chooseConfirmTitle READ chooseConfirmTitle CONSTANT)

public:
    // Runs the checks for a checkout folder and a uv launcher; cancelling stops its probes.
    using PreflightRun = std::function<QCoro::Task<execution::PreflightResult>(
        QString repoPath, QString uvLaunchPath, support::CancellationToken)>;

    // `settings` must outlive the model.
    EngineSettingsModel(preferences::Settings *settings, execution::PathResolver resolver,
                        PreflightRun preflight, QObject *parent = nullptr);
    ~EngineSettingsModel() override;

    // The application's checks: the standard preflight over real processes.
    [[nodiscard]] static PreflightRun standardPreflight(execution::PathResolver resolver);

    // How long typing in the folder field may pause before the checks run again.
    void setRepoEditDebounce(int milliseconds);
    // A typed folder still waits out that pause; when it does not, no check is on its way.
    [[nodiscard]] bool repoEditPending() const { return m_repoEditDebounce.isActive(); }

    // The tab appears: its checks start from nothing and run. Hidden, its refresh is stopped.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    // "Check again".
    Q_INVOKABLE void checkAgain();
    // The folder chooser's answer; an empty or non-local URL changes nothing.
    Q_INVOKABLE void useChosenFolder(const QUrl &folder);

    // Runs one refresh to its end (or until a later one supersedes it).
    QCoro::Task<> refresh();

    [[nodiscard]] EngineSettingsContract::Display display() const;
    [[nodiscard]] bool included() const { return display().isIncluded(); }
    [[nodiscard]] QString engineFolder() const { return display().engineFolder().value_or(QString()); }
    [[nodiscard]] QString setupHint() const { return EngineSettingsContract::setupHint(display()); }
    [[nodiscard]] QString repoSectionTitle() const
    {
        return EngineSettingsContract::repoSectionTitle(display());
    }
    [[nodiscard]] QString repoSectionTooltip() const
    {
        return EngineSettingsContract::repoSectionTooltip(display());
    }
    [[nodiscard]] QStringList repoPopoverLines() const
    {
        return EngineSettingsContract::repoPopoverLines(display());
    }
    [[nodiscard]] QString repoPath() const;
    void setRepoPath(const QString &path);
    [[nodiscard]] ToolStatusListModel *checks() const { return m_checks; }
    [[nodiscard]] static QString chooseConfirmTitle();

Q_SIGNALS:
    void displayChanged();
    void runtimeDetailChanged();
    void repoPathChanged();

private:
    void startRefresh();

    QPointer<preferences::Settings> m_settings;
    execution::PathResolver m_resolver;
    PreflightRun m_preflight;
    ToolStatusListModel *m_checks;
    bool m_shown = false;
    QTimer m_repoEditDebounce;
    // Counts refreshes; only the latest may show its checks and end the probing state.
    // The tool check; a new one or hiding the tab cancels the one before.
    execution::Run *const m_refresh;
};

} // namespace lumvarde::settings
