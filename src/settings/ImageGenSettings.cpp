/*
 * Holds the state behind the image generation tab and runs its slow keyring and network work as
 * coroutines, so the GUI thread stays free. Opening the tab goes through appear(), which reads the
 * key status and then may check the model names; saving a key goes through doStore() and on to
 * testKey(). Both live checks use askOpenRouter(), which reads the key from the keyring anew for
 * each request. The model may be gone after a suspension, so a RunGuard or an empty reply is
 * checked before members are touched again.
 */
#include "settings/ImageGenSettings.h"

#include "execution/Run.h"
#include "preferences/AssistantPreferences.h"
#include "preferences/Settings.h"
#include "settings/OpenRouterCatalogue.h"
#include "support/Detach.h"
#include "support/KeychainHelper.h"
#include "support/Property.h"
#include "support/UntilIdle.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QSet>
#include <QVariantMap>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

namespace {

// Looks texts up under the fixed context "ImageGenSettingsTab", which differs from the class name;
// translations are found only while both sides use that same context.
QString trTab(const char *text)
{
    return QCoreApplication::translate("ImageGenSettingsTab", text);
}

// The flag for models that were given none of their own. Being static, it outlives each showing of
// the tab, so the pointer a model keeps to it stays valid.
bool &processAutoVerifiedOnce()
{
    static bool once = false;
    return once;
}

// The ids of a catalogue body, or why it cannot be read.
std::optional<QSet<QString>> decodeIds(const QByteArray &body, QString *error)
{
    QSet<QString> ids;
    // Ids are gathered while the body is still being read, so a malformed entry can leave the set
    // half filled. It is dropped then; otherwise models listed further on would read as not found.
    if (std::optional<QString> failure =
            readCatalogue(body, [&ids](const QString &id, const nlohmann::json &) { ids.insert(id); })) {
        *error = std::move(*failure);
        return std::nullopt;
    }
    return ids;
}

// Reads a key quietly, on any thread: none when the keyring is left alone or cannot be read. The
// catalogue is public, so an unreadable key only means asking without it.
ImageGenPricingFetcher::KeychainRead quietKeyRead(bool keyringLeftAlone)
{
    return [keyringLeftAlone](const QString &account) -> std::optional<QString> {
        if (keyringLeftAlone)
            return std::nullopt;
        return support::KeychainHelper::readOrNone(account);
    };
}

} // namespace

// m_fetcher is built from the member m_apiBase, since the parameter has already been moved from.
// This needs m_apiBase to stay declared before m_fetcher in the class. The fetcher and both row
// models are children of this object and go away with it.
ImageGenSettingsModel::ImageGenSettingsModel(preferences::Settings *settings, QString apiBase,
                                             bool *autoVerifiedOnce, bool keyringLeftAlone, QObject *parent)
    : QObject(parent), m_settings(settings), m_apiBase(std::move(apiBase)),
      m_autoVerifiedOnce(autoVerifiedOnce ? autoVerifiedOnce : &processAutoVerifiedOnce()),
      m_leftAlone(keyringLeftAlone),
      m_fetcher(new ImageGenPricingFetcher(m_apiBase, quietKeyRead(keyringLeftAlone), this)),
      m_slugRows(new ui::RecordListModel({u"slug"_s, u"found"_s, u"verdict"_s}, u"slug"_s, this)),
      m_priceRows(new ui::RecordListModel({u"slug"_s, u"price"_s, u"known"_s}, u"slug"_s, this))
{
    connect(this, &ImageGenSettingsModel::slugsChanged, this,
            [this] { m_slugRows->setRecords(slugRecords()); });
    connect(this, &ImageGenSettingsModel::pricesChanged, this,
            [this] { m_priceRows->setRecords(priceRecords()); });
    // Filled by hand once, as no signal has fired yet. The slug rows need no such step: without a
    // finished check there is nothing to list.
    m_priceRows->setRecords(priceRecords());
    connect(m_fetcher, &ImageGenPricingFetcher::pricesChanged, this, &ImageGenSettingsModel::pricesChanged);
    // standLabel announces its changes through pricesChanged, so a new fetch time has to raise
    // that signal too, even when the prices stayed the same.
    connect(m_fetcher, &ImageGenPricingFetcher::lastUpdatedChanged, this,
            &ImageGenSettingsModel::pricesChanged);
    preferences::AssistantPreferences *assistant = m_settings->assistant();
    connect(assistant, &preferences::AssistantPreferences::imageGenModelChanged, this,
            &ImageGenSettingsModel::modelChanged);
    connect(assistant, &preferences::AssistantPreferences::imageGenBaseURLChanged, this,
            &ImageGenSettingsModel::endpointChanged);
}

QCoro::Task<std::optional<QString>> ImageGenSettingsModel::readKeyQuietlyLater() const
{
    // The lambda runs on another thread and may outlast the model, so it carries its own copy of
    // the reader and does not capture this.
    QFuture<std::optional<QString>> reading = support::KeychainHelper::readLater(
        [read = quietKeyRead(m_leftAlone)] { return read(openRouterKeyAccount()); });
    co_return co_await reading;
}

QCoro::Task<std::optional<OpenRouterReply>> ImageGenSettingsModel::askOpenRouter(QString path)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QCoro::Task<std::optional<QString>> reading = readKeyQuietlyLater();
    const std::optional<QString> key = co_await std::move(reading);
    // m_apiBase is read next, so the model must still exist here. An empty result means only that
    // the model went away; failed requests come back as a reply.
    if (!alive.still())
        co_return std::nullopt;
    OpenRouterReply reply = co_await openRouterGet(m_apiBase, std::move(path), key);
    if (!alive.still())
        co_return std::nullopt;
    co_return reply;
}

void ImageGenSettingsModel::start()
{
    support::detach(appear());
}

QCoro::Task<> ImageGenSettingsModel::appear()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QCoro::Task<> loading = loadKeyStatus();
    co_await std::move(loading);
    // The order of the two tests matters: m_autoVerifiedOnce is itself a member and may be read
    // only once the guard has confirmed that the model is alive.
    if (!alive.still() || *m_autoVerifiedOnce)
        co_return;
    // Set before the check, so a failed automatic check is not repeated either.
    *m_autoVerifiedOnce = true;
    co_await verifySlugs();
}

QCoro::Task<> ImageGenSettingsModel::keychainWork()
{
    return support::untilIdle(this, &ImageGenSettingsModel::keychainBusy,
                              &ImageGenSettingsModel::keychainBusyChanged);
}

QCoro::Task<> ImageGenSettingsModel::loadKeyStatus()
{
    if (m_leftAlone) {
        setKeychainError(std::nullopt);
        // Sets false instead of leaving the value empty, so keyStatusLoaded() turns true although
        // the keyring was not asked.
        setHasKey(false);
        co_return;
    }
    if (keychainBusy())
        co_return;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    setKeychainBusy(true);
    QFuture<support::KeychainHelper::ReadOutcome> reading =
        support::KeychainHelper::getLater(openRouterKeyAccount());
    const support::KeychainHelper::ReadOutcome read = co_await reading;
    if (!alive.still())
        co_return;
    // A failed read shows its reason and counts as no key. A missing entry is no error, and a
    // stored empty text counts as no key as well.
    if (read.error) {
        setHasKey(false);
        setKeychainError(
            support::KeychainHelper::failureText(support::KeychainHelper::Operation::read, *read.error));
    } else {
        setKeychainError(std::nullopt);
        setHasKey(read.value && !read.value->isEmpty());
    }
    // Cleared last, so whoever waits in keychainWork() finds the key status and error already
    // settled.
    setKeychainBusy(false);
}

void ImageGenSettingsModel::setKeyEntry(const QString &text)
{
    if (m_keyEntry == text)
        return;
    m_keyEntry = text;
    setKeychainError(std::nullopt);
    Q_EMIT keyEntryChanged();
}

void ImageGenSettingsModel::setKeyTest(KeyTest result)
{
    if (m_keyTest == result)
        return;
    m_keyTest = result;
    Q_EMIT keyTestChanged();
    Q_EMIT keyStatusTextChanged();
}

void ImageGenSettingsModel::saveKey()
{
    setKeychainError(std::nullopt);
    // Surrounding blanks are cut before storing, so " abc " is saved as "abc". The check for an
    // empty result also matters because doStore() takes an empty key as an order to remove the
    // stored one.
    const QString key = m_keyEntry.trimmed();
    if (key.isEmpty() || keychainBusy())
        return;
    support::detach(doStore(key));
}

void ImageGenSettingsModel::removeKey()
{
    setKeychainError(std::nullopt);
    if (!keychainBusy())
        support::detach(doStore(QString()));
}

// The key is taken by value because it is used again after the keyring call has suspended the
// coroutine. A failed write returns before any key state changes, so the typed text and the
// earlier status remain.
QCoro::Task<> ImageGenSettingsModel::doStore(QString key)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!m_leftAlone) {
        setKeychainBusy(true);
        QFuture<std::optional<support::KeychainError>> writing =
            key.isEmpty() ? support::KeychainHelper::removeLater(openRouterKeyAccount())
                          : support::KeychainHelper::setLater(key, openRouterKeyAccount());
        const std::optional<support::KeychainError> error = co_await writing;
        if (!alive.still())
            co_return;
        setKeychainBusy(false);
        if (error) {
            setKeychainError(support::KeychainHelper::failureText(
                key.isEmpty() ? support::KeychainHelper::Operation::remove
                              : support::KeychainHelper::Operation::save,
                *error));
            co_return;
        }
    }
    // Removal counts as well as saving, so a test in flight notices either one and does not apply
    // its answer to a different key.
    ++m_keyGeneration;
    m_keyUnchecked = !key.isEmpty();
    setHasKey(!key.isEmpty());
    if (!m_keyEntry.isEmpty()) {
        m_keyEntry.clear();
        Q_EMIT keyEntryChanged();
    }
    setKeyTest(KeyTest::None);
    // Needed when one untested key replaces another: hasKey stays true and the test result stays
    // None, so neither setter emits, yet m_keyUnchecked may have changed the status text.
    Q_EMIT keyStatusTextChanged();
    // A running test asked with the earlier key; it asks again on its own.
    if (!key.isEmpty() && !m_isTestingKey)
        co_await testKey();
}

// The first matching case wins. A key just saved reads as being checked while the test runs, as
// not checked yet if the test could not decide, and as active once it was accepted. A key that was
// already stored stays active after an undecided test, since m_keyUnchecked is false for it.
QString ImageGenSettingsModel::keyStatusText() const
{
    if (!hasKey())
        return u"\u26a0 "_s + trTab("No OpenRouter key: set it up here");
    if (m_keyTest == KeyTest::Invalid)
        //: Image generation: the stored key was refused by OpenRouter (HTTP 401)
        return u"\u26a0 "_s + trTab("Key refused by OpenRouter (HTTP 401): enter a valid key");
    if (m_keyUnchecked && m_isTestingKey)
        //: Image generation: a key just saved is being checked with OpenRouter
        return trTab("Key saved: checking it with OpenRouter…");
    if (m_keyUnchecked)
        //: Image generation: a key just saved that OpenRouter could not confirm yet
        return trTab("Key saved, not checked yet: press Test key to check it");
    return u"\u2713 "_s + trTab("Active: OpenRouter key present");
}

void ImageGenSettingsModel::startKeyTest()
{
    support::detach(testKey());
}

QCoro::Task<> ImageGenSettingsModel::testKey()
{
    if (m_isTestingKey)
        co_return;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    m_isTestingKey = true;
    Q_EMIT keyTestChanged();
    Q_EMIT keyStatusTextChanged();

    // The key-information request answers only for a valid key; the models catalogue would
    // answer any key, or none, with 200. A key saved while the request ran is asked about anew.
    std::optional<OpenRouterReply> reply;
    quint64 askedWith = 0;
    do {
        // Noted before asking, because the key is read from the keyring during the request. If a
        // save raises the count from 3 to 4 meanwhile, 3 no longer matches and the loop asks again
        // with 4. After a removal hasKey() is false, so the loop ends and the answer is dropped
        // below.
        askedWith = m_keyGeneration;
        QCoro::Task<std::optional<OpenRouterReply>> asking = askOpenRouter(u"/key"_s);
        reply = co_await std::move(asking);
        if (!alive.still())
            co_return;
    } while (reply && askedWith != m_keyGeneration && hasKey());
    // Whatever came back, or nothing, the test is over: the button never stays busy.
    m_isTestingKey = false;
    if (!reply || askedWith != m_keyGeneration) {
        // The key went away meanwhile: an answer about it says nothing now.
        Q_EMIT keyTestChanged();
        Q_EMIT keyStatusTextChanged();
        co_return;
    }
    if (reply->isOk()) {
        m_keyUnchecked = false;
        setKeyTest(KeyTest::Valid);
    } else if (!reply->transportError && reply->status == 401) {
        m_keyUnchecked = false;
        setKeyTest(KeyTest::Invalid);
    } else {
        // Set directly, as setKeyTest() would return early when the result was Unverifiable
        // before, though the detail may be new. m_keyUnchecked is left alone because nothing was
        // decided about the key.
        m_keyTestDetail = reply->failureDescription();
        m_keyTest = KeyTest::Unverifiable;
    }
    // Emitted even if setKeyTest() already did: a second Valid in a row changes no result, but
    // isTestingKey has still turned false and the tab must hear of it.
    Q_EMIT keyStatusTextChanged();
    Q_EMIT keyTestChanged();
}

QString ImageGenSettingsModel::keyTestLabel() const
{
    switch (m_keyTest) {
    case KeyTest::None:
        return {};
    case KeyTest::Valid:
        return trTab("Key valid: test succeeded");
    case KeyTest::Invalid:
        // The key's status line above says it once: "Key refused by OpenRouter (HTTP 401)".
        return {};
    case KeyTest::Unverifiable:
        return trTab("Not verifiable: %1").arg(m_keyTestDetail);
    }
    return {};
}

void ImageGenSettingsModel::startSlugCheck()
{
    support::detach(verifySlugs());
}

QCoro::Task<> ImageGenSettingsModel::verifySlugs()
{
    if (m_isVerifyingSlugs)
        co_return;
    m_isVerifyingSlugs = true;
    m_slugVerifyError.reset();
    Q_EMIT slugsChanged();

    QCoro::Task<std::optional<OpenRouterReply>> asking = askOpenRouter(u"/models"_s);
    const std::optional<OpenRouterReply> reply = co_await std::move(asking);
    // No reply means the model is gone, so even the busy flag must not be reset here.
    if (!reply)
        co_return;
    QString failure;
    std::optional<QSet<QString>> ids;
    if (reply->isOk())
        ids = decodeIds(reply->body, &failure);
    else
        failure = reply->failureDescription();
    // Only a readable catalogue replaces the earlier verdicts. After a failure they stay listed
    // beside the error text.
    if (ids) {
        m_slugStatus.clear();
        for (const QString &slug : preferences::AssistantPreferences::imageGenModels())
            m_slugStatus.insert(slug, ids->contains(slug));
    } else {
        m_slugVerifyError = trTab("Model name check failed: %1").arg(failure);
    }
    m_isVerifyingSlugs = false;
    Q_EMIT slugsChanged();
}

QList<QVariantMap> ImageGenSettingsModel::slugRecords() const
{
    QList<QVariantMap> rows;
    for (const QString &slug : preferences::AssistantPreferences::imageGenModels()) {
        // A model without a verdict gets no row, so the list is empty until a first check
        // succeeds. Rows follow the order of the supported models, not the sorted order of the
        // map.
        const auto it = m_slugStatus.constFind(slug);
        if (it == m_slugStatus.cend())
            continue;
        rows.append(QVariantMap{
            {u"slug"_s, slug}, {u"found"_s, *it}, {u"verdict"_s, *it ? trTab("found") : trTab("not found")}});
    }
    return rows;
}

QStringList ImageGenSettingsModel::models() const
{
    return preferences::AssistantPreferences::imageGenModels();
}

int ImageGenSettingsModel::modelIndex() const
{
    // Gives -1 when the stored model is not among the supported ones; setModelIndex() ignores that
    // value, so handing it back does not overwrite the setting.
    return models().indexOf(m_settings->assistant()->imageGenModel());
}

void ImageGenSettingsModel::setModelIndex(int index)
{
    if (index < 0 || index >= models().size())
        return;
    m_settings->assistant()->setImageGenModel(models().at(index));
}

QString ImageGenSettingsModel::endpoint() const
{
    return m_settings->assistant()->imageGenBaseURL();
}

void ImageGenSettingsModel::commitEndpoint(const QString &text)
{
    if (text == endpoint())
        return;
    m_settings->assistant()->setImageGenBaseURL(text);
}

QString ImageGenSettingsModel::catalogueAddress()
{
    return openRouterCatalogueAddress();
}

QString ImageGenSettingsModel::keyTestAddress() const
{
    const QUrl base(m_apiBase);
    // QUrl::port() gives -1 when the base names no port. Host localhost with port 8080 and path
    // /v1 reads "localhost:8080/v1/key"; without a port the colon is left out too.
    const QString port = base.port() == -1 ? QString() : u":"_s + QString::number(base.port());
    return base.host() + port + base.path() + u"/key"_s;
}

void ImageGenSettingsModel::refreshPrices()
{
    m_fetcher->refresh();
}

ImageGenSettingsModel::PriceText
ImageGenSettingsModel::priceText(const ImageGenPricingFetcher::Prices &prices, const QString &slug)
{
    // Three cases: a slug missing from the map, a slug listed without a price, which adds the hint
    // to fetch, and a price such as "$0.04", the only one marked as known.
    const auto it = prices.constFind(slug);
    if (it == prices.cend())
        return {trTab("Not specified"), false};
    if (!it->has_value())
        return {trTab("Not specified") + trTab("  fetch live"), false};
    return {**it, true};
}

QList<QVariantMap> ImageGenSettingsModel::priceRecords() const
{
    QList<QVariantMap> rows;
    for (const QString &slug : preferences::AssistantPreferences::imageGenModels()) {
        const PriceText price = priceText(m_fetcher->prices(), slug);
        rows.append(QVariantMap{{u"slug"_s, slug}, {u"price"_s, price.text}, {u"known"_s, price.known}});
    }
    return rows;
}

QString ImageGenSettingsModel::standLabel() const
{
    const QLocale locale;
    if (const auto &updated = m_fetcher->lastUpdated()) {
        return locale.toString(updated->date(), QLocale::ShortFormat) + u", "_s +
               locale.toString(updated->time(), QLocale::ShortFormat);
    }
    // A calendar day, not an instant: the same day in every time zone.
    const QDate baseline = QDate::fromString(u"2026-07-11"_s, u"yyyy-MM-dd"_s);
    if (!baseline.isValid())
        return u"2026-07-11 (Baseline)"_s;
    return locale.toString(baseline, QLocale::LongFormat) + trTab(" (Baseline)");
}

void ImageGenSettingsModel::setHasKey(std::optional<bool> hasKey)
{
    // Compares optionals, so going from not yet read to false counts as a change and announces
    // that the status is loaded.
    if (m_hasKey == hasKey)
        return;
    m_hasKey = hasKey;
    Q_EMIT keyStatusChanged();
    Q_EMIT keyStatusTextChanged();
}

void ImageGenSettingsModel::setKeychainError(std::optional<QString> error)
{
    if (support::assignIfChanged(m_keychainError, std::move(error)))
        Q_EMIT keychainErrorChanged();
}

} // namespace lumvarde::settings

#include "moc_ImageGenSettings.cpp"
