/*
 * Checks how an upload request becomes an engine command line, an environment and a payload file.
 * A shared helper fills in the video, the cut, the publish time and the token path, and each test
 * sets only the fields it looks at. Argument lists are compared exactly, so their order is fixed
 * too. Where the payload matters, writeFieldsFile() runs before request(), because it settles the
 * path that the arguments then name.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/requests/YoutubeUploadRequest.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::execution::requests;
using namespace Qt::StringLiterals;

// QTest stores the visibility column through the meta-type system, which this makes the enum known
// to. The macro has to stand at global scope, hence the full name.
Q_DECLARE_METATYPE(lumvarde::execution::requests::UploadVisibility)

class YoutubeUploadRequestTest : public QObject
{
    Q_OBJECT

    static YoutubeUploadRequest upload()
    {
        YoutubeUploadRequest request;
        request.video = u"/e/render.mp4"_s;
        request.edl = u"/e/edit.edl.json"_s;
        // The offset is 7200 seconds, so 09:30 here is 07:30 in UTC. Every request carries this
        // time, so the rows that are not scheduled also prove it is left out.
        request.publishAt = QDateTime(QDate(2026, 7, 4), QTime(9, 30), QTimeZone(7200));
        request.tokenPath = u"/t/token.json"_s;
        return request;
    }

private Q_SLOTS:
    // The visibility decides the privacy, the confirmation and the publish time; nothing else.
    void visibilityOnTheCommandLine_data()
    {
        QTest::addColumn<UploadVisibility>("visibility");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("expected");
        const QStringList start{u"--upload"_s, u"--video"_s, u"/e/render.mp4"_s, u"--edl"_s,
                                u"/e/edit.edl.json"_s};
        const QStringList end{u"--fields-json"_s, u"/t/f.json"_s};
        QTest::newRow("unlisted") << UploadVisibility::unlisted << true
                                  << start + QStringList{u"--privacy"_s, u"unlisted"_s} + end;
        QTest::newRow("public, not confirmed")
            << UploadVisibility::publicNow << false << start + QStringList{u"--privacy"_s, u"public"_s} + end;
        QTest::newRow("public, confirmed")
            << UploadVisibility::publicNow << true
            << start + QStringList{u"--privacy"_s, u"public"_s, u"--public"_s} + end;
        // A scheduled upload goes out as private with a publish time. It is confirmed as well, yet
        // --public must not appear.
        QTest::newRow("scheduled, in UTC")
            << UploadVisibility::scheduledPublic << true
            << start +
                   QStringList{u"--privacy"_s, u"private"_s, u"--publish-at"_s, u"2026-07-04T07:30:00Z"_s} +
                   end;
    }
    void visibilityOnTheCommandLine()
    {
        QFETCH(UploadVisibility, visibility);
        QFETCH(bool, confirmed);
        QFETCH(QStringList, expected);
        YoutubeUploadRequest request = upload();
        request.visibility = visibility;
        request.confirmedPublic = confirmed;
        request.fieldsFile = u"/t/f.json"_s;
        const EngineRequest built = request.request();
        QCOMPARE(built.arguments, expected);
        QCOMPARE(built.step, EngineStep::youtubeUpload);
        // The token path goes through the environment; the exact comparison above shows it is not
        // among the arguments.
        QCOMPARE(built.environment.value(u"YOUTUBE_TOKEN_PATH"_s), u"/t/token.json"_s);
    }

    // Texts from youtube.md leave the fields behind: no payload, and the file named instead.
    void textsFromYoutubeMdWriteNoPayload()
    {
        YoutubeUploadRequest request = upload();
        request.thumbnail = u"/e/thumbnail.png"_s;
        request.captions = {u"/e/final.de.srt"_s, u"/e/final.srt"_s};
        request.youtubeMd = u"/e/youtube.md"_s;
        // Set on purpose: a title given here must not bring a payload back.
        request.title = u"Not sent"_s;
        QVERIFY(request.writeFieldsFile());
        QVERIFY(request.fieldsFile.isEmpty());
        // The first five entries are --upload and the video and edl pairs. The visibility was
        // never set, so "unlisted" is the default.
        QCOMPARE(request.request().arguments.mid(5),
                 (QStringList{u"--thumbnail"_s, u"/e/thumbnail.png"_s, u"--caption"_s, u"/e/final.de.srt"_s,
                              u"--caption"_s, u"/e/final.srt"_s, u"--privacy"_s, u"unlisted"_s,
                              u"--from-youtube-md"_s, u"/e/youtube.md"_s}));
    }

    // The typed texts go in the payload file the command line names, never on the line itself.
    void fieldsTravelInThePayload()
    {
        YoutubeUploadRequest request = upload();
        // The title contains what looks like an option, which must stay plain text.
        request.title = u"Übersicht --privacy public"_s;
        request.description = u"Line\nnext"_s;
        request.tags = {u"a"_s, u"b c"_s};
        QString error;
        QVERIFY2(request.writeFieldsFile(&error), qPrintable(error));
        const QStringList arguments = request.request().arguments;
        QCOMPARE(arguments.mid(arguments.size() - 2), (QStringList{u"--fields-json"_s, request.fieldsFile}));
        QVERIFY(!arguments.join(u' ').contains(u"Übersicht"_s));
        // Parsed values are compared, so key order and spacing in the file do not matter.
        QVERIFY(nlohmann::json::parse(test::readFile(request.fieldsFile).toStdString()) ==
                nlohmann::json::parse(R"({"title":"Übersicht --privacy public","description":"Line\nnext",
                                          "tags":["a","b c"]})"));
        QFile::remove(request.fieldsFile);
    }
};

LUMVARDE_TEST(YoutubeUploadRequestTest)
#include "YoutubeUploadRequestTest.moc"
