#include "TestMain.h"
#include "TestSupport.h"

#include "../assistant/LoopbackHttpServer.h"

#include "settings/ImageGenPricingFetcher.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::settings::ImageGenPricingFetcher;
using lumvarde::test::LoopbackHttpServer;

namespace {

const QString kGemini = u"google/gemini-3-pro-image-preview"_s;
const QString kGpt = u"openai/gpt-5.4-image-2"_s;

QString apiBase(const LoopbackHttpServer &server)
{
    return QString::fromUtf8(server.url("/api/v1"));
}

ImageGenPricingFetcher::KeychainRead keyOf(std::optional<QString> key)
{
    return
        [key](const QString &account) { return account == u"settings.brainAPIKey"_s ? key : std::nullopt; };
}

// Runs one fetch to its end.
void fetchOnce(ImageGenPricingFetcher &fetcher)
{
    fetcher.refresh();
    QTRY_VERIFY(!fetcher.isFetching());
}

} // namespace

class ImageGenPricingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatDollarsKeepsTwoToFourDecimals_data()
    {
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
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("gemini"); // "-" when not specified
        QTest::newRow("image price") << uR"({"data":[{"id":"%1","pricing":{"image":"0.04"}}]})"_s
                                     << u"$0.04"_s;
        QTest::newRow("zero image, request price")
            << uR"({"data":[{"id":"%1","pricing":{"image":"0","request":"0.039"}}]})"_s << u"$0.039"_s;
        QTest::newRow("per-token image price only")
            << uR"({"data":[{"id":"%1","pricing":{"image":"0.000002"}}]})"_s << u"-"_s;
        QTest::newRow("unparseable then request")
            << uR"({"data":[{"id":"%1","pricing":{"image":" 0.5","request":"0.07x","prompt":"1"}}]})"_s
            << u"-"_s;
        QTest::newRow("no pricing") << uR"({"data":[{"id":"%1","pricing":null}]})"_s << u"-"_s;
        QTest::newRow("listed twice takes the last")
            << uR"({"data":[{"id":"%1","pricing":{"image":"0.04"}},{"id":"%1","pricing":{"image":"0.07"}}]})"_s
            << u"$0.07"_s;
    }
    void humanPriceTakesImageThenRequest()
    {
        QFETCH(QString, body);
        QFETCH(QString, gemini);
        const auto decoded = ImageGenPricingFetcher::decodeCatalogue(body.arg(kGemini).toUtf8());
        QVERIFY(!decoded.error);
        QVERIFY(decoded.prices.contains(kGemini));
        QCOMPARE(decoded.prices.value(kGemini).value_or(u"-"_s), gemini);
    }

    void fetchOverlaysTheBaselineAndDropsOtherModels()
    {
        LoopbackHttpServer server;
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
        QCOMPARE(fetcher.prices().keys(), (QStringList{kGemini, kGpt}));
        QCOMPARE(fetcher.prices().value(kGpt), std::optional<QString>(u"$0.039"_s));
        QCOMPARE(fetcher.prices().value(kGemini), std::optional<QString>());
        QVERIFY(fetcher.lastUpdated());
    }

    void authorizationOnlyWithAKey_data()
    {
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QByteArray>("header"); // empty: no header at all
        QTest::newRow("none") << std::optional<QString>() << QByteArray();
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
        QCOMPARE(server.requests().first().hasHeader("Authorization"), !header.isEmpty());
        QCOMPARE(server.requests().first().header("Authorization"), header);
    }

    void failedFetchKeepsEarlierPrices_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("errorPrefix");
        QTest::newRow("204") << 204 << QByteArray() << u"Price update failed: HTTP 204"_s;
        QTest::newRow("401") << 401 << QByteArray("{}") << u"Price update failed: HTTP 401"_s;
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
        server.body = uR"({"data":[{"id":"%1","pricing":{"image":"0.04"}}]})"_s.arg(kGemini).toUtf8();
        ImageGenPricingFetcher fetcher(apiBase(server), keyOf(std::nullopt));
        fetchOnce(fetcher);
        const auto before = fetcher.prices();
        const auto updated = fetcher.lastUpdated();
        QCOMPARE(before.value(kGemini), std::optional<QString>(u"$0.04"_s));

        server.status = status;
        server.body = body;
        fetchOnce(fetcher);
        QVERIFY2(fetcher.errorMessageText().startsWith(errorPrefix), qPrintable(fetcher.errorMessageText()));
        QCOMPARE(fetcher.prices(), before);
        QCOMPARE(fetcher.lastUpdated(), updated);

        // The next fetch clears the error as it starts.
        server.status = 200;
        server.hold = true;
        fetcher.refresh();
        QVERIFY(fetcher.isFetching());
        QVERIFY(!fetcher.errorMessage());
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
        QTRY_COMPARE(server.requests().size(), 1);
        fetcher.refresh();
        server.release();
        QTRY_VERIFY(!fetcher.isFetching());
        QCOMPARE(server.requests().size(), 1);
    }

    void unreachableCatalogueIsATransportFailure()
    {
        quint16 port = 0;
        {
            LoopbackHttpServer closed;
            port = closed.port();
        }
        ImageGenPricingFetcher fetcher(u"http://127.0.0.1:%1/api/v1"_s.arg(port), keyOf(std::nullopt));
        fetchOnce(fetcher);
        QVERIFY(fetcher.errorMessageText().startsWith(u"Price update failed: "_s));
        QVERIFY(!fetcher.errorMessageText().contains(u"HTTP"_s));
        QCOMPARE(fetcher.prices(), ImageGenPricingFetcher::staticPriceBaseline());
    }
};

LUMVARDE_TEST(ImageGenPricingTest)
#include "ImageGenSettingsTest.moc"
