/*
 * Drives the account model, the publishing model and its form end to end against a Python process
 * that plays YouTube on a loopback port. initTestCase starts that process, reads its port, and
 * points the client file, the settings and two environment variables at it. Each test then
 * connects a channel with an in-memory keychain, mostly uploads a small clip, and compares the
 * models' state with the JSON the fake reports about itself. The fake lives for the whole run and
 * keeps what it received, so tests compare its counts before and after a step. The settings are
 * shared too, and init() empties their account part around each test.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "execution/PathResolver.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/PublishViewModel.h"
#include "publish/YouTubeAccountModel.h"
#include "support/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// Fixed at build time to the source tree; the fake service and the browser script are both run
// from here.
const QString engineTests = QStringLiteral(LUMVARDE_SOURCE_DIR "/engine/tests");

// An empty result after a step shows that the token file handed to the engine was removed again.
// Without a private temp directory the fallback path matches nothing and the list is empty.
QStringList standInTokenFiles()
{
    return QDir(paths::privateTempDir().value_or(u"/nonexistent"_s))
        .entryList({u"lumvarde-yt-token-*"_s}, QDir::Files);
}

} // namespace

// The account and upload runs through the stand-in engine laid out in the resources, against the
// loopback YouTube fake: the real sign-in (a browser script that agrees), the real resumable upload
// and the real publish-time change.
class YouTubeStandInTest : public QObject
{
    Q_OBJECT

    TempDir m_scratch;
    // Built from m_scratch, so it must stay declared after it: members are initialised in
    // declaration order.
    QString m_client = m_scratch.filePath(u"client.json"_s);
    QProcess m_fake;
    // Stays 0 until initTestCase has read the fake's first line; base() and everything built from
    // it are useful only after that.
    int m_port = 0;
    // The two environment values as they were before initTestCase replaced them, for
    // cleanupTestCase to put back.
    QByteArray m_savedBrowser;
    QByteArray m_savedApiBase;
    // The preferences the account model and the publishing model share.
    std::unique_ptr<preferences::Settings> m_settings;

    // Dereferences m_settings, so it may be called only once initTestCase has created it.
    [[nodiscard]] preferences::PublishingPreferences *publishing() const { return m_settings->publishing(); }

    // The OAuth client file of a desktop app pointing at the fake, with the given secret.
    [[nodiscard]] bool writeClientFile(const QString &path, const QString &secret) const
    {
        // Both URIs lead to the fake, so the consent page and the token exchange stay on the
        // loopback interface. The secret is a parameter because one test signs in with a wrong
        // one.
        const QJsonObject installed{{u"client_id"_s, u"fake-client.apps.example"_s},
                                    {u"client_secret"_s, secret},
                                    {u"auth_uri"_s, base() + u"/o/oauth2/auth"_s},
                                    {u"token_uri"_s, base() + u"/token"_s},
                                    {u"redirect_uris"_s, QJsonArray{u"http://localhost"_s}}};
        return writeFile(path, QJsonDocument(QJsonObject{{u"installed"_s, installed}}).toJson());
    }

    [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

    [[nodiscard]] static EngineClient engine()
    {
        // A new client and runner for each caller, so models made one after another share no
        // engine state through them. The resolver is built the same way as the one initTestCase
        // asks for the bundled engine.
        return EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                            QString());
    }

    // What the fake received so far.
    [[nodiscard]] QJsonObject fakeState() const
    {
        QByteArray out;
        // The empty ProxyHandler switches off proxies taken from the environment, which could
        // otherwise divert a loopback request. The address travels as an argument rather than
        // inside the script text, so it needs no quoting.
        const int code = runTool(u"python3"_s,
                                 {u"-c"_s,
                                  u"import sys, urllib.request\n"
                                  "opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))\n"
                                  "sys.stdout.write(opener.open(sys.argv[1], timeout=30).read().decode())"_s,
                                  base() + u"/_state"_s},
                                 60000, &out);
        // After a failed fetch the object is empty, and callers then read absent keys as 0, an
        // empty array or an empty object.
        return code == 0 ? QJsonDocument::fromJson(out).object() : QJsonObject();
    }

    // Connects through the fake, leaving a descriptor and its token.
    void connectAccount(const std::shared_ptr<MemoryTokenKeychain> &keychain, ActiveJobRegistry &registry)
    {
        // The same keychain is passed as the token store and captured by the removal callback, so
        // storing and deleting act on one map. The capture copies the shared pointer, which keeps
        // the keychain alive as long as the model may call back.
        YouTubeAccountModel accounts(
            engine(), m_settings.get(), [keychain](const QString &name) { keychain->items.remove(name); },
            &registry, keychain);
        // Connecting goes on in the event loop, which the wait below keeps turning. The QTest
        // macros return only from this helper when they fail, so a caller must look at
        // currentTestFailed() before it goes on.
        accounts.startConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!accounts.state().isBusy(), 120000);
        // Not being busy is true of a failure as well, so the kind has to be checked apart. Idle
        // is the successful end; a refused sign-in ends in Failed.
        QVERIFY2(accounts.stateKind() == YouTubeAccountModel::StateKind::Idle,
                 qPrintable(accounts.failureText()));
    }

    // A connected channel and an edit folder holding a cut and its video, the set-up of every upload.
    struct Upload
    {
        // Shared because the fixture and the account model's removal callback hold on to it too.
        std::shared_ptr<MemoryTokenKeychain> keychain = std::make_shared<MemoryTokenKeychain>();
        ActiveJobRegistry registry;
        preferences::YouTubeAccountDescriptor account;
        PublishFixture folder;
        QString clip;
    };

    // Connects the channel and lays out the folder, with youtube.md when one is given; the test has
    // failed when something could not be put in place.
    void prepareUpload(Upload &upload, const QByteArray &youtubeMd = {})
    {
        connectAccount(upload.keychain, upload.registry);
        // A failed check inside connectAccount has returned to here, not out of the test. Going on
        // would upload with an empty account.
        if (QTest::currentTestFailed())
            return;
        // init() emptied the list before the test, so index 0 is the channel just connected.
        upload.account = publishing()->youtubeAccounts().value(0);
        // The upload takes its token from the fixture's keychain, so this must be the one that
        // connecting filled.
        upload.folder.keychain = upload.keychain;
        // The cut is dated t() and the video and youtube.md t(10), so neither has the cut's own
        // moment, which YoutubeMDParser would count as older than the cut.
        QVERIFY(upload.folder.putCut(PublishFixture::t()));
        upload.clip = makeTestClip(upload.folder.edit(), u"final.mp4"_s);
        QVERIFY(!upload.clip.isEmpty());
        // Replaces the clip's real writing time with a fixed one. The render's time matters: a
        // later test moves it to t(30) to make the same bytes count as a new render.
        QVERIFY(upload.folder.touch(u"final.mp4"_s, PublishFixture::t(10)));
        if (!youtubeMd.isEmpty())
            QVERIFY(upload.folder.put(u"youtube.md"_s, youtubeMd, PublishFixture::t(10)));
    }

    // A publishing model over the prepared folder that uploads its video to the channel.
    [[nodiscard]] std::unique_ptr<PublishModel> uploadingModel(Upload &upload) const
    {
        auto setup = upload.folder.setup();
        // Takes the place of the fixture's own settings, so the model sees the channel that the
        // account model recorded.
        setup.settings = m_settings.get();
        setup.mp4Path = upload.clip;
        auto model = std::make_unique<PublishModel>(engine(), setup);
        // Names the channel by id instead of relying on the selection that connecting left in the
        // preferences.
        model->setSelectedUploadAccountId(upload.account.id);
        return model;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails the run at once: when initTestCase fails, QTest runs none of the test functions,
        // which would otherwise each wait for an engine that cannot start.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        m_fake.setProgram(u"python3"_s);
        m_fake.setArguments({engineTests + u"/fake_youtube.py"_s});
        m_fake.start();
        QVERIFY(m_fake.waitForStarted(60000));
        // A started process is not yet a listening one. The fake prints its port as a full line,
        // so canReadLine() is the sign that the port can be read.
        QTRY_VERIFY_WITH_TIMEOUT(m_fake.canReadLine(), 60000);
        m_port = m_fake.readLine().trimmed().toInt();
        // toInt() gives 0 for text that is not a number, so this also rejects an unexpected first
        // line.
        QVERIFY(m_port > 0);

        // An empty JSON object in the scratch folder, so the run starts from no stored values and
        // leaves the user's own preferences alone.
        const QString stored = m_scratch.filePath(u"settings.json"_s);
        QVERIFY(writeFile(stored, "{}"));
        m_settings =
            std::make_unique<preferences::Settings>(UserDefaults::atPath(stored), [] { return false; });
        // Has to come after the port is read, because the file contains base().
        QVERIFY(writeClientFile(m_client, u"fake-client-secret-7f3a9c"_s));
        publishing()->setYoutubeClientSecretPath(m_client);

        // Saved before the overrides below. They are set in this process, from which child
        // processes inherit their environment by default.
        m_savedBrowser = qgetenv("BROWSER");
        m_savedApiBase = qgetenv("LUMVARDE_YOUTUBE_API_BASE");
        qputenv("BROWSER", QFile::encodeName(u"python3 "_s + engineTests + u"/follow_browser.py"_s));
        qputenv("LUMVARDE_YOUTUBE_API_BASE", base().toUtf8());
    }

    void cleanupTestCase()
    {
        qputenv("BROWSER", m_savedBrowser);
        qputenv("LUMVARDE_YOUTUBE_API_BASE", m_savedApiBase);
        publishing()->setYoutubeClientSecretPath(std::nullopt);
        // The fake serves until it is stopped. Waiting afterwards lets the process end before
        // QProcess is destroyed.
        m_fake.kill();
        m_fake.waitForFinished(60000);
    }

    void init()
    {
        // Tests rely on an empty list, for instance when they expect exactly one account or take
        // the one at index 0. The client file path is not reset here, so a test that changes it
        // must put it back.
        publishing()->setYoutubeAccounts({});
        publishing()->setSelectedYouTubeAccountId(std::nullopt);
    }
    // The same reset afterwards, so the last test leaves no account in the settings either.
    void cleanup() { init(); }

    void connectSignsInAndRecordsTheChannel()
    {
        auto keychain = std::make_shared<MemoryTokenKeychain>();
        ActiveJobRegistry registry;
        connectAccount(keychain, registry);
        if (QTest::currentTestFailed())
            return;

        const preferences::YouTubeAccounts accounts = publishing()->youtubeAccounts();
        QCOMPARE(accounts.size(), 1);
        const preferences::YouTubeAccountDescriptor &added = accounts.first();
        QCOMPARE(added.channelName, u"Lumvarde Test Channel"_s);
        // Connecting also selects the new channel, though init() had cleared the selection.
        QCOMPARE(publishing()->selectedYouTubeAccountId(), std::optional<QUuid>(added.id));
        QCOMPARE(keychain->items.size(), 1);
        // The descriptor holds only the name of the keychain item; the token itself is JSON text
        // stored under that name.
        const QJsonObject token =
            QJsonDocument::fromJson(keychain->items.value(added.keychainAccount).toUtf8()).object();
        // Only the fixed start is compared, so the rest of the token may differ between sign-ins.
        QVERIFY(token.value(u"refresh_token"_s).toString().startsWith(u"1//fake-refresh-"_s));
        QVERIFY(standInTokenFiles().isEmpty());
        // The fake's counter runs from its start. This test comes first in declaration order, so
        // the 0 speaks for this sign-in alone.
        QCOMPARE(fakeState().value(u"unauthorised"_s).toInt(), 0);
    }

    void aRefusedSignInLeavesNoAccountAndNoToken()
    {
        const QString wrong = m_scratch.filePath(u"wrong-client.json"_s);
        QVERIFY(writeClientFile(wrong, u"not-the-secret"_s));
        publishing()->setYoutubeClientSecretPath(wrong);
        auto keychain = std::make_shared<MemoryTokenKeychain>();
        ActiveJobRegistry registry;
        // Built here and not through connectAccount, which would fail the test for any end but
        // Idle.
        YouTubeAccountModel accounts(
            engine(), m_settings.get(), [keychain](const QString &name) { keychain->items.remove(name); },
            &registry, keychain);
        accounts.startConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!accounts.state().isBusy(), 120000);
        // Put back before the comparisons, since a failing one returns from the test and later
        // tests would then sign in with the wrong secret.
        publishing()->setYoutubeClientSecretPath(m_client);

        QCOMPARE(accounts.stateKind(), YouTubeAccountModel::StateKind::Failed);
        // Only the start of the message is compared, so any detail after it is free to change. The
        // full text is printed on failure.
        QVERIFY2(
            accounts.failureText().startsWith(u"Connection failed: The sign-in could not be completed"_s),
            qPrintable(accounts.failureText()));
        QVERIFY(publishing()->youtubeAccounts().isEmpty());
        QCOMPARE(publishing()->selectedYouTubeAccountId(), std::nullopt);
        QVERIFY(keychain->items.isEmpty());
        QVERIFY(standInTokenFiles().isEmpty());
    }

    void uploadThenSetScheduleReachTheFake_data()
    {
        // The privacy and publishAt columns are what the fake should receive, not what is chosen.
        // A scheduled public video arrives as "private" with a publishAt time, and the unlisted
        // row expects no time at all.
        QTest::addColumn<bool>("fromYoutubeMd");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QString>("publishAt");
        QTest::newRow("youtube.md, unlisted") << true << u"unlisted"_s << QString();
        // The form's texts go through the private fields file, which the engine must read.
        QTest::newRow("form fields, scheduled public") << false << u"private"_s << u"2026-08-01T16:00:00Z"_s;
    }
    void uploadThenSetScheduleReachTheFake()
    {
        QFETCH(bool, fromYoutubeMd);
        QFETCH(QString, privacy);
        QFETCH(QString, publishAt);
        Upload upload;
        // The first row uses the German headings. The second passes empty bytes, for which
        // prepareUpload writes no youtube.md, so the texts can come only from the form fields set
        // below.
        prepareUpload(upload, fromYoutubeMd
                                  ? QByteArray("TITEL\nA talk on cutting\n\nBESCHREIBUNG\nWhat the talk "
                                               "covers.\n\nTAGS\nediting, video\n")
                                  : QByteArray());
        if (QTest::currentTestFailed())
            return;
        const QString clip = upload.clip;
        // Earlier tests and rows have left videos in the fake, so the new one can be told apart
        // only against this snapshot.
        const QJsonObject before = fakeState();

        const std::unique_ptr<PublishModel> uploading = uploadingModel(upload);
        PublishModel &model = *uploading;
        model.setUseYoutubeMd(fromYoutubeMd);
        if (!fromYoutubeMd) {
            model.setTitle(u"A talk on cutting"_s);
            model.setDescription(u"What the talk covers."_s);
            model.setTags({u"editing"_s, u"video"_s});
            model.setVisibility(PublishVisibility::scheduledPublic);
            model.setPublishAtDate(QDateTime::fromString(publishAt, Qt::ISODate));
        }

        model.startPublish(false);
        // Waits for either end, so a failed upload is reported at once with its own description
        // instead of after the full timeout.
        QTRY_VERIFY_WITH_TIMEOUT(model.state().kind() == PublishModel::StateKind::Done ||
                                     model.state().kind() == PublishModel::StateKind::Failed,
                                 120000);
        QVERIFY2(model.state().kind() == PublishModel::StateKind::Done,
                 qPrintable(model.state().error() ? model.state().error()->description() : QString()));
        QVERIFY(standInTokenFiles().isEmpty());
        // The file with the form's texts must be gone as well once the upload has ended.
        QVERIFY(QDir(paths::privateTempDir().value_or(u"/nonexistent"_s))
                    .entryList({u"lumvarde-yt-fields*"_s}, QDir::Files)
                    .isEmpty());

        const QJsonObject earlierVideos = before.value(u"videos"_s).toObject();
        const QJsonObject videos = fakeState().value(u"videos"_s).toObject();
        QCOMPARE(videos.size(), earlierVideos.size() + 1);
        QString videoId;
        // The fake hands out the id, so the test finds it as the key that was not there before.
        // The count check above makes sure there is just one more than before.
        for (const QString &id : videos.keys())
            if (!earlierVideos.contains(id))
                videoId = id;
        QCOMPARE(model.upload()->video().id, std::optional<QString>(videoId));
        const QJsonObject video = videos.value(videoId).toObject();
        // Equal sizes show that the resumable upload delivered every byte of the clip, none twice.
        QCOMPARE(video.value(u"size"_s).toInteger(), QFileInfo(clip).size());
        const QJsonObject snippet = video.value(u"snippet"_s).toObject();
        QCOMPARE(snippet.value(u"title"_s).toString(), u"A talk on cutting"_s);
        // Trimmed, so white space around the description is left open by this test.
        QCOMPARE(snippet.value(u"description"_s).toString().trimmed(), u"What the talk covers."_s);
        // The extra parentheses are needed: the preprocessor would split the macro's arguments at
        // the comma inside the braces.
        QCOMPARE(snippet.value(u"tags"_s).toArray(), (QJsonArray{u"editing"_s, u"video"_s}));
        const QJsonObject status = video.value(u"status"_s).toObject();
        QCOMPARE(status.value(u"privacyStatus"_s).toString(), privacy);
        // An absent publishAt reads as an empty string, which is what the unlisted row expects.
        QCOMPARE(status.value(u"publishAt"_s).toString(), publishAt);
        QCOMPARE(model.upload()->video().privacyStatus, std::optional<QString>(privacy));

        // "Set schedule": 09:30 in a UTC+2 zone is 07:30 UTC, and the video turns private until then.
        const qsizetype updatesBefore = fakeState().value(u"status_updates"_s).toArray().size();
        // QTimeZone takes the offset in seconds, so 7200 is two hours ahead of UTC.
        model.startSetPublishAt(videoId, QDateTime(QDate(2026, 7, 4), QTime(9, 30), QTimeZone(7200)));
        // Ends at the first outcome other than Running, so it relies on the step being marked as
        // Running by the time startSetPublishAt returns.
        QTRY_VERIFY_WITH_TIMEOUT(model.publishTime()->outcome().kind() != PublishModel::StepKind::Running,
                                 120000);
        QCOMPARE(model.publishTime()->outcome().kind(), PublishModel::StepKind::Done);
        const QJsonArray updates = fakeState().value(u"status_updates"_s).toArray();
        QCOMPARE(updates.size(), updatesBefore + 1);
        // The fake lists updates in the order they came, so the last is the one just made.
        const QJsonObject update = updates.last().toObject();
        QCOMPARE(update.value(u"id"_s).toString(), videoId);
        QCOMPARE(update.value(u"status"_s).toObject().value(u"privacyStatus"_s).toString(), u"private"_s);
        QCOMPARE(update.value(u"status"_s).toObject().value(u"publishAt"_s).toString(),
                 u"2026-07-04T07:30:00Z"_s);
        QVERIFY(standInTokenFiles().isEmpty());
    }

    // The folder records the upload in published.json: a form made afterwards (a restart) shows
    // it, and asks before the same render goes out again; another render goes out unasked.
    void theFolderRecordsTheUploadForLaterForms()
    {
        Upload upload;
        prepareUpload(upload, "TITLE\nMoving day\n\nDESCRIPTION\nA long day.\n\nTAGS\nmoving, boxes\n");
        if (QTest::currentTestFailed())
            return;
        // Declared outside the block because the first model must be gone before the second is
        // made; after it, only this id and the folder carry the upload on.
        QString videoId;
        {
            const std::unique_ptr<PublishModel> model = uploadingModel(upload);
            model->setUseYoutubeMd(true);
            model->startPublish(false);
            QTRY_VERIFY_WITH_TIMEOUT(model->state().kind() == PublishModel::StateKind::Done ||
                                         model->state().kind() == PublishModel::StateKind::Failed,
                                     120000);
            QCOMPARE(model->state().kind(), PublishModel::StateKind::Done);
            videoId = model->upload()->videoIdText();
            // Polled, because the record may appear in the model a little after the state has
            // turned Done.
            QTRY_VERIFY(model->published().has_value());
            QCOMPARE(model->published()->videoId, videoId);
        }
        const QJsonObject recorded =
            QJsonDocument::fromJson(readFile(upload.folder.file(u"published.json"_s))).object();
        QCOMPARE(recorded.value(u"video_id"_s).toString(), videoId);
        // The test chose no visibility, so this is what an upload from youtube.md gets by default.
        QCOMPARE(recorded.value(u"privacy_status"_s).toString(), u"unlisted"_s);
        QCOMPARE(recorded.value(u"render"_s).toObject().value(u"size_bytes"_s).toInteger(),
                 QFileInfo(upload.clip).size());

        const std::unique_ptr<PublishModel> later = uploadingModel(upload);
        PublishViewModel form;
        // The form gets its model, settings and approval before appear(), so that it has
        // everything when it first looks at the folder.
        form.setModel(later.get());
        form.setSettings(m_settings.get());
        form.setIsApproved(true);
        form.appear();
        // Nothing was started on this model, so Done can come only from what the folder records.
        // It is polled because the record need not be read by the time appear() returns.
        QTRY_COMPARE(later->state().kind(), PublishModel::StateKind::Done);
        QCOMPARE(later->upload()->videoIdText(), videoId);
        QCOMPARE(form.publishButtonTitle(), u"Upload again"_s);
        const qsizetype videos = fakeState().value(u"videos"_s).toObject().size();
        // The clip has not changed since the recorded upload, so the tap only opens the question.
        // Cancelling it leaves the state at Done.
        form.handlePublishTap();
        QVERIFY(form.showRepeatConfirm());
        QVERIFY2(form.repeatConfirmText().contains(videoId), qPrintable(form.repeatConfirmText()));
        form.cancelRepeatConfirm();
        QVERIFY(!form.showRepeatConfirm());
        QCOMPARE(later->state().kind(), PublishModel::StateKind::Done);

        // A render made since is another video: no question.
        QVERIFY(upload.folder.touch(u"final.mp4"_s, PublishFixture::t(30)));
        form.handlePublishTap();
        QVERIFY(!form.showRepeatConfirm());
        // Done alone proves nothing, as the model was Done before the tap; the fake must also hold
        // one more video. The state is tested first, so the fake is asked only while the model is
        // Done.
        QTRY_VERIFY_WITH_TIMEOUT(later->state().kind() == PublishModel::StateKind::Done &&
                                     fakeState().value(u"videos"_s).toObject().size() == videos + 1,
                                 120000);
    }

    // A channel is marked expired only when the token service refuses its grant: a refresh that
    // does not get through leaves it connected, and a later upload that gets through clears the mark.
    void onlyARefusedGrantMarksTheChannelExpired()
    {
        Upload prepared;
        prepareUpload(prepared, "TITLE\nA talk on cutting\n\nDESCRIPTION\nWhat it covers.\n");
        if (QTest::currentTestFailed())
            return;
        const std::shared_ptr<MemoryTokenKeychain> keychain = prepared.keychain;
        const preferences::YouTubeAccountDescriptor account = prepared.account;
        QJsonObject token =
            QJsonDocument::fromJson(keychain->items.value(account.keychainAccount).toUtf8()).object();
        QVERIFY(token.contains(u"refresh_token"_s));
        // The access token has run out, so every upload below asks the token service first.
        token.insert(u"expiry"_s, 1000);

        // Each call stores the given token anew, so a run does not depend on what the one before
        // it left in the keychain.
        const auto upload = [&](const QJsonObject &stored) {
            keychain->items.insert(account.keychainAccount,
                                   QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
            const std::unique_ptr<PublishModel> uploading = uploadingModel(prepared);
            PublishModel &model = *uploading;
            model.setUseYoutubeMd(true);
            model.startPublish(false);
            // The QTRY macros contain a plain return and cannot be used in a lambda that gives
            // back a value. The wait's result can be dropped: after a timeout the returned kind is
            // neither Done nor Failed, and the caller's comparison fails.
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    return model.state().kind() == PublishModel::StateKind::Done ||
                           model.state().kind() == PublishModel::StateKind::Failed;
                },
                120000));
            return model.state().kind();
        };
        // Reads the preferences each time, because prepared.account is a copy made before the
        // uploads. An absent mark counts as not expired.
        const auto expired = [&] {
            return publishing()->youtubeAccounts().value(0).tokenInvalid.value_or(false);
        };

        // Offline: nothing answers where the token service should be.
        QJsonObject offline = token;
        {
            // Listening once obtains a port that was free. The server closes at the end of the
            // block, so a connection to that port should then be refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            offline.insert(u"token_uri"_s, u"http://127.0.0.1:%1/token"_s.arg(closed.serverPort()));
        }
        // Runs before the revoked grant, while the channel is still unmarked; afterwards the check
        // below could not show that a lost connection sets no mark.
        QCOMPARE(upload(offline), PublishModel::StateKind::Failed);
        QVERIFY(!expired());

        QJsonObject revoked = token;
        // Only the refresh token differs, so the fake's token service is reached and it is the
        // service that refuses.
        revoked.insert(u"refresh_token"_s, u"1//a-grant-the-service-no-longer-knows"_s);
        QCOMPARE(upload(revoked), PublishModel::StateKind::Failed);
        QVERIFY(expired());

        // This token's access part has run out too, so success means that a refresh got through.
        // It must follow the revoked run, which set the mark that is cleared here.
        QCOMPARE(upload(token), PublishModel::StateKind::Done);
        QVERIFY(!expired());
        QVERIFY(standInTokenFiles().isEmpty());
    }
};

LUMVARDE_TEST(YouTubeStandInTest)
#include "YouTubeStandInTest.moc"
