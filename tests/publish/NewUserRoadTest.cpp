/*
 * Takes the publish card through a whole publication: sign in to a channel, generate the copy,
 * edit the title, change the visibility, upload. Real engine processes do the work, while a Python
 * server stands for YouTube and a loopback server for the assistant. initTestCase() has to come
 * first, because the server's port, the client file and two environment variables are settled
 * there. The three models of the test share one job registry and the process-wide settings, which
 * is how the account stored by the sign-in reaches the upload.
 */
#include "../assistant/LoopbackHttpServer.h"
#include "PublishFixture.h"
#include "TestMain.h"
#include "TestSettings.h"
#include "ViewScene.h"

#include "assistant/PublishCopyRoute.h"
#include "execution/PathResolver.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "publish/YouTubeAssetsModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// Holds both scripts the test runs: the server started in initTestCase() and the command put into
// BROWSER.
const QString newUserEngineTests = QStringLiteral(LUMVARDE_SOURCE_DIR "/engine/tests");

// These settings belong to the whole test process, so a value written through here stays until
// cleanupTestCase() takes it back.
preferences::PublishingPreferences *publishing()
{
    return test::sharedSettings()->publishing();
}

// Each call makes a runner of its own; the models built on these clients meet only in the
// registry, the settings and the edit folder.
EngineClient standInEngine()
{
    return EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                        QString());
}

} // namespace

// The publish step as a new user meets it, through the stand-in engine: a channel connected
// through the loopback YouTube fake (the settings' Accounts tab does this later), the copy written
// by the loopback assistant, youtube.md created from the panel, the title edited, Unlisted chosen
// and the video uploaded to the fake.
class NewUserRoadTest : public QObject
{
    Q_OBJECT

    TempDir m_scratch;
    // Runs from initTestCase() to cleanupTestCase(), as the sign-in and the upload both talk to
    // it.
    QProcess m_fake;
    // Stays 0 until the server has reported its port, so base() is of use only after that.
    int m_port = 0;
    QByteArray m_savedBrowser;
    QByteArray m_savedApiBase;

    // Ends without a slash; callers append paths that begin with one, such as "/token".
    [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

private Q_SLOTS:
    void initTestCase()
    {
        // QFAIL leaves the function, and Qt Test then skips the test itself instead of letting it
        // wait for an engine that cannot start.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        m_fake.setProgram(u"python3"_s);
        m_fake.setArguments({newUserEngineTests + u"/fake_youtube.py"_s});
        m_fake.start();
        QVERIFY(m_fake.waitForStarted(60000));
        // The server's first line of output is its port. Waiting for a complete line keeps a
        // half-written number from being read.
        QTRY_VERIFY_WITH_TIMEOUT(m_fake.canReadLine(), 60000);
        // Text that is not a number gives 0, which the next check refuses.
        m_port = m_fake.readLine().trimmed().toInt();
        QVERIFY(m_port > 0);

        // The OAuth client of a desktop app, pointing at the fake.
        const QJsonObject installed{{u"client_id"_s, u"fake-client.apps.example"_s},
                                    {u"client_secret"_s, u"fake-client-secret-7f3a9c"_s},
                                    {u"auth_uri"_s, base() + u"/o/oauth2/auth"_s},
                                    {u"token_uri"_s, base() + u"/token"_s},
                                    {u"redirect_uris"_s, QJsonArray{u"http://localhost"_s}}};
        // The settings keep only the path, so the file lies in the class's folder, which outlives
        // the test function.
        const QString client = m_scratch.filePath(u"client.json"_s);
        QVERIFY(writeFile(client, QJsonDocument(QJsonObject{{u"installed"_s, installed}}).toJson()));
        publishing()->setYoutubeClientSecretPath(client);

        // Both values are read before they are overwritten, for cleanupTestCase() to put back.
        m_savedBrowser = qgetenv("BROWSER");
        m_savedApiBase = qgetenv("LUMVARDE_YOUTUBE_API_BASE");
        // The value is a whole command, interpreter and script, so the sign-in goes on without a
        // person at a browser.
        qputenv("BROWSER", QFile::encodeName(u"python3 "_s + newUserEngineTests + u"/follow_browser.py"_s));
        qputenv("LUMVARDE_YOUTUBE_API_BASE", base().toUtf8());
    }

    // Qt Test calls this after a failed test too. The account list is emptied here although the
    // test never writes it itself: the sign-in stored the channel there.
    void cleanupTestCase()
    {
        qputenv("BROWSER", m_savedBrowser);
        qputenv("LUMVARDE_YOUTUBE_API_BASE", m_savedApiBase);
        publishing()->setYoutubeClientSecretPath(std::nullopt);
        publishing()->setYoutubeAccounts({});
        publishing()->setSelectedYouTubeAccountId(std::nullopt);
        // kill() does not wait, so the process is given time to end before m_fake is destroyed.
        m_fake.kill();
        m_fake.waitForFinished(60000);
    }

    // Each step needs the result of the one before, so the order is fixed. The scene is declared
    // after the models it shows and is therefore destroyed before them.
    void newUserRoad()
    {
        // The assistant on this computer answers the copy request.
        LoopbackHttpServer assistant;
        const nlohmann::json copy{{"title", "Cutting talks in half"},
                                  {"description", "How a raw recording becomes a short talk."},
                                  {"tags", {"editing", "video", "talks"}}};
        // The copy goes in as text: "content" holds dumped JSON as a string, to be parsed a second
        // time. The extra braces make "choices" an array with one object.
        const nlohmann::json answer{
            {"choices", {{{"message", {{"role", "assistant"}, {"content", copy.dump()}}}}}}};
        assistant.body = QByteArray::fromStdString(answer.dump());

        // An approved cut of a generated clip, exported.
        PublishFixture fixture;
        QVERIFY(fixture.putCut(PublishFixture::t()));
        nlohmann::json words = nlohmann::json::array();
        for (int i = 0; i < 20; ++i) {
            // Words 0 to 9 start at 0 to 9 and words 10 to 19 at 20 to 29, which leaves a pause
            // from 9.5 to 20.
            const double start = i < 10 ? i : 10 + i;
            words.push_back(
                {{"word", u"w%1"_s.arg(i).toStdString()}, {"start", start}, {"end", start + 0.5}});
        }
        QVERIFY(fixture.put(
            u"transcript.json"_s,
            QByteArray::fromStdString(nlohmann::json{{"language", "en"}, {"words", words}}.dump())));
        const QString clip = makeTestClip(fixture.edit(), u"final.mp4"_s, 4.0);
        QVERIFY(!clip.isEmpty());
        // Dated later than the cut, so the clip counts as exported from it.
        QVERIFY(fixture.touch(u"final.mp4"_s, PublishFixture::t(10)));

        // The channel, connected through the fake's sign-in.
        ActiveJobRegistry registry;
        // The removal callback and the last argument name the same keychain, so tokens are stored
        // and removed in one place.
        YouTubeAccountModel accounts(
            standInEngine(), test::sharedSettings(),
            [&fixture](const QString &name) { fixture.keychain->items.remove(name); }, &registry,
            fixture.keychain);
        // Returns while the sign-in is still going on. A failed one also stops being busy, hence
        // the separate check for Idle with the failure text.
        accounts.startConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!accounts.state().isBusy(), 120000);
        QVERIFY2(accounts.stateKind() == YouTubeAccountModel::StateKind::Idle,
                 qPrintable(accounts.failureText()));
        // value(0) gives an empty descriptor when no channel was stored; the null id then fails
        // the next check.
        const preferences::YouTubeAccountDescriptor account = publishing()->youtubeAccounts().value(0);
        QVERIFY(!account.id.isNull());

        YouTubeAssetsModel::Setup assetsSetup;
        assetsSetup.folder = support::EditFolder(fixture.edit());
        assetsSetup.transcript = fixture.file(u"transcript.json"_s);
        assetsSetup.isApproved = [] { return true; };
        const QString endpoint = QString::fromLatin1(assistant.url("/v1"));
        // The endpoint is captured by value, so the route does not depend on this function's
        // variables when the model asks for it.
        assetsSetup.copyRoute = [endpoint] {
            return PublishCopyRoute::engineEndpoint(endpoint, u"m"_s, std::nullopt);
        };
        assetsSetup.settings = test::sharedSettings();
        assetsSetup.episodeNumber = [](const QString &) { return std::optional<int>(); };
        assetsSetup.registry = &registry;
        YouTubeAssetsModel assets(standInEngine(), assetsSetup);

        PublishModel::Setup publishSetup = fixture.setup();
        publishSetup.mp4Path = clip;
        publishSetup.registry = &registry;
        // The channel was connected into the application's settings above.
        publishSetup.settings = test::sharedSettings();
        fixture.now = QDateTime::currentDateTimeUtc();
        PublishModel publish(standInEngine(), publishSetup);
        publish.setSelectedUploadAccountId(account.id);

        ViewScene scene("import QtQuick\nimport Lumvarde.Publish\n",
                        "PublishStepCard { isApproved: true; hasJumpToApprove: true }",
                        QVariantMap{{u"assetsModel"_s, QVariant::fromValue<QObject *>(&assets)},
                                    {u"publishModel"_s, QVariant::fromValue<QObject *>(&publish)},
                                    {u"settings"_s, QVariant::fromValue<QObject *>(test::sharedSettings())}},
                        SceneLayout{QSize(900, 1700), QPointF(12, 12), 860});
        QVERIFY(scene.root());
        QVERIFY(shown(scene, u"emptyState"_s));
        QCOMPARE(scene.find(u"accountStatus"_s)->property("text").toString(), account.channelName);
        scene.save(u"publish-road-1-open.png"_s);

        click(scene, u"assetsGenerate"_s);
        // Idle is excluded as well as Generating: the state may still be Idle just after the
        // click, and the wait would end before the run began.
        QTRY_VERIFY_WITH_TIMEOUT(assets.stateKind() != YouTubeAssetsModel::StateKind::Generating &&
                                     assets.stateKind() != YouTubeAssetsModel::StateKind::Idle,
                                 120000);
        QVERIFY2(assets.stateKind() == YouTubeAssetsModel::StateKind::Done, qPrintable(assets.failureText()));
        QCOMPARE(assistant.requests().size(), 1);
        // The new title reaches the publishing model through the event loop, so it is waited for.
        QTRY_COMPARE(publish.title(), u"Cutting talks in half"_s);
        QTRY_VERIFY(shown(scene, u"copyBlocks"_s));
        QVERIFY(shown(scene, u"assetsResult"_s));
        scene.save(u"publish-road-2-youtube-md.png"_s);

        QQuickItem *title = scene.find(u"titleField"_s);
        title->forceActiveFocus();
        // The cursor has to stand behind the generated title for the typed characters to be
        // appended to it.
        QTest::keyClick(scene.window(), Qt::Key_End);
        for (const char key : QByteArray(" (edited)"))
            QTest::keyClick(scene.window(), key);
        QTRY_COMPARE(publish.title(), u"Cutting talks in half (edited)"_s);
        // Going through another choice first shows that the second click sets Unlisted, whatever
        // was selected at the start.
        click(scene, u"visibility-publicNow"_s);
        click(scene, u"visibility-unlisted"_s);
        QCOMPARE(publish.visibility(), PublishVisibility::unlisted);
        scene.save(u"publish-road-3-edited.png"_s);

        // The progress row as the upload runs.
        bool progressSaved = false;
        // The scene's root is the context object, so the connection ends with it and the captured
        // locals are not used afterwards. The flag limits the picture to the first progress above
        // 0.
        QObject::connect(publish.upload(), &execution::Run::percentChanged, scene.root(), [&] {
            if (!progressSaved && publish.state().kind() == PublishModel::StateKind::Uploading &&
                publish.upload()->percent() > 0) {
                progressSaved = true;
                scene.save(u"publish-road-4-uploading.png"_s);
            }
        });
        click(scene, u"publishButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(publish.state().kind() != PublishModel::StateKind::Uploading &&
                                     publish.state().kind() != PublishModel::StateKind::Idle,
                                 120000);
        // A successful upload carries no error, so the message needs the empty text to fall back
        // on.
        QVERIFY2(publish.state().kind() == PublishModel::StateKind::Done,
                 qPrintable(publish.state().error() ? publish.state().error()->description() : QString()));
        QVERIFY(shown(scene, u"uploadSuccess"_s));
        // The address names the video the fake took in.
        QVERIFY(publish.upload()->video().id);
        const QString watch = scene.find(u"watchURL"_s)->property("text").toString();
        QVERIFY2(watch.contains(*publish.upload()->video().id), qPrintable(watch));
        QVERIFY(shown(scene, u"postUploadStatus"_s));
        QVERIFY(scene.find(u"postUploadStatusText"_s)
                    ->property("text")
                    .toString()
                    .startsWith(u"Unlisted since "_s));
        // This is the status held by the uploaded video, not the choice made in the form.
        QCOMPARE(publish.upload()->video().privacyStatus, std::optional<QString>(u"unlisted"_s));
        scene.save(u"publish-road-5-uploaded.png"_s);
    }
};

LUMVARDE_TEST(NewUserRoadTest)
#include "NewUserRoadTest.moc"
