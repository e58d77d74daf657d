#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration>

#include "support/KeychainHelper.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QCoroTask>

#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// The Claude block of the Assistant tab: the Claude model, the choice between the user's own
// `claude` sign-in and an Anthropic API key, and that key in the desktop keyring (account
// "settings.brainClaudeAPIKey"; never in the settings, never logged). The key field starts empty
// each time the block is made and is filled by loadKey(). With the keyring left alone it is never
// touched and save and remove succeed. GUI thread only; the settings must outlive it.
class BrainClaudeSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Assistant tab makes its Claude section")
    // {id, label} per model, in picker order: a stored legacy alias leaves it once another model
    // is chosen.
    Q_PROPERTY(lumvarde::ui::RecordListModel *modelRows READ modelRows CONSTANT)
    // The stored model's row; -1 when it has none.
    LUMVARDE_COMPUTED_ON(int, modelIndex, modelChanged)
    Q_PROPERTY(bool useAPIKey READ useAPIKey WRITE setUseAPIKey NOTIFY useAPIKeyChanged)
    LUMVARDE_PROPERTY(BrainClaudeSection, QString, apiKey, setAPIKey)
    Q_PROPERTY(QString keychainError READ keychainErrorText NOTIFY keychainErrorChanged)
    // A keyring call runs (off the GUI thread); the key's buttons wait for it.
    LUMVARDE_READONLY_PROPERTY(BrainClaudeSection, bool, keychainBusy, setKeychainBusy)
    LUMVARDE_COMPUTED_ON(QString, fallbackCallout, fallbackChanged)
    Q_PROPERTY(QString recommendation READ recommendation CONSTANT)

public:
    static constexpr char16_t keyAccount[] = u"settings.brainClaudeAPIKey";

    // `keyringLeftAlone`: the section neither reads, stores nor deletes the key, as the launch
    // decided for this run.
    BrainClaudeSection(preferences::Settings *settings, bool keyringLeftAlone, QObject *parent = nullptr);

    [[nodiscard]] static const QStringList &currentModels();
    [[nodiscard]] static const QStringList &legacyAliases();
    // The picker's ids: a stored legacy alias first, then the current models.
    [[nodiscard]] static QStringList modelOptions(const QString &stored);
    [[nodiscard]] static QString modelLabel(const QString &id);

    [[nodiscard]] ui::RecordListModel *modelRows() const { return m_modelRows; }
    Q_INVOKABLE void chooseModel(int index);
    [[nodiscard]] bool useAPIKey() const;
    void setUseAPIKey(bool value);
    [[nodiscard]] QString keychainErrorText() const { return m_keychainError.value_or(QString()); }
    // The "Models" line of the model popover.
    [[nodiscard]] static QString recommendation();

    // Each asks the keyring off the GUI thread and does nothing while another call runs;
    // keychainBusy is true meanwhile and keychainError says in plain words what failed.
    Q_INVOKABLE void loadKey();
    // Stores the trimmed field (the field shows it trimmed); an empty one removes the stored key.
    Q_INVOKABLE void saveKey();
    Q_INVOKABLE void clearKey();
    // The keyring work started last; a finished one when none runs.
    [[nodiscard]] QCoro::Task<> keychainWork();

Q_SIGNALS:
    void modelChanged();
    void useAPIKeyChanged();
    void keychainErrorChanged();
    void fallbackChanged();

private:
    [[nodiscard]] QList<QVariantMap> modelRecords() const;
    void setKeychainError(std::optional<QString> error);
    QCoro::Task<> doLoad();
    // Stores `key`, or removes the item when it is empty; `operation` words a failure.
    QCoro::Task<> doStore(QString key, support::KeychainHelper::Operation operation);

    QPointer<preferences::Settings> m_settings;
    bool m_leftAlone;
    std::optional<QString> m_keychainError;
    ui::RecordListModel *m_modelRows;
};

} // namespace lumvarde::settings
