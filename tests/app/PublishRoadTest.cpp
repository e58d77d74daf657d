#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "TestMain.h"
#include "ThreadSightings.h"

#include "execution/PathResolver.h"
#include "preferences/PublishingPreferences.h"
#include "publish/CutStamp.h"
#include "publish/PublishModel.h"
#include "publish/PublishedRecord.h"
#include "publish/SeriesManifest.h"
#include "support/Paths.h"
#include "thumbnails/PortraitPool.h"

#include "../publish/PublishFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using lumvarde::test::awaitSettingsWindow;
using lumvarde::test::findItem;
using lumvarde::test::findObject;
using lumvarde::test::isShown;
using lumvarde::test::saveScreenshot;
using lumvarde::test::TestApp;

namespace {

const QString engineTests = QStringLiteral(LUMVARDE_SOURCE_DIR "/engine/tests");
const QString portrait = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/astronaut.png");
const QString otherPortrait = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/chelsea.png");

const QByteArray youtubeMd = "TITLE\nMoving day\nDESCRIPTION\nA long day of moving.\nTAGS\nmoving, boxes\n";

// The first shown item of that name under the window, popups included.
QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = shownItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *shown(QQuickWindow *window, const QString &name)
{
    return shownItem(window->contentItem(), name);
}

// Every shown item of that name under `root`.
QList<QQuickItem *> shownItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (!root || !root->isVisible())
        return found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found += shownItems(child, name);
    return found;
}

QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Types text into the focused field as keys, as a person does.
void type(QQuickWindow *window, QQuickItem *field, const QString &text)
{
    field->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_End);
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Replaces what the field holds with text, as a person selects all, deletes and types.
void retype(QQuickWindow *window, QQuickItem *field, const QString &text)
{
    field->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    type(window, field, text);
}

} // namespace

// The publish form as a person uses it, in the whole application: the channel connected in
// Settings › YouTube through the loopback YouTube stand-in, the form in the review's publish step,
// the typed copy, the thumbnail chosen through a safe-mode run and a text overlay, a restart (a new
// application over the same settings, projects index and keyring), a re-cut, and the uploads the
// stand-in receives.
// About 20 s on a quiet machine: it is one road walked in order (connect, cut, render, compose,
// upload, restart, re-cut) over the bundled engine, each step standing on the one before.
class PublishRoadTest : public QObject
{
    Q_OBJECT

    test::TempDir m_home;
    QProcess m_fake;
    int m_port = 0;
    QByteArray m_savedBrowser;
    QByteArray m_savedApiBase;
    // The keyring, which outlives a restart of the application.
    std::shared_ptr<test::MemoryTokenKeychain> m_keyring = std::make_shared<test::MemoryTokenKeychain>();
    std::unique_ptr<TestApp> m_app;
    QQuickWindow *m_window = nullptr;
    QString m_editDir;
    // The video the first upload made.
    QString m_firstVideoId;

    [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }
    [[nodiscard]] QString editFile(const QString &name) const { return m_editDir + u'/' + name; }

    // What the stand-in received so far.
    QJsonObject fakeState()
    {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(base() + u"/_state"_s))));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 60000))
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    // The application, started (again) over the same home folder.
    bool start()
    {
        m_window = nullptr;
        m_app.reset();
        TestApp::Options options = TestApp::configured();
        options.home = m_home.path();
        options.bundledEngine = false;
        options.engineRepo = paths::bundledEngineDir();
        m_app = std::make_unique<TestApp>(options);
        m_app->store()->setYouTubeTokenKeychain(m_keyring);
        // The cut is written by the test, not proposed by the engine.
        m_app->settings()->autoCut()->setAutoCutOnImport(false);
        m_window = m_app->showMainWindow();
        if (!m_window)
            return false;
        m_window->resize(1400, 1000);
        return true;
    }

    // The cut as approved at `cutAt` by `approver` (another one makes another cut), and the export
    // and, unless `copyFollows` is false, the YouTube texts written after it.
    void cutAndExport(const QDateTime &cutAt, const char *approver, bool copyFollows = true)
    {
        auto cut = test::cuts::document(test::cuts::threeSegments());
        cut["audit"]["approved_by"] = approver;
        cut["audit"]["cut_grade"] = "standard";
        // Bound to the source, as an approval of this version is.
        const QString source = m_home.filePath(u"Talk.mov"_s);
        cut["audit"]["source_fingerprint"] =
            test::cuts::Json::array({{{"role", "source"},
                                      {"name", "Talk.mov"},
                                      {"size_bytes", QFileInfo(source).size()},
                                      {"duration_s", 3.0},
                                      {"algorithm", "sha256"},
                                      {"sha256", sha256(source).toStdString()}}});
        QVERIFY(test::cuts::write(editFile(u"edit.edl.json"_s), cut));
        QFile edl(editFile(u"edit.edl.json"_s));
        QVERIFY(edl.open(QIODevice::ReadWrite) && edl.setFileTime(cutAt, QFileDevice::FileModificationTime));
        QFile::remove(editFile(u"render.mp4"_s));
        QVERIFY(QFile::copy(m_home.filePath(u"Talk.mov"_s), editFile(u"render.mp4"_s)));
        for (const QString &name : {u"render.mp4"_s, u"youtube.md"_s}) {
            if (name == u"youtube.md"_s && !copyFollows)
                continue;
            QFile file(editFile(name));
            if (name == u"youtube.md"_s && !QFile::exists(editFile(name)))
                QVERIFY(test::writeFile(editFile(name), youtubeMd));
            QVERIFY(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(cutAt.addSecs(5), QFileDevice::FileModificationTime));
        }
    }

    // Opens the project's publish step from its row in the review.
    QQuickItem *openPublishForm()
    {
        QQuickItem *row = nullptr;
        QQuickItem *all = nullptr;
        // The step's row, or the cockpit's one action: the steps are then one click away.
        if (QTest::qWaitFor(
                [&] {
                    return (row = shown(m_window, u"adjustRow.7"_s)) != nullptr ||
                           (all = shown(m_window, u"cockpit.allSteps"_s)) != nullptr;
                },
                20000) &&
            !row) {
            test::click(all);
            static_cast<void>(
                QTest::qWaitFor([&] { return (row = shown(m_window, u"adjustRow.7"_s)) != nullptr; }, 20000));
        }
        if (!row) {
            shoot(u"publish-road-no-publish-step.png"_s);
            return nullptr;
        }
        test::click(row);
        QQuickItem *form = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] { return (form = shown(m_window, u"review.publishCard"_s)) != nullptr; }, 20000));
        return form;
    }

    void closePublishForm()
    {
        QQuickItem *close = shown(m_window, u"sheetClose"_s);
        QVERIFY(close);
        test::click(close);
        QTRY_VERIFY(!shown(m_window, u"review.publishCard"_s));
    }

    [[nodiscard]] PublishModel *publishModel() const
    {
        QQuickItem *card = shown(m_window, u"review.publishCard"_s);
        return card ? qobject_cast<PublishModel *>(card->property("publishModel").value<QObject *>())
                    : nullptr;
    }

    // Clicks a shown item once the form has scrolled it into the window.
    void clickShown(const QString &name)
    {
        QQuickItem *item = nullptr;
        QTRY_VERIFY2((item = shown(m_window, name)) && item->isEnabled(), qPrintable(name));
        QVERIFY2(test::press(item), qPrintable(name));
    }

    // Clicks "Publish" and waits for the upload to end; fails with the refusal or error text. The
    // render that went out before (`sameRender`) is sent again only after the question.
    void uploadFromTheForm(PublishModel *model, bool sameRender = false)
    {
        // The checks read the folder first: the outcome of an earlier upload stands until then.
        QSignalSpy outcome(model->upload(), &UploadRun::outcomeChanged);
        clickShown(u"publishButton"_s);
        if (sameRender) {
            QQuickItem *question = nullptr;
            QTRY_VERIFY((question = shown(m_window, u"repeatConfirmText"_s)));
            const QString said = question->property("text").toString();
            QVERIFY2(said.contains(u"This render went to YouTube on"_s) &&
                         said.contains(u"Upload it again as another video?"_s),
                     qPrintable(said));
            QCOMPARE(model->state().kind(), PublishModel::StateKind::Done);
            shoot(u"publish-road-repeat-question.png"_s);
            clickShown(u"uploadAgain"_s);
        } else {
            QVERIFY(!shown(m_window, u"repeatConfirmText"_s));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.isEmpty() &&
                                     (model->state().kind() == PublishModel::StateKind::Done ||
                                      model->state().kind() == PublishModel::StateKind::Failed),
                                 180000);
        QVERIFY2(model->state().kind() == PublishModel::StateKind::Done,
                 qPrintable(model->state().error() ? model->state().error()->description() : QString()));
    }

    // The SHA-256 of the thumbnail the stand-in received with the video.
    QByteArray receivedThumbnail(const QString &videoId)
    {
        return fakeState()
            .value(u"thumbnails"_s)
            .toObject()
            .value(videoId)
            .toObject()
            .value(u"sha256"_s)
            .toString()
            .toLatin1();
    }

    void shoot(const QString &name) { saveScreenshot(m_window, name); }

    // The channel, connected in Settings › YouTube through the stand-in's sign-in.
    void connectChannel()
    {
        auto *settings = awaitSettingsWindow(m_window);
        QVERIFY(settings);
        m_app->store()->state()->setRequestedSettingsTab(u"accounts"_s);
        QTRY_VERIFY(settings->isVisible());
        QTRY_VERIFY(findItem(settings, u"accountsSettingsTab"_s));
        QQuickItem *connect = nullptr;
        QTRY_VERIFY((connect = shownItem(settings->contentItem(), u"accounts.connect"_s)) &&
                    connect->isEnabled());
        test::click(connect);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->settings()->publishing()->youtubeAccounts().isEmpty(), 120000);
        saveScreenshot(settings, u"publish-road-settings-youtube.png"_s);
        settings->close();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        m_fake.setProgram(u"python3"_s);
        m_fake.setArguments(
            {engineTests + u"/fake_youtube.py"_s, u"--client-file"_s, m_home.filePath(u"client.json"_s)});
        m_fake.start();
        QVERIFY(m_fake.waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(m_fake.canReadLine(), 60000);
        m_port = m_fake.readLine().trimmed().toInt();
        QVERIFY(m_port > 0);
        m_savedBrowser = qgetenv("BROWSER");
        m_savedApiBase = qgetenv("LUMVARDE_YOUTUBE_API_BASE");
        qputenv("BROWSER", QFile::encodeName(u"python3 "_s + engineTests + u"/follow_browser.py"_s));
        qputenv("LUMVARDE_YOUTUBE_API_BASE", base().toUtf8());

        // The portrait pool holds one portrait, which the form then takes as the reference.
        QVERIFY(QDir().mkpath(thumbnails::PortraitPool::directory()));
        QVERIFY(QFile::copy(portrait, thumbnails::PortraitPool::directory() + u"/me.png"_s));

        QVERIFY(start());
        m_app->settings()->publishing()->setYoutubeClientSecretPath(m_home.filePath(u"client.json"_s));
        const QString clip = test::makeTestClip(m_home.path(), u"Talk.mov"_s, 3);
        QVERIFY(!clip.isEmpty());
        test::await(m_app->store()->importForCutting({clip}));
        m_editDir = m_app->store()->state()->selectedProjectID().text();
        QVERIFY(!m_editDir.isEmpty());
        // The transcript the cut's word ranges point into, as the import's transcription left it:
        // words 0-9 in the first ten seconds, 10-19 in the last ten.
        QJsonArray words;
        for (int i = 0; i < 20; ++i) {
            const double start = i < 10 ? i : 20 + (i - 10);
            words.append(QJsonObject{
                {u"word"_s, u"word%1"_s.arg(i)}, {u"start"_s, start + 0.1}, {u"end"_s, start + 0.8}});
        }
        QVERIFY(test::writeFile(
            editFile(u"transcript.clean.json"_s),
            QJsonDocument(QJsonObject{{u"language"_s, u"en"_s}, {u"words"_s, words}}).toJson()));
        cutAndExport(QDateTime::currentDateTimeUtc().addSecs(-60), "ann");
        test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_editDir)));
    }

    void cleanupTestCase()
    {
        m_window = nullptr;
        m_app.reset();
        qputenv("BROWSER", m_savedBrowser);
        qputenv("LUMVARDE_YOUTUBE_API_BASE", m_savedApiBase);
        m_fake.kill();
        m_fake.waitForFinished(60000);
    }

    // Connect the channel in the settings, upload from the form: the stand-in receives the copy,
    // the privacy, the video's bytes and the thumbnail.
    void aConnectedChannelUploadsWhatTheFormSays()
    {
        connectChannel();
        QVERIFY(!m_keyring->items.isEmpty());

        QQuickItem *form = openPublishForm();
        QVERIFY(form);
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_COMPARE(shown(m_window, u"titleField"_s)->property("text").toString(), u"Moving day"_s);
        // The saved choices (here the first ones) are in place before the person picks.
        QTRY_VERIFY(model->visibility() == PublishVisibility::scheduledPublic && model->useYoutubeMd());
        type(m_window, shown(m_window, u"titleField"_s), u" at last"_s);
        QTRY_COMPARE(model->title(), u"Moving day at last"_s);
        clickShown(u"visibility-unlisted"_s);
        QCOMPARE(model->visibility(), PublishVisibility::unlisted);
        // The fields, not the file, go out.
        if (model->useYoutubeMd())
            clickShown(u"useYoutubeMd"_s);
        QTRY_VERIFY(!model->useYoutubeMd());
        // The lone pool portrait is the reference; the real portrait goes on a frame of the video.
        // The picture made in safe mode is the choice at once: the form says so, and it goes out.
        clickShown(u"realPortraitButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(m_window, u"chosenLayout"_s), 180000);
        QVERIFY(!shown(m_window, u"pickingLayout"_s));
        QCOMPARE(shown(m_window, u"thumbnailFileName"_s)->property("text").toString(), u"thumbnail.png"_s);
        QCOMPARE(model->thumbnailURL(), editFile(u"thumbnail.png"_s));
        shoot(u"publish-road-2-chosen.png"_s);

        uploadFromTheForm(model);
        QTRY_VERIFY(shown(m_window, u"uploadSuccess"_s));
        shoot(u"publish-road-3-uploaded.png"_s);

        const QJsonObject state = fakeState();
        const QString id = model->upload()->videoIdText();
        const QJsonObject video = state.value(u"videos"_s).toObject().value(id).toObject();
        const QJsonObject snippet = video.value(u"snippet"_s).toObject();
        QCOMPARE(snippet.value(u"title"_s).toString(), u"Moving day at last"_s);
        QCOMPARE(snippet.value(u"description"_s).toString(), u"A long day of moving."_s);
        QCOMPARE(snippet.value(u"tags"_s).toArray(), (QJsonArray{u"moving"_s, u"boxes"_s}));
        QCOMPARE(video.value(u"status"_s).toObject().value(u"privacyStatus"_s).toString(), u"unlisted"_s);
        QCOMPARE(video.value(u"sha256"_s).toString().toLatin1(), sha256(editFile(u"render.mp4"_s)));
        QCOMPARE(receivedThumbnail(id), sha256(editFile(u"thumbnail.png"_s)));
        m_firstVideoId = id;
        closePublishForm();
    }

    // A composed thumbnail and a typed title come back after a restart; the unchanged youtube.md
    // asks nothing, a rewritten one does; the upload sends the picture with its text.
    void theChoiceAndTheTypedCopySurviveARestart()
    {
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_VERIFY(shown(m_window, u"composeSection"_s));
        QQuickItem *headline = shown(m_window, u"overlayHeadline"_s);
        QVERIFY(headline);
        test::reveal(headline);
        headline->setProperty("text", QString());
        type(m_window, headline, u"MOVING DAY"_s);
        clickShown(u"applyOverlayButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(model->overlay()->kind() == PublishModel::StepKind::Done ||
                                     model->overlay()->kind() == PublishModel::StepKind::Failed,
                                 120000);
        QCOMPARE(model->overlay()->kind(), PublishModel::StepKind::Done);
        QCOMPARE(model->thumbnailURL(), editFile(u"thumbnail_composed.png"_s));
        type(m_window, shown(m_window, u"titleField"_s), u" (mine)"_s);
        QTRY_COMPARE(model->title(), u"Moving day at last (mine)"_s);
        QTRY_VERIFY(test::readFile(editFile(support::EditFolder::name(support::EditFile::copyDraft)))
                        .contains("(mine)"));
        shoot(u"publish-road-4-composed.png"_s);

        // Quit and start again.
        QVERIFY(start());
        test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_editDir)));
        m_app->store()->state()->setSelectedProjectID(lumvarde::project::ProjectId::fromText(m_editDir));
        QVERIFY(openPublishForm());
        model = publishModel();
        QVERIFY(model);
        QTRY_COMPARE(shown(m_window, u"titleField"_s)->property("text").toString(),
                     u"Moving day at last (mine)"_s);
        QVERIFY(!shown(m_window, u"pendingCopy"_s));
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        QCOMPARE(shown(m_window, u"thumbnailFileName"_s)->property("text").toString(),
                 u"thumbnail_composed.png"_s);
        // The upload before the restart is shown, and the same render is not sent again unasked.
        QQuickItem *success = nullptr;
        QTRY_VERIFY((success = shown(m_window, u"uploadSuccess"_s)));
        QCOMPARE(model->upload()->videoIdText(), m_firstVideoId);
        QVERIFY2(test::visibleTexts(success).join(u' ').contains(m_firstVideoId),
                 qPrintable(test::visibleTexts(success).join(u' ')));
        QCOMPARE(shown(m_window, u"publishButton"_s)->property("text").toString(), u"Upload again"_s);
        test::reveal(success);
        shoot(u"publish-road-5-restarted.png"_s);
        clickShown(u"publishButton"_s);
        QTRY_VERIFY(shown(m_window, u"repeatConfirmText"_s));
        clickShown(u"cancelRepeat"_s);
        QTRY_VERIFY(!shown(m_window, u"repeatConfirmText"_s));
        QCOMPARE(fakeState().value(u"videos"_s).toObject().size(), 1);

        uploadFromTheForm(model, true);
        const QJsonObject state = fakeState();
        const QString id = model->upload()->videoIdText();
        QCOMPARE(receivedThumbnail(id), sha256(editFile(u"thumbnail_composed.png"_s)));
        QCOMPARE(state.value(u"videos"_s)
                     .toObject()
                     .value(id)
                     .toObject()
                     .value(u"snippet"_s)
                     .toObject()
                     .value(u"title"_s),
                 u"Moving day at last (mine)"_s);
        // What went out with the video is no draft any more.
        QTRY_VERIFY(!QFile::exists(editFile(support::EditFolder::name(support::EditFile::copyDraft))));
        type(m_window, shown(m_window, u"titleField"_s), u"!"_s);
        QTRY_VERIFY(QFile::exists(editFile(support::EditFolder::name(support::EditFile::copyDraft))));

        // A rewritten youtube.md is offered, without touching the typed title.
        closePublishForm();
        QVERIFY(test::writeFile(editFile(u"youtube.md"_s),
                                "TITLE\nMoving week\nDESCRIPTION\nA longer time.\nTAGS\nmoving\n"));
        QVERIFY(openPublishForm());
        QTRY_VERIFY(shown(m_window, u"pendingCopy"_s));
        QCOMPARE(shown(m_window, u"pendingCopyTitle"_s)->property("text").toString(),
                 u"New title: Moving week"_s);
        QCOMPARE(model->title(), u"Moving day at last (mine)!"_s);
        shoot(u"publish-road-6-newer-copy.png"_s);
        clickShown(u"keepMyChanges"_s);
        QTRY_VERIFY(!shown(m_window, u"pendingCopy"_s));
        closePublishForm();
    }

    // Another overlay on the composed picture, whose picture underneath is gone, is refused: the
    // note under the overlay's fields says why, and the chosen picture stays.
    void aRefusedOverlayShowsItsNote()
    {
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        QCOMPARE(model->thumbnailURL(), editFile(u"thumbnail_composed.png"_s));
        QVERIFY(!shown(m_window, u"composeFailure"_s));
        const QString under = editFile(u"thumbnail.png"_s);
        QVERIFY(QFile::rename(under, under + u".away"_s));

        QQuickItem *headline = shown(m_window, u"overlayHeadline"_s);
        QVERIFY(headline);
        test::reveal(headline);
        headline->setProperty("text", QString());
        type(m_window, headline, u"AGAIN"_s);
        clickShown(u"applyOverlayButton"_s);
        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = shown(m_window, u"composeFailure"_s)));
        QCOMPARE(model->overlay()->kind(), PublishModel::StepKind::Failed);
        const QString said = test::visibleTexts(note).join(u' ');
        QVERIFY2(said.contains(u"could not be found"_s), qPrintable(said));
        QCOMPARE(model->thumbnailURL(), editFile(u"thumbnail_composed.png"_s));
        test::reveal(note);
        shoot(u"publish-road-6b-overlay-refused.png"_s);

        QVERIFY(QFile::rename(under + u".away"_s, under));
        closePublishForm();
    }

    // A re-cut while the form is open brings the picking layout back with the earlier picture
    // marked; a new one lets the upload through.
    void aReCutAsksForANewThumbnail()
    {
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        QVERIFY(!shown(m_window, u"staleThumbnail"_s));
        // Cut now, by another hand, with the form open: every picture made so far is older.
        cutAndExport(QDateTime::currentDateTimeUtc(), "bob");
        QTRY_VERIFY(shown(m_window, u"pickingLayout"_s));
        QVERIFY(shown(m_window, u"staleThumbnail"_s));
        QCOMPARE(model->staleThumbnail(), editFile(u"thumbnail_composed.png"_s));
        test::reveal(shown(m_window, u"staleThumbnail"_s));
        QCOMPARE(model->thumbnailURL(), std::nullopt);
        shoot(u"publish-road-7-stale.png"_s);

        clickShown(u"realPortraitButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(model->thumbnails()->kind() == PublishModel::ThumbnailStepKind::Ready ||
                                     model->thumbnails()->kind() == PublishModel::ThumbnailStepKind::Failed,
                                 180000);
        QCOMPARE(model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Ready);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        QVERIFY(!shown(m_window, u"staleThumbnail"_s));

        // The typed copy was made from texts older than the new cut: the upload says so and offers
        // the current texts; taking them lets it through.
        clickShown(u"publishButton"_s);
        QTRY_COMPARE(model->state().kind(), PublishModel::StateKind::Failed);
        QVERIFY(model->state().error()->description().contains(u"older than the cut"_s));
        QTRY_VERIFY(shown(m_window, u"pendingCopy"_s));
        test::reveal(shown(m_window, u"pendingCopy"_s));
        shoot(u"publish-road-8-refused.png"_s);
        clickShown(u"applyPendingCopy"_s);
        QTRY_COMPARE(model->title(), u"Moving week"_s);
        QTRY_VERIFY(!QFile::exists(editFile(support::EditFolder::name(support::EditFile::copyDraft))));
        uploadFromTheForm(model);
        QCOMPARE(receivedThumbnail(model->upload()->videoIdText()), sha256(editFile(u"thumbnail.png"_s)));
        shoot(u"publish-road-8-recut-uploaded.png"_s);

        // "Choose another thumbnail" brings the picking layout back; the files stay, and so does
        // the choice until another is made: closing the form keeps it.
        clickShown(u"chooseAnotherThumbnail"_s);
        QTRY_VERIFY(shown(m_window, u"pickingLayout"_s));
        QVERIFY(QFile::exists(editFile(u"thumbnail.png"_s)));
        QVERIFY(shown(m_window, u"thumbnailStays"_s));
        QCOMPARE(shown(m_window, u"thumbnailFileName"_s)->property("text").toString(), u"thumbnail.png"_s);
        shoot(u"publish-road-8b-choose-another.png"_s);
        closePublishForm();
        QVERIFY(test::readFile(editFile(u"thumbnail.json"_s)).contains("\"chosen\": \"thumbnail.png\""));
        QVERIFY(openPublishForm());
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        QCOMPARE(shown(m_window, u"thumbnailFileName"_s)->property("text").toString(), u"thumbnail.png"_s);
        QCOMPARE(model->thumbnailURL(), editFile(u"thumbnail.png"_s));
        closePublishForm();
    }

    // A youtube.md stored with the German headings still loads; what goes out to YouTube carries
    // none of them: the chapters arrive as timestamp lines under a plain label.
    void aStoredGermanFileGoesOutWithoutItsHeadings()
    {
        QVERIFY(test::writeFile(editFile(u"youtube.md"_s),
                                "TITEL\nUmzug\n\nBESCHREIBUNG\nEin langer Tag.\n\nKAPITEL\n0:00 Anfang\n"
                                "0:12 Kisten\n\nTAGS\numzug, kisten\n"));
        QFile md(editFile(u"youtube.md"_s));
        QVERIFY(md.open(QIODevice::ReadWrite) && md.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10),
                                                                QFileDevice::FileModificationTime));
        md.close();
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_COMPARE(shown(m_window, u"titleField"_s)->property("text").toString(), u"Umzug"_s);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));

        uploadFromTheForm(model, true);
        const QString description = fakeState()
                                        .value(u"videos"_s)
                                        .toObject()
                                        .value(model->upload()->videoIdText())
                                        .toObject()
                                        .value(u"snippet"_s)
                                        .toObject()
                                        .value(u"description"_s)
                                        .toString();
        QVERIFY2(!description.contains(u"KAPITEL"_s), qPrintable(description));
        QVERIFY2(description.contains(u"\n0:00 Anfang\n0:12 Kisten"_s), qPrintable(description));
        closePublishForm();
    }

    // A title YouTube would refuse keeps Publish off, and the footer says which field and why.
    void aTitleYouTubeWouldRefuseBlocksPublish()
    {
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QQuickItem *title = shown(m_window, u"titleField"_s);
        QVERIFY(title);
        QTRY_VERIFY(shown(m_window, u"publishButton"_s) && shown(m_window, u"publishButton"_s)->isEnabled());
        test::reveal(title);
        type(m_window, title, u" <live>"_s);
        QTRY_VERIFY(model->title().endsWith(u"<live>"_s));
        QQuickItem *warning = nullptr;
        QTRY_VERIFY((warning = shown(m_window, u"limitWarning"_s)));
        QVERIFY(!shown(m_window, u"publishButton"_s)->isEnabled());
        QString said = test::visibleTexts(warning).join(u' ');
        QVERIFY2(said.contains(u"The title holds < or >"_s), qPrintable(said));
        test::reveal(warning);
        shoot(u"publish-road-9-brackets.png"_s);

        // Without the brackets but 140 characters long, it is the length that is named.
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(m_window, Qt::Key_Backspace);
        type(m_window, title, u" "_s + QString(140 - model->title().size() - 1, u'x'));
        QTRY_COMPARE(model->title().size(), 140);
        QTRY_VERIFY((warning = shown(m_window, u"limitWarning"_s)));
        said = test::visibleTexts(warning).join(u' ');
        QVERIFY2(said.contains(u"The title has 140 characters"_s), qPrintable(said));
        QVERIFY(!shown(m_window, u"publishButton"_s)->isEnabled());
        closePublishForm();
    }

    // The reference portrait picked from the pool, the overlay's badge and its text side are as the
    // person left them after a restart.
    void thePickInputsSurviveARestart()
    {
        // With two portraits in the pool, the reference is the person's own pick.
        const QString second = thumbnails::PortraitPool::directory() + u"/you.png"_s;
        QFile::remove(second);
        QVERIFY(QFile::copy(otherPortrait, second));
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        clickShown(u"chooseAnotherThumbnail"_s);
        QTRY_VERIFY(shown(m_window, u"pickingLayout"_s));
        clickShown(u"poolPortrait:you.png"_s);
        QTRY_COMPARE(shown(m_window, u"referencePortraitText"_s)->property("text").toString(), u"you.png"_s);
        clickShown(u"realPortraitButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(m_window, u"chosenLayout"_s), 180000);

        clickShown(u"overlayBadge"_s);
        retype(m_window, shown(m_window, u"overlayBadge"_s), u"#9 LIVE"_s);
        QTRY_COMPARE(shown(m_window, u"overlayBadge"_s)->property("text").toString(), u"#9 LIVE"_s);
        clickShown(u"side:right"_s);
        QTRY_VERIFY(shown(m_window, u"side:right"_s)->property("checked").toBool());
        // On disk before the application quits, as the typed copy is.
        QTRY_VERIFY(test::readFile(editFile(u"thumbnail.json"_s)).contains("#9 LIVE"));
        QTRY_VERIFY(test::readFile(editFile(u"thumbnail.json"_s)).contains("\"right\""));
        QTRY_VERIFY(test::readFile(editFile(u"thumbnail.json"_s)).contains("you.png"));

        QVERIFY(start());
        test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_editDir)));
        m_app->store()->state()->setSelectedProjectID(lumvarde::project::ProjectId::fromText(m_editDir));
        QVERIFY(openPublishForm());
        // The youtube.md the folder holds is no file still to create.
        QTRY_COMPARE(shown(m_window, u"assetsGenerate"_s)->property("text").toString(), u"Create again"_s);
        QCOMPARE(shown(m_window, u"assetsFileName"_s)->property("text").toString(), u"youtube.md"_s);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        QTRY_COMPARE(shown(m_window, u"overlayBadge"_s)->property("text").toString(), u"#9 LIVE"_s);
        QVERIFY(shown(m_window, u"side:right"_s)->property("checked").toBool());
        QVERIFY(!shown(m_window, u"side:left"_s)->property("checked").toBool());
        test::reveal(shown(m_window, u"overlayBadge"_s));
        shoot(u"publish-road-10-inputs-restarted.png"_s);

        clickShown(u"chooseAnotherThumbnail"_s);
        QTRY_VERIFY(shown(m_window, u"pickingLayout"_s));
        QTRY_COMPARE(shown(m_window, u"referencePortraitText"_s)->property("text").toString(), u"you.png"_s);
        QVERIFY(shown(m_window, u"poolPortrait:you.png"_s)->property("selected").toBool());
        QVERIFY(!shown(m_window, u"poolPortrait:me.png"_s)->property("selected").toBool());
        test::reveal(shown(m_window, u"referencePortraitText"_s));
        shoot(u"publish-road-11-portrait-restarted.png"_s);
        closePublishForm();
    }

    // Tags typed with a comma between them are two tags; two-word tags count their quotation
    // marks as YouTube counts them, so a list YouTube would refuse keeps Publish off and the footer
    // names the tags and YouTube's count.
    void tagsAreCountedAsYouTubeCountsThem()
    {
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        // The title the person made too long before is short again.
        QQuickItem *title = shown(m_window, u"titleField"_s);
        test::reveal(title);
        retype(m_window, title, u"Moving day"_s);
        QTRY_COMPARE(model->title(), u"Moving day"_s);
        QQuickItem *field = shown(m_window, u"tagField"_s);
        QVERIFY(field);
        test::reveal(field);
        const QStringList before = model->tags();
        type(m_window, field, u"diy, packing"_s);
        QTest::keyClick(m_window, Qt::Key_Return);
        const QStringList typed = before + QStringList{u"diy"_s, u"packing"_s};
        QTRY_COMPARE(model->tags(), typed);
        const auto chipTexts = [&] {
            QStringList texts;
            for (QQuickItem *chip : shownItems(shown(m_window, u"tagChips"_s), u"tagText"_s))
                texts.append(chip->property("text").toString());
            return texts;
        };
        QTRY_COMPARE(chipTexts(), model->tags());
        QCOMPARE(field->property("text").toString(), QString());
        QTRY_VERIFY(shown(m_window, u"publishButton"_s)->isEnabled());

        // 30 two-word tags pasted as one list: under 500 letters and commas, over as YouTube counts.
        QStringList pasted;
        for (int i = 1; i <= 30; ++i)
            pasted.append(u"moving boxes%1"_s.arg(i, 2, 10, QChar(u'0')));
        type(m_window, field, pasted.join(u", "_s));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(model->tags().size(), before.size() + 32);
        int letters = int(model->tags().join(u',').size());
        int youtube = letters;
        for (const QString &tag : model->tags())
            youtube += tag.contains(u' ') ? 2 : 0;
        QVERIFY2(letters <= 500 && youtube > 500, qPrintable(u"%1 %2"_s.arg(letters).arg(youtube)));
        QQuickItem *warning = nullptr;
        QTRY_VERIFY((warning = shown(m_window, u"limitWarning"_s)));
        const QString said = test::visibleTexts(warning).join(u' ');
        QVERIFY2(said.contains(u"The tags have %1 characters as YouTube counts them"_s.arg(youtube)) &&
                     said.contains(u"YouTube takes at most 500"_s),
                 qPrintable(said));
        QCOMPARE(
            test::findItem(shown(m_window, u"tagsCounter"_s), u"counterText"_s)->property("text").toString(),
            u"%1/500"_s.arg(youtube));
        QVERIFY(!shown(m_window, u"publishButton"_s)->isEnabled());
        test::reveal(warning);
        shoot(u"publish-road-12-tags-over.png"_s);

        // Every chip stays inside the sheet, its remove button too; removing the list's tags one
        // by one lets Publish through again.
        QQuickItem *row = shown(m_window, u"tagChips"_s);
        for (QQuickItem *remove : shownItems(row, u"removeTag"_s)) {
            const QRectF at = remove->mapRectToItem(row, QRectF(0, 0, remove->width(), remove->height()));
            QVERIFY(at.right() <= row->width() + 0.5);
        }
        while (model->tags().size() > before.size() + 2) {
            QList<QQuickItem *> removes = shownItems(shown(m_window, u"tagChips"_s), u"removeTag"_s);
            const int count = int(model->tags().size());
            test::reveal(removes.last());
            QVERIFY(test::press(removes.last()));
            QTRY_COMPARE(model->tags().size(), count - 1);
        }
        QTRY_VERIFY(!shown(m_window, u"limitWarning"_s));
        QTRY_VERIFY(shown(m_window, u"publishButton"_s)->isEnabled());
        closePublishForm();
    }

    // A time in the past typed into "Publish on" goes back to the time before, and the field says
    // why.
    void aPastPublishTimeSaysWhy()
    {
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        clickShown(u"visibility-scheduledPublic"_s);
        QTRY_VERIFY(model->isScheduledPublic());
        QQuickItem *publishOn = nullptr;
        QTRY_VERIFY((publishOn = shown(m_window, u"publishOn"_s)));
        QQuickItem *field = test::findItem(publishOn, u"dateTimeField"_s);
        QVERIFY(field);
        const QDateTime planned = model->publishAtDate();
        const QString shownTime = field->property("text").toString();
        QVERIFY(!test::findItem(publishOn, u"dateTimeRefusal"_s)->isVisible());
        test::reveal(field);
        retype(m_window, field, u"2020-01-01 10:00"_s);
        QTest::keyClick(m_window, Qt::Key_Return);
        QQuickItem *reason = test::findItem(publishOn, u"dateTimeRefusal"_s);
        QTRY_VERIFY(reason->isVisible());
        QCOMPARE(reason->property("text").toString(),
                 u"2020-01-01 10:00 has passed, and YouTube takes no time in the past."_s);
        QCOMPARE(field->property("text").toString(), shownTime);
        QCOMPARE(model->publishAtDate(), planned);
        shoot(u"publish-road-13-past-time.png"_s);

        // A time ahead is taken and the reason goes.
        const QDateTime ahead = QDateTime::currentDateTime().addDays(3);
        retype(m_window, field, ahead.toString(u"yyyy-MM-dd HH:mm"_s));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!reason->isVisible());
        QCOMPARE(model->publishAtDate().toString(u"yyyy-MM-dd HH:mm"_s),
                 ahead.toString(u"yyyy-MM-dd HH:mm"_s));
        clickShown(u"visibility-unlisted"_s);
        closePublishForm();
    }

    // A cut made after youtube.md: the form says the copy was made for an earlier cut before
    // Publish is pressed, and Publish waits for a new one.
    void aCopyOfAnEarlierCutIsMarkedBeforePublish()
    {
        const QDateTime copyMade = QFileInfo(editFile(u"youtube.md"_s)).lastModified();
        cutAndExport(std::max(copyMade, QDateTime::currentDateTimeUtc()).addSecs(60), "carol", false);
        QVERIFY(openPublishForm());
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = shown(m_window, u"assetsResultTitle"_s)) &&
                    title->property("text").toString() == u"Made for an earlier cut"_s);
        QCOMPARE(shown(m_window, u"assetsGenerate"_s)->property("text").toString(), u"Create again"_s);
        QQuickItem *line = nullptr;
        QTRY_VERIFY((line = shown(m_window, u"staleYoutubeMd"_s)));
        QVERIFY2(test::visibleTexts(line).join(u' ').contains(u"youtube.md was made for an earlier cut"_s),
                 qPrintable(test::visibleTexts(line).join(u' ')));
        QVERIFY(!shown(m_window, u"publishButton"_s)->isEnabled());
        test::reveal(title);
        shoot(u"publish-road-14-copy-of-earlier-cut.png"_s);
        closePublishForm();
    }

    // A re-cut, the YouTube texts made again with "Create again", and "Keep my changes": the typed
    // copy is the copy for the new cut, Publish sends it, and nothing reads as a failed upload.
    void keptChangesAfterCreateAgainGoOut()
    {
        // The cut changed since the copy was made; the video is rendered for it.
        {
            QFile copy(editFile(u"youtube.md"_s));
            QVERIFY(copy.open(QIODevice::ReadWrite) &&
                    copy.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120),
                                     QFileDevice::FileModificationTime));
        }
        cutAndExport(QDateTime::currentDateTimeUtc().addSecs(-30), "dave", false);
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_VERIFY(shown(m_window, u"staleYoutubeMd"_s));
        // A picture for the new cut, made in safe mode.
        clickShown(u"realPortraitButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(m_window, u"chosenLayout"_s), 180000);

        QQuickItem *title = shown(m_window, u"titleField"_s);
        test::reveal(title);
        retype(m_window, title, u"Moving day, typed"_s);
        QTRY_COMPARE(model->title(), u"Moving day, typed"_s);
        QQuickItem *tagField = shown(m_window, u"tagField"_s);
        test::reveal(tagField);
        type(m_window, tagField, u"typedtag"_s);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(model->tags().contains(u"typedtag"_s));
        const QStringList typedTags = model->tags();

        // The texts made again for the new cut are offered beside the typed ones.
        QTRY_COMPARE(shown(m_window, u"assetsGenerate"_s)->property("text").toString(), u"Create again"_s);
        clickShown(u"assetsGenerate"_s);
        QQuickItem *pending = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((pending = shown(m_window, u"pendingCopy"_s)), 180000);
        QTRY_VERIFY(!shown(m_window, u"staleYoutubeMd"_s));
        test::reveal(pending);
        shoot(u"publish-road-15-create-again.png"_s);
        clickShown(u"keepMyChanges"_s);
        QTRY_VERIFY(!shown(m_window, u"pendingCopy"_s));
        QCOMPARE(shown(m_window, u"titleField"_s)->property("text").toString(), u"Moving day, typed"_s);

        uploadFromTheForm(model);
        QVERIFY(!shown(m_window, u"uploadFailure"_s));
        QTRY_VERIFY(shown(m_window, u"uploadSuccess"_s));
        const QJsonObject snippet = fakeState()
                                        .value(u"videos"_s)
                                        .toObject()
                                        .value(model->upload()->videoIdText())
                                        .toObject()
                                        .value(u"snippet"_s)
                                        .toObject();
        QCOMPARE(snippet.value(u"title"_s).toString(), u"Moving day, typed"_s);
        QCOMPARE(snippet.value(u"tags"_s).toArray(), QJsonArray::fromStringList(typedTags));
        shoot(u"publish-road-16-kept-changes-uploaded.png"_s);
        closePublishForm();
    }

    // What a cut does not change stays when the cut changes: the episode badge typed on the
    // thumbnail. What it does change is marked before the user picks it: the AI suggestions an
    // earlier run left read as made for an earlier cut.
    void aNewCutKeepsTheBadgeAndMarksTheOldSuggestions()
    {
        // Two suggestions of an AI run for the cut as it is now.
        const QDateTime cutAt = QFileInfo(editFile(u"edit.edl.json"_s)).lastModified();
        for (const QString &name : {u"candidate_1.png"_s, u"candidate_2.png"_s}) {
            QFile::remove(editFile(name));
            QVERIFY(QFile::copy(portrait, editFile(name)));
            QFile file(editFile(name));
            QVERIFY(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(cutAt.addSecs(5), QFileDevice::FileModificationTime));
        }
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        clickShown(u"overlayBadge"_s);
        retype(m_window, shown(m_window, u"overlayBadge"_s), u"#12"_s);
        QTRY_COMPARE(shown(m_window, u"overlayBadge"_s)->property("text").toString(), u"#12"_s);
        QTRY_VERIFY(test::readFile(editFile(u"thumbnail.json"_s)).contains("#12"));
        clickShown(u"chooseAnotherThumbnail"_s);
        QQuickItem *candidate = nullptr;
        QTRY_VERIFY((candidate = shown(m_window, u"candidate:candidate_1.png"_s)));
        QVERIFY(!test::findItem(candidate, u"earlierCut"_s)->isVisible());

        // The cut changes with the form open.
        cutAndExport(std::max(cutAt.addSecs(10), QDateTime::currentDateTimeUtc()), "erin", false);
        QTRY_VERIFY((candidate = shown(m_window, u"candidate:candidate_1.png"_s)) &&
                    test::findItem(candidate, u"earlierCut"_s)->isVisible());
        QCOMPARE(test::findItem(candidate, u"earlierCut"_s)->property("text").toString(),
                 u"Made for an earlier cut"_s);
        QVERIFY(
            test::findItem(shown(m_window, u"candidate:candidate_2.png"_s), u"earlierCut"_s)->isVisible());
        test::reveal(candidate);
        shoot(u"publish-road-17-old-suggestions.png"_s);

        // A picture for the new cut: the overlay's fields are proposed afresh, the badge as typed.
        clickShown(u"realPortraitButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(m_window, u"chosenLayout"_s), 180000);
        QTRY_VERIFY(shown(m_window, u"overlayBadge"_s));
        QTRY_COMPARE(shown(m_window, u"overlayBadge"_s)->property("text").toString(), u"#12"_s);
        test::reveal(shown(m_window, u"overlayBadge"_s));
        shoot(u"publish-road-18-badge-kept.png"_s);
        for (const QString &name : {u"candidate_1.png"_s, u"candidate_2.png"_s})
            QFile::remove(editFile(name));
        closePublishForm();
    }

    // The YouTube texts asked for while the project has no transcript: the form says once that
    // they could not be made and, under it, why and what to do; asked again, it says the same.
    void textsWithoutATranscriptSayWhy()
    {
        const QString transcript = editFile(u"transcript.clean.json"_s);
        QVERIFY(QFile::rename(transcript, transcript + u".away"_s));
        QVERIFY(openPublishForm());
        const QString failed = u"The YouTube texts could not be generated."_s;
        const QString why = u"The transcript is missing or unreadable. Transcribe the project again."_s;
        QQuickItem *note = nullptr;
        for (int press = 0; press < 2; ++press) {
            clickShown(u"assetsGenerate"_s);
            QVERIFY(!shown(m_window, u"assetsFailure"_s));
            QTRY_VERIFY_WITH_TIMEOUT((note = shown(m_window, u"assetsFailure"_s)), 180000);
            const QStringList said = test::visibleTexts(note);
            QVERIFY2(said.count(failed) == 1 && said.contains(why), qPrintable(said.join(u" | "_s)));
        }
        test::reveal(note);
        shoot(u"publish-road-19-texts-without-transcript.png"_s);
        QVERIFY(QFile::rename(transcript + u".away"_s, transcript));
        closePublishForm();
    }

    // The form over a folder an earlier session left: youtube.md, a chosen thumbnail made for the
    // cut with the pick's inputs, a recorded upload, the series manifest and the portrait pool.
    // Opened, looked through (the copy, the thumbnail, the upload, the pick and its sections),
    // closed, and opened again after youtube.md was rewritten: the GUI thread reads no file of
    // the folder, nor the manifest, at any point; a worker reads them.
    void theFormReadsNoFileOnTheGuiThread()
    {
        const support::EditFolder folder(m_editDir);
        QFile::remove(folder.file(support::EditFile::copyDraft));
        const QDateTime cutAt = QFileInfo(folder.cut()).lastModified();
        const auto madeAfterTheCut = [&](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadWrite) &&
                   file.setFileTime(cutAt.addSecs(5), QFileDevice::FileModificationTime);
        };
        QVERIFY(test::writeFile(folder.youtubeMd(), youtubeMd));
        QVERIFY(madeAfterTheCut(folder.youtubeMd()));
        const QString picture = folder.file(support::EditFile::thumbnail);
        QFile::remove(picture);
        QVERIFY(QFile::copy(portrait, picture));
        QVERIFY(madeAfterTheCut(picture));
        const std::optional<QString> stamp = CutStamp::of(folder);
        QVERIFY(stamp);
        QVERIFY(test::writeFile(folder.file(support::EditFile::thumbnailRecord),
                                QJsonDocument(QJsonObject{{u"file"_s, u"thumbnail.png"_s},
                                                          {u"chosen"_s, u"thumbnail.png"_s},
                                                          {u"edl_sha256"_s, *stamp},
                                                          {u"overlay_badge"_s, u"#3"_s},
                                                          {u"overlay_side"_s, u"right"_s}})
                                    .toJson()));
        QVERIFY(!PublishedRecord::write(folder,
                                        {u"vid3"_s, u"https://youtu.be/vid3"_s, u"unlisted"_s, std::nullopt,
                                         QDateTime::currentDateTimeUtc().addSecs(-3600)},
                                        editFile(u"render.mp4"_s)));
        const QString series = SeriesManifest::userConfigPath(SeriesManifest::standardLookup());
        QVERIFY(QDir().mkpath(QFileInfo(series).absolutePath()));
        QVERIFY(test::writeFile(series, R"({"series": {"episode_badge": "#{nr}"},
                                            "episodes": [{"nr": 2, "video_id": "abcdefghijk"}]})"));

        QVERIFY(start());
        test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_editDir)));
        m_app->store()->state()->setSelectedProjectID(lumvarde::project::ProjectId::fromText(m_editDir));
        test::Sightings sightings;
        QVERIFY(openPublishForm());
        PublishModel *model = publishModel();
        QVERIFY(model);
        QTRY_COMPARE(shown(m_window, u"titleField"_s)->property("text").toString(), u"Moving day"_s);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        QCOMPARE(shown(m_window, u"thumbnailFileName"_s)->property("text").toString(), u"thumbnail.png"_s);
        QTRY_VERIFY(shown(m_window, u"uploadSuccess"_s));
        QTRY_COMPARE(shown(m_window, u"overlayBadge"_s)->property("text").toString(), u"#3"_s);
        QTRY_VERIFY(shown(m_window, u"side:right"_s)->property("checked").toBool());
        type(m_window, shown(m_window, u"titleField"_s), u" again"_s);
        QTRY_VERIFY(QFile::exists(folder.file(support::EditFile::copyDraft)));

        clickShown(u"chooseAnotherThumbnail"_s);
        QTRY_VERIFY(shown(m_window, u"pickingLayout"_s));
        QTRY_VERIFY(shown(m_window, u"poolPortrait:me.png"_s));
        // The manifest's episodes: the next number is proposed, the published one can be fetched.
        QTRY_COMPARE(shown(m_window, u"thumbnail-episode-number"_s)->property("placeholderText").toString(),
                     u"Suggestion: 3"_s);
        QTRY_VERIFY(shown(m_window, u"loadReferencesButton"_s));
        clickShown(u"keepThumbnail"_s);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        closePublishForm();

        // youtube.md made again while the form was closed: the typed title stays, the new one is
        // offered beside it.
        QVERIFY(test::writeFile(folder.youtubeMd(), "TITLE\nMoving on\nDESCRIPTION\nThe next day.\n"));
        QVERIFY(madeAfterTheCut(folder.youtubeMd()));
        QVERIFY(openPublishForm());
        QTRY_VERIFY(shown(m_window, u"pendingCopy"_s));
        QCOMPARE(shown(m_window, u"pendingCopyTitle"_s)->property("text").toString(),
                 u"New title: Moving on"_s);
        QCOMPARE(shown(m_window, u"titleField"_s)->property("text").toString(), u"Moving day again"_s);
        QTRY_VERIFY(shown(m_window, u"chosenLayout"_s));
        clickShown(u"keepMyChanges"_s);
        QTRY_VERIFY(!shown(m_window, u"pendingCopy"_s));
        closePublishForm();

        const QList<test::Sighting> seen = sightings.seen();
        QVERIFY2(std::any_of(seen.cbegin(), seen.cend(),
                             [&](const test::Sighting &sighting) {
                                 return sighting.kind == test::ProbeKind::projectFileRead &&
                                        sighting.subject == folder.youtubeMd();
                             }),
                 "the form reads youtube.md");
        const QStringList read = sightings.onGuiThread(test::ProbeKind::projectFileRead);
        QVERIFY2(read.isEmpty(), qPrintable(u"the GUI thread read %1"_s.arg(read.join(u", "_s))));
    }
};

LUMVARDE_TEST(PublishRoadTest)
#include "PublishRoadTest.moc"
