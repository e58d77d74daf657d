/*
 * Shows the publish form, the assets panel and the card holding both in a real Qt Quick window and
 * checks them as a user meets them. Items are found by objectName, driven with mouse and key
 * events, and compared with the models underneath; the models are also changed directly to bring
 * the view into a given state. Each test builds its own fixture first and the scene over its
 * models second, so the scene is gone before the models are. Folder reads, picture loading and
 * engine runs finish in the background, so such results are awaited and spies are created before
 * the scene that triggers them. Many steps also save a picture of the scene.
 */
#include "AssetsFixture.h"
#include "FormFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "preferences/PublishingPreferences.h"
#include "publish/PublishFormat.h"
#include "publish/PublishViewModel.h"
#include "ui/Brand.h"

#include "execution/EngineError.h"

#include <QAccessible>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using StateKind = PublishModel::StateKind;

namespace {

// The three scenes differ in height alone: 1500 for the form, 420 for the assets panel and 1800
// for the card. A control has to lie inside the window for click() to reach it, so a form that
// grows longer may need more height here.
constexpr SceneLayout kLayout{QSize(900, 1500), QPointF(12, 12), 860};
const QByteArray kImports = "import QtQuick\nimport Lumvarde.Publish\n";
// The macro must expand to a string literal for the paths to join at compile time, and to an
// absolute path, because thumbnailSection() tells these pictures from its broken one by the
// leading slash.
const QString sceneAstronaut = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/astronaut.png");
const QString sceneChelsea = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/chelsea.png");

// The view receives the model and the settings; the view-model over them is read back with
// formOf(). No clock is pinned here, so tests about proposed times compare with the real time. The
// objects are handed over as plain pointers, so the fixture has to outlive the scene.
std::unique_ptr<ViewScene> showForm(FormFixture &f, bool approved = true)
{
    return std::make_unique<ViewScene>(
        kImports, "PublishView {}",
        QVariantMap{{u"model"_s, QVariant::fromValue<QObject *>(f.model.get())},
                    {u"settings"_s, QVariant::fromValue<QObject *>(f.settings.get())},
                    {u"isApproved"_s, approved},
                    {u"hasJumpToApprove"_s, true}},
        kLayout);
}

// The assets panel takes no settings. Like the form it gets hasJumpToApprove, and a test can
// change isApproved later through the root item.
std::unique_ptr<ViewScene> showAssets(AssetsFixture &f, bool approved = true)
{
    return std::make_unique<ViewScene>(
        kImports, "YouTubeAssetsView {}",
        QVariantMap{{u"model"_s, QVariant::fromValue<QObject *>(f.model.get())},
                    {u"isApproved"_s, approved},
                    {u"hasJumpToApprove"_s, true}},
        SceneLayout{QSize(900, 420), QPointF(12, 12), 860});
}

// Some names occur several times in a scene, for example counterText in the title counter and in
// the tags counter. Looking below a named parent picks the right one.
QQuickItem *within(const ViewScene &scene, const QString &parent, const QString &name)
{
    return ViewScene::findItem(scene.find(parent), name);
}

// A failed check in here returns from this helper alone. The test is marked as failed but its
// caller goes on to the next line, so more failures may follow from the first.
void click(ViewScene &scene, QQuickItem *item)
{
    QVERIFY(item);
    // The form reads its files off the window's thread: a control opens once they have arrived.
    QTRY_VERIFY2(item->isVisible() && item->isEnabled(), qPrintable(item->objectName()));
    // The click goes to a point in the window, the centre of the item, and not to the item itself.
    // Something lying on top would receive it, just as with a real mouse.
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
}

// Every item of that name under `item`.
void collectItems(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    // A match does not end the walk: its children are searched as well. Results are added to
    // `found` in tree order without clearing it, so a caller that repeats the search must empty
    // the list first.
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collectItems(child, name, found);
}

// Gives null when the root has no `form` property of this type, as the assets panel might not; the
// tests use it with the publish form alone.
PublishViewModel *formOf(const ViewScene &scene)
{
    return qvariant_cast<PublishViewModel *>(scene.root()->property("form"));
}

// What the window shows of `item`.
QImage drawn(ViewScene &scene, QQuickItem *item)
{
    // The area is cut out of a grab of the whole window, so the result is what is really painted
    // there. toAlignedRect() widens to whole pixels: an edge from 10.4 to 20.6 becomes 10 to 21,
    // so no partly covered pixel is lost.
    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return scene.window()->grabWindow().copy(at.toAlignedRect());
}

// Types `text` into `field` as keys, replacing what it held.
void retype(ViewScene &scene, QQuickItem *field, const QString &text)
{
    // Keys go to whichever item has the focus in the window, so the field needs it first. Real
    // keys are used instead of setting the text property, so the field sees an edit by the user.
    // No Return is sent; how the entry ends is up to the caller.
    field->forceActiveFocus();
    QTest::keyClick(scene.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(scene.window(), Qt::Key_Backspace);
    // toLatin1() gives 0 for a character outside Latin-1, so `text` has to stay within that range.
    for (const QChar c : text)
        QTest::keyClick(scene.window(), c.toLatin1());
}

} // namespace

class PublishViewSceneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStateAndManualEntry()
    {
        FormFixture f;
        // Approval, account and youtube.md are all missing. The footer names one reason at a time,
        // and approval comes first, so the account gate must stay hidden.
        auto scene = showForm(f, false);
        QVERIFY(scene->root());
        QVERIFY(shown(*scene, u"emptyState"_s));
        QVERIFY(!shown(*scene, u"copyBlocks"_s));
        QVERIFY(!shown(*scene, u"youtubeMdSwitch"_s));
        QVERIFY(shown(*scene, u"thumbnailSection"_s));
        QVERIFY(!shown(*scene, u"captionsSummary"_s));
        QVERIFY(shown(*scene, u"approvalGate"_s));
        QVERIFY(!shown(*scene, u"accountGate"_s));
        QVERIFY(!scene->find(u"publishButton"_s)->isEnabled());
        scene->save(u"publish-form-empty.png"_s);
        // Manual entry opens the copy fields although approval is still missing; that gate holds
        // back Publish, not the writing.
        click(*scene, scene->find(u"enterManually"_s));
        QVERIFY(shown(*scene, u"copyBlocks"_s));
        scene->save(u"publish-form-manual.png"_s);
    }

    // 99 letters and a family emoji are 100; one more letter is over: the footer names the title and
    // Publish waits.
    void titleLimitAcceptance()
    {
        FormFixture f;
        f.connectAccount();
        // With youtube.md in the project the form shows its copy fields, and the account is
        // connected above, so the title is what decides the button at the end.
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        auto scene = showForm(f);
        // Four emoji and three joiners are eleven UTF-16 units (4 x 2 + 3) and still one character
        // for the counter.
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s;
        f.model->setTitle(QString(99, u'a') + family);
        QQuickItem *counter = scene->find(u"titleCounter"_s);
        QQuickItem *text = within(*scene, u"titleCounter"_s, u"counterText"_s);
        QCOMPARE(text->property("text").toString(), u"100/100"_s);
        QVERIFY(!within(*scene, u"titleCounter"_s, u"counterSymbol"_s)->isVisible());
        // Exactly 100 is within the limit: no symbol and the quiet colour. The warning colour
        // starts at 101.
        QCOMPARE(text->property("color").value<QColor>(), ui::Brand::instance()->color()->secondary());
        QVERIFY(!shown(*scene, u"limitWarning"_s));

        f.model->setTitle(QString(100, u'a') + family);
        QCOMPARE(text->property("text").toString(), u"101/100"_s);
        QVERIFY(within(*scene, u"titleCounter"_s, u"counterSymbol"_s)->isVisible());
        QCOMPARE(text->property("color").value<QColor>(), ui::Brand::instance()->color()->destructive());
        // Accessible.name is an attached property, which property() does not find. QQmlProperty
        // can resolve it, but it needs the context of the item to know the name Accessible.
        QCOMPARE(QQmlProperty::read(counter, u"Accessible.name"_s, qmlContext(counter)).toString(),
                 u"101 of 100 characters: limit exceeded"_s);
        QVERIFY(shown(*scene, u"limitWarning"_s));
        QVERIFY(scene->find(u"limitWarning"_s)
                    ->property("text")
                    .toString()
                    .startsWith(u"The title has 101 characters; YouTube takes at most 100."_s));
        QVERIFY(!scene->find(u"publishButton"_s)->isEnabled());
        scene->save(u"publish-form-over-limit.png"_s);
    }

    void tagEditing()
    {
        FormFixture f;
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        auto scene = showForm(f);
        QQuickItem *field = scene->find(u"tagField"_s);
        QQuickItem *add = scene->find(u"addTagButton"_s);
        QVERIFY(!shown(*scene, u"tagChips"_s));
        // The spaces around the word are there to be trimmed. A tag that was taken also empties
        // the field.
        field->setProperty("text", u"  Linux  "_s);
        click(*scene, add);
        QCOMPARE(f.model->tags(), QStringList{u"Linux"_s});
        QCOMPARE(field->property("text").toString(), QString());
        // An exact repeat is not added, and the text stays in the field, unlike after a tag that
        // was taken.
        field->setProperty("text", u"Linux"_s);
        click(*scene, add);
        QCOMPARE(f.model->tags(), QStringList{u"Linux"_s});
        QCOMPARE(field->property("text").toString(), u"Linux"_s);
        // Tags are compared with regard to case, so "linux" is accepted beside "Linux". This time
        // addTag is invoked on the tagAdd item directly, without the button.
        field->setProperty("text", u"linux"_s);
        QMetaObject::invokeMethod(scene->find(u"tagAdd"_s), "addTag");
        QCOMPARE(f.model->tags(), (QStringList{u"Linux"_s, u"linux"_s}));
        field->setProperty("text", u"   "_s);
        QVERIFY(!add->isEnabled());
        QVERIFY(shown(*scene, u"tagChips"_s));
        // Two tags of five characters and one separator between them: 5 + 5 + 1 = 11.
        QCOMPARE(within(*scene, u"tagsCounter"_s, u"counterText"_s)->property("text").toString(),
                 u"11/500"_s);
        scene->save(u"publish-form-tags.png"_s);

        // A list from a file may hold a tag twice: its chip takes both.
        f.model->setTags({u"a"_s, u"b"_s, u"a"_s});
        // This is the remove button of the first chip, "a". After the click just "b" is left, so
        // removing works on the text of the tag and not on its position.
        QQuickItem *removeA = within(*scene, u"tagChips"_s, u"removeTag"_s);
        click(*scene, removeA);
        QCOMPARE(f.model->tags(), QStringList{u"b"_s});

        // While an upload runs the tags are locked: the remove buttons disappear and the field is
        // disabled.
        f.model->upload()->settle(PublishModel::State(StateKind::Uploading));
        QVERIFY(!within(*scene, u"tagChips"_s, u"removeTag"_s)->isVisible());
        QVERIFY(!field->isEnabled());
    }

    // Many tags wrap onto further lines: every chip and its remove button stay inside the row.
    void tagsWrapAndAngleBracketsAreFlagged()
    {
        FormFixture f;
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        auto scene = showForm(f);
        QStringList tags;
        for (int i = 0; i < 30; ++i)
            tags.append(u"tag number %1"_s.arg(i));
        f.model->setTags(tags);
        QQuickItem *row = scene->find(u"tagChips"_s);
        // The chips are laid out after the tags were set, so the height is awaited. More than 60
        // stands for a row that has wrapped onto further lines.
        QTRY_VERIFY(row->height() > 60);
        QList<QQuickItem *> chips;
        collectItems(row, u"tagChip"_s, chips);
        QCOMPARE(chips.size(), tags.size());
        for (QQuickItem *chip : std::as_const(chips)) {
            // Each chip is measured in the coordinates of the row, since its own position counts
            // from its direct parent. Half a pixel is allowed for fractional layout.
            const QRectF inRow = chip->mapRectToItem(row, QRectF(0, 0, chip->width(), chip->height()));
            QVERIFY2(inRow.right() <= row->width() + 0.5 && inRow.bottom() <= row->height() + 0.5,
                     qPrintable(chip->property("objectName").toString()));
        }

        // A list kept as one tag (from a file) is one chip no wider than the row; its remove
        // button is inside the row and takes it out.
        QStringList many;
        for (int i = 0; i < 35; ++i)
            many.append(u"tag number %1"_s.arg(i));
        // The second tag is one string of 513 characters: 10 names of 12, 25 names of 13 and 34
        // separators of 2. It is handed over as a single list entry, so it has to stay a single
        // chip, which must be kept within the row.
        f.model->setTags({u"short"_s, many.join(u", "_s)});
        // The lambda runs again at each try. It clears the list first, because collectItems() only
        // adds, and because pointers from an earlier try may belong to chips that have since been
        // replaced.
        QTRY_VERIFY([&] {
            chips.clear();
            collectItems(row, u"tagChip"_s, chips);
            return chips.size() == 2;
        }());
        QTRY_VERIFY(chips.last()->width() <= row->width() + 0.5);
        QList<QQuickItem *> removes;
        collectItems(chips.last(), u"removeTag"_s, removes);
        QCOMPARE(removes.size(), 1);
        // The chip may fit while its button sticks out, so the button is measured by itself. The
        // click below then shows it can really be reached.
        const QRectF remove = removes.first()->mapRectToItem(
            row, QRectF(0, 0, removes.first()->width(), removes.first()->height()));
        QVERIFY2(remove.right() <= row->width() + 0.5, qPrintable(QString::number(remove.right())));
        scene->save(u"publish-form-long-tag.png"_s);
        click(*scene, removes.first());
        QCOMPARE(f.model->tags(), QStringList{u"short"_s});

        QVERIFY(!shown(*scene, u"titleBrackets"_s));
        f.model->setTitle(u"Moving <day>"_s);
        // One bracket alone is enough for the mark. The description is left untouched, so its mark
        // must stay hidden while those of the title and the tags appear.
        f.model->setTags({u"a>b"_s});
        QTRY_VERIFY(shown(*scene, u"titleBrackets"_s));
        QVERIFY(!shown(*scene, u"descriptionBrackets"_s));
        QVERIFY(shown(*scene, u"tagsBrackets"_s));
        scene->save(u"publish-form-brackets.png"_s);
    }

    void footerFollowsTheUpload()
    {
        FormFixture f;
        auto scene = showForm(f);
        // The project has no youtube.md either, but it is the missing account that the footer
        // explains here.
        QVERIFY(shown(*scene, u"accountGate"_s));
        QVERIFY(shown(*scene, u"accountGateInfo"_s));
        QVERIFY(!scene->find(u"publishButton"_s)->isEnabled());
        QCOMPARE(within(*scene, u"accountGate"_s, u"calloutReason"_s)->property("text").toString(),
                 u"Connect a YouTube account first"_s);
        scene->save(u"publish-form-account-gate.png"_s);

        f.connectAccount();
        // Connecting the account changes the settings while the form is open, and the footer and
        // the account line follow without a new scene.
        QVERIFY(!shown(*scene, u"accountGate"_s));
        QCOMPARE(scene->find(u"accountStatus"_s)->property("text").toString(), f.account.channelName);

        f.model->upload()->settle(PublishModel::State(StateKind::Uploading));
        f.model->upload()->setPercent(42.5);
        // 4,250,000 of 10,000,000 is 42.5 %, in line with the percent set before; the text rounds
        // it up to 43%.
        f.model->upload()->setProgress(4'250'000, 10'000'000, 12);
        f.model->upload()->setMessage(u"Uploading video"_s);
        // During an upload Cancel takes the place of Publish, so the two are not shown together.
        QVERIFY(shown(*scene, u"uploadCancel"_s));
        QVERIFY(!shown(*scene, u"publishButton"_s));
        QVERIFY(shown(*scene, u"uploadProgress"_s));
        QCOMPARE(scene->find(u"uploadPercent"_s)->property("text").toString(), u"43%"_s);
        scene->save(u"publish-form-uploading.png"_s);

        UploadRun::Video video;
        video.id = u"Ab_9-x"_s;
        video.privacyStatus = u"unlisted"_s;
        video.uploadedAt = PublishFixture::t();
        // The video is set before the state becomes Done, so the status line finds privacy and
        // time when it appears.
        f.model->upload()->setVideo(video);
        f.model->upload()->settle(
            PublishModel::State::done(QUrl(u"https://www.youtube.com/watch?v=Ab_9-x"_s)));
        QVERIFY(shown(*scene, u"publishButton"_s));
        QCOMPARE(scene->find(u"publishButton"_s)->property("text").toString(), u"Upload again"_s);
        QVERIFY(shown(*scene, u"uploadSuccess"_s));
        QVERIFY(shown(*scene, u"postUploadStatus"_s));
        QVERIFY(!shown(*scene, u"scheduleLater"_s));
        QVERIFY(scene->find(u"postUploadStatusText"_s)
                    ->property("text")
                    .toString()
                    .startsWith(u"Unlisted since "_s));
        scene->save(u"publish-form-uploaded.png"_s);

        // A failure after a success replaces it: the failure card appears and the outcome of the
        // upload before it is hidden.
        f.model->upload()->settle(
            PublishModel::State::failed(EngineError::helper(u"youtube_upload"_s, u"quota"_s, true)));
        QVERIFY(shown(*scene, u"uploadFailure"_s));
        QVERIFY(!shown(*scene, u"uploadOutcome"_s));
        scene->save(u"publish-form-failed.png"_s);
    }

    // After a private upload with a video id the schedule can be set, and its run shows.
    void scheduleLater()
    {
        // Declared before the fixture so that the folder outlives it. The script below waits for a
        // file in this folder, and if the folder went away first the wait could not end.
        TempDir gate;
        const QByteArray release = gate.filePath(u"release"_s).toUtf8();
        // The engine is a small shell script that loops until the release file exists and then
        // reports done. This holds the run open for as long as the test needs, so the running
        // state can be checked without a race. The path stands in single quotes and must not
        // contain one.
        FormFixture f("while [ ! -f '" + release +
                      "' ]; do sleep 0.02; done\n"
                      "echo '{\"event\":\"done\",\"step\":\"youtube_set_publish_at\"}'\n");
        f.connectAccount();
        auto scene = showForm(f);
        UploadRun::Video video;
        video.id = u"Ab_9-x"_s;
        video.privacyStatus = u"private"_s;
        f.model->upload()->setVideo(video);
        f.model->upload()->settle(
            PublishModel::State::done(QUrl(u"https://www.youtube.com/watch?v=Ab_9-x"_s)));
        QVERIFY(shown(*scene, u"scheduleLater"_s));
        QVERIFY(shown(*scene, u"setSchedule"_s));
        QVERIFY(!shown(*scene, u"postUploadStatus"_s));
        scene->save(u"publish-form-schedule.png"_s);

        click(*scene, scene->find(u"setSchedule"_s));
        // If the run does not show, the message gives the engine's error, or the number of the
        // step's state when there is no error.
        QTRY_VERIFY2(shown(*scene, u"scheduleRunning"_s),
                     qPrintable(f.model->publishTime()->outcome().error()
                                    ? f.model->publishTime()->outcome().error()->description()
                                    : u"state %1"_s.arg(int(f.model->publishTime()->kind()))));
        QVERIFY(shown(*scene, u"scheduleCancel"_s));
        QVERIFY(!shown(*scene, u"setSchedule"_s));
        // The time is locked while it is being set, so the field cannot drift from what was sent.
        QVERIFY(!scene->find(u"schedulePicker"_s)->isEnabled());
        scene->save(u"publish-form-schedule-running.png"_s);

        // An empty file is enough, since the script tests only that it exists. The script looks
        // every 0.02 seconds; the long limit on the next line is for a busy machine.
        QVERIFY(writeFile(QString::fromUtf8(release), ""));
        QTRY_VERIFY_WITH_TIMEOUT(shown(*scene, u"scheduleDone"_s), 60000);
        QCOMPARE(f.model->publishTime()->kind(), PublishModel::StepKind::Done);
        QVERIFY(shown(*scene, u"setSchedule"_s));
        scene->save(u"publish-form-schedule-set.png"_s);
    }

    void publicConfirmationAndPendingCopy()
    {
        FormFixture f;
        f.connectAccount();
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        // The spy is made before the form is shown, because showing it starts the reading and the
        // signal could come before a later spy was listening.
        QSignalSpy read(f.model.get(), &PublishModel::folderRead);
        auto scene = showForm(f);
        // youtube.md has filled the form before a newer copy can wait beside it.
        QTRY_VERIFY(!read.isEmpty());
        f.model->setPendingYoutubeMdCopy(PublishModel::ParsedCopy{u"A newer title"_s, {}, {}, std::nullopt});
        QVERIFY(shown(*scene, u"pendingCopy"_s));
        QCOMPARE(scene->find(u"pendingCopyTitle"_s)->property("text").toString(),
                 u"New title: A newer title"_s);
        click(*scene, scene->find(u"visibility-publicNow"_s));
        QCOMPARE(f.model->visibility(), PublishVisibility::publicNow);
        click(*scene, scene->find(u"publishButton"_s));
        QVERIFY(formOf(*scene)->showPublicConfirm());
        // A dialog is a QObject and not an item in the visual tree, so it is looked up with
        // findChild(). `opened` turns true once the opening transition is over, which is why it is
        // awaited before the picture is saved.
        QTRY_VERIFY(scene->root()->findChild<QObject *>(u"publicConfirm"_s)->property("opened").toBool());
        scene->save(u"publish-form-public-confirm.png"_s);
        QCOMPARE(f.model->state().kind(), StateKind::Idle);
        QObject *dialog = scene->root()->findChild<QObject *>(u"publicConfirm"_s);
        // Rejecting the dialog must have the same effect as cancelPublicConfirm(): back to
        // unlisted and nothing started.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        // Closing may be animated. The next clicks have to wait until the dialog is gone, or it
        // could catch them.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(f.model->visibility(), PublishVisibility::unlisted);
        QVERIFY(!formOf(*scene)->showPublicConfirm());
        click(*scene, scene->find(u"keepMyChanges"_s));
        QVERIFY(!shown(*scene, u"pendingCopy"_s));

        // A later tap asks again.
        click(*scene, scene->find(u"visibility-publicNow"_s));
        // This second round fails if the rejection left the form's flag and the dialog out of
        // step, because the dialog would then not open again.
        click(*scene, scene->find(u"publishButton"_s));
        QTRY_VERIFY(dialog->property("opened").toBool());
    }

    void thumbnailSection_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("preview");
        QTest::newRow("a picture") << sceneAstronaut << true;
        QTest::newRow("not a picture") << u"broken.png"_s << false;
    }
    void thumbnailSection()
    {
        QFETCH(QString, picture);
        QFETCH(bool, preview);
        FormFixture f;
        QVERIFY(f.fixture.put(u"broken.png"_s, "no picture", PublishFixture::t(10)));
        // Only a picture the project folder itself holds is shown.
        if (picture.startsWith(u'/'))
            QVERIFY(QFile::copy(picture, f.fixture.file(QFileInfo(picture).fileName())));
        // fileName() brings both rows to a name inside the project: the last part of the absolute
        // path for the copied picture, and "broken.png" as it stands.
        f.model->setThumbnailURL(f.fixture.file(QFileInfo(picture).fileName()));
        // One subtitle file is enough for the captions summary to appear; without any it stays
        // hidden, as emptyStateAndManualEntry() checks.
        f.fixture.put(u"final.srt"_s, "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
        // A file that is not a picture is the case under test: the Image's own decoding warning is
        // expected, and any other warning still fails.
        if (!preview)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"broken\\.png: Unsupported image format"_s));
        // Created before the scene, since showing the form begins the folder read this waits for.
        QSignalSpy read(f.model.get(), &PublishModel::folderRead);
        auto scene = showForm(f);
        // The captions are listed once the folder has been read, off the window's thread.
        QTRY_VERIFY(!read.isEmpty());
        QVERIFY(shown(*scene, u"thumbnailPreviewRow"_s));
        QCOMPARE(scene->find(u"thumbnailFileName"_s)->property("text").toString(),
                 QFileInfo(picture).fileName());
        // The picture loads off the window's thread: wait until it has loaded or failed.
        QTRY_VERIFY(scene->find(u"thumbnailImage"_s)->property("status").toInt() != 2);
        // The wait above ends when the status is no longer 2, which is Image.Loading. For the
        // broken file the preview is hidden, while the row with its name and the picker remain, so
        // the user can still see what was chosen and pick another.
        QCOMPARE(shown(*scene, u"thumbnailPreview"_s), preview);
        QVERIFY(shown(*scene, u"thumbnailPickView"_s));
        QVERIFY(shown(*scene, u"captionsSummary"_s));
        scene->save(preview ? u"publish-form-thumbnail.png"_s : u"publish-form-thumbnail-broken.png"_s);
    }

    // A tag pasted as YouTube shows one with a space, in quotation marks, becomes the tag without
    // them, and is counted so.
    void aPastedQuotedTagLosesItsQuotationMarks()
    {
        FormFixture f;
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        auto scene = showForm(f);
        QQuickItem *field = scene->find(u"tagField"_s);
        QTRY_VERIFY(field->isVisible() && field->isEnabled());
        // The marks are part of the pasted text. They are still in the field after pasting and go
        // when Return makes the text a tag.
        QGuiApplication::clipboard()->setText(u"\"packing tips\""_s);
        field->forceActiveFocus();
        QTest::keyClick(scene->window(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->property("text").toString(), u"\"packing tips\""_s);
        QTest::keyClick(scene->window(), Qt::Key_Return);
        QTRY_COMPARE(f.model->tags(), QStringList{u"packing tips"_s});
        QTRY_VERIFY(shown(*scene, u"tagChips"_s));
        QCOMPARE(within(*scene, u"tagChips"_s, u"tagText"_s)->property("text").toString(), u"packing tips"_s);
        // Twelve characters and YouTube's two quotation marks around a tag with a space.
        QCOMPARE(within(*scene, u"tagsCounter"_s, u"counterText"_s)->property("text").toString(),
                 u"14/500"_s);
    }

    // The publish time the form proposes is what it shows, to the minute: the one sent has no
    // seconds the field hid.
    void theProposedPublishTimeIsTheOneShown()
    {
        FormFixture f;
        f.connectAccount();
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        auto scene = showForm(f);
        // Unlisted is clicked first so that the click on scheduled is a change by the user, which
        // is what makes the form propose a time.
        click(*scene, scene->find(u"visibility-unlisted"_s));
        click(*scene, scene->find(u"visibility-scheduledPublic"_s));
        QTRY_VERIFY(f.model->isScheduledPublic());
        QQuickItem *field = within(*scene, u"publishOn"_s, u"dateTimeField"_s);
        QVERIFY(field && field->isVisible());
        // The shown text is read back into a time and compared with the model and the upload
        // request. If the model held 12:30:20 while the field showed 12:30, the two would differ
        // and the test would fail.
        const QDateTime shownTime =
            PublishFormat().parseDateTime(field->property("text").toString()).toDateTime();
        QVERIFY(shownTime.isValid());
        QCOMPARE(f.model->publishAtDate(), shownTime);
        QCOMPARE(f.model->uploadRequest(f.fixture.file(u"final.mp4"_s), f.fixture.file(u"edit.edl.json"_s))
                     .publishAt,
                 shownTime);
        // The proposal lies at least 30 minutes after the click. The real clock has moved on since
        // then, so 29 minutes leaves the test a minute to get here.
        QVERIFY(shownTime >= QDateTime::currentDateTime().addSecs(29 * 60));
    }

    // While Publish waits, it is dimmed, and a screen reader hears it is unavailable (Qt 6.4 does not
    // tell a disabled item's state to screen readers).
    void aWaitingPublishButtonIsAnnouncedAsUnavailable()
    {
        FormFixture f;
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        // Approval and account are both missing, and both are supplied below: either one alone
        // would leave the button disabled.
        auto scene = showForm(f, false);
        QQuickItem *button = scene->find(u"publishButton"_s);
        QTRY_VERIFY(button && button->isVisible());
        QVERIFY(!button->isEnabled());
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(button);
        QVERIFY(spoken);
        // The name stays "Publish" in the waiting state, and the unavailability goes into the
        // description, which has to be empty again once the button works.
        QCOMPARE(spoken->text(QAccessible::Name), u"Publish"_s);
        QCOMPARE(spoken->text(QAccessible::Description), u"Unavailable"_s);

        f.connectAccount();
        scene->root()->setProperty("isApproved", true);
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description).isEmpty());
    }

    // A picture made again under the same name (the text overlay applied anew) is the one the
    // preview shows, as it is the one that uploads.
    void thePreviewShowsAPictureMadeAgainUnderItsName()
    {
        FormFixture f;
        const QString composed = f.fixture.file(u"thumbnail_composed.png"_s);
        QVERIFY(QFile::copy(sceneAstronaut, composed));
        // The picture is chosen before the form is shown, so the first load already uses it.
        f.model->chooseThumbnail(composed);
        auto scene = showForm(f);
        QQuickItem *image = scene->find(u"thumbnailImage"_s);
        // The picture is read off the window's thread; on a busy machine that takes a while.
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, 60000); // Image.Ready
        QTRY_VERIFY_WITH_TIMEOUT(shown(*scene, u"thumbnailPreview"_s), 60000);
        // Grabbed once the picture is ready and the preview visible. An earlier grab could differ
        // from a later one merely because nothing had been painted yet.
        const QImage before = drawn(*scene, scene->find(u"thumbnailPreview"_s));

        // QFile::copy() does not overwrite, so the old file has to go first or the copy would
        // fail.
        QVERIFY(QFile::remove(composed));
        QVERIFY(QFile::copy(sceneChelsea, composed));
        // What the overlay does once its picture is written.
        f.model->chooseThumbnail(composed);
        // The status can still be Ready from the first picture, so this line alone proves nothing.
        // The comparison of pixels on the next line shows that the new content has replaced the
        // old.
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(drawn(*scene, scene->find(u"thumbnailPreview"_s)) != before, 60000);
        // toLocalFile() looks at the path alone, so the source may carry a query or fragment to
        // force a fresh load. The file behind it must remain the same.
        QCOMPARE(image->property("source").toUrl().toLocalFile(), composed);
        scene->save(u"publish-form-thumbnail-made-again.png"_s);
    }

    // A typed time in the past goes back to the time before; the line beside it names the time it
    // refused, also once the schedule of the time shown is set.
    void aRefusedScheduleTimeIsNamed()
    {
        // This script reports done at once, unlike the one in scheduleLater(), because only the
        // end of the run matters here.
        FormFixture f("echo '{\"event\":\"done\",\"step\":\"youtube_set_publish_at\"}'\n");
        f.connectAccount();
        auto scene = showForm(f);
        UploadRun::Video video;
        video.id = u"Ab_9-x"_s;
        video.privacyStatus = u"private"_s;
        f.model->upload()->setVideo(video);
        f.model->upload()->settle(
            PublishModel::State::done(QUrl(u"https://www.youtube.com/watch?v=Ab_9-x"_s)));
        QQuickItem *picker = scene->find(u"schedulePicker"_s);
        QTRY_VERIFY(shown(*scene, u"schedulePicker"_s));
        QQuickItem *field = ViewScene::findItem(picker, u"dateTimeField"_s);
        // The time the form proposed before any typing. It is kept as text, since the field must
        // return to exactly this.
        const QString before = field->property("text").toString();
        retype(*scene, field, u"2020-01-01 10:00"_s);
        // Clicking the button ends the typing without a Return. The refused time must be put back
        // before the schedule is set, so that the time sent is the one shown.
        click(*scene, scene->find(u"setSchedule"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shown(*scene, u"scheduleDone"_s), 60000);
        QCOMPARE(field->property("text").toString(), before);
        QQuickItem *reason = ViewScene::findItem(picker, u"dateTimeRefusal"_s);
        // The line is checked after the run is done, so the success message does not take the
        // place of the refusal.
        QVERIFY(reason->isVisible());
        QCOMPARE(reason->property("text").toString(),
                 u"2020-01-01 10:00 has passed, and YouTube takes no time in the past."_s);
        scene->save(u"publish-form-schedule-refused-time.png"_s);
    }

    void assetsPanel()
    {
        // The fixture holds its engine run until release() is called, which lets the test look at
        // the running panel for as long as it needs.
        AssetsFixture f;
        auto scene = showAssets(f, false);
        QVERIFY(scene->root());
        QVERIFY(shown(*scene, u"assetsGate"_s));
        QVERIFY(!scene->find(u"assetsGenerate"_s)->isEnabled());
        scene->save(u"assets-not-approved.png"_s);
        scene->root()->setProperty("isApproved", true);
        // `produced` is a signal declared in QML, so there is no C++ member to point at and the
        // string form with SIGNAL() is needed.
        QSignalSpy produced(scene->root(), SIGNAL(produced()));

        click(*scene, scene->find(u"assetsGenerate"_s));
        QTRY_VERIFY(shown(*scene, u"assetsProgress"_s));
        // The run has reported 100% but is still held, so it counts as running: Cancel stays
        // visible, and the warnings wait for the result.
        QTRY_COMPARE(scene->find(u"assetsPercent"_s)->property("text").toString(), u"100%"_s);
        QVERIFY(shown(*scene, u"assetsCancel"_s));
        QVERIFY(!shown(*scene, u"assetsWarnings"_s));
        scene->save(u"assets-generating.png"_s);

        f.release();
        QTRY_VERIFY(shown(*scene, u"assetsResult"_s));
        // One finished run sends one signal. It is compared without a wait, so it must have been
        // sent by the time the result is visible.
        QCOMPARE(produced.size(), 1);
        QCOMPARE(scene->find(u"assetsGenerate"_s)->property("text").toString(), u"Create again"_s);
        QVERIFY(shown(*scene, u"assetsWarnings"_s));
        scene->save(u"assets-done.png"_s);

        // Creating again goes back to the progress view and needs a release() of its own. The
        // count then goes from 1 to 2.
        click(*scene, scene->find(u"assetsGenerate"_s));
        QTRY_VERIFY(shown(*scene, u"assetsProgress"_s));
        f.release();
        QTRY_COMPARE(produced.size(), 2);
    }

    // The card as the review column shows it: the assets panel, a divider, the form.
    void sectionCard()
    {
        // The card joins two independent models, one from each fixture. Both fixtures are declared
        // before the scene, so the scene is destroyed while the models still exist.
        AssetsFixture assets;
        FormFixture f;
        f.connectAccount();
        QVERIFY(f.fixture.put(u"youtube.md"_s, "# T\n", PublishFixture::t(10)));
        f.model->setTitle(u"How I cut talks in half"_s);
        f.model->setTags({u"video"_s, u"editing"_s});
        // The two flags are written into the QML text here, while the models have to come as
        // properties because they are C++ objects.
        ViewScene scene("import QtQuick\nimport Lumvarde.Publish\n",
                        "PublishStepCard { isApproved: true; hasJumpToApprove: true }",
                        QVariantMap{{u"assetsModel"_s, QVariant::fromValue<QObject *>(assets.model.get())},
                                    {u"publishModel"_s, QVariant::fromValue<QObject *>(f.model.get())},
                                    {u"settings"_s, QVariant::fromValue<QObject *>(f.settings.get())}},
                        SceneLayout{QSize(900, 1800), QPointF(12, 12), 860});
        QVERIFY(scene.root());
        // Approval, account and youtube.md are all present, so the form inside the card must open
        // on its copy fields and not in the empty state.
        QVERIFY(shown(scene, u"copyBlocks"_s));
        scene.save(u"publish-card.png"_s);
    }
};

// The generated moc code has to follow the class below, since a class with Q_OBJECT in a .cpp gets
// its meta-object from there.
LUMVARDE_TEST(PublishViewSceneTest)
#include "PublishViewSceneTest.moc"
