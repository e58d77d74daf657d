#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "PlantedFiles.h"
#include "SpawnRecorder.h"
#include "TestMain.h"

#include "execution/PathResolver.h"
#include "publish/PublishModel.h"
#include "review/ReviewSession.h"
#include "support/EditFolder.h"
#include "support/Paths.h"
#include "thumbnails/PortraitPool.h"

#include "../publish/PublishFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace lumvarde;
using namespace Qt::StringLiterals;
using lumvarde::test::awaitSettingsWindow;
using lumvarde::test::findItem;
using lumvarde::test::findShownItem;
using lumvarde::test::press;
using lumvarde::test::TestApp;
using lumvarde::test::visibleTexts;
using lumvarde::test::planted::Plant;
namespace cuts = lumvarde::test::cuts;

namespace {

const QString engineTestsDir = QStringLiteral(LUMVARDE_SOURCE_DIR "/engine/tests");
const QString portraitFile = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/astronaut.png");

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Words a refusal of a file uses, whoever refuses it.
const QStringList refusalWords{u"was not read"_s, u"not a regular file"_s,
                               u"is a link"_s,    u"not a file of the project"_s,
                               u"too large"_s,    u"could not be read"_s};

struct File
{
    QByteArray bytes;
    QDateTime modified;
};

} // namespace

// A received project folder in which one name the app reads is, in turn, a pipe, a link to an
// endless device, a file of 300 MB or a link out of the folder, for every name of the edit folder.
// Each case starts the application over the folder and walks it as a user does: the library
// loads, the review opens, the export sheet and the publish form are opened, and Publish is
// pressed against the YouTube stand-in. The window keeps answering and its memory stays small;
// what is refused is refused by name; nothing from outside the folder reaches the stand-in.
// Each case pays one start of the application and one upload through the bundled engine.
class HostileFolderJourneyTest : public QObject
{
    Q_OBJECT

    test::TempDir m_home;
    test::TempDir m_outside;
    QProcess m_fake;
    int m_port = 0;
    QByteArray m_savedBrowser;
    QByteArray m_savedApiBase;
    std::shared_ptr<test::MemoryTokenKeychain> m_keyring = std::make_shared<test::MemoryTokenKeychain>();
    std::unique_ptr<TestApp> m_app;
    QQuickWindow *m_window = nullptr;
    QString m_editDir;
    // The folder as a complete walk leaves it, restored before each case.
    QMap<QString, File> m_folder;
    qint64 m_longestStall = 0;

    [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }
    [[nodiscard]] QString editFile(const QString &name) const { return m_editDir + u'/' + name; }

    QJsonObject fakeState()
    {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(base() + u"/_state"_s))));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 60000))
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    // Every video, thumbnail and subtitle file the stand-in has received, one entry each:
    // "<kind>:<which>:<digest of its bytes>".
    QSet<QString> received()
    {
        const QJsonObject state = fakeState();
        QSet<QString> entries;
        for (const QString &kind : {u"videos"_s, u"thumbnails"_s}) {
            const QJsonObject items = state.value(kind).toObject();
            for (auto it = items.begin(); it != items.end(); ++it)
                entries.insert(kind + u':' + it.key() + u':' +
                               it.value().toObject().value(u"sha256"_s).toString());
        }
        const QJsonArray captions = state.value(u"captions"_s).toArray();
        for (qsizetype i = 0; i < captions.size(); ++i)
            entries.insert(u"captions:%1:"_s.arg(i) +
                           captions.at(i).toObject().value(u"sha256"_s).toString());
        return entries;
    }

    bool start()
    {
        m_window = nullptr;
        m_app.reset();
        TestApp::Options options = TestApp::configured();
        options.home = m_home.path();
        options.bundledEngine = false;
        options.engineRepo = support::paths::bundledEngineDir();
        m_app = std::make_unique<TestApp>(options);
        m_app->store()->setYouTubeTokenKeychain(m_keyring);
        m_app->settings()->autoCut()->setAutoCutOnImport(false);
        m_window = m_app->showMainWindow();
        if (!m_window)
            return false;
        m_window->resize(1400, 1000);
        return true;
    }

    [[nodiscard]] review::ReviewSession *session() const
    {
        QQuickItem *loader = findShownItem(m_window, u"workspace.review"_s);
        QQuickItem *screen = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return screen ? screen->property("session").value<review::ReviewSession *>() : nullptr;
    }

    [[nodiscard]] QQuickItem *shown(const QString &name) const { return findShownItem(m_window, name); }

    // What the window shows now, every text of it.
    [[nodiscard]] QStringList windowTexts() const { return visibleTexts(m_window->contentItem()); }

    // The project's row in the sidebar, clicked once the library has loaded; whether its review
    // opened (a project that could not be read says so in its row instead).
    bool openProject()
    {
        QQuickItem *row = nullptr;
        if (!QTest::qWaitFor([&] { return (row = shown(u"library.projectRow."_s + m_editDir)) != nullptr; },
                             60000))
            return false;
        press(row);
        const auto unreadable = [&] {
            QQuickItem *status = shown(u"library.status."_s + m_editDir);
            return status && status->property("text").toString().startsWith(u"could not be read"_s);
        };
        return QTest::qWaitFor([&] { return shown(u"workspace.review"_s) || unreadable(); }, 60000) &&
               !unreadable();
    }

    // From the cockpit to every step, once the review shows them.
    bool enterStack()
    {
        QQuickItem *all = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    return (all = shown(u"cockpit.allSteps"_s)) != nullptr || shown(u"reviewStack.scroll"_s);
                },
                30000))
            return false;
        if (all)
            press(all);
        return QTest::qWaitFor([&] { return shown(u"reviewStack.scroll"_s) != nullptr; }, 30000);
    }

    bool closeSheet()
    {
        QQuickItem *close = shown(u"sheetClose"_s);
        if (!close)
            return false;
        press(close);
        return QTest::qWaitFor([&] { return !shown(u"sheetContent"_s); }, 30000);
    }

    // Whether the publish step can be opened once the review has looked at the folder's export,
    // rather than waiting for an export.
    bool publishStepOpens()
    {
        review::ReviewSession *review = session();
        if (!review)
            return false;
        test::await(review->refreshArtifactFacts());
        const auto waits = [&] {
            QQuickItem *section = shown(u"reviewStack.step.7"_s);
            QQuickItem *gate = section ? findItem(section, u"exportFirst"_s) : nullptr;
            return gate && lumvarde::test::isShown(gate);
        };
        return QTest::qWaitFor([&] { return shown(u"adjustRow.7"_s) || waits(); }, 30000) && !waits();
    }

    // Opens the publish form and waits until it has read the folder's files.
    void openPublishForm(publish::PublishModel *&model)
    {
        review::ReviewSession *review = session();
        QVERIFY(review);
        model = review->publishModel();
        QVERIFY(model);
        QSignalSpy read(model, &publish::PublishModel::folderRead);
        QVERIFY(lumvarde::test::openSheet(m_window, 7));
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"review.publishCard"_s), 30000);
        QVERIFY(lumvarde::test::awaitSignal(read));
    }

    // Presses Publish as the user does and waits for the upload to end one way or another; false
    // when the button stays off (the form says why). Asked whether to upload without the
    // thumbnail the form could not take, the user agrees, and the question is kept in `seen`.
    bool pressPublish(publish::PublishModel *model, QStringList &seen)
    {
        QQuickItem *button = shown(u"publishButton"_s);
        if (!button || !button->isEnabled())
            return false;
        press(button);
        using Kind = publish::PublishModel::StateKind;
        const auto ended = [&] {
            return model->state().kind() == Kind::Done || model->state().kind() == Kind::Failed;
        };
        QQuickItem *withoutThumbnail = nullptr;
        if (!QTest::qWaitFor(
                [&] { return ended() || (withoutThumbnail = shown(u"uploadWithoutThumbnail"_s)) != nullptr; },
                300000))
            return false;
        if (ended())
            return true;
        seen << windowTexts();
        press(withoutThumbnail);
        return QTest::qWaitFor(ended, 300000);
    }

    void writeCopyAndDeliveries()
    {
        auto cut = cuts::document(cuts::threeSegments());
        cut["audit"]["approved_by"] = "ann";
        cut["audit"]["cut_grade"] = "standard";
        const QString source = m_home.filePath(u"Talk.mov"_s);
        QFile clip(source);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        cut["audit"]["source_fingerprint"] =
            cuts::Json::array({{{"role", "source"},
                                {"name", "Talk.mov"},
                                {"size_bytes", clip.size()},
                                {"duration_s", 3.0},
                                {"algorithm", "sha256"},
                                {"sha256", sha256(clip.readAll()).toStdString()}}});
        QVERIFY(cuts::write(editFile(u"edit.edl.json"_s), cut));
        const QDateTime cutAt = QDateTime::currentDateTimeUtc().addSecs(-600);
        QFile edl(editFile(u"edit.edl.json"_s));
        QVERIFY(edl.open(QIODevice::ReadWrite) && edl.setFileTime(cutAt, QFileDevice::FileModificationTime));
        QVERIFY(QFile::copy(source, editFile(u"render.mp4"_s)));
        QVERIFY(
            test::writeFile(editFile(u"youtube.md"_s),
                            "TITLE\nMoving day\nDESCRIPTION\nA long day of moving.\nTAGS\nmoving, boxes\n"));
        const QByteArray srt = "1\n00:00:00,000 --> 00:00:01,000\nHello there\n";
        QVERIFY(test::writeFile(editFile(u"final.srt"_s), srt));
        QVERIFY(test::writeFile(editFile(u"final.en.srt"_s), srt));
        QVERIFY(
            test::writeFile(editFile(u"final.vtt"_s), "WEBVTT\n\n00:00.000 --> 00:01.000\nHello there\n"));
        QVERIFY(
            test::writeFile(editFile(u"transcript.json"_s),
                            R"({"language": "en", "words": [{"word": "hello", "start": 0.1, "end": 0.5}]})"));
        for (const QString &name : {u"render.mp4"_s, u"youtube.md"_s, u"final.srt"_s, u"final.en.srt"_s,
                                    u"final.vtt"_s, u"transcript.json"_s}) {
            QFile file(editFile(name));
            QVERIFY(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(cutAt.addSecs(5), QFileDevice::FileModificationTime));
        }
    }

    // The regular files of the edit folder, with their bytes and times.
    QMap<QString, File> snapshot() const
    {
        QMap<QString, File> files;
        for (const QFileInfo &info : QDir(m_editDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System |
                                                                   QDir::NoDotAndDotDot)) {
            if (info.isSymLink() || !info.isFile())
                continue;
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                files.insert(info.fileName(), {file.readAll(), info.lastModified()});
        }
        return files;
    }

    // Puts the folder back as the complete walk left it.
    bool restoreFolder()
    {
        for (const QFileInfo &info : QDir(m_editDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System |
                                                                   QDir::NoDotAndDotDot)) {
            const auto kept = m_folder.constFind(info.fileName());
            if (kept == m_folder.cend() || info.isSymLink() || !info.isFile() ||
                info.lastModified() != kept->modified || info.size() != kept->bytes.size())
                QFile::remove(info.filePath());
        }
        for (auto it = m_folder.cbegin(); it != m_folder.cend(); ++it) {
            const QString path = editFile(it.key());
            if (QFileInfo::exists(path))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(it->bytes) != it->bytes.size() ||
                !file.flush())
                return false;
            // Its time too: the checks of what is older than the cut read it.
            if (!file.setFileTime(it->modified, QFileDevice::FileModificationTime))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!execution::PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        m_fake.setProgram(u"python3"_s);
        m_fake.setArguments(
            {engineTestsDir + u"/fake_youtube.py"_s, u"--client-file"_s, m_home.filePath(u"client.json"_s)});
        m_fake.start();
        QVERIFY(m_fake.waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(m_fake.canReadLine(), 60000);
        m_port = m_fake.readLine().trimmed().toInt();
        QVERIFY(m_port > 0);
        m_savedBrowser = qgetenv("BROWSER");
        m_savedApiBase = qgetenv("LUMVARDE_YOUTUBE_API_BASE");
        qputenv("BROWSER", QFile::encodeName(u"python3 "_s + engineTestsDir + u"/follow_browser.py"_s));
        qputenv("LUMVARDE_YOUTUBE_API_BASE", base().toUtf8());
        QVERIFY(QDir().mkpath(thumbnails::PortraitPool::directory()));
        QFile::remove(thumbnails::PortraitPool::directory() + u"/me.png"_s);
        QVERIFY(QFile::copy(portraitFile, thumbnails::PortraitPool::directory() + u"/me.png"_s));

        QVERIFY(start());
        m_app->settings()->publishing()->setYoutubeClientSecretPath(m_home.filePath(u"client.json"_s));
        const QString clip = test::makeTestClip(m_home.path(), u"Talk.mov"_s, 3);
        QVERIFY(!clip.isEmpty());
        test::await(m_app->store()->importForCutting({clip}));
        m_editDir = m_app->store()->state()->selectedProjectID().text();
        QVERIFY(!m_editDir.isEmpty());
        writeCopyAndDeliveries();
        test::await(m_app->store()->reloadProject(project::ProjectId::fromText(m_editDir)));

        // The channel, connected in Settings › YouTube through the stand-in's sign-in.
        auto *settings = awaitSettingsWindow(m_window);
        QVERIFY(settings);
        m_app->store()->state()->setRequestedSettingsTab(u"accounts"_s);
        QTRY_VERIFY(settings->isVisible());
        QQuickItem *connect = nullptr;
        QTRY_VERIFY((connect = findShownItem(settings->contentItem(), u"accounts.connect"_s)) &&
                    connect->isEnabled());
        test::click(connect);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->settings()->publishing()->youtubeAccounts().isEmpty(), 120000);
        settings->close();

        // The thumbnail, made in safe mode from the pool's portrait: the folder is then complete.
        QVERIFY(enterStack());
        publish::PublishModel *model = nullptr;
        openPublishForm(model);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *safeMode = nullptr;
        QTRY_VERIFY((safeMode = shown(u"realPortraitButton"_s)) && safeMode->isEnabled());
        press(safeMode);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"chosenLayout"_s), 180000);
        QVERIFY(closeSheet());
        m_window = nullptr;
        m_app.reset();
        m_folder = snapshot();
        QVERIFY(m_folder.contains(u"thumbnail.png"_s));
        QVERIFY(m_folder.contains(u"thumbnail.json"_s));
    }

    void cleanupTestCase()
    {
        m_window = nullptr;
        m_app.reset();
        qputenv("BROWSER", m_savedBrowser);
        qputenv("LUMVARDE_YOUTUBE_API_BASE", m_savedApiBase);
        m_fake.kill();
        m_fake.waitForFinished(60000);
        qInfo("longest stall of the window over every case: %lld ms", m_longestStall);
    }

    void cleanup()
    {
        m_window = nullptr;
        m_app.reset();
    }

    // No child of a start and an upload is given a key the application was started with; the upload
    // is handed its own token, as the file its step names.
    void noChildOfAStartAndAnUploadGetsAKey()
    {
        QVERIFY(restoreFolder());
        const test::SpawnRecorder recorder;
        QVERIFY(start());
        QVERIFY(openProject());
        QVERIFY(enterStack());
        QVERIFY(publishStepOpens());
        publish::PublishModel *model = nullptr;
        openPublishForm(model);
        if (QTest::currentTestFailed())
            return;
        QStringList seen;
        QVERIFY(pressPublish(model, seen));
        QCOMPARE(model->state().kind(), publish::PublishModel::StateKind::Done);
        const QList<test::SpawnRecorder::Child> children = recorder.children();
        const auto upload = std::find_if(children.cbegin(), children.cend(), [](const auto &child) {
            return child.arguments.contains(u"helpers.youtube_upload"_s);
        });
        QVERIFY(upload != children.cend());
        QVERIFY(!upload->environment.filter(QRegularExpression(u"^YOUTUBE_TOKEN_PATH=."_s)).isEmpty());
        QCOMPARE(recorder.leaks(), QStringList());
    }

    void aPlantedFileHoldsNothingAndSendsNothingFromOutside_data()
    {
        QTest::addColumn<int>("fileIndex");
        QTest::addColumn<int>("plant");
        // The folder as it is: the walk uploads the video, the thumbnail and the subtitles.
        QTest::newRow("nothing planted") << -1 << -1;
        for (const support::EditFile file : support::EditFolder::allFiles()) {
            for (const auto &[plant, label] : test::planted::plants()) {
                QTest::addRow("%s, %s", qPrintable(support::EditFolder::name(file)), label)
                    << int(file) << int(plant);
            }
        }
    }
    void aPlantedFileHoldsNothingAndSendsNothingFromOutside()
    {
        QFETCH(int, fileIndex);
        QFETCH(int, plant);
        QVERIFY(restoreFolder());
        const bool planting = fileIndex >= 0;
        const QString name = planting ? support::EditFolder::name(support::EditFile(fileIndex)) : QString();
        const QString outside = m_outside.filePath(name.isEmpty() ? u"none"_s : name);
        QFile::remove(outside);
        if (planting)
            QVERIFY(test::planted::plant(editFile(name), Plant(plant), outside));
        const QSet<QString> before = received();

        QVERIFY(test::planted::resetPeakResident());
        const qint64 residentBefore = test::planted::residentBytes();
        QVERIFY(start());
        const test::planted::Heartbeat heartbeat;
        QStringList seen;
        publish::PublishModel *model = nullptr;
        bool uploaded = false;
        // Whether the walk came to the publish form: a project or a review that cannot be opened, or
        // a publish step that waits for an export, ends it earlier, and the window says why.
        bool formOpened = false;
        if (openProject() && enterStack()) {
            QVERIFY(lumvarde::test::openSheet(m_window, 5));
            QTRY_VERIFY(shown(u"exportButton"_s));
            seen << windowTexts();
            QVERIFY(closeSheet());
            if (publishStepOpens()) {
                openPublishForm(model);
                if (QTest::currentTestFailed())
                    return lumvarde::test::saveScreenshot(m_window, u"hostile-folder-no-form.png"_s);
                formOpened = true;
                seen << windowTexts();
                const bool pressed = pressPublish(model, seen);
                if (pressed) {
                    uploaded = model->state().kind() == publish::PublishModel::StateKind::Done;
                    if (!uploaded && model->state().error())
                        seen << model->state().error()->description();
                }
            }
        }
        seen << windowTexts();
        const qint64 stall = heartbeat.longest();
        const qint64 added = test::planted::peakResidentBytes() - residentBefore;
        m_longestStall = std::max(m_longestStall, stall);
        qInfo("%s: longest stall of the window %lld ms, memory added %lld MB", QTest::currentDataTag(), stall,
              added / (1024 * 1024));

        QVERIFY2(added < 100 * 1024 * 1024, qPrintable(u"%1 MB added"_s.arg(added / (1024 * 1024))));
        const QStringList refusals = seen.filter(QRegularExpression(refusalWords.join(u'|')));
        for (const QString &refusal : refusals)
            QVERIFY2(planting && refusal.contains(name), qPrintable(refusal));
        if (!planting) {
            QVERIFY2(uploaded, qPrintable(seen.join(u'\n')));
            // The whole road went out: the video, its thumbnail and its subtitles.
            const QSet<QString> now = received() - before;
            for (const QString &kind : {u"videos:"_s, u"thumbnails:"_s, u"captions:"_s}) {
                QVERIFY2(std::any_of(now.cbegin(), now.cend(),
                                     [&](const QString &d) { return d.startsWith(kind); }),
                         qPrintable(kind));
            }
            return;
        }
        // What the form did not send, it says why by the file's name.
        if (formOpened && !uploaded)
            QVERIFY2(seen.join(u'\n').contains(name), qPrintable(seen.join(u'\n')));
        if (Plant(plant) == Plant::linkOut) {
            QFile linked(outside);
            QVERIFY(linked.open(QIODevice::ReadOnly));
            const QString digest = QString::fromLatin1(sha256(linked.readAll()));
            for (const QString &got : received() - before)
                QVERIFY2(!got.endsWith(u':' + digest), qPrintable(got));
        }
    }
};

LUMVARDE_TEST(HostileFolderJourneyTest)
#include "HostileFolderJourneyTest.moc"
