/*
 * Checks how the publishing settings keep their YouTube accounts: the takeover of a single older
 * channel, the JSON form of the account list, the selected id and the client secret path. A test
 * fills a store in a temporary folder with literal JSON, builds Settings over it, then compares
 * both the getters and the raw store, because building Settings can itself write there. A second
 * Settings over the same store shows what was really saved. Tokens go through KeychainHelper,
 * whose static backend init swaps for a fake and cleanup puts back.
 */
#include "FakeKeychain.h"
#include "SettingsFixture.h"
#include "TestMain.h"

#include "preferences/Settings.h"
#include "support/KeychainHelper.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

namespace {

using Account = preferences::YouTubeAccountDescriptor;

const QUuid kFirst = QUuid::fromString(u"6f1c8f8e-3a7b-4c5d-9e0f-112233445566"_s);
const QUuid kSecond = QUuid::fromString(u"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3"_s);

// The check the application makes, against the fake keychain.
bool tokenInFakeKeychain()
{
    // A keychain that cannot be read counts as no token, so the error does not escape into
    // Settings, which calls this function.
    try {
        return KeychainHelper::get(preferences::SettingsKey::legacyYouTubeTokenAccount.toString())
            .has_value();
    } catch (const KeychainError &) {
        return false;
    }
}

} // namespace

class YouTubeAccountsTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<test::FakeKeychain> m_keychain;

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before each test and each data row, so a token set in one row does
        // not carry over to the next.
        m_keychain = std::make_shared<test::FakeKeychain>();
        KeychainHelper::setBackend(m_keychain);
    }

    // Back to the default store for the test classes that follow.
    void cleanup() { KeychainHelper::setBackend(nullptr); }

    void legacyChannelBecomesTheOneSelectedAccount()
    {
        KeychainHelper::set(u"{\"refresh_token\":\"r\"}"_s,
                            preferences::SettingsKey::legacyYouTubeTokenAccount.toString());
        test::TempDir dir;
        auto store = test::storeWith(dir, R"({"settings.youtubeConnectedChannel": "My Channel"})");
        preferences::Settings settings(store, tokenInFakeKeychain);

        QCOMPARE(settings.publishing()->youtubeAccounts().size(), 1);
        const Account account = settings.publishing()->youtubeAccounts().first();
        QCOMPARE(account.channelName, u"My Channel"_s);
        QCOMPARE(account.keychainAccount, u"settings.youtubeToken"_s);
        // The stored JSON gives only a channel name, so the connection time and the token state
        // stay unset rather than getting made-up values.
        QVERIFY(!account.connectedAt && !account.tokenInvalid);
        QCOMPARE(settings.publishing()->selectedYouTubeAccountId(), std::optional<QUuid>(account.id));
        QCOMPARE(settings.publishing()->youtubeConnectedChannel(), std::optional<QString>(u"My Channel"_s));

        QCOMPARE(store->string(preferences::SettingsKey::selectedYouTubeAccountId),
                 std::optional<QString>(preferences::canonicalUuidText(account.id)));
        const auto stored = preferences::decodeYouTubeAccounts(
            store->data(preferences::SettingsKey::youtubeAccounts).value_or(""));
        QCOMPARE(stored, std::optional<QList<Account>>({account}));
        // The retired key and token stay where they are.
        QCOMPARE(store->string(preferences::SettingsKey::youtubeConnectedChannel),
                 std::optional<QString>(u"My Channel"_s));
        QVERIFY(KeychainHelper::get(preferences::SettingsKey::legacyYouTubeTokenAccount.toString()));

        // Never twice: the store is at schema 5 now.
        QCOMPARE(preferences::Settings(store, tokenInFakeKeychain).publishing()->youtubeAccounts(),
                 QList<Account>{account});
    }

    // Each row takes away just one of three conditions: a stored token, a non-empty channel name,
    // a store not yet at schema 5. The other two still hold, so a failing row names the condition
    // that is no longer checked.
    void legacyStepNeedsChannelTokenAndOldSchema_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("token");
        QTest::newRow("no token") << QByteArray(R"({"settings.youtubeConnectedChannel": "C"})") << false;
        QTest::newRow("empty channel") << QByteArray(R"({"settings.youtubeConnectedChannel": ""})") << true;
        QTest::newRow("schema 5")
            << QByteArray(R"({"settings.youtubeConnectedChannel": "C", "settings.schemaVersion": 5})")
            << true;
    }

    void legacyStepNeedsChannelTokenAndOldSchema()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, token);
        if (token)
            KeychainHelper::set(u"t"_s, preferences::SettingsKey::legacyYouTubeTokenAccount.toString());
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir, stored), tokenInFakeKeychain);
        QVERIFY(settings.publishing()->youtubeAccounts().isEmpty());
        QVERIFY(!settings.publishing()->selectedYouTubeAccountId());
    }

    void defaultLegacyCheckAsksTheKeyring_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("token stored") << true;
        QTest::newRow("no token") << false;
    }

    void defaultLegacyCheckAsksTheKeyring()
    {
        QFETCH(bool, stored);
        const QString legacy = preferences::SettingsKey::legacyYouTubeTokenAccount.toString();
        if (stored)
            KeychainHelper::set(u"t"_s, legacy);
        else
            KeychainHelper::remove(legacy);
        // Taken after the set or remove above, so that only the reads made through Settings are
        // counted.
        const int reads = m_keychain->reads;
        test::TempDir dir;
        // No check function is passed, so Settings uses its own, which has to reach the fake
        // through KeychainHelper.
        preferences::Settings settings(test::storeWith(dir, R"({"settings.youtubeConnectedChannel": "C"})"));
        QCOMPARE(settings.publishing()->youtubeAccounts().size(), stored ? 1 : 0);
        // One read in both rows: a stored token is not asked for twice, and a missing one is still
        // looked up.
        QCOMPARE(m_keychain->reads, reads + 1);
    }

    void recordsRoundTripWithTheirOptionalFields()
    {
        // The 250 milliseconds show that fractions survive. From 1 January 2001 to 1 March 2024
        // there are 8460 days, or 730944000 seconds; noon adds 43200, and the fraction makes it
        // the 730987200.25 compared below.
        const QDateTime connected = QDateTime::fromString(u"2024-03-01T12:00:00.250Z"_s, Qt::ISODateWithMs);
        const QList<Account> accounts{
            {kFirst, u"One"_s, u"settings.youtubeToken.1"_s, connected, true},
            {kSecond, u"Two"_s, u"settings.youtubeToken.2"_s, std::nullopt, std::nullopt}};
        test::TempDir dir;
        auto store = test::storeWith(dir, R"({"settings.schemaVersion": 5})");
        preferences::Settings(store, test::noLegacyToken).publishing()->setYoutubeAccounts(accounts);

        const auto bytes = store->data(preferences::SettingsKey::youtubeAccounts).value_or("");
        const auto json = nlohmann::json::parse(bytes.toStdString());
        QVERIFY(!bytes.contains('\n'));
        // kFirst was parsed from lower-case text, yet the stored id is upper case.
        QCOMPARE(QString::fromStdString(json[0]["id"].get<std::string>()),
                 u"6F1C8F8E-3A7B-4C5D-9E0F-112233445566"_s);
        // Seconds since 1 January 2001, UTC.
        QCOMPARE(json[0]["connectedAt"].get<double>(), 730987200.25);
        // Unset fields are left out rather than written as null, though a null tokenInvalid is
        // also read as unset, as lowerCaseIdsAreRead shows.
        QVERIFY(!json[1].contains("connectedAt") && !json[1].contains("tokenInvalid"));
        QCOMPARE(preferences::Settings(store, test::noLegacyToken).publishing()->youtubeAccounts(), accounts);
    }

    // One bad record empties the whole list: the first row has a complete account A ahead of a B
    // with no keychain account, and A is not kept either.
    void incompleteRecordReadsAsAnEmptyList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no keychain account") << QByteArray(
            R"([{"id":"6F1C8F8E-3A7B-4C5D-9E0F-112233445566","channelName":"A","keychainAccount":"k"},
                                                                {"id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","channelName":"B"}])");
        QTest::newRow("id no uuid") << QByteArray(
            R"([{"id":"nope","channelName":"A","keychainAccount":"k"}])");
        QTest::newRow("not json") << QByteArray("[{");
    }

    void incompleteRecordReadsAsAnEmptyList()
    {
        QFETCH(QByteArray, json);
        test::TempDir dir;
        auto store = test::storeWith(dir, R"({"settings.schemaVersion": 5})");
        // Set before Settings is built, so that it meets the bad bytes while loading.
        store->setData(preferences::SettingsKey::youtubeAccounts, json);
        preferences::Settings settings(store, test::noLegacyToken);
        QVERIFY(settings.publishing()->youtubeAccounts().isEmpty());
        // The undecodable bytes stay until the list is next assigned.
        QCOMPARE(store->data(preferences::SettingsKey::youtubeAccounts), std::optional<QByteArray>(json));
    }

    void lowerCaseIdsAreRead()
    {
        const auto accounts = preferences::decodeYouTubeAccounts(
            R"([{"id":"6f1c8f8e-3a7b-4c5d-9e0f-112233445566","channelName":"A","keychainAccount":"k","tokenInvalid":null}])");
        QVERIFY(accounts);
        QCOMPARE(accounts->first().id, kFirst);
        QVERIFY(!accounts->first().tokenInvalid);
    }

    // The stored column is raw JSON, quotes included, which lets the last row hold the number 7
    // where a string belongs. An empty rewritten column means the key must be gone.
    // QUuid::fromString accepts an id in braces, so that row passes only while the settings are
    // stricter than Qt's parser.
    void selectionIsRewrittenOrRemovedAtCreation_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<QString>>("rewritten");
        QTest::newRow("lower case") << QByteArray("\"6f1c8f8e-3a7b-4c5d-9e0f-112233445566\"")
                                    << std::optional<QString>(u"6F1C8F8E-3A7B-4C5D-9E0F-112233445566"_s);
        QTest::newRow("not an id") << QByteArray("\"channel-1\"") << std::optional<QString>();
        QTest::newRow("braces") << QByteArray("\"{6f1c8f8e-3a7b-4c5d-9e0f-112233445566}\"")
                                << std::optional<QString>();
        QTest::newRow("number") << QByteArray("7") << std::optional<QString>();
    }

    void selectionIsRewrittenOrRemovedAtCreation()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<QString>, rewritten);
        test::TempDir dir;
        auto store = test::storeWith(
            dir, R"({"settings.schemaVersion": 5, "settings.selectedYouTubeAccountId": )" + stored + "}");
        // Building Settings is what rewrites or removes the stored selection. No setter is called,
        // so the store is compared only after this line.
        preferences::Settings settings(store, test::noLegacyToken);
        QCOMPARE(store->string(preferences::SettingsKey::selectedYouTubeAccountId), rewritten);
        // An empty result from string() alone would not prove that the key was removed, so its
        // presence is checked too.
        QCOMPARE(store->contains(preferences::SettingsKey::selectedYouTubeAccountId), rewritten.has_value());
        QCOMPARE(settings.publishing()->selectedYouTubeAccountId().has_value(), rewritten.has_value());
    }

    void connectedChannelFollowsTheSelection()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        // Listens from before the first assignment, so a signal sent for the new list or for the
        // unknown id would spoil the count of 0 below.
        QSignalSpy channel(settings.publishing(),
                           &preferences::PublishingPreferences::youtubeConnectedChannelChanged);
        // Two records share kFirst. The lookup by id takes the earlier one, so the channel becomes
        // First and not Duplicate.
        settings.publishing()->setYoutubeAccounts(
            {{kFirst, u"First"_s, u"k1"_s, {}, {}}, {kFirst, u"Duplicate"_s, u"k2"_s, {}, {}}});
        QVERIFY(!settings.publishing()->youtubeConnectedChannel());
        // No record has kSecond, so the channel stays unset and, with nothing changed, no signal
        // is sent.
        settings.publishing()->setSelectedYouTubeAccountId(kSecond);
        QVERIFY(!settings.publishing()->youtubeConnectedChannel());
        QCOMPARE(channel.count(), 0);
        settings.publishing()->setSelectedYouTubeAccountId(kFirst);
        QCOMPARE(settings.publishing()->youtubeConnectedChannel(), std::optional<QString>(u"First"_s));
        QCOMPARE(channel.count(), 1);
    }

    // An empty path and no path are different states: the empty one is stored and read back by a
    // second Settings, while nullopt removes the key. Qt compares a null QString equal to an empty
    // one, so the test does not tell those two apart.
    void clientSecretPathKeepsAnEmptyTextAndNoneRemovesIt()
    {
        test::TempDir dir;
        auto store = test::storeWith(dir);
        preferences::Settings settings(store, test::noLegacyToken);
        settings.publishing()->setYoutubeClientSecretPath(QString());
        QCOMPARE(store->string(preferences::SettingsKey::youtubeClientSecretPath),
                 std::optional<QString>(QString()));
        QCOMPARE(preferences::Settings(store, test::noLegacyToken).publishing()->youtubeClientSecretPath(),
                 std::optional<QString>(QString()));
        settings.publishing()->setYoutubeClientSecretPath(std::nullopt);
        QVERIFY(!store->contains(preferences::SettingsKey::youtubeClientSecretPath));
        QVERIFY(preferences::youtubeClientSecretDefaultURL()->endsWith(u"/Lumvarde/client_secret.json"_s));
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included after the class definition,
// hence the last line.
LUMVARDE_TEST(YouTubeAccountsTest)
#include "YouTubeAccountsTest.moc"
