/*
 * Checks how upload progress, durations, video links, the chosen account and the upload arguments
 * come out as text or values. Except for the account check, each is a table: a slot ending in
 * _data adds the rows, and Qt Test runs the slot of the same name once per row. The row is fetched
 * by column name, and a column's type must match the one given to QFETCH, or the run aborts. The
 * account and argument checks build a PublishFixture of their own per run and question its model.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/UploadProgressText.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

class UploadTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sizes go in as bytes and come out in MB of 1048576 bytes. An empty expected value means no
    // line at all, which differs from a line without a time.
    void progressLine_data()
    {
        QTest::addColumn<std::optional<qint64>>("uploaded");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<std::optional<double>>("elapsed");
        QTest::addColumn<std::optional<QString>>("expected");
        const qint64 mib = 1048576;
        using B = std::optional<qint64>;
        using S = std::optional<double>;
        using T = std::optional<QString>;
        // 3 MB in 6 s is 0.5 MB/s, so the 7 MB still to go take 14 s.
        QTest::newRow("remaining") << B(3 * mib) << B(10 * mib) << S(6.0) << T(u"3 of 10 MB · ~0:14 left"_s);
        // 1572864 bytes is 1.5 MB and shows as 2. Without an elapsed time there is no rate, so no
        // time is shown.
        QTest::newRow("halves go up") << B(1572864) << B(4194304) << S() << T(u"2 of 4 MB"_s);
        QTest::newRow("no total") << B(1) << B() << S(5.0) << T();
        QTest::newRow("zero total") << B(0) << B(0) << S(5.0) << T();
        // The sent size is capped at the total, 12 becoming 10, and with nothing left the time is
        // dropped.
        QTest::newRow("past total") << B(12 * mib) << B(10 * mib) << S(6.0) << T(u"10 of 10 MB"_s);
        // The same sum would give about 1.2 s left, but half a second is too short a run to
        // estimate from.
        QTest::newRow("under a second") << B(3 * mib) << B(10 * mib) << S(0.5) << T(u"3 of 10 MB"_s);
        // An unknown sent size reads as 0, which gives no rate to work out a time with.
        QTest::newRow("nothing sent") << B() << B(10 * mib) << S(6.0) << T(u"0 of 10 MB"_s);
    }
    void progressLine()
    {
        QFETCH(std::optional<qint64>, uploaded);
        QFETCH(std::optional<qint64>, total);
        QFETCH(std::optional<double>, elapsed);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(UploadProgressText::detail(uploaded, total, elapsed), expected);
    }

    void seconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("negative") << -4.0 << u"0:00"_s;
        // Rounding comes before the split into units: 59.5 becomes 60 and carries over to 1:00
        // rather than 0:60.
        QTest::newRow("half up") << 59.5 << u"1:00"_s;
        QTest::newRow("hour boundary") << 3599.5 << u"1:00:00"_s;
        // 3725 is 3600 + 2 * 60 + 5. After an hour part the minutes are padded to two digits.
        QTest::newRow("hours") << 3725.0 << u"1:02:05"_s;
    }
    void seconds()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(UploadProgressText::formatSeconds(seconds), expected);
    }

    void videoId_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("expected");
        using T = std::optional<QString>;
        QTest::newRow("watch") << u"https://www.youtube.com/watch?v=Ab_9-x"_s << T(u"Ab_9-x"_s);
        QTest::newRow("watch, later item") << u"https://www.youtube.com/watch?feature=a&v=Q1"_s << T(u"Q1"_s);
        // On the short host the id is the path, and a v item in the query does not override it.
        QTest::newRow("short link") << u"https://youtu.be/Zz9?v=other"_s << T(u"Zz9"_s);
        QTest::newRow("short link, no id") << u"https://youtu.be/"_s << T();
        // An empty id counts as no id, so the result is empty rather than a blank string.
        QTest::newRow("empty v") << u"https://www.youtube.com/watch?v="_s << T();
        QTest::newRow("studio") << u"https://studio.youtube.com"_s << T();
    }
    void videoId()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(UploadRun::extractVideoId(QUrl(url)), expected);
    }

    void uploadAccountFallsBackToTheFirst()
    {
        PublishFixture fixture;
        auto model = fixture.model();
        auto *publishing = fixture.settings->publishing();
        const preferences::YouTubeAccounts before = publishing->youtubeAccounts();
        // This needs settings that start without accounts: only then is there no first one to fall
        // back to.
        QCOMPARE(model->resolvedUploadAccount(), std::nullopt);
        const preferences::YouTubeAccountDescriptor one{QUuid::createUuid(), u"One"_s, u"a"_s, std::nullopt,
                                                        false};
        const preferences::YouTubeAccountDescriptor two{QUuid::createUuid(), u"Two"_s, u"b"_s, std::nullopt,
                                                        false};
        publishing->setYoutubeAccounts({one, two});
        model->setSelectedUploadAccountId(two.id);
        QCOMPARE(model->resolvedUploadAccount(), std::optional(two));
        // A fresh id matches neither account, as when the selected one has been removed.
        model->setSelectedUploadAccountId(QUuid::createUuid());
        QCOMPARE(model->resolvedUploadAccount(), std::optional(one));
        publishing->setYoutubeAccounts(before);
    }

    void uploadCommandLine_data()
    {
        QTest::addColumn<bool>("fromYoutubeMd");
        QTest::newRow("fields") << false;
        QTest::newRow("youtube.md") << true;
    }
    void uploadCommandLine()
    {
        QFETCH(bool, fromYoutubeMd);
        PublishFixture fixture;
        auto model = fixture.model();
        model->setVisibility(PublishVisibility::scheduledPublic);
        // 09:30 at 7200 s east of UTC is 07:30 UTC, the time expected after --publish-at.
        model->setPublishAtDate(QDateTime(QDate(2026, 7, 4), QTime(9, 30), QTimeZone(7200)));
        model->setCaptionURLs({u"/e/final.en.srt"_s, u"/e/final.de.srt"_s});
        model->setUseYoutubeMd(fromYoutubeMd);
        execution::requests::YoutubeUploadRequest request =
            model->uploadRequest(u"/e/final.mp4"_s, u"/e/edit.edl.json"_s);
        // Set for both rows: with youtube.md in use the path must stay out of the arguments even
        // though the request holds it.
        request.fieldsFile = u"/t/f.json"_s;
        const QString line = request.request().arguments.join(u' ');
        // A scheduled video goes up as private together with its publish time, and each caption
        // file gets its own --caption in the order given.
        QVERIFY2(line.startsWith(u"--upload --video /e/final.mp4 --edl /e/edit.edl.json --caption "
                                 "/e/final.en.srt --caption /e/final.de.srt "
                                 "--privacy private --publish-at 2026-07-04T07:30:00Z"_s),
                 qPrintable(line));
        QCOMPARE(line.contains(u"--fields-json /t/f.json"_s), !fromYoutubeMd);
        QCOMPARE(line.endsWith(u"--from-youtube-md "_s + fixture.edit() + u"/youtube.md"_s), fromYoutubeMd);

        model->setVisibility(PublishVisibility::publicNow);
        model->setConfirmedPublic(true);
        QVERIFY(model->uploadRequest(u"v"_s, u"e"_s)
                    .request()
                    .arguments.join(u' ')
                    .contains(u"--privacy public --public"_s));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp file and not
// in a header.
LUMVARDE_TEST(UploadTextTest)
#include "UploadTextTest.moc"
