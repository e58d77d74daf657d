/*
 * Takes uploads and changes of the publish time through the publish model, with a shell script in
 * place of the engine and an in-memory keychain in place of the keyring. Run prepares a folder
 * that is ready to upload, and each test breaks or changes one thing before it starts the model.
 * The script logs its arguments and reports events as JSON lines, from which the model takes
 * progress, video id and end state. The token travels in a temporary file, so the tests also check
 * that none is left behind. Starts return before the work is finished, so results are awaited with
 * a time limit.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "../execution/FakeEngine.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"

#include "support/Paths.h"

#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

// Only the private slots run as tests; the members before them are helpers.
class UploadRunTest : public QObject
{
    Q_OBJECT

    // The fake upload records its arguments and token, reports bytes and ends with a watch address;
    // with a gate file named it waits for it first.
    static QByteArray uploadScript(const QString &log, const QString &gate = {})
    {
        // The arguments go on one line and the content of the token file is appended, so the log
        // ends with the token exactly when the file could be read while the engine ran.
        QByteArray s =
            "echo \"$@\" > '" + log.toUtf8() + "'\ncat \"$YOUTUBE_TOKEN_PATH\" >> '" + log.toUtf8() + "'\n";
        s += "echo '{\"event\":\"progress\",\"step\":\"youtube_upload\",\"pct\":30,\"uploaded_bytes\":3,"
             "\"total_bytes\":10}'\n";
        // The gate comes after the progress event. A test that names one can see the progress
        // arrive and still find the upload unfinished.
        if (!gate.isEmpty())
            s += "while [ ! -f '" + gate.toUtf8() + "' ]; do sleep 0.05; done\n";
        s += "echo '{\"event\":\"done\",\"step\":\"youtube_upload\",\"output\":"
             "\"https://www.youtube.com/watch?v=Ab_9-x\"}'\n";
        return s;
    }

    // Everything an upload needs, with the details in order: an approved cut, a video and a
    // youtube.md newer than it, and a selected account with a stored token. A refusal in a test
    // therefore comes from what that test changed.
    struct Run
    {
        PublishFixture fixture;
        std::unique_ptr<FakeEngine> engine;
        std::unique_ptr<PublishModel> model;
        preferences::YouTubeAccountDescriptor account{QUuid::createUuid(), u"Fake"_s,
                                                      u"settings.youtubeToken.X"_s, std::nullopt, false};

        explicit Run(const QByteArray &script, bool approved = true)
        {
            engine = std::make_unique<FakeEngine>(script);
            // The offsets give the order that the age checks want: the cut at the base time, the
            // video and the description later.
            fixture.putCut(PublishFixture::t());
            fixture.put(u"final.mp4"_s, "mp4", PublishFixture::t(10));
            fixture.put(u"youtube.md"_s, "# T", PublishFixture::t(10));
            // The token is filed under the account's own keychain name, the one the model has to
            // ask for.
            fixture.keychain->items.insert(account.keychainAccount, u"TOKEN"_s);
            fixture.settings->publishing()->setYoutubeAccounts({account});
            auto setup = fixture.setup();
            setup.isApproved = [approved] { return approved; };
            setup.mp4Path = fixture.file(u"final.mp4"_s);
            model = std::make_unique<PublishModel>(EngineClient(engine->runner(), QString()), setup);
            model->setSelectedUploadAccountId(account.id);
            model->setUseYoutubeMd(true);
        }
    };

    // Lists the token files that exist right now. If there is no private temporary folder, the
    // path doesn't exist and the list is empty.
    static QStringList tokenFiles()
    {
        return QDir(paths::privateTempDir().value_or(u"/nonexistent"_s))
            .entryList({u"lumvarde-yt-token-*"_s}, QDir::Files);
    }

private Q_SLOTS:
    // Each gate refuses before any engine runs or any token file is written.
    void refusalGates_data()
    {
        QTest::addColumn<QString>("gate");
        QTest::addColumn<PublishModel::StateKind>("kind");
        QTest::addColumn<QString>("refusal"); // how the failure text begins

        // A missing approval is a state of its own, not a failure, so this row has an empty
        // refusal and expects no error at all.
        QTest::newRow("not approved") << u"unapproved"_s << PublishModel::StateKind::NotApproved << QString();
        QTest::newRow("youtube.md older than the cut")
            << u"stale youtube.md"_s << PublishModel::StateKind::Failed
            << u"Upload refused: youtube.md is older than the cut."_s;
        QTest::newRow("placeholder in youtube.md") << u"placeholder"_s << PublishModel::StateKind::Failed
                                                   << u"Upload refused: Title still contain"_s;
        QTest::newRow("no video") << u"no mp4"_s << PublishModel::StateKind::Failed
                                  << u"There is no MP4 to upload."_s;
        QTest::newRow("video older than the cut") << u"stale mp4"_s << PublishModel::StateKind::Failed
                                                  << u"Upload refused: the MP4 is older than the cut"_s;
        QTest::newRow("video links out of the folder")
            << u"linked mp4"_s << PublishModel::StateKind::Failed
            << u"Upload refused: final.mp4 is not a file of the project folder itself"_s;
        QTest::newRow("subtitles link out of the folder")
            << u"linked srt"_s << PublishModel::StateKind::Failed
            << u"Upload refused: final.en.srt is not a file of the project folder itself"_s;
        // A named pipe blocks whoever opens it for reading until a writer comes, so it has to be
        // recognised by its type and not by trying to read it.
        QTest::newRow("subtitles are a pipe")
            << u"pipe srt"_s << PublishModel::StateKind::Failed
            << u"Upload refused: final.srt is not a file of the project folder"_s;
        QTest::newRow("no cut list") << u"no cut"_s << PublishModel::StateKind::Failed
                                     << u"The cut list could not be read."_s;
        QTest::newRow("no token stored")
            << u"no token"_s << PublishModel::StateKind::Failed << u"No YouTube token stored."_s;
        QTest::newRow("keyring refuses")
            << u"keyring fails"_s << PublishModel::StateKind::Failed << u"Token unavailable: "_s;
    }
    void refusalGates()
    {
        QFETCH(QString, gate);
        QFETCH(PublishModel::StateKind, kind);
        QFETCH(QString, refusal);
        TempDir scratch;
        // The script creates this file as its first act, so its absence at the end proves that the
        // engine was not started.
        const QString ran = scratch.filePath(u"ran"_s);
        Run run("touch '" + ran.toUtf8() + "'\nexit 1\n", gate != u"unapproved"_s);
        PublishFixture &f = run.fixture;
        // One branch for each row. The unapproved row needs none, as its flag already went into
        // Run.
        if (gate == u"stale youtube.md"_s)
            QVERIFY(f.touch(u"youtube.md"_s, PublishFixture::t(-10)));
        else if (gate == u"placeholder"_s)
            QVERIFY(f.put(u"youtube.md"_s, "TITEL\n[BRAIN ENDPOINT NEEDED: t]\n", PublishFixture::t(10)));
        else if (gate == u"no mp4"_s)
            QVERIFY(QFile::remove(f.file(u"final.mp4"_s)));
        else if (gate == u"stale mp4"_s)
            QVERIFY(f.touch(u"final.mp4"_s, PublishFixture::t(-10)));
        else if (gate == u"linked mp4"_s || gate == u"linked srt"_s) {
            // A file outside the folder, newer than the cut, as a received folder may link to.
            const QString outside = scratch.filePath(u"elsewhere"_s);
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("secret") == 6);
            file.close();
            // The video is replaced by the link, while final.en.srt is a file that Run did not
            // create.
            const QString name = gate == u"linked mp4"_s ? u"final.mp4"_s : u"final.en.srt"_s;
            // QFile::link doesn't overwrite, so an existing file has to go first. The result is
            // ignored because the subtitles have nothing to remove.
            QFile::remove(f.file(name));
            QVERIFY(QFile::link(outside, f.file(name)));
        } else if (gate == u"pipe srt"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(f.file(u"final.srt"_s)).constData(), 0600), 0);
        else if (gate == u"no cut"_s)
            QVERIFY(QFile::remove(f.file(u"edit.edl.json"_s)));
        else if (gate == u"no token"_s)
            f.keychain->items.clear();
        else if (gate == u"keyring fails"_s)
            f.keychain->failNext = true;

        run.model->startPublish(false);
        // The token comes from the keyring's own thread: its refusals arrive a moment later.
        QTRY_COMPARE(run.model->state().kind(), kind);
        const auto error = run.model->state().error();
        const QString text = error ? error->description() : QString();
        // An empty refusal demands that there is no error. Otherwise only the beginning is
        // compared, as details may follow it.
        QVERIFY2(refusal.isEmpty() ? !error : text.startsWith(refusal), qPrintable(text));
        QCOMPARE(run.model->upload()->video().id, std::nullopt);
        QVERIFY(tokenFiles().isEmpty());
        QVERIFY(!QFile::exists(ran));
    }

    void uploadEndsDoneWithTheVideoId()
    {
        TempDir scratch;
        const QString log = scratch.filePath(u"argv"_s);
        Run run(uploadScript(log));
        run.model->startPublish(false);
        // Waits for either end state, so a failed upload shows its error text at once and doesn't
        // use up the 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(run.model->state().kind() == PublishModel::StateKind::Done ||
                                     run.model->state().kind() == PublishModel::StateKind::Failed,
                                 20000);
        QVERIFY2(
            run.model->state().kind() == PublishModel::StateKind::Done,
            qPrintable(run.model->state().error() ? run.model->state().error()->description() : QString()));
        // The id is the part after "v=" in the reported watch address. It has an underscore and a
        // hyphen, which must both survive.
        QCOMPARE(run.model->upload()->video().id, std::optional<QString>(u"Ab_9-x"_s));
        // No visibility was set in this test, so unlisted is what an upload gets unless told
        // otherwise.
        QCOMPARE(run.model->upload()->video().privacyStatus, std::optional<QString>(u"unlisted"_s));
        QCOMPARE(run.model->upload()->percent(), 100.0);
        const QString argv = QString::fromUtf8(readFile(log));
        QVERIFY2(argv.contains(u"--from-youtube-md "_s + run.fixture.file(u"youtube.md"_s)),
                 qPrintable(argv));
        QVERIFY(!argv.contains(u"--fields-json"_s));
        // Shows that the engine read the token from its file during the run; the next check shows
        // that the file is gone afterwards.
        QVERIFY(argv.endsWith(u"TOKEN"_s));
        QVERIFY(tokenFiles().isEmpty());
    }

    // A scheduled upload whose time has passed goes out 30 minutes from the start and says so; the
    // schedule section then starts from the time that went out.
    void scheduledUploadSendsAndShowsItsTime_data()
    {
        // Both times are seconds from the fixture's clock. Two days ahead, 172800, goes out
        // unchanged; 60 seconds ago becomes 1800, which is half an hour after the start.
        QTest::addColumn<qint64>("chosenIn");
        QTest::addColumn<qint64>("sentIn");
        QTest::addColumn<bool>("notice");
        QTest::newRow("two days ahead") << qint64(2 * 86400) << qint64(2 * 86400) << false;
        QTest::newRow("a minute ago") << qint64(-60) << qint64(1800) << true;
    }
    void scheduledUploadSendsAndShowsItsTime()
    {
        QFETCH(qint64, chosenIn);
        QFETCH(qint64, sentIn);
        TempDir scratch;
        const QString log = scratch.filePath(u"argv"_s);
        Run run(uploadScript(log));
        // The test counts from the fixture's time and not the system clock, so the expected time
        // can be compared to the second.
        const QDateTime now = run.fixture.now;
        run.model->setVisibility(PublishVisibility::scheduledPublic);
        run.model->setPublishAtDate(now.addSecs(chosenIn));
        run.model->startPublish(false);
        QTRY_VERIFY_WITH_TIMEOUT(run.model->state().kind() == PublishModel::StateKind::Done ||
                                     run.model->state().kind() == PublishModel::StateKind::Failed,
                                 20000);
        QCOMPARE(run.model->state().kind(), PublishModel::StateKind::Done);
        const QDateTime sent = now.addSecs(sentIn);
        const QString argv = QString::fromUtf8(readFile(log));
        QVERIFY2(argv.contains(u"--publish-at "_s +
                               execution::requests::YoutubeUploadRequest::publishAtText(sent)),
                 qPrintable(argv));
        QCOMPARE(run.model->upload()->video().publishAt, std::optional<QDateTime>(sent));
        // The section shows what was sent, not what was chosen, so a moved time is the starting
        // point for the next change.
        QCOMPARE(run.model->setPublishAtDateValue(), sent);
        QFETCH(bool, notice);
        const QString said = run.model->publishAtNoticeText();
        // Both comparisons must agree with the flag. Where no time was moved, the text may have
        // neither the opening nor the word "moved".
        QVERIFY2(said.startsWith(u"The publish time"_s) == notice && said.contains(u"moved"_s) == notice,
                 qPrintable(said));
    }

    // The script succeeds only if the video id comes joined to its option as "--video-id=..."; any
    // other command line ends with 3 and the step fails.
    void scheduleChangeReachesTheEngine()
    {
        TempDir scratch;
        const QString log = scratch.filePath(u"argv"_s);
        const QByteArray script =
            "case \"$*\" in *--video-id=*) echo \"$@\" > '" + log.toUtf8() +
            "'\necho '{\"event\":\"done\",\"step\":\"set_publish_at\"}'\nexit 0;; esac\nexit 3\n";
        Run run(script);
        // 9:30 with an offset of 7200 seconds is 7:30 UTC, so the engine must be given
        // 2026-07-04T07:30:00Z.
        run.model->startSetPublishAt(u"Ab_9-x"_s,
                                     QDateTime(QDate(2026, 7, 4), QTime(9, 30), QTimeZone(7200)));
        QCOMPARE(run.model->publishTime()->outcome().kind(), PublishModel::StepKind::Running);
        QTRY_VERIFY_WITH_TIMEOUT(
            run.model->publishTime()->outcome().kind() != PublishModel::StepKind::Running, 20000);
        QCOMPARE(run.model->publishTime()->outcome().kind(), PublishModel::StepKind::Done);
        const QString argv = QString::fromUtf8(readFile(log));
        QVERIFY2(argv.contains(u"--video-id=Ab_9-x"_s) && argv.contains(u"2026-07-04T07:30:00Z"_s),
                 qPrintable(argv));
        QVERIFY(tokenFiles().isEmpty());

        // Without a stored token nothing starts.
        run.fixture.keychain->items.clear();
        // The step still shows Done from the change above, so reaching Failed can only come from
        // this second start. The time given doesn't matter, as the missing token stops it.
        run.model->startSetPublishAt(u"Ab_9-x"_s, QDateTime::currentDateTimeUtc());
        QTRY_COMPARE(run.model->publishTime()->outcome().kind(), PublishModel::StepKind::Failed);
    }

    void cancelDuringTheUploadReturnsToIdle()
    {
        TempDir scratch;
        const QString log = scratch.filePath(u"argv"_s);
        const QString gate = scratch.filePath(u"gate"_s);
        Run run(uploadScript(log, gate));
        run.model->startPublish(false);
        // Once the total is known, the progress event has been handled and the script stands at
        // its gate, so the cancel falls into the middle of the upload.
        QTRY_VERIFY_WITH_TIMEOUT(run.model->upload()->totalBytes().has_value(), 20000);
        // 3 of 10 bytes are far below one megabyte, so both numbers show as 0.
        QCOMPARE(run.model->uploadDetail(), std::optional<QString>(u"0 of 0 MB"_s));
        run.model->cancel();
        // The state changes within the cancel call; the process may still be ending.
        QCOMPARE(run.model->state().kind(), PublishModel::StateKind::Idle);
        // Lets a script that is still waiting go on to its done event. That event's video id must
        // no longer be taken over, which the last check looks at.
        QVERIFY(writeFile(gate, ""));
        // The stopped run's end only removes its token file.
        QTRY_VERIFY_WITH_TIMEOUT(tokenFiles().isEmpty(), 20000);
        QCOMPARE(run.model->state().kind(), PublishModel::StateKind::Idle);
        QCOMPARE(run.model->upload()->video().id, std::nullopt);
    }
};

LUMVARDE_TEST(UploadRunTest)
#include "UploadRunTest.moc"
