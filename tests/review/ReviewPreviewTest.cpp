#include "TestMain.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "review/PreviewOutputs.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <utility>

using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// One player shown by two previews of a page, and by a third in a sheet over it while the sheet is
// open. The harness's own switches open the sheet and hide one of the page's previews.
const QByteArray kImports = "import QtQuick\nimport QtMultimedia\nimport Lumvarde.Review\n";
const QByteArray kPage = R"(
Item {
    id: page
    width: 400
    height: 700
    property bool sheetOpen: false
    property string hidden: ""
    property url clip
    readonly property MediaPlayer player: thePlayer
    MediaPlayer { id: thePlayer; source: page.clip }
    Column {
        width: 400
        ReviewPreview { objectName: "first"; width: 400; player: thePlayer; visible: page.hidden !== objectName }
        ReviewPreview { objectName: "second"; width: 400; player: thePlayer; visible: page.hidden !== objectName }
    }
    Loader {
        y: 480
        width: 400
        active: page.sheetOpen
        sourceComponent: ReviewPreview { objectName: "sheet"; width: 400; player: thePlayer; takesPicture: true }
    }
}
)";

QList<QObject *> outputsOf(QQuickItem *root)
{
    QList<QObject *> outputs;
    for (QObject *object : root->findChildren<QObject *>()) {
        if (object->inherits("QQuickVideoOutput"))
            outputs.append(object);
    }
    return outputs;
}

// The preview whose output shows the player's picture, by name; empty when none does.
QString holder(QQuickItem *root)
{
    auto *player = root->property("player").value<QObject *>();
    auto *output = player ? player->property("videoOutput").value<QQuickItem *>() : nullptr;
    for (QQuickItem *at = output; at; at = at->parentItem()) {
        if (at->inherits("QQuickItem") && at->property("takesPicture").isValid())
            return at->objectName();
    }
    return {};
}

// The output of the preview named `name`.
QObject *outputOf(QQuickItem *root, const QString &name)
{
    const QList<QObject *> outputs = outputsOf(ViewScene::findItem(root, name));
    return outputs.isEmpty() ? nullptr : outputs.first();
}

// The video sink of the preview named `name`; null when it has no output.
QVideoSink *sinkOf(QQuickItem *root, const QString &name)
{
    QObject *output = outputOf(root, name);
    return output ? output->property("videoSink").value<QVideoSink *>() : nullptr;
}

// Clicks the play or pause button of the preview named `preview`.
void clickPlay(ViewScene &scene, const QString &preview)
{
    QQuickItem *play = ViewScene::findItem(scene.find(preview), u"previewPlay"_s);
    QVERIFY(play && play->isVisible());
    QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                      play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint());
}

// A red clip of two seconds, made in `dir`.
QString stillClip(const TempDir &dir)
{
    const QString clip = dir.path() + u"/still.mp4"_s;
    const int status = runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                             u"color=c=red:s=160x90:r=25:d=2"_s, u"-c:v"_s, u"libx264"_s,
                                             u"-pix_fmt"_s, u"yuv420p"_s, clip});
    return status == 0 ? clip : QString();
}

// The page, and a clip made for it that it does not play yet.
struct PageWithClip
{
    TempDir dir;
    QString clip = stillClip(dir);
    ViewScene scene{kImports, kPage, {}, SceneLayout{QSize(420, 720)}};
};

} // namespace

// A player shows its picture in one output at a time, and each output costs it a graphics context
// of its own: a preview makes its output only when it shows the picture.
class ReviewPreviewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aPageOfPreviewsMakesOneOutputAndASheetTakesThePictureAndGivesItBack()
    {
        ViewScene scene(kImports, kPage, {}, SceneLayout{QSize(420, 720)});
        QQuickItem *root = scene.root();
        QVERIFY(root);
        // The page's two previews: one shows the picture, and only it has made an output.
        QTRY_VERIFY(!holder(root).isEmpty());
        const QString onPage = holder(root);
        QVERIFY(onPage == u"first"_s || onPage == u"second"_s);
        QCOMPARE(outputsOf(root).size(), 1);

        // The sheet over the page takes the picture.
        root->setProperty("sheetOpen", true);
        QTRY_COMPARE(holder(root), u"sheet"_s);
        QCOMPARE(outputsOf(root).size(), 2);

        // When it goes, the page shows the picture again in the output it has, and makes none.
        root->setProperty("sheetOpen", false);
        QTRY_COMPARE(holder(root), onPage);
        QTRY_COMPARE(outputsOf(root).size(), 1);
    }

    void aHiddenPreviewLetsAShownOneTakeThePicture()
    {
        ViewScene scene(kImports, kPage, {}, SceneLayout{QSize(420, 720)});
        QQuickItem *root = scene.root();
        QVERIFY(root);
        QTRY_VERIFY(!holder(root).isEmpty());
        const QString first = holder(root);
        const QString other = first == u"first"_s ? u"second"_s : u"first"_s;
        root->setProperty("hidden", first);
        QTRY_COMPARE(holder(root), other);
        QCOMPARE(outputsOf(root).size(), 2);
        // Shown again, it leaves the picture where it is.
        root->setProperty("hidden", QString());
        QTest::qWait(0);
        QCOMPARE(holder(root), other);
    }

    void playingFromAPreviewShowsThePictureThere()
    {
        ViewScene scene(kImports, kPage, {}, SceneLayout{QSize(420, 720)});
        QQuickItem *root = scene.root();
        QVERIFY(root);
        QTRY_VERIFY(!holder(root).isEmpty());
        const QString other = holder(root) == u"first"_s ? u"second"_s : u"first"_s;
        clickPlay(scene, other);
        QTRY_COMPARE(holder(root), other);
    }

    // A player has no sound until it first plays from a preview (opening the sound device is left
    // until it is needed); a clip with sound, loaded and standing on its first picture, then plays
    // with it, and keeps it when played again.
    void aClipWithSoundPlaysWithItFromThePreview()
    {
        TempDir dir;
        const QString clip = dir.path() + u"/spoken.mp4"_s;
        QCOMPARE(
            runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                  u"color=c=red:s=160x90:r=25:d=4"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                  u"sine=frequency=440:duration=4"_s, u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s,
                                  u"yuv420p"_s, u"-c:a"_s, u"aac"_s, u"-shortest"_s, clip}),
            0);
        ViewScene scene(kImports, kPage, {}, SceneLayout{QSize(420, 720)});
        QQuickItem *root = scene.root();
        QVERIFY(root);
        QTRY_VERIFY(sinkOf(root, holder(root)));
        QVideoSink *sink = sinkOf(root, holder(root));
        root->setProperty("clip", QUrl::fromLocalFile(clip));
        QTRY_VERIFY_WITH_TIMEOUT(sink->videoFrame().isValid(), 90000);
        auto *player = root->property("player").value<QMediaPlayer *>();
        QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
        QCOMPARE(player->audioOutput(), nullptr);

        clickPlay(scene, holder(root));
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        QAudioOutput *sound = player->audioOutput();
        QVERIFY(sound);
        QVERIFY(!sound->isMuted() && sound->volume() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 500, 60000);

        clickPlay(scene, holder(root));
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);
        clickPlay(scene, holder(root));
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        QCOMPARE(player->audioOutput(), sound);
    }

    // The output made ahead for a window goes to the first preview there that shows the picture,
    // and the next is made ahead; a preview elsewhere makes its own and leaves it be.
    void anOutputMadeAheadGoesToThePreviewThatShowsThePicture()
    {
        using lumvarde::review::PreviewOutputs;
        PreviewOutputs *outputs = PreviewOutputs::instance();
        ViewScene scene(kImports, kPage, {}, SceneLayout{QSize(420, 720)});
        QQuickItem *root = scene.root();
        QVERIFY(root);
        QTRY_VERIFY(!holder(root).isEmpty());
        const auto spareOf = [&scene]() -> QObject * {
            for (QQuickItem *item : scene.window()->findChildren<QQuickItem *>()) {
                if (item->inherits("QQuickVideoOutput") && !item->parentItem())
                    return item;
            }
            return nullptr;
        };
        outputs->prepare(scene.window(), scene.engine());
        QTRY_VERIFY(outputs->hasSpare());
        QObject *spare = spareOf();
        QVERIFY(spare);

        ViewScene elsewhere(kImports, kPage, {}, SceneLayout{QSize(420, 720)});
        QVERIFY(elsewhere.root());
        QTRY_VERIFY(!holder(elsewhere.root()).isEmpty());
        QCOMPARE(spareOf(), spare);

        root->setProperty("sheetOpen", true);
        QTRY_COMPARE(holder(root), u"sheet"_s);
        QCOMPARE(outputOf(root, u"sheet"_s), spare);
        QTRY_VERIFY(outputs->hasSpare());
        QVERIFY(spareOf() != spare);
        outputs->prepare(nullptr, nullptr);
        QVERIFY(!outputs->hasSpare());
    }

    // A stopped player shows no picture: a clip that loads where a preview shows the picture
    // stands paused at its start, its first picture drawn, as the review shows a new cut.
    void aLoadedClipShowsItsFirstPictureWithoutPlaying()
    {
        PageWithClip page;
        QVERIFY(!page.clip.isEmpty());
        QQuickItem *root = page.scene.root();
        QVERIFY(root);
        const QString clip = page.clip;
        QTRY_VERIFY(sinkOf(root, holder(root)));
        QVideoSink *pageSink = sinkOf(root, holder(root));
        root->setProperty("clip", QUrl::fromLocalFile(clip));
        QTRY_VERIFY_WITH_TIMEOUT(pageSink->videoFrame().isValid(), 90000);
        auto *player = root->property("player").value<QMediaPlayer *>();
        QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
        QCOMPARE(player->position(), qint64(0));
    }

    // A paused player draws no new frame by itself: the picture given back after the sheet closes
    // is drawn again where the page shows it, not left blank.
    void aPictureGivenBackWhilePausedIsDrawnAgain()
    {
        PageWithClip page;
        QVERIFY(!page.clip.isEmpty());
        QQuickItem *root = page.scene.root();
        QVERIFY(root);
        const QString clip = page.clip;
        QTRY_VERIFY(!holder(root).isEmpty());
        const QString onPage = holder(root);
        QVideoSink *pageSink = sinkOf(root, onPage);
        QVERIFY(pageSink);
        QSignalSpy pageFrames(pageSink, &QVideoSink::videoFrameChanged);
        root->setProperty("clip", QUrl::fromLocalFile(clip));
        auto *player = root->property("player").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(player, "pause"));
        QTRY_VERIFY_WITH_TIMEOUT(pageSink->videoFrame().isValid(), 90000);

        root->setProperty("sheetOpen", true);
        QTRY_COMPARE(holder(root), u"sheet"_s);
        QVideoSink *sheetSink = sinkOf(root, u"sheet"_s);
        QVERIFY(sheetSink);
        QTRY_VERIFY_WITH_TIMEOUT(sheetSink->videoFrame().isValid(), 90000);

        // Counted from before the sheet closes: the frame may come in the same turn as the handover.
        pageFrames.clear();
        root->setProperty("sheetOpen", false);
        QTRY_COMPARE(holder(root), onPage);
        QTRY_VERIFY_WITH_TIMEOUT(!pageFrames.isEmpty() && pageSink->videoFrame().isValid(), 90000);
    }

    // The paused player's first picture reaches the page before the player can seek, and a seek
    // until then is ignored: a sheet opened after that picture, before the player tells it can
    // seek, is drawn once the player can.
    void aSheetOpenedBeforeThePausedPlayerCanSeekIsDrawn()
    {
        ViewScene scene(kImports, kPage, {}, SceneLayout{QSize(420, 720)});
        QQuickItem *root = scene.root();
        QVERIFY(root);
        auto *player = root->property("player").value<QMediaPlayer *>();
        QVERIFY(player);
        QTRY_VERIFY(sinkOf(root, holder(root)));
        QVideoSink *pageSink = sinkOf(root, holder(root));
        TempDir dir;
        const QString clip = stillClip(dir);
        QVERIFY(!clip.isEmpty());
        // The player finishes loading while the event loop is held, and the sheet takes the picture
        // before the news of it is read.
        bool held = false;
        const QMetaObject::Connection holding =
            connect(pageSink, &QVideoSink::videoFrameChanged, root, [root, &held](const QVideoFrame &frame) {
                if (!frame.isValid() || std::exchange(held, true))
                    return;
                QMetaObject::invokeMethod(
                    root,
                    [root] {
                        QThread::msleep(1000);
                        root->setProperty("sheetOpen", true);
                        QCoreApplication::sendPostedEvents();
                    },
                    Qt::QueuedConnection);
            });
        bool seekableWhenTaken = true;
        const QMetaObject::Connection taking = connect(player, &QMediaPlayer::videoOutputChanged, root, [&] {
            if (holder(root) == u"sheet"_s)
                seekableWhenTaken = player->isSeekable();
        });
        // The watches go before the scene, whose end hands the picture on once more.
        const auto unhook = qScopeGuard([&] {
            disconnect(holding);
            disconnect(taking);
        });
        root->setProperty("clip", QUrl::fromLocalFile(clip));
        player->pause();
        QTRY_COMPARE_WITH_TIMEOUT(holder(root), u"sheet"_s, 90000);
        QVERIFY2(!seekableWhenTaken, "the sheet took the picture after the player could seek");
        QVideoSink *sheetSink = sinkOf(root, u"sheet"_s);
        QVERIFY(sheetSink);
        QTRY_VERIFY_WITH_TIMEOUT(sheetSink->videoFrame().isValid(), 90000);
    }
};

LUMVARDE_TEST(ReviewPreviewTest)
#include "ReviewPreviewTest.moc"
