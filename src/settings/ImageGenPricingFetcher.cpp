/*
 * Fetches the model catalogue and turns it into display prices for the supported image models. A
 * fetch reads the key away from the GUI thread, requests the catalogue, decodes it and then
 * publishes either new prices with their time or an error message. Prices start from a baseline
 * that lists the supported models without a price, and a failed fetch leaves the earlier prices
 * and time in place. One fetch runs at a time.
 */
#include "settings/ImageGenPricingFetcher.h"

#include "execution/Run.h"
#include "preferences/AssistantPreferences.h"
#include "settings/OpenRouterCatalogue.h"
#include "support/Detach.h"
#include "support/KeychainHelper.h"
#include "support/Property.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

namespace {

QString trPrices(const char *text)
{
    return QCoreApplication::translate("ImageGenPricingFetcher", text);
}

// The whole text as a C-locale decimal; leading white space or trailing characters fail.
std::optional<double> parseDecimal(const QString &text)
{
    // Owns the bytes that both pointers below refer to, so it has to stay alive until parsing
    // ends.
    QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars takes no "+", which a decimal may still carry.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Stopping before the end means trailing text, so "0.04 USD" fails; a number out of double's
    // range fails through the error code.
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return value;
}

std::optional<QString> optionalText(const nlohmann::json &object, const char *key)
{
    // A missing key and a JSON null both mean no text. Another type throws, even a bare number
    // such as 0.04.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("pricing.") + key + " is not a string");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

ImageGenPricingFetcher::ImageGenPricingFetcher(QString apiBase, KeychainRead keychainRead, QObject *parent)
    : QObject(parent), m_apiBase(std::move(apiBase)), m_keychainRead(std::move(keychainRead)),
      m_prices(staticPriceBaseline())
{
    // fetch() calls the reader without testing it, and does so off the GUI thread.
    Q_ASSERT(m_keychainRead);
}

const ImageGenPricingFetcher::Prices &ImageGenPricingFetcher::staticPriceBaseline()
{
    // Built at the first call and shared afterwards. Having a slug for each supported model lets a
    // missing price be told from an unknown model.
    static const Prices baseline = [] {
        Prices prices;
        for (const QString &slug : preferences::AssistantPreferences::imageGenModels())
            prices.insert(slug, std::nullopt);
        return prices;
    }();
    return baseline;
}

void ImageGenPricingFetcher::refresh()
{
    // Nobody waits for the result; it shows in the properties.
    support::detach(fetch());
}

QCoro::Task<> ImageGenPricingFetcher::fetch()
{
    // A call during a running fetch returns at once and does not wait for that one.
    if (m_isFetching)
        co_return;
    // Set before the first suspension, so a call arriving while this one waits sees it.
    setIsFetching(true);
    setErrorMessage(std::nullopt);

    // The object may be destroyed during either wait, so the guard is taken first and asked after
    // each one, before a member is touched.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // The keyring may wait for an unlock prompt: never on the GUI thread.
    QFuture<std::optional<QString>> reading =
        support::KeychainHelper::readLater([read = m_keychainRead] { return read(openRouterKeyAccount()); });
    // The lambda holds its own copy of the reader, so the read does not depend on this object.
    const std::optional<QString> key = co_await reading;
    if (!alive.still())
        co_return;
    const OpenRouterReply reply = co_await openRouterGet(m_apiBase, u"/models"_s, key);
    if (!alive.still())
        co_return;

    std::optional<QString> failure;
    Decoded decoded;
    if (!reply.isOk()) {
        failure = reply.failureDescription();
    } else {
        decoded = decodeCatalogue(reply.body);
        failure = decoded.error;
    }
    if (failure) {
        setErrorMessage(trPrices("Price update failed: %1").arg(*failure));
    } else {
        // Starts from the baseline, not from the current prices: a model that has left the
        // catalogue loses its old price.
        Prices merged = staticPriceBaseline();
        for (auto it = decoded.prices.cbegin(); it != decoded.prices.cend(); ++it)
            merged.insert(it.key(), it.value());
        setPrices(std::move(merged));
        setLastUpdated(QDateTime::currentDateTime());
    }
    // Cleared last, so the outcome is already in place when the end of the fetch is signalled.
    setIsFetching(false);
}

ImageGenPricingFetcher::Decoded ImageGenPricingFetcher::decodeCatalogue(const QByteArray &body)
{
    static const QSet<QString> supported(preferences::AssistantPreferences::imageGenModels().cbegin(),
                                         preferences::AssistantPreferences::imageGenModels().cend());
    Decoded result;
    result.error = readCatalogue(body, [&result](const QString &id, const nlohmann::json &model) {
        std::optional<ORPricing> pricing;
        const auto p = model.find("pricing");
        if (p != model.end() && !p->is_null()) {
            // Tested before the model is known to be supported, so a malformed entry of some other
            // model throws as well.
            if (!p->is_object())
                throw std::runtime_error("pricing is not an object");
            pricing = ORPricing{optionalText(*p, "image"), optionalText(*p, "request"),
                                optionalText(*p, "prompt"), optionalText(*p, "completion")};
        }
        if (supported.contains(id))
            result.prices.insert(id, humanPrice(pricing));
    });
    // Models read before the error may already have prices; dropping them avoids a partial result.
    if (result.error)
        result.prices.clear();
    return result;
}

std::optional<QString> ImageGenPricingFetcher::humanPrice(const std::optional<ORPricing> &pricing)
{
    if (!pricing)
        return std::nullopt;
    // The image price goes before the request price, and the first usable one wins. Token prices
    // are not considered.
    for (const std::optional<QString> &candidate : {pricing->image, pricing->request}) {
        if (!candidate)
            continue;
        const std::optional<double> value = parseDecimal(*candidate);
        // NaN needs its own test because it compares false with 0.01. An image price of "0" is
        // passed over, so a request price of "0.04" then gives "$0.04".
        if (!value || std::isnan(*value) || *value < 0.01)
            continue;
        return formatDollars(*value);
    }
    return std::nullopt;
}

QString ImageGenPricingFetcher::formatDollars(double value)
{
    // QString::number always writes a "." whatever the locale.
    const QString text = QString::number(value, 'f', 4);
    const QStringList parts = text.split(u'.', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return u"$"_s + text;
    QString fraction = parts[1];
    // Drops trailing zeros but keeps two decimals: 0.039 goes from "0.0390" to "$0.039", and 2
    // from "2.0000" to "$2.00".
    while (fraction.size() > 2 && fraction.endsWith(u'0'))
        fraction.chop(1);
    return u"$"_s + parts[0] + u'.' + fraction;
}

void ImageGenPricingFetcher::setPrices(Prices prices)
{
    if (support::assignIfChanged(m_prices, std::move(prices)))
        Q_EMIT pricesChanged();
}

void ImageGenPricingFetcher::setLastUpdated(std::optional<QDateTime> when)
{
    if (support::assignIfChanged(m_lastUpdated, std::move(when)))
        Q_EMIT lastUpdatedChanged();
}

void ImageGenPricingFetcher::setErrorMessage(std::optional<QString> message)
{
    // Clearing the message at the start of a fetch signals a change only if there was one to
    // clear.
    if (support::assignIfChanged(m_errorMessage, std::move(message)))
        Q_EMIT errorMessageChanged();
}

} // namespace lumvarde::settings

#include "moc_ImageGenPricingFetcher.cpp"
