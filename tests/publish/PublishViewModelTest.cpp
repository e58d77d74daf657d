/*
 * Checks the view-model behind the publish form without any window: the tests change a real
 * publish model and real settings, then read what the form derives from them, such as gates,
 * texts, counters and confirmations. Each test function builds its own FormFixture and then a form
 * over it, so no state passes from one test or data row to the next. Calls go in both directions:
 * user actions enter through the form and are checked on the model, while upload states are put
 * straight into the model and checked on the form. Where the model works in the background, the
 * tests wait with QTRY macros or a signal spy set up beforehand. No upload reaches an engine here,
 * because the project has no video and a started publish ends in a refusal.
 */
#include "FormFixture.h"
#include "TestMain.h"

#include "execution/EngineError.h"
#include "publish/PublishTexts.h"
#include "publish/PublishViewModel.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using StateKind = PublishModel::StateKind;

namespace {

// The form's view-model over the fixture's model and settings, with the clock pinned.
std::unique_ptr<PublishViewModel> formFor(FormFixture &f, bool approved = true)
{
    // The form gets raw pointers into the fixture, and the clock captures the fixture by
    // reference. Declare the fixture before the form in a test, so that the form is destroyed
    // first.
    auto form = std::make_unique<PublishViewModel>();
    // The lambda reads `now` at each call instead of copying it, so a test that changes
    // f.fixture.now is followed by the form. It is set ahead of the settings and the model, so
    // nothing they trigger can see another clock.
    form->setClock([&f] { return f.fixture.now; });
    form->setSettings(f.settings.get());
    form->setModel(f.model.get());
    form->setIsApproved(approved);
    return form;
}

preferences::YouTubeAccountDescriptor channel(const QString &name)
{
    // The id is new on every call: two calls with the same name give two different accounts. A
    // test that compares ids has to keep the descriptor it put into the settings.
    return {QUuid::createUuid(), name, u"settings.youtubeToken."_s + name, std::nullopt, false};
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named with the suffix _data first, to
// fill the table for the slot of the same name. QTEST then compares a value with the named column
// of the current row, so column names and types must match on both sides.
class PublishViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accountStatus_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("selectFirst");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("picker");
        QTest::newRow("none") << 0 << false << u"No YouTube account connected"_s << false << false;
        QTest::newRow("one, selected") << 1 << true << u"Channel 1"_s << true << false;
        // One account that is not selected counts as not connected: the form does not pick it by
        // itself. With three accounts and no selection the next row does expect connected,
        // together with the picker.
        QTest::newRow("one, not selected")
            << 1 << false << u"No YouTube account connected"_s << false << false;
        QTest::newRow("three") << 3 << false << u"3 accounts connected"_s << true << true;
    }
    void accountStatus()
    {
        QFETCH(int, accounts);
        QFETCH(bool, selectFirst);
        FormFixture f;
        preferences::YouTubeAccounts list;
        for (int i = 1; i <= accounts; ++i)
            list.append(channel(u"Channel %1"_s.arg(i)));
        f.settings->publishing()->setYoutubeAccounts(list);
        // first() needs a list that is not empty, so a row may set selectFirst only with at least
        // one account.
        if (selectFirst)
            f.settings->publishing()->setSelectedYouTubeAccountId(list.first().id);
        auto form = formFor(f);
        QTEST(form->account()->status(), "status");
        QTEST(form->account()->connected(), "connected");
        QTEST(form->account()->showPicker(), "picker");
        if (accounts == 3) {
            QCOMPARE(form->account()->names(), (QStringList{u"Channel 1"_s, u"Channel 2"_s, u"Channel 3"_s}));
            // The index counts from zero in the order of the settings list: 2 is "Channel 3",
            // whose id the model must then hold.
            form->chooseAccount(2);
            QCOMPARE(f.model->selectedUploadAccountId(), list.at(2).id);
            QCOMPARE(form->account()->index(), 2);
            // The pick writes the model only, never the settings.
            QCOMPARE(f.settings->publishing()->selectedYouTubeAccountId(), std::nullopt);
        }
    }

    void emptyStateUntilYoutubeMdOrManualEntry()
    {
        FormFixture f;
        auto form = formFor(f);
        // appear() stands for the view coming on screen. The checks follow it without a wait, so
        // whether youtube.md exists has to be known by the time it returns.
        form->appear();
        QVERIFY(form->showEmptyState());
        QVERIFY(!form->youtubeMdExists());
        form->enterManually();
        QVERIFY(!form->showEmptyState());

        // A new form for the project starts empty again while the file is missing.
        auto again = formFor(f);
        again->appear();
        QVERIFY(again->showEmptyState());

        QVERIFY(f.fixture.put(u"youtube.md"_s, "# Title\n", PublishFixture::t(10)));
        // The file was written while this form already existed. Calling appear() a second time is
        // what makes the form look again and leave the empty state without enterManually().
        again->appear();
        QVERIFY(again->youtubeMdExists());
        QVERIFY(!again->showEmptyState());
    }

    // While "Create YouTube assets first" shows, Publish waits; entering the copy by hand opens it.
    void publishWaitsForTheAssets()
    {
        FormFixture f;
        // Account and approval are both given, so the missing assets are the one reason left to
        // hold Publish back.
        f.connectAccount();
        auto form = formFor(f);
        form->appear();
        QVERIFY(form->showEmptyState());
        // The spy starts after appear(), so signals sent while the form was opening do not count.
        // What it holds later was caused by enterManually().
        QSignalSpy gate(form.get(), &PublishViewModel::gateChanged);
        QCOMPARE(form->gate(), PublishViewModel::Gate::Assets);
        QVERIFY(!form->publishEnabled());
        form->enterManually();
        QVERIFY(!gate.isEmpty());
        QCOMPARE(form->gate(), PublishViewModel::Gate::None);
        QVERIFY(form->publishEnabled());
    }

    void limitAcceptance()
    {
        FormFixture f;
        f.connectAccount();
        auto form = formFor(f);
        // There is no youtube.md in this project. Without manual entry the assets gate could hold
        // Publish back, and publishEnabled() would say nothing about the title limit.
        form->enterManually();
        // Three emoji joined by two zero-width joiners: eight UTF-16 units (3 x 2 + 2) that a
        // reader sees as one character. With 99 letters QString::size() is 107, yet the length
        // must be 100, so a count by size() would fail here.
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
        f.model->setTitle(QString(99, u'a') + family);
        QCOMPARE(form->copy()->titleLength(), 100);
        QVERIFY(!form->copy()->hasLimitViolation());
        QVERIFY(form->publishEnabled());
        QSignalSpy copy(form.get(), &PublishViewModel::copyChanged);
        QSignalSpy gate(form.get(), &PublishViewModel::gateChanged);
        f.model->setTitle(QString(100, u'a') + family);
        // One change of the title gives exactly one copyChanged. The gate signal is checked more
        // loosely, since it may arrive more than once for the same change.
        QCOMPARE(copy.size(), 1);
        QVERIFY(!gate.isEmpty());
        QCOMPARE(form->copy()->titleLength(), 101);
        QVERIFY(form->copy()->hasLimitViolation());
        // YouTube would refuse it: Publish waits, and the footer names the field.
        QVERIFY(!form->publishEnabled());
        QCOMPARE(form->gate(), PublishViewModel::Gate::Copy);
        QVERIFY(form->copy()->refusal().startsWith(u"The title has 101 characters"_s));
    }

    // The saved choice is restored as it was stored; only the user's own switch proposes a time.
    void restoredScheduleKeepsItsTime()
    {
        FormFixture f;
        // The sidecar keeps whole seconds.
        f.fixture.now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        const QDateTime tomorrow = f.fixture.now.addDays(1);
        // The sidecar is written before the form exists, as if an earlier session had left it. The
        // restore is then started by appear().
        QVERIFY(f.fixture.writeSidecar(project::PublishPrefs{u"scheduledPublic"_s, tomorrow, false}));
        auto form = formFor(f);
        form->appear();
        // The stored choice arrives in the background, hence the wait. The date is compared
        // straight after it, so it must be in place no later than the visibility.
        QTRY_COMPARE(f.model->visibility(), PublishVisibility::scheduledPublic);
        QCOMPARE(f.model->publishAtDate(), tomorrow);
        // What the restore changed is stored back, unchanged.
        QTRY_COMPARE(f.fixture.sidecar()->publishPrefs->publishAt, std::optional<QDateTime>(tomorrow));

        // The form already stands on scheduledPublic after the restore. Going through unlisted
        // makes the second pick a real switch by the user, and that is what replaces the restored
        // date with a proposal.
        form->chooseVisibility(u"unlisted"_s);
        form->chooseVisibility(u"scheduledPublic"_s);
        // Half an hour ahead, on the minute the field shows.
        const QDateTime proposed = PublishTexts::proposedPublishTime(f.fixture.now, 1800);
        // The time is rounded up to a whole minute: 12:00:20 plus 1800 seconds is 12:30:20 and
        // becomes 12:31:00, while 12:00:00 gives 12:30:00. A span of 60 seconds that includes its
        // start and not its end holds exactly one whole minute, so these two checks fix the
        // result.
        QVERIFY(proposed >= f.fixture.now.addSecs(1800) && proposed < f.fixture.now.addSecs(1860));
        QCOMPARE(proposed.time().second(), 0);
        QCOMPARE(f.model->publishAtDate(), proposed);
        QTRY_COMPARE(f.fixture.sidecar()->publishPrefs->publishAt, std::optional<QDateTime>(proposed));
    }

    void visibilityRule_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<bool>("confirmedAfter");
        QTest::addColumn<bool>("timeMoved");
        QTest::newRow("unlisted drops the confirmation") << u"unlisted"_s << false << false;
        QTest::newRow("public now keeps both") << u"publicNow"_s << true << false;
        QTest::newRow("scheduled proposes now + 30 min") << u"scheduledPublic"_s << false << true;
    }
    void visibilityRule()
    {
        QFETCH(QString, pick);
        FormFixture f;
        auto form = formFor(f);
        const QDateTime later = f.fixture.now.addDays(3);
        // The starting point is set on the model directly, because going through
        // chooseVisibility() would already apply the rule under test. The date three days ahead is
        // far from any proposal, so a moved time cannot be mistaken for a kept one.
        f.model->setVisibilityText(u"publicNow"_s);
        f.model->setPublishAtDate(later);
        f.model->setConfirmedPublic(true);
        // In the "public now" row the pick equals the current visibility, which must leave both
        // the confirmation and the date alone.
        form->chooseVisibility(pick);
        QCOMPARE(f.model->visibilityText(), pick);
        QTEST(f.model->confirmedPublic(), "confirmedAfter");
        QFETCH(bool, timeMoved);
        // The expected time is a plain 1800 seconds with no rounding. It matches the proposal as
        // long as the fixture's pinned time lies on a whole minute; with seconds in it, the
        // proposal would be the next minute.
        QCOMPARE(f.model->publishAtDate(), timeMoved ? f.fixture.now.addSecs(1800) : later);
    }

    void publishTap_data()
    {
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<bool>("asks");
        QTest::newRow("public now asks first") << u"publicNow"_s << true;
        QTest::newRow("unlisted uploads at once") << u"unlisted"_s << false;
        QTest::newRow("scheduled uploads at once") << u"scheduledPublic"_s << false;
    }
    void publishTap()
    {
        QFETCH(QString, visibility);
        QFETCH(bool, asks);
        // The step is refused before any engine runs: there is no video.
        FormFixture f;
        f.connectAccount();
        auto form = formFor(f);
        f.model->setVisibilityText(visibility);
        // A confirmation left over from before must not count. The tap clears it in every row, so
        // public now asks again even though the model already said confirmed.
        f.model->setConfirmedPublic(true);
        form->handlePublishTap();
        QVERIFY(!f.model->confirmedPublic());
        QCOMPARE(form->showPublicConfirm(), asks);
        // When the form asks, nothing may have started yet, so Idle is checked at once. Otherwise
        // the publish step has begun and its refusal may come later, so Failed is waited for.
        if (asks)
            QCOMPARE(f.model->state().kind(), StateKind::Idle);
        else
            QTRY_COMPARE(f.model->state().kind(), StateKind::Failed);
    }

    void publicConfirmation()
    {
        FormFixture f;
        f.connectAccount();
        auto form = formFor(f);
        f.model->setVisibilityText(u"publicNow"_s);
        form->handlePublishTap();
        QVERIFY(form->showPublicConfirm());
        // Cancelling does more than close the question: it moves the visibility back to unlisted,
        // so a later tap cannot go public by accident.
        form->cancelPublicConfirm();
        QVERIFY(!form->showPublicConfirm());
        QCOMPARE(f.model->visibility(), PublishVisibility::unlisted);
        QVERIFY(!f.model->confirmedPublic());

        // Public has to be chosen again here, because the cancel above switched the model to
        // unlisted and an unlisted tap would not ask.
        f.model->setVisibilityText(u"publicNow"_s);
        form->handlePublishTap();
        form->confirmPublic();
        QVERIFY(!form->showPublicConfirm());
        // The answer is recorded in the model and is still there when the step runs. Failed shows
        // that the step really was started by confirmPublic(), since it is refused for the missing
        // video.
        QVERIFY(f.model->confirmedPublic());
        QTRY_COMPARE(f.model->state().kind(), StateKind::Failed);
    }

    void gates_data()
    {
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("account");
        QTest::addColumn<PublishViewModel::Gate>("gate");
        QTest::addColumn<bool>("enabled");
        // With both conditions missing, approval is named before the account. The last row shows
        // that an account does not change this.
        QTest::newRow("not approved, no account")
            << false << false << PublishViewModel::Gate::Approval << false;
        QTest::newRow("approved, no account") << true << false << PublishViewModel::Gate::Account << false;
        QTest::newRow("approved with an account") << true << true << PublishViewModel::Gate::None << true;
        QTest::newRow("not approved with an account")
            << false << true << PublishViewModel::Gate::Approval << false;
    }
    void gates()
    {
        QFETCH(bool, approved);
        QFETCH(bool, account);
        FormFixture f;
        if (account)
            f.connectAccount();
        auto form = formFor(f, approved);
        // This rules out the assets gate, which would otherwise be able to stand in the place of
        // None in the approved row with an account.
        form->enterManually();
        QTEST(form->gate(), "gate");
        QTEST(form->publishEnabled(), "enabled");
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<PublishUploadSection::AfterSuccess>("after");
        QTest::addColumn<QString>("status");
        QTest::newRow("public") << u"public"_s << u"vid"_s << PublishUploadSection::AfterSuccess::Status
                                << u"Public since "_s;
        QTest::newRow("unlisted") << u"unlisted"_s << u"vid"_s << PublishUploadSection::AfterSuccess::Status
                                  << u"Unlisted since "_s;
        // A private video can be given a publish time later, but that needs its id. Without one
        // the next row falls back to the status view with an empty text.
        QTest::newRow("private with an id")
            << u"private"_s << u"vid"_s << PublishUploadSection::AfterSuccess::Schedule << QString();
        QTest::newRow("private without an id")
            << u"private"_s << QString() << PublishUploadSection::AfterSuccess::Status << QString();
    }
    void outcome()
    {
        QFETCH(QString, privacy);
        QFETCH(QString, videoId);
        QFETCH(QString, status);
        FormFixture f;
        auto form = formFor(f);
        QCOMPARE(form->upload()->outcome(), PublishUploadSection::Outcome::None);
        QCOMPARE(form->publishButtonTitle(), u"Publish"_s);
        UploadRun::Video video;
        video.privacyStatus = privacy;
        video.uploadedAt = PublishFixture::t();
        // The id stays unset in the row without one, which is not the same as storing an empty
        // string.
        if (!videoId.isEmpty())
            video.id = videoId;
        // The video goes in before the state settles, so its privacy and upload time are there
        // when the form reacts to Done. The watch address comes from the state, which is why it is
        // the same in the row without an id.
        f.model->upload()->setVideo(video);
        f.model->upload()->settle(PublishModel::State::done(QUrl(u"https://www.youtube.com/watch?v=vid"_s)));
        QCOMPARE(form->upload()->outcome(), PublishUploadSection::Outcome::Success);
        QCOMPARE(form->upload()->watchURL(), u"https://www.youtube.com/watch?v=vid"_s);
        QCOMPARE(form->publishButtonTitle(), u"Upload again"_s);
        QTEST(form->upload()->afterSuccess(), "after");
        // The column holds only the start of the text. The date is added with the same helper the
        // form's text is expected to match, so the test does not depend on how a date is written.
        if (status.isEmpty())
            QCOMPARE(form->upload()->statusText(), QString());
        else
            QCOMPARE(form->upload()->statusText(), status + PublishTexts::statusDate(PublishFixture::t()));
    }

    void progress()
    {
        FormFixture f;
        auto form = formFor(f);
        f.model->upload()->settle(PublishModel::State(StateKind::Uploading));
        QVERIFY(form->uploading());
        QCOMPARE(form->upload()->outcome(), PublishUploadSection::Outcome::Progress);
        QSignalSpy progress(form.get(), &PublishViewModel::progressChanged);
        f.model->upload()->setPercent(42.5);
        QCOMPARE(progress.size(), 1);
        // Half a percent rounds up: 42.5 is shown as 43%.
        QCOMPARE(form->upload()->percentText(), u"43%"_s);
        // A percent that is not a number must not reach the text or the bar; both fall back to
        // zero.
        f.model->upload()->setPercent(std::nan(""));
        QCOMPARE(form->upload()->percentText(), u"0%"_s);
        QCOMPARE(form->upload()->progressValue(), 0.0);
    }

    void failureAndNotApprovedLines()
    {
        FormFixture f;
        f.connectAccount();
        auto form = formFor(f);
        form->enterManually();
        // The state says not approved while the form was built with approved = true. The line
        // follows the state, and the button follows the flag.
        f.model->upload()->settle(PublishModel::State(StateKind::NotApproved));
        QVERIFY(form->notApprovedLine());
        // The view's own flag decides the button.
        QVERIFY(form->publishEnabled());
        // A new state replaces the one before: the failure takes the place of the not-approved
        // line.
        f.model->upload()->settle(
            PublishModel::State::failed(EngineError::helper(u"youtube_upload"_s, u"boom"_s, true)));
        QVERIFY(!form->notApprovedLine());
        QVERIFY(form->uploadFailure().shown());
        QVERIFY(!form->uploadFailure().headline().isEmpty());
    }

    // A thumbnail.png that is there but cannot be taken is named, and Publish asks before the video
    // goes out without a thumbnail; cancelled, nothing starts.
    void aThumbnailThatCannotBeTakenIsNamedAndAskedAbout_data()
    {
        QTest::addColumn<QString>("shape");
        // The reason is the middle of the notice: the test puts "thumbnail.png was not read: "
        // before it and a full stop after it.
        QTest::addColumn<QString>("reason");
        QTest::newRow("link out of the folder")
            << u"link"_s << u"it is a link, which this folder does not follow"_s;
        QTest::newRow("pipe") << u"pipe"_s << u"it is not a regular file"_s;
        QTest::newRow("empty") << u"empty"_s << u"it is empty"_s;
    }
    void aThumbnailThatCannotBeTakenIsNamedAndAskedAbout()
    {
        QFETCH(QString, shape);
        QFETCH(QString, reason);
        FormFixture f;
        f.connectAccount();
        const QString picture = f.fixture.file(u"thumbnail.png"_s);
        if (shape == u"link"_s) {
            // The target is a readable file with bytes in it, so the refusal can only come from
            // thumbnail.png being a link.
            QVERIFY(writeFile(f.scratch.filePath(u"elsewhere.png"_s), "png bytes"));
            QVERIFY(QFile::link(f.scratch.filePath(u"elsewhere.png"_s), picture));
        } else if (shape == u"pipe"_s) {
            // Opening a pipe for reading blocks until someone writes to it, and nobody does here.
            // The model must recognise it by its type first, or the read would hang and folderRead
            // would not arrive.
            QCOMPARE(::mkfifo(QFile::encodeName(picture).constData(), 0600), 0);
        } else {
            QVERIFY(writeFile(picture, QByteArray()));
        }
        auto form = formFor(f);
        // The folder is read in the background. The spy must exist before load(), or the signal
        // could be missed and the wait would run out.
        QSignalSpy read(f.model.get(), &PublishModel::folderRead);
        f.model->load();
        QVERIFY(awaitSignal(read));
        QCOMPARE(f.model->thumbnailURL(), std::nullopt);
        QCOMPARE(f.model->thumbnailNoticeText(), u"thumbnail.png was not read: "_s + reason + u'.');

        // Unlisted keeps the public confirmation out of the way, so the question about the
        // thumbnail is the one that appears.
        f.model->setVisibilityText(u"unlisted"_s);
        form->handlePublishTap();
        QVERIFY(form->showNoThumbnailConfirm());
        QVERIFY(form->noThumbnailConfirmText().startsWith(f.model->thumbnailNoticeText()));
        QCOMPARE(f.model->state().kind(), StateKind::Idle);
        form->cancelNoThumbnailConfirm();
        QVERIFY(!form->showNoThumbnailConfirm());
        QCOMPARE(f.model->state().kind(), StateKind::Idle);

        // Agreed to, the upload goes on (here to its refusal: there is no video).
        form->handlePublishTap();
        // Agreeing resumes the upload itself; no further tap is needed.
        form->confirmNoThumbnail();
        QVERIFY(!form->showNoThumbnailConfirm());
        QTRY_COMPARE(f.model->state().kind(), StateKind::Failed);
        // Refused before anything was sent: the card does not call it a failed upload.
        QVERIFY(form->uploadFailure().shown());
        QCOMPARE(form->uploadFailure().headline(), u"The upload did not start: nothing was sent."_s);
        QVERIFY(form->uploadFailure().nextStep().contains(u"There is no MP4"_s));
    }

    // A refusal before anything was sent is told as such, and once its reason is dealt with the
    // form shows the upload before it again.
    void aRefusalIsNoFailedUploadAndIsWithdrawn()
    {
        FormFixture f;
        f.connectAccount();
        auto form = formFor(f);
        const QUrl watch(u"https://www.youtube.com/watch?v=abc"_s);
        f.model->upload()->settle(PublishModel::State::done(watch));
        QCOMPARE(form->publishButtonTitle(), u"Upload again"_s);
        // The refusal is laid over the Done state, which is kept underneath. The wording says
        // nothing was sent, and the reason given here becomes the next step word for word.
        f.model->upload()->refuse(u"Upload refused: the copy is older than the cut."_s);
        QCOMPARE(form->uploadFailure().headline(), u"The upload did not start: nothing was sent."_s);
        QCOMPARE(form->uploadFailure().nextStep(), u"Upload refused: the copy is older than the cut."_s);
        f.model->upload()->withdrawRefusal();
        // The whole state is compared, address included, so the earlier upload must come back as
        // it was and not as some new Done state.
        QCOMPARE(f.model->state(), PublishModel::State::done(watch));
        QVERIFY(!form->uploadFailure().shown());
        QCOMPARE(form->publishButtonTitle(), u"Upload again"_s);
        // A failure of the engine after it started stays a failed upload.
        f.model->upload()->settle(
            PublishModel::State::failed(EngineError::helper(u"youtube_upload"_s, u"boom"_s, true)));
        QCOMPARE(form->uploadFailure().headline(), u"The upload failed."_s);
        // Withdrawing applies to refusals alone. After a failure reported by the engine the call
        // changes nothing, so a real failure cannot disappear this way.
        f.model->upload()->withdrawRefusal();
        QCOMPARE(f.model->state().kind(), StateKind::Failed);
    }

    void pendingCopy()
    {
        FormFixture f;
        auto form = formFor(f);
        QVERIFY(!form->pendingCopyShown());
        // The waiting copy has an empty title, which the form shows as "(empty)" so that the line
        // does not end after the colon.
        f.model->setPendingYoutubeMdCopy(PublishModel::ParsedCopy{QString(), u"d"_s, {}, std::nullopt});
        QCOMPARE(form->pendingCopyTitle(), u"New title: (empty)"_s);
        f.model->setTitle(u"Mine"_s);
        // Keeping one's own changes drops the waiting copy and leaves the title as typed; taking
        // the copy would have emptied it.
        form->keepMyChanges();
        QVERIFY(!form->pendingCopyShown());
        QCOMPARE(f.model->title(), u"Mine"_s);
    }
};

// The class carries Q_OBJECT and is defined in a .cpp, so its meta-object code has to be included
// below the class. Without it the test slots could not be found and the program would not link.
LUMVARDE_TEST(PublishViewModelTest)
#include "PublishViewModelTest.moc"
