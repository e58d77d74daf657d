#pragma once

#include "settings/ImageGenPricingFetcher.h"
#include "settings/OpenRouterCatalogue.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// The Image generation tab: the OpenRouter key in the keyring (status, save, remove, a live test),
// the image model and endpoint settings, the live check of the supported model slugs and the
// prices. One instance per showing of the tab; the automatic slug check runs once per process.
// With the keyring left alone it is never touched. GUI thread only; the settings must outlive it.
class ImageGenSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window.")
    Q_PROPERTY(bool keyStatusLoaded READ keyStatusLoaded NOTIFY keyStatusChanged)
    Q_PROPERTY(bool hasOpenRouterKey READ hasKey NOTIFY keyStatusChanged)
    Q_PROPERTY(QString keyEntry READ keyEntry WRITE setKeyEntry NOTIFY keyEntryChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY keyEntryChanged)
    Q_PROPERTY(QString keychainError READ keychainErrorText NOTIFY keychainErrorChanged)
    // A keyring call runs (off the GUI thread); the key's buttons wait for it.
    LUMVARDE_READONLY_PROPERTY(ImageGenSettingsModel, bool, keychainBusy, setKeychainBusy)
    // The status line of the key: active while a key is stored and OpenRouter has not refused it;
    // a key the service answered with 401 is said to be refused, not active. A key just saved is
    // checked at once and reads as being checked, or as not yet checked when OpenRouter could not
    // tell, until a check accepts it.
    LUMVARDE_COMPUTED_ON(QString, keyStatusText, keyStatusTextChanged)
    Q_PROPERTY(bool keyStatusGood READ keyStatusGood NOTIFY keyStatusTextChanged)
    // The saved key waits for a check that accepts or refuses it.
    Q_PROPERTY(bool keyStatusPending READ keyStatusPending NOTIFY keyStatusTextChanged)
    Q_PROPERTY(KeyTest keyTestResult READ keyTestResult NOTIFY keyTestChanged)
    LUMVARDE_COMPUTED_ON(QString, keyTestLabel, keyTestChanged)
    Q_PROPERTY(bool isTestingKey READ isTestingKey NOTIFY keyTestChanged)
    // Per checked model: {slug, found, verdict}.
    Q_PROPERTY(lumvarde::ui::RecordListModel *slugRows READ slugRows CONSTANT)
    Q_PROPERTY(bool isVerifyingSlugs READ isVerifyingSlugs NOTIFY slugsChanged)
    Q_PROPERTY(QString slugVerifyError READ slugVerifyErrorText NOTIFY slugsChanged)
    LUMVARDE_CONSTANT(QStringList, models)
    Q_PROPERTY(int modelIndex READ modelIndex WRITE setModelIndex NOTIFY modelChanged)
    LUMVARDE_COMPUTED_ON(QString, endpoint, endpointChanged)
    Q_PROPERTY(QString apiBasePlaceholder READ apiBasePlaceholder CONSTANT)
    Q_PROPERTY(QString catalogueAddress READ catalogueAddress CONSTANT)
    // Where "Test key" asks: the key-information address under the API base.
    Q_PROPERTY(QString keyTestAddress READ keyTestAddress CONSTANT)
    Q_PROPERTY(lumvarde::settings::ImageGenPricingFetcher *fetcher READ fetcher CONSTANT)
    // Per supported model: {slug, price, known}; the price text as priceText() gives it.
    Q_PROPERTY(lumvarde::ui::RecordListModel *priceRows READ priceRows CONSTANT)
    LUMVARDE_COMPUTED_ON(QString, standLabel, pricesChanged)

public:
    enum class KeyTest { None, Valid, Invalid, Unverifiable };
    Q_ENUM(KeyTest)

    // `apiBase` is the OpenRouter API base; `autoVerifiedOnce` the flag that limits the automatic
    // slug check (none: the process-wide one); `keyringLeftAlone` whether the tab neither reads,
    // stores nor deletes the key, as the launch decided for this run.
    ImageGenSettingsModel(preferences::Settings *settings, QString apiBase, bool *autoVerifiedOnce,
                          bool keyringLeftAlone, QObject *parent = nullptr);

    [[nodiscard]] bool keyStatusLoaded() const { return m_hasKey.has_value(); }
    [[nodiscard]] bool hasKey() const { return m_hasKey.value_or(false); }
    [[nodiscard]] QString keyEntry() const { return m_keyEntry; }
    void setKeyEntry(const QString &text);
    [[nodiscard]] bool canSave() const { return !m_keyEntry.trimmed().isEmpty(); }
    [[nodiscard]] QString keychainErrorText() const { return m_keychainError.value_or(QString()); }
    [[nodiscard]] bool keyStatusGood() const
    {
        return hasKey() && m_keyTest != KeyTest::Invalid && !m_keyUnchecked;
    }
    [[nodiscard]] bool keyStatusPending() const
    {
        return hasKey() && m_keyTest != KeyTest::Invalid && m_keyUnchecked;
    }
    // The keyring work started last; a finished one when none runs.
    [[nodiscard]] QCoro::Task<> keychainWork();
    [[nodiscard]] KeyTest keyTestResult() const { return m_keyTest; }
    [[nodiscard]] bool isTestingKey() const { return m_isTestingKey; }
    [[nodiscard]] const QMap<QString, bool> &slugStatus() const { return m_slugStatus; }
    [[nodiscard]] bool isVerifyingSlugs() const { return m_isVerifyingSlugs; }
    [[nodiscard]] QString slugVerifyErrorText() const { return m_slugVerifyError.value_or(QString()); }
    [[nodiscard]] int modelIndex() const;
    void setModelIndex(int index);
    [[nodiscard]] QString apiBasePlaceholder() const { return m_apiBase; }
    [[nodiscard]] static QString catalogueAddress();
    [[nodiscard]] QString keyTestAddress() const;
    [[nodiscard]] ImageGenPricingFetcher *fetcher() const { return m_fetcher; }
    [[nodiscard]] ui::RecordListModel *slugRows() const { return m_slugRows; }
    [[nodiscard]] ui::RecordListModel *priceRows() const { return m_priceRows; }

    // What the price line of one model reads, and whether it is a known price.
    struct PriceText
    {
        QString text;
        bool known = false;
    };
    [[nodiscard]] static PriceText priceText(const ImageGenPricingFetcher::Prices &prices,
                                             const QString &slug);

    // The tab came on screen: reads the key status, then runs the automatic slug check when
    // none has run in this process.
    QCoro::Task<> appear();
    Q_INVOKABLE void start();
    // Both ask the keyring off the GUI thread and do nothing while another call runs. A saved
    // key is then tested as "Test key" does.
    Q_INVOKABLE void saveKey();
    Q_INVOKABLE void removeKey();
    QCoro::Task<> testKey();
    Q_INVOKABLE void startKeyTest();
    QCoro::Task<> verifySlugs();
    Q_INVOKABLE void startSlugCheck();
    Q_INVOKABLE void refreshPrices();
    // The endpoint field hands its text over when editing ends, so a scheme is added to what the
    // user meant, not to the first character typed.
    Q_INVOKABLE void commitEndpoint(const QString &text);

Q_SIGNALS:
    void keyStatusChanged();
    void keyEntryChanged();
    void keychainErrorChanged();
    void keyStatusTextChanged();
    void keyTestChanged();
    void slugsChanged();
    void modelChanged();
    void endpointChanged();
    void pricesChanged();

private:
    QCoro::Task<> loadKeyStatus();
    // Stores `key` in the keyring, or removes the stored one when it is empty.
    QCoro::Task<> doStore(QString key);
    void setKeyTest(KeyTest result);
    void setHasKey(std::optional<bool> hasKey);
    void setKeychainError(std::optional<QString> error);
    // The key read quietly on the keyring's worker thread.
    [[nodiscard]] QCoro::Task<std::optional<QString>> readKeyQuietlyLater() const;
    // A GET of `path` at the OpenRouter API with the key read quietly; none when the tab went away
    // meanwhile.
    [[nodiscard]] QCoro::Task<std::optional<OpenRouterReply>> askOpenRouter(QString path);
    [[nodiscard]] QList<QVariantMap> slugRecords() const;
    [[nodiscard]] QList<QVariantMap> priceRecords() const;

    QPointer<preferences::Settings> m_settings;
    QString m_apiBase;
    bool *m_autoVerifiedOnce;
    bool m_leftAlone;
    ImageGenPricingFetcher *m_fetcher;
    std::optional<bool> m_hasKey;
    QString m_keyEntry;
    std::optional<QString> m_keychainError;
    KeyTest m_keyTest = KeyTest::None;
    QString m_keyTestDetail;
    bool m_isTestingKey = false;
    // A key saved in this showing of the tab that no test has accepted or refused yet.
    bool m_keyUnchecked = false;
    // Counts the keys saved and removed, so a test learns that the key it asked with was replaced.
    quint64 m_keyGeneration = 0;
    QMap<QString, bool> m_slugStatus;
    bool m_isVerifyingSlugs = false;
    std::optional<QString> m_slugVerifyError;
    ui::RecordListModel *m_slugRows;
    ui::RecordListModel *m_priceRows;
};

} // namespace lumvarde::settings
