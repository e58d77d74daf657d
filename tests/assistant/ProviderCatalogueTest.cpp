/*
 * Exercises the provider catalogue, the readiness labels and the requests that ask an endpoint on
 * this computer for its models. The catalogue and label tests compare plain values and need no
 * server. The endpoint tests start a loopback HTTP server, set the status and body it will serve,
 * await the call, and then check the result, in places along with the requests the server
 * recorded. Methods ending in _data fill the table for the test of the same name, which Qt Test
 * runs once per row.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "LoopbackHttpServer.h"
#include "assistant/BrainProviderOption.h"
#include "assistant/BrainReadiness.h"
#include "assistant/LocalEndpointProbe.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "execution/PreflightCheck.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;
using Availability = BrainProviderAvailability;

namespace {

// Reduces options to their ids, so that a failed order comparison prints readable strings.
QStringList ids(const QList<BrainProviderOption> &options)
{
    QStringList list;
    for (const auto &option : options)
        list << option.id();
    return list;
}

// Builds the JSON body of a model listing. Names are pasted in as they are, so they must not
// contain quotes or backslashes. No models gives an empty "data" array, which is still a valid
// listing.
QString modelListing(const QStringList &models)
{
    QStringList entries;
    for (const QString &model : models)
        entries << u"{\"id\": \"%1\", \"object\": \"model\"}"_s.arg(model);
    return u"{\"object\": \"list\", \"data\": [%1]}"_s.arg(entries.join(u", "_s));
}

} // namespace

// The provider catalogue, the readiness labels, and the two questions put to a local endpoint.
class ProviderCatalogueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookupFallsBackToLocal_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gemini") << u"gemini"_s << u"gemini"_s;
        QTest::newRow("codex") << u"codex"_s << u"codex"_s;
        // Ids are matched with their case, so "Claude" is as unknown as any other wrong id.
        QTest::newRow("case differs") << u"Claude"_s << u"local"_s;
        QTest::newRow("no longer offered") << u"openrouter"_s << u"local"_s;
        QTest::newRow("empty") << QString() << u"local"_s;
    }
    void lookupFallsBackToLocal()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // The lookup returns an option and not an optional, so an unknown id has to show up as
        // local.
        QCOMPARE(BrainProviderOption::option(id).id(), expected);
    }

    void catalogueAndOrder()
    {
        // The catalogue starts with local, while the display order moves it to the end and leaves
        // the other three in sequence.
        QCOMPARE(BrainProviderOption::catalogueIds(),
                 (QStringList{u"local"_s, u"claude"_s, u"codex"_s, u"gemini"_s}));
        QCOMPARE(ids(BrainProviderOption::displayOrder(BrainProviderOption::all())),
                 (QStringList{u"claude"_s, u"codex"_s, u"gemini"_s, u"local"_s}));
        QVERIFY(BrainProviderOption::displayOrder({}).isEmpty());
        const auto local = BrainProviderOption::option(u"local"_s);
        // Ordering only rearranges what it is given: a single option comes back alone, and missing
        // providers are not added.
        QCOMPARE(BrainProviderOption::displayOrder({local}), QList<BrainProviderOption>{local});

        QCOMPARE(local.privacyBadge(), u"Private"_s);
        QCOMPARE(local.costBadge(), u"no key"_s);
        const auto claude = BrainProviderOption::option(u"claude"_s);
        QCOMPARE(claude.privacyBadge(), u"Cloud"_s);
        QCOMPARE(claude.costBadge(), u"Subscription"_s);
        QCOMPARE(BrainProviderOption::option(u"gemini"_s).title(), u"Gemini CLI · Google"_s);
        // Two separate lookups of one id must compare equal and also hash alike, because Qt's hash
        // containers rely on equal values having equal hashes.
        QVERIFY(claude == BrainProviderOption::option(u"claude"_s));
        QVERIFY(!(claude == local));
        QCOMPARE(qHash(claude), qHash(BrainProviderOption::option(u"claude"_s)));
    }

    void sectionKind_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<BrainSectionKind>("expected");
        const QStringList catalogue = BrainProviderOption::catalogueIds();
        QTest::newRow("claude") << u"claude"_s << catalogue << BrainSectionKind::Claude;
        QTest::newRow("codex") << u"codex"_s << catalogue << BrainSectionKind::Codex;
        QTest::newRow("gemini") << u"gemini"_s << catalogue << BrainSectionKind::Gemini;
        // The provider has a section of its own, but it is not in the available list, so the
        // fallback wins.
        QTest::newRow("not available") << u"claude"_s << QStringList{u"local"_s} << BrainSectionKind::Gemini;
        QTest::newRow("stored openrouter") << u"openrouter"_s << catalogue << BrainSectionKind::Gemini;
        // The same id as in the row above, now listed, gets its own section: the available list
        // decides, not the catalogue.
        QTest::newRow("openrouter when listed")
            << u"openrouter"_s << QStringList{u"openrouter"_s} << BrainSectionKind::OpenRouter;
        // Being listed is not enough either. An id without a section of its own still ends at the
        // fallback.
        QTest::newRow("listed but unknown")
            << u"mystery"_s << QStringList{u"mystery"_s} << BrainSectionKind::Gemini;
    }
    void sectionKind()
    {
        QFETCH(QString, provider);
        QFETCH(QStringList, available);
        QFETCH(BrainSectionKind, expected);
        // A fallback no row expects by accident.
        QCOMPARE(BrainProviderOption::sectionKind(provider, available, BrainSectionKind::Gemini), expected);
    }

    void availability_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QList<PreflightCheck>>("checks");
        QTest::addColumn<Availability>("expected");
        // This check and the next differ only in their second value, so that flag alone accounts
        // for the different outcomes below.
        const PreflightCheck claudeOk{u"claude"_s, true, {}, false};
        const PreflightCheck claudeMissing{u"claude"_s, false, {}, false};
        const PreflightCheck ffmpeg{u"ffmpeg"_s, true, {}, true};
        // No check at all gives the same answer as a failed one: the tool counts as not installed
        // until a check says otherwise.
        QTest::newRow("codex without checks")
            << u"codex"_s << QList<PreflightCheck>{} << Availability::cliNotInstalled(u"codex"_s);
        QTest::newRow("claude passed") << u"claude"_s << QList{ffmpeg, claudeOk} << Availability::ready();
        // With two checks of the same name the first match is taken, so the later pass does not
        // rescue the earlier failure.
        QTest::newRow("first claude check decides")
            << u"claude"_s << QList{claudeMissing, claudeOk} << Availability::cliNotInstalled(u"claude"_s);
        QTest::newRow("other checks ignored")
            << u"claude"_s << QList{ffmpeg} << Availability::cliNotInstalled(u"claude"_s);
        QTest::newRow("local") << u"local"_s << QList<PreflightCheck>{} << Availability::local();
    }
    void availability()
    {
        QFETCH(QString, provider);
        QFETCH(QList<PreflightCheck>, checks);
        QFETCH(Availability, expected);
        // The false is the key flag that bringYourOwnKeyNeedsAKey varies. The claude row reaches
        // ready without it.
        QCOMPARE(BrainProviderOption::option(provider).availability(checks, false), expected);
    }

    void bringYourOwnKeyNeedsAKey()
    {
        // Built by hand instead of looked up, so the bring-your-own-key branch is tested whatever
        // the catalogue offers.
        const BrainProviderOption keyed(u"keyed"_s, "Keyed", "", u"key"_s,
                                        BrainProviderOption::Privacy::cloud,
                                        BrainProviderOption::Cost::byoKey, {});
        // The checks are empty in both calls, so the key flag alone turns the missing key into
        // ready.
        QCOMPARE(keyed.availability({}, false), Availability::missingKey());
        QCOMPARE(keyed.availability({}, true), Availability::ready());
        QCOMPARE(keyed.costBadge(), u"Key"_s);
    }

    void readinessLabels_data()
    {
        QTest::addColumn<BrainReadiness>("readiness");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("action");
        // An empty action in a row means that no action label is expected at all.
        QTest::newRow("ready") << BrainReadiness::ready() << u"Ready"_s << QString();
        // The readiness carries a provider id, which the action label turns into a product name:
        // "claude" reads "Claude Code".
        QTest::newRow("login") << BrainReadiness::needsLogin(u"claude"_s) << u"Not signed in"_s
                               << u"Sign in to Claude Code"_s;
        QTest::newRow("install") << BrainReadiness::needsInstall(u"codex"_s) << u"Not installed"_s
                                 << u"Install Codex"_s;
        QTest::newRow("key") << BrainReadiness::needsKey() << u"No API key"_s << u"Add API key"_s;
        QTest::newRow("unreachable") << BrainReadiness::unreachable() << u"Not reachable"_s
                                     << u"Check endpoint"_s;
        QTest::newRow("unknown") << BrainReadiness::unknown() << u"Unknown"_s << QString();
    }
    void readinessLabels()
    {
        QFETCH(BrainReadiness, readiness);
        QFETCH(QString, badge);
        QFETCH(QString, action);
        QCOMPARE(readiness.badgeLabel(), badge);
        // value_or makes a missing label look like an empty one, so the next line also checks that
        // the label is absent exactly where the row has none.
        QCOMPARE(readiness.actionLabel().value_or(QString()), action);
        QCOMPARE(readiness.actionLabel().has_value(), !action.isEmpty());
    }

    void modelsAreSortedByCodePoint()
    {
        test::LoopbackHttpServer server;
        // The input is unsorted and holds a duplicate. By code point "B" (66) comes before "a"
        // (97) and "b" (98), unlike in an alphabetical order that ignores case, and both "b"
        // entries are kept.
        server.body = modelListing({u"b"_s, u"B"_s, u"a"_s, u"b"_s}).toUtf8();
        // The base ends in a slash, which must not be doubled when "models" is appended; the path
        // checked below is "/v1/models".
        const QStringList models = test::await(fetchLocalModels(QString::fromLatin1(server.url("/v1/"))));
        QCOMPARE(models, (QStringList{u"B"_s, u"a"_s, u"b"_s, u"b"_s}));
        // Counted before the connection test further down, which may add a request of its own.
        QCOMPARE(server.requests().size(), 1);
        const auto &request = server.requests().first();
        QCOMPARE(request.method(), QByteArray("GET"));
        QCOMPARE(request.path(), QByteArray("/v1/models"));
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(test::await(testLocalConnection(QString::fromLatin1(server.url("/v1")), {}, 3)));
    }

    void listingErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        // Held as an int and not as the enum, so that -1 can stand for "no error expected".
        QTest::addColumn<int>("kind");
        // What the connection test reports, which can differ from the listing. A 200 whose body
        // cannot be decoded is an error for the listing but still shows that something answers,
        // while 404 and 302 count as no.
        QTest::addColumn<bool>("answers");
        QTest::newRow("404") << 404 << QByteArray("{}") << u"/v1"_s
                             << int(BrainLocalEndpointError::Kind::unexpectedStatus) << false;
        QTest::newRow("no data") << 200 << QByteArray("{\"models\": []}") << u"/v1"_s
                                 << int(BrainLocalEndpointError::Kind::decoding) << true;
        QTest::newRow("id not text") << 200 << QByteArray("{\"data\": [{\"id\": 7}]}") << u"/v1"_s
                                     << int(BrainLocalEndpointError::Kind::decoding) << true;
        // The redirect points at another host. It has to be reported as an unexpected status,
        // because following it would take the request off this computer.
        QTest::newRow("redirect not followed")
            << 302 << QByteArray() << u"/v1"_s << int(BrainLocalEndpointError::Kind::unexpectedStatus)
            << false;
        // Two trailing slashes lose only one: the listing is asked at "/v1//models".
        QTest::newRow("double slash") << 200 << QByteArray("{\"data\": []}") << u"/v1//"_s << -1 << true;
    }
    void listingErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(bool, answers);
        test::LoopbackHttpServer server;
        server.status = status;
        server.body = body;
        if (status == 302)
            server.headers = {{"Location", "http://example.com/models"}};
        // The last character of the server URL is its slash; it is cut because each path brings
        // its own. Otherwise the double-slash row would not test the number of slashes it names.
        const QString base = QString::fromLatin1(server.url()).chopped(1) + path;
        try {
            const QStringList models = test::await(fetchLocalModels(base));
            // Reached only when no error was thrown, so a row that expects an error cannot pass by
            // returning normally.
            QCOMPARE(kind, -1);
            QVERIFY(models.isEmpty());
            QCOMPARE(server.requests().first().path(), QByteArray("/v1//models"));
        } catch (const BrainLocalEndpointError &error) {
            QCOMPARE(int(error.kind()), kind);
            // The status is compared just for this kind; a decoding error is told apart by its
            // kind alone.
            if (error.kind() == BrainLocalEndpointError::Kind::unexpectedStatus)
                QCOMPARE(error.status(), status);
        }
        QCOMPARE(test::await(testLocalConnection(base, {}, 3)), answers);
        // One request for the listing and one for the connection test, so neither may retry, even
        // after an error.
        QCOMPARE(server.requests().size(), 2);
    }

    // The Copilot's header names the local model only once the endpoint lists it.
    void theLocalModelIsNamedOnlyWhenTheEndpointOffersIt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("shown");
        // The configured model is second in the listing, so it has to be searched for and not just
        // compared with the first entry.
        QTest::newRow("offered") << 200 << QStringList{u"a"_s, u"gemma-4"_s} << u"Local · gemma-4"_s;
        QTest::newRow("not offered") << 200 << QStringList{u"qwen"_s} << u"Local"_s;
        // The body is a valid empty listing, but the status is 500. The failure must not reach the
        // caller as an error; the name just stays short.
        QTest::newRow("no listing") << 500 << QStringList() << u"Local"_s;
    }
    void theLocalModelIsNamedOnlyWhenTheEndpointOffersIt()
    {
        QFETCH(int, status);
        QFETCH(QStringList, offered);
        QFETCH(QString, shown);
        test::LoopbackHttpServer server;
        server.status = status;
        server.body = modelListing(offered).toUtf8();
        const OpenAICompatibleAdapter adapter = OpenAICompatibleAdapter::lmStudio(
            u"gemma-4"_s, QString::fromLatin1(server.url("/v1")), std::nullopt, u"en"_s);
        // This name is there without waiting for the endpoint, so it leaves the model out;
        // servedDisplayName may add it after the listing has arrived.
        QCOMPARE(adapter.unconfirmedDisplayName(), u"Local"_s);
        QCOMPARE(test::await(adapter.servedDisplayName()), shown);
    }

    void onlyThisComputerIsAsked_data()
    {
        QTest::addColumn<QString>("baseURL");
        // A machine on the local network is still another computer, so names under .local are
        // refused as well.
        QTest::newRow("local network name") << u"http://nas.local:1234/v1"_s;
        QTest::newRow("two labels before .local") << u"http://a.b.local:1234/v1"_s;
        // The unspecified address is not a loopback address and is refused, although some systems
        // would connect it to this computer.
        QTest::newRow("any address") << u"http://0.0.0.0:1234/v1"_s;
        QTest::newRow("public host") << u"https://api.example.com/v1"_s;
        // The host is loopback here, so the scheme alone is the reason for the refusal.
        QTest::newRow("other scheme") << u"ftp://127.0.0.1/v1"_s;
        QTest::newRow("empty") << QString();
    }
    void onlyThisComputerIsAsked()
    {
        QFETCH(QString, baseURL);
        try {
            test::await(fetchLocalModels(baseURL));
            // Returning at all is the failure, even with an empty list.
            QFAIL("a listing from off this computer");
        } catch (const BrainLocalEndpointError &error) {
            // The expected error is built from the row's own URL, so the rows must end in this
            // refusal and not in a status, decoding or network error. That includes the empty URL.
            QCOMPARE(error, BrainLocalEndpointError::nonLocalEndpoint(baseURL));
        }
        // The connection test reports the same refusal as false and does not throw.
        QVERIFY(!test::await(testLocalConnection(baseURL, {}, 3)));
    }
};

LUMVARDE_TEST(ProviderCatalogueTest)
#include "ProviderCatalogueTest.moc"
