#pragma once

#include "support/Property.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::settings {

// One model's pricing as the catalogue gives it: each value a decimal number as text.
struct ORPricing
{
    std::optional<QString> image;
    std::optional<QString> request;
    std::optional<QString> prompt;
    std::optional<QString> completion;
};

// The approximate price per image of each supported image model, as display text. It starts
// with no price known and refreshes from the OpenRouter models catalogue only when fetch() is
// called; nothing is cached or stored. One fetch runs at a time. GUI thread only.
class ImageGenPricingFetcher : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Image generation tab.")
    LUMVARDE_READONLY_PROPERTY(ImageGenPricingFetcher, bool, isFetching, setIsFetching)
    Q_PROPERTY(QDateTime lastUpdated READ lastUpdatedValue NOTIFY lastUpdatedChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    // Slug to price text; an entry without a value is a model whose price is not specified.
    using Prices = QMap<QString, std::optional<QString>>;
    using KeychainRead = std::function<std::optional<QString>(const QString &account)>;

    // `apiBase` is the catalogue's API base; `keychainRead` reads the key sent along, none when
    // there is none or it cannot be read.
    ImageGenPricingFetcher(QString apiBase, KeychainRead keychainRead, QObject *parent = nullptr);

    // Both supported models, neither with a price.
    [[nodiscard]] static const Prices &staticPriceBaseline();

    [[nodiscard]] const Prices &prices() const { return m_prices; }
    [[nodiscard]] const std::optional<QDateTime> &lastUpdated() const { return m_lastUpdated; }
    [[nodiscard]] QDateTime lastUpdatedValue() const { return m_lastUpdated.value_or(QDateTime()); }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    // One refresh; reports only through the properties. Returns at once while one runs.
    QCoro::Task<> fetch();
    Q_INVOKABLE void refresh();

    // The image price, else the per-request price, of at least one cent; none otherwise.
    [[nodiscard]] static std::optional<QString> humanPrice(const std::optional<ORPricing> &pricing);
    // "$0.04", "$0.039", "$1.50": four decimals, trailing zeros dropped down to two.
    [[nodiscard]] static QString formatDollars(double value);

    // Decodes a catalogue body into the prices of the supported slugs it lists, a later listing
    // of a slug replacing an earlier one; the error text when the body cannot be read.
    struct Decoded
    {
        Prices prices;
        std::optional<QString> error;
    };
    [[nodiscard]] static Decoded decodeCatalogue(const QByteArray &body);

Q_SIGNALS:
    void pricesChanged();
    void lastUpdatedChanged();
    void errorMessageChanged();

private:
    void setPrices(Prices prices);
    void setLastUpdated(std::optional<QDateTime> when);
    void setErrorMessage(std::optional<QString> message);

    QString m_apiBase;
    KeychainRead m_keychainRead;
    Prices m_prices;
    std::optional<QDateTime> m_lastUpdated;
    std::optional<QString> m_errorMessage;
};

} // namespace lumvarde::settings
