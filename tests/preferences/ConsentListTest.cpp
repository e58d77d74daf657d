/*
 * Covers the stored list of consents for assistant destinations and the endpoint settings that
 * decide which entries stay valid. An entry reads v4|provider|origin, and the same text with
 * subtitles| in front, directly behind the entry, extends the consent to subtitles. Grants are
 * accepted for the current destination only, and a changed endpoint drops entries whose origin no
 * longer matches. Most tests start from fresh settings on a temporary store and compare the whole
 * list, so order and neighbours count as well as content.
 */
#include "SettingsFixture.h"
#include "TestMain.h"

#include "preferences/BaseURL.h"
#include "preferences/ConsentList.h"
#include "preferences/Settings.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;

namespace {

// For this provider the origin is simply its own name, since it has no configurable endpoint in
// these tests.
const AssistantDestination claude{u"claude"_s, u"claude"_s};

// Tells whether a file was replaced: the test relies on a save putting a new file in place, which
// then has another inode.
ino_t inodeOf(const QString &path)
{
    // The keyword struct is needed because a function of the same name hides the type.
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

} // namespace

class ConsentListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grantingTwiceKeepsOneEntryAndOneMarker()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        QVERIFY(settings.assistant()->grantAssistantConsent(claude));
        // Connected after the first grant, so it counts only what the second one does. That grant
        // still reports success but changes nothing and sends no signal.
        QSignalSpy changed(settings.assistant(),
                           &preferences::AssistantPreferences::copilotCloudConsentChanged);
        QVERIFY(settings.assistant()->grantAssistantConsent(claude));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(settings.assistant()->copilotCloudConsent(),
                 QStringList({u"v4|claude|claude"_s, u"subtitles|v4|claude|claude"_s}));
        QVERIFY(settings.assistant()->hasSubtitleConsent(claude));
        // The marker's prefix is removed here, so callers get plain entry keys.
        QCOMPARE(settings.assistant()->subtitleConsent(), QStringList{u"v4|claude|claude"_s});
    }

    void subtitleConsentNeedsTheMarker_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("marked");
        // OpenRouter's consent wording never names the subtitles, so its consent does not cover them.
        QTest::newRow("openrouter") << u"openrouter"_s << false;
        // For these providers a grant stores the entry alone; the last two rows also get the
        // marker.
        QTest::newRow("imagegen") << u"imagegen"_s << false;
        QTest::newRow("voice") << u"voice"_s << false;
        QTest::newRow("local") << u"local"_s << true;
        QTest::newRow("openai") << u"openai"_s << true;
    }

    void subtitleConsentNeedsTheMarker()
    {
        QFETCH(QString, provider);
        QFETCH(bool, marked);
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        // Gives the imagegen row a valid origin; without one its grant would be refused and the
        // row would test nothing.
        settings.assistant()->setImageGenBaseURL(u"https://images.example.com/v1"_s);
        const AssistantDestination destination = settings.assistant()->assistantDestination(provider);
        QVERIFY(settings.assistant()->grantAssistantConsent(destination));
        // Entry and marker make two strings, an entry alone makes one.
        QCOMPARE(settings.assistant()->copilotCloudConsent().size(), marked ? 2 : 1);
        QCOMPARE(settings.assistant()->hasSubtitleConsent(destination), marked);
    }

    void explicitMarkerGivesSubtitleConsentToAnyDestination()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        const AssistantDestination openRouter = settings.assistant()->assistantDestination(u"openrouter"_s);
        // Written past the grant, which would add no marker for this provider. The check goes by
        // the stored marker and not by the provider.
        settings.assistant()->setCopilotCloudConsent({openRouter.key(), u"subtitles|"_s + openRouter.key()});
        QVERIFY(settings.assistant()->hasSubtitleConsent(openRouter));
    }

    void grantIsRefusedForAnythingButTheCurrentDestination_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("origin");
        // The local endpoint has another port by default, so this origin is one the settings do
        // not currently use.
        QTest::newRow("old local origin") << u"local"_s << u"http://127.0.0.1:9999"_s;
        // With no image endpoint set, the origin is itself the word invalid. Matching the current
        // destination is therefore not enough; this value has to be refused on its own account.
        QTest::newRow("invalid") << u"imagegen"_s << u"invalid"_s;
        QTest::newRow("empty provider") << QString() << u"claude"_s;
        // A provider with a fixed origin accepts no other one.
        QTest::newRow("cli with foreign origin") << u"claude"_s << u"https://evil.example:443"_s;
    }

    void grantIsRefusedForAnythingButTheCurrentDestination()
    {
        QFETCH(QString, provider);
        QFETCH(QString, origin);
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        QVERIFY(!settings.assistant()->grantAssistantConsent({provider, origin}));
        QVERIFY(settings.assistant()->copilotCloudConsent().isEmpty());
    }

    // A marker counts only directly behind its own entry.
    void separatedMarkerDoesNotCountUntilGrantedAgain()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        const QString codex = u"v4|codex|codex"_s;
        // The codex entry stands between the claude entry and its marker.
        settings.assistant()->setCopilotCloudConsent(
            {u"v4|claude|claude"_s, codex, u"subtitles|v4|claude|claude"_s});
        QVERIFY(!settings.assistant()->hasSubtitleConsent(claude));
        QVERIFY(settings.assistant()->grantAssistantConsent(claude));
        // The new grant leaves the entry at its position and puts one marker right behind it; the
        // codex entry moves back and stays otherwise untouched.
        QCOMPARE(settings.assistant()->copilotCloudConsent(),
                 QStringList({u"v4|claude|claude"_s, u"subtitles|v4|claude|claude"_s, codex}));
        QVERIFY(settings.assistant()->hasSubtitleConsent(claude));
    }

    void storedListIsCleanedOfOrphansAndRewrittenOnce()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"settings.json"_s);
        {
            // The marker comes before its entry here, so it has no entry in front of it and is an
            // orphan, although the matching entry is in the list.
            auto store = test::storeWith(
                dir, R"({"settings.copilotCloudConsent": ["subtitles|v4|claude|claude", "v4|claude|claude"],
                         "settings.schemaVersion": 5})");
            preferences::Settings settings(store, test::noLegacyToken);
            QCOMPARE(settings.assistant()->copilotCloudConsent(), QStringList{u"v4|claude|claude"_s});
            // The cleaned list is written back to the store, not just held in memory.
            QCOMPARE(store->stringList(preferences::SettingsKey::copilotCloudConsent),
                     std::optional<QStringList>(QStringList{u"v4|claude|claude"_s}));
            QCOMPARE(settings.assistant()->assistantConsentDestinations(),
                     QList<AssistantDestination>{claude});
            // Losing the marker narrows the consent: the destination stays allowed, its subtitles
            // do not.
            QVERIFY(settings.assistant()->subtitleConsent().isEmpty());
            QVERIFY(!settings.assistant()->hasSubtitleConsent(claude));
        }
        // The next start finds nothing to clean and leaves the file alone. The writes go to disk
        // on the store's writer thread: the file is looked at once they are done.
        UserDefaults::waitForPendingWrites();
        // Taken after the pending writes are done, so the rewrite from the first start is already
        // included.
        const ino_t inode = inodeOf(path);
        preferences::Settings again(UserDefaults::atPath(path), test::noLegacyToken);
        QCOMPARE(again.assistant()->copilotCloudConsent(), QStringList{u"v4|claude|claude"_s});
        // Needed a second time: a wrongly queued write might otherwise reach the disk only after
        // the comparison.
        UserDefaults::waitForPendingWrites();
        QCOMPARE(inodeOf(path), inode);
    }

    void orphanCleaning_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("cleaned");
        QTest::newRow("marker after other entry")
            << QStringList{u"v4|a|a"_s, u"subtitles|v4|b|b"_s} << QStringList{u"v4|a|a"_s};
        // The second marker follows another marker instead of its entry, so it is dropped as well.
        QTest::newRow("doubled marker")
            << QStringList{u"v4|a|a"_s, u"subtitles|v4|a|a"_s, u"subtitles|v4|a|a"_s}
            << QStringList{u"v4|a|a"_s, u"subtitles|v4|a|a"_s};
        // Only misplaced markers are removed. Text that is no valid entry at all stays in the
        // list.
        QTest::newRow("valid kept") << QStringList{u"v4|a|a"_s, u"subtitles|v4|a|a"_s, u"junk"_s}
                                    << QStringList{u"v4|a|a"_s, u"subtitles|v4|a|a"_s, u"junk"_s};
    }

    void orphanCleaning()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, cleaned);
        QCOMPARE(preferences::consentlist::withoutOrphanedSubtitleMarkers(stored), cleaned);
    }

    void malformedEntriesYieldNoDestination()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        // Two fields are too few, v5 is another version, and a marker is no destination. An empty
        // field between separators is skipped, so the codex entry still counts, as does the
        // well-formed local one.
        settings.assistant()->setCopilotCloudConsent({u"v4|local"_s, u"v5|a|b"_s,
                                                      u"subtitles|v4|claude|claude"_s, u"v4||codex|codex"_s,
                                                      u"v4|local|http://127.0.0.1:1234"_s});
        QCOMPARE(settings.assistant()->assistantConsentDestinations(),
                 QList<AssistantDestination>(
                     {{u"codex"_s, u"codex"_s}, {u"local"_s, u"http://127.0.0.1:1234"_s}}));
    }

    void localEndpointChangeKeepsConsentOnlyForTheSameOrigin_data()
    {
        QTest::addColumn<QString>("newURL");
        QTest::addColumn<bool>("kept");
        // The path is not part of the origin, so moving to another path on the same server keeps
        // the consent.
        QTest::newRow("path") << u"http://127.0.0.1:1234/api/v2"_s << true;
        QTest::newRow("port") << u"http://127.0.0.1:8080/v1"_s << false;
        // Origins are compared as text: the name and the numeric form of the loopback host count
        // as different.
        QTest::newRow("host") << u"http://localhost:1234/v1"_s << false;
        QTest::newRow("scheme") << u"https://127.0.0.1:1234/v1"_s << false;
    }

    void localEndpointChangeKeepsConsentOnlyForTheSameOrigin()
    {
        QFETCH(QString, newURL);
        QFETCH(bool, kept);
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        // The endpoint is still the default one here, which has the origin that the expected
        // entries below name.
        QVERIFY(settings.assistant()->grantAssistantConsent(
            settings.assistant()->assistantDestination(u"local"_s)));
        QVERIFY(settings.assistant()->grantAssistantConsent(claude));
        settings.assistant()->setBrainLocalBaseURL(newURL);
        QCOMPARE(settings.assistant()->brainLocalBaseURL(), newURL);
        // A dropped entry takes its marker along, while the entries of other providers keep their
        // order.
        const QStringList expected =
            kept ? QStringList{u"v4|local|http://127.0.0.1:1234"_s,
                               u"subtitles|v4|local|http://127.0.0.1:1234"_s, u"v4|claude|claude"_s,
                               u"subtitles|v4|claude|claude"_s}
                 : QStringList{u"v4|claude|claude"_s, u"subtitles|v4|claude|claude"_s};
        QCOMPARE(settings.assistant()->copilotCloudConsent(), expected);
    }

    void imageEndpointIsStoredNormalised_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("origin");
        // Without a scheme, loopback hosts get http and other hosts get https.
        QTest::newRow("loopback without scheme")
            << u"localhost:8080"_s << u"http://localhost:8080"_s << u"http://localhost:8080"_s;
        // The origin spells out the default port, 443 for https, while the stored text stays
        // without it.
        QTest::newRow("host without scheme")
            << u"images.example.com/v1"_s << u"https://images.example.com/v1"_s
            << u"https://images.example.com:443"_s;
        // Leading slashes are removed before the scheme is added, so they do not end up doubled.
        QTest::newRow("leading slashes")
            << u"//127.0.0.1:7000"_s << u"http://127.0.0.1:7000"_s << u"http://127.0.0.1:7000"_s;
        QTest::newRow("ipv6 loopback") << u"[::1]:9000"_s << u"http://[::1]:9000"_s << u"http://[::1]:9000"_s;
        QTest::newRow("white space") << u"  \n"_s << QString() << u"invalid"_s;
        // Trimmed and stored as typed, but the origin is invalid because the scheme is not one
        // that can be used. The same origin stands for an endpoint left blank.
        QTest::newRow("other scheme") << u" ftp://x "_s << u"ftp://x"_s << u"invalid"_s;
    }

    void imageEndpointIsStoredNormalised()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        QFETCH(QString, origin);
        test::TempDir dir;
        auto store = test::storeWith(dir);
        preferences::Settings settings(store, test::noLegacyToken);
        settings.assistant()->setImageGenBaseURL(given);
        QCOMPARE(settings.assistant()->imageGenBaseURL(), stored);
        // Even blank input leaves a value in the store: an empty string, not a missing key.
        QCOMPARE(store->string(preferences::SettingsKey::imageGenBaseURL), std::optional<QString>(stored));
        QCOMPARE(settings.assistant()->assistantDestination(u"imagegen"_s).origin, origin);
    }

    void imageEndpointChangeDropsConsentOfOtherImageEndpoints()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        settings.assistant()->setImageGenBaseURL(u"https://images.example.com/v1"_s);
        QVERIFY(settings.assistant()->grantAssistantConsent(settings.assistant()->imageGenDestination()));
        QVERIFY(settings.assistant()->grantAssistantConsent(claude));
        // A grant gives no marker to this provider, so one is added by hand to see that it goes
        // together with its entry.
        settings.assistant()->setCopilotCloudConsent(
            settings.assistant()->copilotCloudConsent()
            << u"subtitles|v4|imagegen|https://images.example.com:443"_s);

        // Only the path changes, from v1 to v2, so the entry must survive and must not be doubled.
        settings.assistant()->setImageGenBaseURL(u"https://images.example.com/v2"_s); // same origin
        QCOMPARE(settings.assistant()->copilotCloudConsent().count(
                     u"v4|imagegen|https://images.example.com:443"_s),
                 1);

        // Clearing the endpoint leaves no valid image origin. The image entry and the marker added
        // by hand both go, and the other provider is untouched.
        settings.assistant()->setImageGenBaseURL(QString());
        QCOMPARE(settings.assistant()->copilotCloudConsent(),
                 QStringList({u"v4|claude|claude"_s, u"subtitles|v4|claude|claude"_s}));
    }

    void imageGenerationThroughOpenRouterSharesItsConsent()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        // With no image endpoint set, images go through OpenRouter, and the destination is the
        // same one the assistant uses, so a single consent covers both.
        QCOMPARE(settings.assistant()->imageGenEndpoint(), u"https://openrouter.ai/api/v1"_s);
        QCOMPARE(settings.assistant()->imageGenDestination(),
                 settings.assistant()->assistantDestination(u"openrouter"_s));
        // Any path on that host still counts as OpenRouter and not as a separate image provider.
        settings.assistant()->setImageGenBaseURL(u"https://openrouter.ai/other/path"_s);
        QCOMPARE(settings.assistant()->imageGenDestination().provider, u"openrouter"_s);
        // Another host makes it a destination of its own that needs its own consent.
        settings.assistant()->setImageGenBaseURL(u"http://localhost:8080"_s);
        QCOMPARE(settings.assistant()->imageGenDestination(),
                 AssistantDestination({u"imagegen"_s, u"http://localhost:8080"_s}));
    }

    void withdrawingAProviderRemovesEveryOrigin()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        // Two origins for local, one of them with a marker, and a provider whose name merely
        // begins with local.
        settings.assistant()->setCopilotCloudConsent(
            {u"v4|local|http://a:1"_s, u"subtitles|v4|local|http://a:1"_s, u"v4|claude|claude"_s,
             u"v4|local|http://b:2"_s, u"v4|localx|y"_s});
        // The provider field is compared as a whole, so localx stays.
        settings.assistant()->withdrawCopilotCloudConsent(u"local"_s);
        QCOMPARE(settings.assistant()->copilotCloudConsent(),
                 QStringList({u"v4|claude|claude"_s, u"v4|localx|y"_s}));

        // Withdraws a single destination, in contrast to the call above, which takes the provider
        // with all its origins.
        settings.assistant()->withdrawAssistantConsent(claude);
        QCOMPARE(settings.assistant()->copilotCloudConsent(), QStringList{u"v4|localx|y"_s});
    }

    void permissionObserversRunOnEveryPermissionAssignment()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        int calls = 0;
        // The returned id is the handle for removing the observer later.
        const QUuid id = settings.assistant()->addAssistantPermissionObserver([&] { ++calls; });
        QSignalSpy generation(settings.assistant(),
                              &preferences::AssistantPreferences::assistantSelectionGenerationChanged);

        // Assigns the value it already has. The generation still rises and the signal is sent, so
        // whoever watches the selection sees each assignment and not just real changes.
        settings.assistant()->setBrainProvider(settings.assistant()->brainProvider());
        QCOMPARE(settings.assistant()->assistantSelectionGeneration(), quint64(1));
        QCOMPARE(generation.count(), 1);
        settings.assistant()->setCopilotSendsFrames(false);
        settings.assistant()->withdrawAssistantConsent(claude); // nothing to remove, still announced
        // The provider, the frames setting and the withdrawal make one call each.
        QCOMPARE(calls, 3);

        settings.assistant()->removeAssistantPermissionObserver(id);
        // This assignment no longer reaches the removed observer, so the count stays at 3.
        settings.assistant()->setCopilotSendsFrames(true);
        QCOMPARE(calls, 3);
    }

    void baseURLHost_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        // The host comes back in lower case, without scheme, port or path.
        QTest::newRow("scheme") << u"HTTP://LocalHost:8080/v1"_s << u"localhost"_s;
        QTest::newRow("no scheme") << u"  example.com:99/x "_s << u"example.com"_s;
        // The brackets belong to the notation of the URL and are taken off.
        QTest::newRow("ipv6") << u"[::1]:1234"_s << u"::1"_s;
        QTest::newRow("empty") << u"   "_s << QString();
        // Text that cannot be parsed gives an empty host, the same answer as blank input, so
        // callers cannot tell the two apart.
        QTest::newRow("not a url") << u"exa mple.com"_s << QString();
    }

    void baseURLHost()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QCOMPARE(lumvarde::preferences::baseURLHost(text), host);
    }
};

LUMVARDE_TEST(ConsentListTest)
#include "ConsentListTest.moc"
