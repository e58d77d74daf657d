/*
 * Exercises the image generation settings at two levels: the price fetcher alone, then the tab
 * model that joins key storage, key test, model name check, endpoint and price rows. Requests go
 * to a loopback HTTP server that records them and answers with the status and body a test has set,
 * and keys go to a fake keyring. A typical test prepares the answer, starts an action, lets the
 * event loop run until the busy flag clears, then compares the shown text with the recorded
 * requests. Where the state in between matters, the server holds its answer until release().
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "../assistant/LoopbackHttpServer.h"

#include "FakeKeychain.h"
#include "preferences/AssistantPreferences.h"
#include "preferences/Settings.h"
#include "settings/ImageGenPricingFetcher.h"
#include "settings/ImageGenSettings.h"
#include "support/KeychainHelper.h"
#include "support/UserDefaults.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
namespace KeychainHelper = lumvarde::support::KeychainHelper;
namespace KeychainStatus = lumvarde::support::KeychainStatus;
using lumvarde::preferences::Settings;
using lumvarde::settings::ImageGenPricingFetcher;
using lumvarde::settings::ImageGenSettingsModel;
using lumvarde::support::UserDefaults;
using lumvarde::test::FakeKeychain;
using lumvarde::test::LoopbackHttpServer;

namespace {

// The price rows and the name check list these two models in this order, so kGemini is row 0 and
// kGpt row 1 wherever a test reads a row by number.
const QString kGemini = u"google/gemini-3-pro-image-preview"_s;
const QString kGpt = u"openai/gpt-5.4-image-2"_s;

QString apiBase(const LoopbackHttpServer &server)
{
    // Only the common base is given; the code under test appends "/models" or "/key" itself, which
    // the path checks rely on.
    return QString::fromUtf8(server.url("/api/v1"));
}

// The reader answers for one account name only, so a fetcher that asks for any other account gets
// no key. The key is captured by value and so outlives the caller's argument.
ImageGenPricingFetcher::KeychainRead keyOf(std::optional<QString> key)
{
    return
        [key](const QString &account) { return account == u"settings.brainAPIKey"_s ? key : std::nullopt; };
}

// Runs one fetch to its end.
void fetchOnce(ImageGenPricingFetcher &fetcher)
{
    fetcher.refresh();
    // refresh() raises the fetching flag before it returns, so this wait cannot end before the
    // fetch has begun.
    QTRY_VERIFY(!fetcher.isFetching());
}

} // namespace

// Covers formatting and decoding through static functions, without a server, and then whole
// fetches against the loopback server.
class ImageGenPricingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatDollarsKeepsTwoToFourDecimals_data()
    {
        // At least two decimals are kept and at most four: 1.5 is padded to $1.50, 0.039 keeps its
        // three, and 0.06789 is rounded to $0.0679.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("cents") << 0.04 << u"$0.04"_s;
        QTest::newRow("tenths of a cent") << 0.039 << u"$0.039"_s;
        QTest::newRow("one decimal") << 1.5 << u"$1.50"_s;
        QTest::newRow("whole") << 2.0 << u"$2.00"_s;
        QTest::newRow("rounded to four") << 0.06789 << u"$0.0679"_s;
    }
    void formatDollarsKeepsTwoToFourDecimals()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ImageGenPricingFetcher::formatDollars(value), text);
    }

    void humanPriceTakesImageThenRequest_data()
    {
        // Each body is a template whose %1 becomes the id of kGemini.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("gemini"); // "-" when not specified
        QTest::newRow("image price") << uR"({"data":[{"id":"%1","pricing":{"image":"0.04"}}]})"_s
                                     << u"$0.04"_s;
        // An image price of "0" counts as no image price, so the request price of 0.039 is shown
        // instead.
        QTest::newRow("zero image, request price")
            << uR"({"data":[{"id":"%1","pricing":{"image":"0","request":"0.039"}}]})"_s << u"$0.039"_s;
        // With four decimals 0.000002 would read as $0.0000, so the model is expected to have no
        // price rather than a misleading one.
        QTest::newRow("per-token image price only")
            << uR"({"data":[{"id":"%1","pricing":{"image":"0.000002"}}]})"_s << u"-"_s;
        // The leading space and the trailing x each make the text no valid number. The prompt
        // price is not used as a further fallback.
        QTest::newRow("unparseable then request")
            << uR"({"data":[{"id":"%1","pricing":{"image":" 0.5","request":"0.07x","prompt":"1"}}]})"_s
            << u"-"_s;
        // A null pricing is still a readable entry: decoding succeeds and the model simply has no
        // price.
        QTest::newRow("no pricing") << uR"({"data":[{"id":"%1","pricing":null}]})"_s << u"-"_s;
        QTest::newRow("listed twice takes the last")
            << uR"({"data":[{"id":"%1","pricing":{"image":"0.04"}},{"id":"%1","pricing":{"image":"0.07"}}]})"_s
            << u"$0.07"_s;
    }
    void humanPriceTakesImageThenRequest()
    {
        QFETCH(QString, body);
        QFETCH(QString, gemini);
        // arg() replaces every %1 in the body, so the row that lists the model twice gets the same
        // id in both entries.
        const auto decoded = ImageGenPricingFetcher::decodeCatalogue(body.arg(kGemini).toUtf8());
        QVERIFY(!decoded.error);
        // value() would give an empty optional for a missing key too, so presence is checked apart
        // from the price.
        QVERIFY(decoded.prices.contains(kGemini));
        QCOMPARE(decoded.prices.value(kGemini).value_or(u"-"_s), gemini);
    }

    void fetchOverlaysTheBaselineAndDropsOtherModels()
    {
        LoopbackHttpServer server;
        // The answer holds one model that is not of interest and kGpt, while kGemini is left out,
        // so dropping, updating and keeping are all seen in one fetch.
        server.body = uR"({"data":[{"id":"other/model","pricing":{"image":"1"}},
                                   {"id":"%1","pricing":{"image":"0","request":"0.039"}}]})"_s.arg(kGpt)
                          .toUtf8();
        ImageGenPricingFetcher fetcher(apiBase(server), keyOf(std::nullopt));
        QVERIFY(!fetcher.lastUpdated());
        fetchOnce(fetcher);

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method(), "GET");
        QCOMPARE(server.requests().first().path(), "/api/v1/models");
        QVERIFY(!server.requests().first().hasHeader("Authorization"));
        QVERIFY(!fetcher.errorMessage());
        // other/model is gone, and kGemini is still listed although the answer did not mention it.
        QCOMPARE(fetcher.prices().keys(), (QStringList{kGemini, kGpt}));
        QCOMPARE(fetcher.prices().value(kGpt), std::optional<QString>(u"$0.039"_s));
        // The answer said nothing about kGemini, so its entry stays without a price.
        QCOMPARE(fetcher.prices().value(kGemini), std::optional<QString>());
        QVERIFY(fetcher.lastUpdated());
    }

    void authorizationOnlyWithAKey_data()
    {
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QByteArray>("header"); // empty: no header at all
        QTest::newRow("none") << std::optional<QString>() << QByteArray();
        // An empty key is treated like a missing one, so no bare "Bearer" header is sent.
        QTest::newRow("empty") << std::optional<QString>(u""_s) << QByteArray();
        QTest::newRow("key") << std::optional<QString>(u"sk-or-1"_s) << QByteArray("Bearer sk-or-1");
    }
    void authorizationOnlyWithAKey()
    {
        QFETCH(std::optional<QString>, key);
        QFETCH(QByteArray, header);
        LoopbackHttpServer server;
        server.body = R"({"data":[]})";
        ImageGenPricingFetcher fetcher(apiBase(server), keyOf(key));
        fetchOnce(fetcher);
        QCOMPARE(server.requests().size(), 1);
        // Presence is compared separately, because an empty expected value alone would not tell a
        // missing header from an empty one.
        QCOMPARE(server.requests().first().hasHeader("Authorization"), !header.isEmpty());
        QCOMPARE(server.requests().first().header("Authorization"), header);
    }

    void failedFetchKeepsEarlierPrices_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("errorPrefix");
        // 204 lies in the 2xx range but brings no catalogue, so it has to be reported as a failure
        // with its status.
        QTest::newRow("204") << 204 << QByteArray() << u"Price update failed: HTTP 204"_s;
        QTest::newRow("401") << 401 << QByteArray("{}") << u"Price update failed: HTTP 401"_s;
        // Prices are expected as JSON strings. A number makes the whole answer unreadable, even
        // though the model "x" is not one of the listed models.
        QTest::newRow("price as a number")
            << 200 << QByteArray(R"({"data":[{"id":"x","pricing":{"image":0.04}}]})")
            << u"Price update failed: The catalogue answer could not be read"_s;
        QTest::newRow("model without id") << 200 << QByteArray(R"({"data":[{"pricing":{}}]})")
                                          << u"Price update failed: The catalogue answer could not be read"_s;
    }
    void failedFetchKeepsEarlierPrices()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, errorPrefix);
        LoopbackHttpServer server;
        // The first fetch sets a price for kGemini, so a failure that fell back to the baseline
        // would show up in the comparison below.
        server.body = uR"({"data":[{"id":"%1","pricing":{"image":"0.04"}}]})"_s.arg(kGemini).toUtf8();
        ImageGenPricingFetcher fetcher(apiBase(server), keyOf(std::nullopt));
        fetchOnce(fetcher);
        // Both values are copies, so the second fetch cannot change what it is compared with.
        const auto before = fetcher.prices();
        const auto updated = fetcher.lastUpdated();
        QCOMPARE(before.value(kGemini), std::optional<QString>(u"$0.04"_s));

        server.status = status;
        server.body = body;
        fetchOnce(fetcher);
        QVERIFY2(fetcher.errorMessageText().startsWith(errorPrefix), qPrintable(fetcher.errorMessageText()));
        QCOMPARE(fetcher.prices(), before);
        // The time is that of the last successful fetch, so a failure must not move it.
        QCOMPARE(fetcher.lastUpdated(), updated);

        // The next fetch clears the error as it starts.
        server.status = 200;
        // Holding the answer keeps the fetch open, so the cleared error is seen before any new
        // result arrives.
        server.hold = true;
        fetcher.refresh();
        QVERIFY(fetcher.isFetching());
        QVERIFY(!fetcher.errorMessage());
        // The two fetches above sent one request each, so this one is the third; it has to reach
        // the server before the answer is released.
        QTRY_COMPARE(server.requests().size(), 3);
        server.release();
        QTRY_VERIFY(!fetcher.isFetching());
    }

    void secondFetchWhileOneRunsSendsNothing()
    {
        LoopbackHttpServer server;
        server.hold = true;
        server.body = R"({"data":[]})";
        ImageGenPricingFetcher fetcher(apiBase(server), keyOf(std::nullopt));
        fetcher.refresh();
        // Waiting for the request to arrive makes sure the first fetch is under way when the
        // second refresh() is called.
        QTRY_COMPARE(server.requests().size(), 1);
        fetcher.refresh();
        server.release();
        QTRY_VERIFY(!fetcher.isFetching());
        // Counted after the fetch has ended, so a request sent at any point during it would be
        // included.
        QCOMPARE(server.requests().size(), 1);
    }

    void unreachableCatalogueIsATransportFailure()
    {
        quint16 port = 0;
        {
            // The server lives only in this block. Once it is gone nothing listens on its port, so
            // the connection is refused instead of answered.
            LoopbackHttpServer closed;
            port = closed.port();
        }
        ImageGenPricingFetcher fetcher(u"http://127.0.0.1:%1/api/v1"_s.arg(port), keyOf(std::nullopt));
        fetchOnce(fetcher);
        QVERIFY(fetcher.errorMessageText().startsWith(u"Price update failed: "_s));
        // A status failure reads "HTTP 401" or the like; here no answer came, so no status may be
        // named.
        QVERIFY(!fetcher.errorMessageText().contains(u"HTTP"_s));
        // No fetch has succeeded yet, so the built-in prices are still the ones in use.
        QCOMPARE(fetcher.prices(), ImageGenPricingFetcher::staticPriceBaseline());
    }
};

LUMVARDE_TEST(ImageGenPricingTest)

namespace {

// A tab model over its own settings file, a fake keyring and a loopback OpenRouter.
struct TabFixture
{
    // The tabs are not members: a test declares its tab after the fixture, so the tab is destroyed
    // while the settings, server and flag it was given still exist.
    lumvarde::test::TempDir dir;
    const QString store = dir.filePath(u"settings.json"_s);
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    LoopbackHttpServer server;
    std::unique_ptr<lumvarde::preferences::Settings> settings;
    // Tells a tab whether the automatic name check has already run. Tabs get its address and so
    // share it within one fixture; setting it to true before a tab is shown keeps that check from
    // sending a request.
    bool autoVerified = false;

    TabFixture()
    {
        lumvarde::test::writeFile(store, "{}");
        settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(store),
                                                                     [] { return false; });
        // The backend is set for the whole process, so it has to be in place before a tab reads
        // the key and is taken out again in the destructor.
        KeychainHelper::setBackend(keychain);
        // The default catalogue lists kGpt but not kGemini, so the name check gives one verdict of
        // each kind.
        server.body = uR"({"data":[{"id":"%1"},{"id":"other/model"}]})"_s.arg(kGpt).toUtf8();
    }
    ~TabFixture()
    {
        KeychainHelper::setBackend(nullptr);
        settings.reset();
        UserDefaults::waitForPendingWrites();
    }
    [[nodiscard]] std::unique_ptr<ImageGenSettingsModel> makeTab(bool keyringLeftAlone = false)
    {
        return std::make_unique<ImageGenSettingsModel>(settings.get(), apiBase(server), &autoVerified,
                                                       keyringLeftAlone);
    }
    // Shows the tab and waits for its automatic work to end.
    [[nodiscard]] std::unique_ptr<ImageGenSettingsModel> showTab(bool keyringLeftAlone = false)
    {
        auto tab = makeTab(keyringLeftAlone);
        tab->start();
        // On failure QTRY_VERIFY leaves with a plain return, which would not compile in a function
        // that returns a pointer; the lambda gives it a void function to leave.
        [&] { QTRY_VERIFY(tab->keyStatusLoaded() && !tab->keychainBusy() && !tab->isVerifyingSlugs()); }();
        return tab;
    }
    [[nodiscard]] QString storedKey() const
    {
        // The placeholder text keeps a missing key apart from one stored as an empty string.
        return KeychainHelper::get(u"settings.brainAPIKey"_s).value_or(u"<none>"_s);
    }
};

QStringList slugLines(const ImageGenSettingsModel &tab)
{
    QStringList lines;
    // Each row becomes its id and verdict with a space between, so a whole check can be compared
    // as one list, order included.
    for (const QVariantMap &row : tab.slugRows()->records())
        lines << row.value(u"slug"_s).toString() + u' ' + row.value(u"verdict"_s).toString();
    return lines;
}

} // namespace

// Follows the key from typing through the keyring to its check, then covers the name check, the
// endpoint and the price rows. Tests that count key requests set autoVerified first, so the
// automatic name check does not add to the count.
class ImageGenSettingsTabTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyTestAsksTheKeyRequest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<ImageGenSettingsModel::KeyTest>("result");
        QTest::newRow("accepted") << 200 << u"Key valid: test succeeded"_s
                                  << ImageGenSettingsModel::KeyTest::Valid;
        // The refusal is said once, by the key's status line.
        QTest::newRow("rejected") << 401 << QString() << ImageGenSettingsModel::KeyTest::Invalid;
        // A 500 says nothing about the key itself, so the result is neither valid nor invalid.
        QTest::newRow("server error")
            << 500 << u"Not verifiable: HTTP 500"_s << ImageGenSettingsModel::KeyTest::Unverifiable;
    }
    void keyTestAsksTheKeyRequest()
    {
        QFETCH(int, status);
        QFETCH(QString, label);
        QFETCH(ImageGenSettingsModel::KeyTest, result);
        TabFixture f;
        // Stored before the tab is shown, because the tab reads the keyring when it starts.
        KeychainHelper::set(u"sk-or-x"_s, u"settings.brainAPIKey"_s);
        f.autoVerified = true;
        auto tab = f.showTab();
        QVERIFY(tab->hasKey());
        // The server status changes only once the tab has settled, so it applies to the key test
        // alone.
        f.server.status = status;
        tab->startKeyTest();
        QTRY_VERIFY(!tab->isTestingKey());
        QCOMPARE(tab->keyTestResult(), result);
        QCOMPARE(tab->keyTestLabel(), label);
        // A key the service refused is not called active.
        const bool refused = result == ImageGenSettingsModel::KeyTest::Invalid;
        // Only the refusal takes the good status away: after the 500 the key still counts as
        // active.
        QCOMPARE(tab->keyStatusGood(), !refused);
        QCOMPARE(tab->keyStatusText(),
                 refused ? u"\u26a0 Key refused by OpenRouter (HTTP 401): enter a valid key"_s
                         : u"\u2713 Active: OpenRouter key present"_s);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.server.requests().first().path(), "/api/v1/key");
        QCOMPARE(f.server.requests().first().header("Authorization"), "Bearer sk-or-x");
        // The tooltip names the address the test asked.
        QVERIFY2(tab->keyTestAddress().endsWith(u"/api/v1/key"_s) &&
                     tab->keyTestAddress().startsWith(u"127.0.0.1"_s),
                 qPrintable(tab->keyTestAddress()));
    }

    void automaticSlugCheckRunsOncePerProcess()
    {
        TabFixture f;
        auto first = f.showTab();
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.server.requests().first().path(), "/api/v1/models");
        QCOMPARE(slugLines(*first), (QStringList{kGemini + u" not found"_s, kGpt + u" found"_s}));
        // The verdicts belong to this tab and go with it, while the flag stays in the fixture.
        first.reset();

        auto second = f.showTab();
        // The flag set by the first tab stops a second check, so no request is added and the new
        // tab has no verdict rows to show.
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(second->slugRows()->rowCount(), 0);
        // Skipping the name check must not skip the reading of the key status.
        QVERIFY(second->keyStatusLoaded());
    }

    void failedSlugCheckKeepsTheEarlierLines_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("401") << 401 << QByteArray("{}") << u"Model name check failed: HTTP 401"_s;
        // The entry "x" is fine, but one model without an id makes the whole answer count as
        // unreadable.
        QTest::newRow("model without id")
            << 200 << QByteArray(R"({"data":[{"id":"x"},{"name":"y"}]})")
            << u"Model name check failed: The catalogue answer could not be read (a model without an id)."_s;
    }
    void failedSlugCheckKeepsTheEarlierLines()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        TabFixture f;
        auto tab = f.showTab();
        // These two lines come from the automatic check that showTab() waited for.
        const QStringList before = slugLines(*tab);
        QCOMPARE(before.size(), 2);
        const QByteArray good = f.server.body;
        f.server.status = status;
        f.server.body = body;
        tab->startSlugCheck();
        QTRY_VERIFY(!tab->isVerifyingSlugs());
        QCOMPARE(slugLines(*tab), before);
        QCOMPARE(tab->slugVerifyErrorText(), error);

        f.server.status = 200;
        f.server.body = good;
        // The answer is held so that the error can be seen to vanish when the check starts, not
        // when it succeeds.
        f.server.hold = true;
        tab->startSlugCheck();
        QVERIFY(tab->slugVerifyErrorText().isEmpty());
        // The automatic check and the failed one came before, so this is the third request.
        QTRY_COMPARE(f.server.requests().size(), 3);
        f.server.release();
        QTRY_VERIFY(!tab->isVerifyingSlugs());
    }

    void saveStoresTheKeyTrimmed()
    {
        TabFixture f;
        f.autoVerified = true;
        auto tab = f.showTab();
        QVERIFY(!tab->hasKey());

        tab->setKeyEntry(u"   "_s);
        QVERIFY(!tab->canSave());
        // Called although canSave() is false: saveKey() has to refuse a blank entry by itself.
        tab->saveKey();
        // The keyring work is not finished when saveKey() returns, so the stored key is read only
        // after this wait.
        lumvarde::test::await(tab->keychainWork());
        QCOMPARE(f.storedKey(), u"<none>"_s);

        tab->setKeyEntry(u" sk-or-x "_s);
        QVERIFY(tab->canSave());
        tab->saveKey();
        lumvarde::test::await(tab->keychainWork());
        QCOMPARE(f.storedKey(), u"sk-or-x"_s);
        QVERIFY(tab->hasKey());
        // The entry is emptied after a successful save; a failed one keeps it, as
        // keyringFailuresShowInPlace() checks.
        QVERIFY(tab->keyEntry().isEmpty());
        QVERIFY(tab->keychainErrorText().isEmpty());
    }

    // A key just saved is checked at once: it reads as being checked, then as the check found it,
    // never as active before OpenRouter accepted it.
    void aSavedKeyIsCheckedAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<bool>("good");
        QTest::addColumn<bool>("pending");
        QTest::newRow("accepted") << 200 << u"\u2713 Active: OpenRouter key present"_s << true << false;
        QTest::newRow("refused") << 401 << u"\u26a0 Key refused by OpenRouter (HTTP 401): enter a valid key"_s
                                 << false << false;
        // A 503 settles nothing, so the key is neither good nor refused and stays pending.
        QTest::newRow("unanswered") << 503 << u"Key saved, not checked yet: press Test key to check it"_s
                                    << false << true;
    }
    void aSavedKeyIsCheckedAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QString, statusLine);
        QFETCH(bool, good);
        QFETCH(bool, pending);
        TabFixture f;
        f.autoVerified = true;
        auto tab = f.showTab();
        f.server.status = status;
        // With the answer held, the state between saving and verdict lasts long enough to be
        // checked.
        f.server.hold = true;
        tab->setKeyEntry(u"sk-or-typed"_s);
        tab->saveKey();
        lumvarde::test::await(tab->keychainWork());
        QVERIFY(tab->hasKey());
        // No key test was started by hand, so this request can only come from the save.
        QTRY_COMPARE(f.server.requests().size(), 1);
        QVERIFY(tab->isTestingKey());
        QCOMPARE(tab->keyStatusText(), u"Key saved: checking it with OpenRouter\u2026"_s);
        QVERIFY(!tab->keyStatusGood());
        QVERIFY(tab->keyStatusPending());

        // Holding ends before the release, so the later key test is answered without a further
        // release().
        f.server.hold = false;
        f.server.release();
        QTRY_VERIFY(!tab->isTestingKey());
        QCOMPARE(tab->keyStatusText(), statusLine);
        QCOMPARE(tab->keyStatusGood(), good);
        QCOMPARE(tab->keyStatusPending(), pending);
        QCOMPARE(f.server.requests().first().path(), "/api/v1/key");
        QCOMPARE(f.server.requests().first().header("Authorization"), "Bearer sk-or-typed");

        // "Test key" later settles an unanswered check.
        f.server.status = 200;
        // Run for every row: even a key refused with 401 reads as active once a new test is
        // answered with 200.
        tab->startKeyTest();
        QTRY_VERIFY(!tab->isTestingKey());
        QCOMPARE(tab->keyStatusText(), u"\u2713 Active: OpenRouter key present"_s);
    }

    // A key saved while a test of the one before still runs gets the verdict on itself.
    void aKeySavedDuringATestIsAskedAbout()
    {
        TabFixture f;
        KeychainHelper::set(u"sk-or-old"_s, u"settings.brainAPIKey"_s);
        f.autoVerified = true;
        auto tab = f.showTab();
        // The reply depends on the key in the request: the old key gets 200 and any other gets
        // 401, so the result shows which key was asked about.
        f.server.respond = [](const LoopbackHttpServer::Request &request) {
            const bool good = request.header("Authorization") == "Bearer sk-or-old";
            return LoopbackHttpServer::Reply{good ? 200 : 401, "{}", {}};
        };
        // The test of the old key stays open while the new key is saved.
        f.server.hold = true;
        tab->startKeyTest();
        QTRY_COMPARE(f.server.requests().size(), 1);
        tab->setKeyEntry(u"sk-or-wrong"_s);
        tab->saveKey();
        lumvarde::test::await(tab->keychainWork());
        f.server.hold = false;
        f.server.release();
        QTRY_VERIFY(!tab->isTestingKey());
        // The 200 for the old key must not be taken as a verdict on the new one. The last request
        // has to carry the new key, whose 401 then decides the result.
        QCOMPARE(f.server.requests().last().header("Authorization"), "Bearer sk-or-wrong");
        QCOMPARE(tab->keyTestResult(), ImageGenSettingsModel::KeyTest::Invalid);
        QVERIFY(!tab->keyStatusGood());
    }

    void keyringFailuresShowInPlace()
    {
        TabFixture f;
        f.autoVerified = true;
        // Set before the tab is shown, because the tab's first read is the one meant to fail.
        f.keychain->failNextRead = KeychainStatus::authFailed;
        auto tab = f.showTab();
        QVERIFY(tab->keyStatusLoaded());
        // After a failed read the tab reports no key and explains why in the error text.
        QVERIFY(!tab->hasKey());
        QVERIFY2(tab->keychainErrorText().startsWith(
                     u"The key could not be read from the desktop keyring. The desktop keyring is locked."_s),
                 qPrintable(tab->keychainErrorText()));

        // Typing clears the message; a failed write keeps the typed key.
        tab->setKeyEntry(u"sk-or-y"_s);
        QVERIFY(tab->keychainErrorText().isEmpty());
        // Fails one write only, so saving the same entry again further down goes through.
        f.keychain->failNextWrite = KeychainStatus::interactionNotAllowed;
        tab->saveKey();
        lumvarde::test::await(tab->keychainWork());
        QVERIFY2(tab->keychainErrorText().startsWith(
                     u"The key was not saved. The desktop keyring did not answer in time"_s),
                 qPrintable(tab->keychainErrorText()));
        // Nothing was stored, so the typed key has to remain for another try.
        QCOMPARE(tab->keyEntry(), u"sk-or-y"_s);
        QVERIFY(!tab->hasKey());

        // Removing an item that is already gone is a success.
        tab->saveKey();
        lumvarde::test::await(tab->keychainWork());
        QVERIFY(tab->hasKey());
        // The key is taken out behind the tab's back, so the tab still believes it has one and its
        // own removal finds nothing to delete.
        KeychainHelper::remove(u"settings.brainAPIKey"_s);
        tab->removeKey();
        lumvarde::test::await(tab->keychainWork());
        QVERIFY(!tab->hasKey());
        QVERIFY(tab->keychainErrorText().isEmpty());
    }

    void aTabThatLeavesTheKeyringAloneNeverTouchesIt()
    {
        TabFixture f;
        KeychainHelper::set(u"sk-or-user"_s, u"settings.brainAPIKey"_s);
        // Taken after the key was stored and before the tab exists, so any further read would be
        // the tab's own.
        const int readsBefore = f.keychain->reads;
        auto tab = f.showTab(true);
        QVERIFY(!tab->hasKey());
        // The automatic name check still runs, but without the key that lies in the keyring.
        QVERIFY(!f.server.requests().first().hasHeader("Authorization"));
        tab->refreshPrices();
        QTRY_VERIFY(!tab->fetcher()->isFetching());
        // One request came from the name check and one from the price refresh.
        QCOMPARE(f.server.requests().size(), 2);
        QVERIFY(!f.server.requests().last().hasHeader("Authorization"));
        tab->setKeyEntry(u"sk-or-new"_s);
        tab->saveKey();
        lumvarde::test::await(tab->keychainWork());
        // The tab counts the new key as present, while the keyring keeps the old one.
        QVERIFY(tab->hasKey());
        // storedKey() asks the keyring itself, so the read count is compared before it is called.
        QCOMPARE(f.keychain->reads, readsBefore);
        QCOMPARE(f.storedKey(), u"sk-or-user"_s);
    }

    void endpointIsStoredNormalisedWhenEditingEnds_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // An address without a scheme gets http on a loopback host and https on a remote one; the
        // next row also has spaces around it that must go.
        QTest::newRow("loopback without scheme") << u"127.0.0.1:8080/v1"_s << u"http://127.0.0.1:8080/v1"_s;
        QTest::newRow("remote without scheme")
            << u" images.example.com/v1 "_s << u"https://images.example.com/v1"_s;
        // Clearing is a valid edit: the empty text replaces the old address instead of being
        // ignored.
        QTest::newRow("cleared") << u""_s << u""_s;
    }
    void endpointIsStoredNormalisedWhenEditingEnds()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        TabFixture f;
        // An earlier address is set so that a commit that stores nothing is noticed, also in the
        // row that clears the field.
        f.settings->assistant()->setImageGenBaseURL(u"https://old.example.com/v1"_s);
        // The tab is not started, since storing the endpoint needs neither the keyring nor the
        // server.
        auto tab = f.makeTab();
        tab->commitEndpoint(typed);
        QCOMPARE(tab->endpoint(), stored);
        QCOMPARE(f.settings->assistant()->imageGenBaseURL(), stored);
    }

    void priceTextByEntry()
    {
        // Three cases: a listed model without a price invites a live fetch, one with a price shows
        // it, and an id missing from the map only reads "Not specified".
        ImageGenPricingFetcher::Prices prices{{kGemini, std::nullopt}, {kGpt, u"$0.04"_s}};
        QCOMPARE(ImageGenSettingsModel::priceText(prices, kGemini).text, u"Not specified  fetch live"_s);
        QCOMPARE(ImageGenSettingsModel::priceText(prices, kGpt).text, u"$0.04"_s);
        QVERIFY(ImageGenSettingsModel::priceText(prices, kGpt).known);
        QCOMPARE(ImageGenSettingsModel::priceText(prices, u"x/y"_s).text, u"Not specified"_s);
    }

    void pricesRefreshFromTheCatalogueOnly()
    {
        TabFixture f;
        f.autoVerified = true;
        // The image endpoint points to another host on purpose: the price request must still
        // arrive at the loopback catalogue.
        f.settings->assistant()->setImageGenBaseURL(u"https://images.example.com/v1"_s);
        f.server.body =
            uR"({"data":[{"id":"%1","pricing":{"image":"0","request":"0.039"}}]})"_s.arg(kGpt).toUtf8();
        auto tab = f.showTab();
        // Until a fetch succeeds the label marks the prices as the built-in baseline, whose date
        // lies in 2026.
        QVERIFY(tab->standLabel().endsWith(u" (Baseline)"_s));
        QVERIFY(tab->standLabel().contains(u"2026"_s));
        tab->refreshPrices();
        QTRY_VERIFY(!tab->fetcher()->isFetching());
        QCOMPARE(f.server.requests().last().path(), "/api/v1/models");
        const lumvarde::ui::RecordListModel *rows = tab->priceRows();
        // The answer does not list kGemini, so its row keeps offering a fetch.
        QCOMPARE(rows->get(0).value(u"price"_s).toString(), u"Not specified  fetch live"_s);
        // The image price is "0", so the request price of 0.039 is shown.
        QCOMPARE(rows->get(1).value(u"price"_s).toString(), u"$0.039"_s);
        QVERIFY(!tab->standLabel().contains(u"Baseline"_s));
    }

    // The slug and price lines are rows of list models: a check's verdicts arrive as rows
    // inserted, a second check and fetched prices change the rows in place, so the shown lines stay.
    void slugAndPriceLinesChangeInPlace()
    {
        TabFixture f;
        f.server.body =
            uR"({"data":[{"id":"%1","pricing":{"image":"0","request":"0.039"}}]})"_s.arg(kGpt).toUtf8();
        // Made but not started, so the testers and spies are attached before the first check
        // changes any row.
        auto tab = f.makeTab();
        lumvarde::ui::RecordListModel *slugs = tab->slugRows();
        lumvarde::ui::RecordListModel *prices = tab->priceRows();
        // The testers check each model's signals and row counts as it changes and report a breach
        // as a test failure.
        QAbstractItemModelTester slugTester(slugs, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester priceTester(prices, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy slugReset(slugs, &QAbstractItemModel::modelReset);
        QSignalSpy slugInserted(slugs, &QAbstractItemModel::rowsInserted);
        QSignalSpy priceReset(prices, &QAbstractItemModel::modelReset);
        QSignalSpy priceInserted(prices, &QAbstractItemModel::rowsInserted);
        QSignalSpy priceRemoved(prices, &QAbstractItemModel::rowsRemoved);
        QSignalSpy priceChanged(prices, &QAbstractItemModel::dataChanged);
        // The price rows exist from the start, so a fetch has to change them without inserting
        // any.
        QCOMPARE(prices->rowCount(), 2);

        tab->start();
        QTRY_VERIFY(tab->keyStatusLoaded() && !tab->keychainBusy() && !tab->isVerifyingSlugs());
        QCOMPARE(slugs->rowCount(), 2);
        QVERIFY(!slugInserted.isEmpty());

        // Now kGemini is listed and kGpt is not, so both verdicts from the first check turn round.
        f.server.body = uR"({"data":[{"id":"%1"}]})"_s.arg(kGemini).toUtf8();
        const qsizetype insertedBefore = slugInserted.size();
        // Created after the first check, so it counts only changes made by the second.
        QSignalSpy slugChanged(slugs, &QAbstractItemModel::dataChanged);
        tab->startSlugCheck();
        QTRY_VERIFY(!tab->isVerifyingSlugs());
        QCOMPARE(slugInserted.size(), insertedBefore);
        // Two rows changed, each with a signal of its own, and the line above shows that none was
        // inserted again.
        QCOMPARE(slugChanged.size(), 2);
        QCOMPARE(slugs->get(0).value(u"found"_s).toBool(), true);

        f.server.body =
            uR"({"data":[{"id":"%1","pricing":{"image":"0","request":"0.039"}}]})"_s.arg(kGpt).toUtf8();
        tab->refreshPrices();
        QTRY_VERIFY(!tab->fetcher()->isFetching());
        QCOMPARE(prices->get(1).value(u"price"_s).toString(), u"$0.039"_s);
        QVERIFY(!priceChanged.isEmpty());
        // A view keeps its shown lines only if rows are neither inserted, removed nor reset, so
        // each of these is ruled out for the whole run.
        QCOMPARE(priceInserted.size(), 0);
        QCOMPARE(priceRemoved.size(), 0);
        QCOMPARE(slugReset.size(), 0);
        QCOMPARE(priceReset.size(), 0);
    }
};

LUMVARDE_TEST(ImageGenSettingsTabTest)
#include "ImageGenSettingsTest.moc"
