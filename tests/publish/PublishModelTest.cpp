/*
 * Exercises the publishing model on a temporary edit folder: its starting values, how publish
 * preferences move between model, sidecar and memory, what it finds in the folder, and how its
 * runs are cancelled. A test of the model builds a PublishFixture first and the model after it,
 * because the model's setup points into the fixture's store, settings and clock, so the model has
 * to be destroyed first. Times are seconds from PublishFixture::t(), and the model reads the
 * present through `f.now`. Loading and saving preferences are tasks that a test awaits before it
 * looks at their results.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "execution/Job.h"
#include "preferences/Settings.h"
#include "publish/PublishModel.h"
#include "support/ActiveJobRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using lumvarde::test::PublishFixture;

// Qt Test runs the private slots as tests. A slot whose name ends in `_data` fills the rows for
// the slot of the same name, which then runs once per row and so builds a new fixture each time.
class PublishModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void creation()
    {
        PublishFixture f;
        ActiveJobRegistry registry;
        PublishModel::Setup setup = f.setup();
        // The fixture's setup names no registry, so the test adds one before the model exists; the
        // model enters itself while it is constructed.
        setup.registry = &registry;
        const QUuid account = QUuid::createUuid();
        f.settings->publishing()->setSelectedYouTubeAccountId(account);
        PublishModel model(f.client(), setup);

        // Nothing is loaded yet, so these are the values of construction: unlisted, and for both
        // times the clock plus half an hour, 0 + 1800 seconds.
        QCOMPARE(model.visibility(), PublishVisibility::unlisted);
        QCOMPARE(model.publishAtDate(), PublishFixture::t(1800));
        QCOMPARE(model.setPublishAtDateValue(), PublishFixture::t(1800));
        QCOMPARE(model.mp4Path(), f.file(u"render.mp4"_s));
        QCOMPARE(model.selectedUploadAccountId(), account);
        QCOMPARE(model.thumbnails()->quality(), thumbnails::ThumbnailQuality::unknown);
        QCOMPARE(registry.models().size(), 1);
    }

    void defaultsWithoutASidecar_data()
    {
        QTest::addColumn<bool>("youtubeMd");
        QTest::newRow("with youtube.md") << true;
        QTest::newRow("without") << false;
    }
    void defaultsWithoutASidecar()
    {
        QFETCH(bool, youtubeMd);
        PublishFixture f;
        if (youtubeMd)
            QVERIFY(f.put(u"youtube.md"_s, "TITEL\nx"));
        auto model = f.model();
        // The clock moves after the model was built, which shows that loading works out the time
        // again: 60 + 1800 = 1860, not the 1800 from construction. Loading without stored
        // preferences also turns the initial unlisted into scheduledPublic.
        f.now = PublishFixture::t(60);
        test::await(model->loadPublishPrefs());
        QCOMPARE(model->visibility(), PublishVisibility::scheduledPublic);
        QCOMPARE(model->publishAtDate(), PublishFixture::t(60 + 1800));
        QCOMPARE(model->useYoutubeMd(), youtubeMd);
    }

    void storedPreferences_data()
    {
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<int>("publishAt"); // seconds from the fixed moment
        QTest::addColumn<QString>("expectedVisibility");
        QTest::addColumn<int>("expectedPublishAt");
        QTest::addColumn<bool>("moved");

        QTest::newRow("future time taken exactly")
            << u"publicNow"_s << 7200 << u"publicNow"_s << 7200 << false;
        // The clock stands at 0, so -60 has passed and the time becomes 0 + 1800. The visibility
        // is still taken from the store.
        QTest::newRow("past time moved ahead") << u"unlisted"_s << -60 << u"unlisted"_s << 1800 << true;
        // `public` is not a stored name the model knows (`publicNow` is), so the visibility stays
        // as constructed, while the time beside it is still taken.
        QTest::newRow("unknown visibility kept") << u"public"_s << 7200 << u"unlisted"_s << 7200 << false;
    }
    void storedPreferences()
    {
        QFETCH(QString, visibility);
        QFETCH(int, publishAt);
        QFETCH(QString, expectedVisibility);
        QFETCH(int, expectedPublishAt);
        QFETCH(bool, moved);
        PublishFixture f;
        QVERIFY(f.writeSidecar(project::PublishPrefs{visibility, PublishFixture::t(publishAt), true}));
        auto model = f.model();
        // Set before loading, because loading has to take the confirmation back: it was given for
        // the earlier choice.
        model->setConfirmedPublic(true);
        test::await(model->loadPublishPrefs());
        QCOMPARE(model->visibilityText(), expectedVisibility);
        QCOMPARE(model->publishAtDate(), PublishFixture::t(expectedPublishAt));
        QVERIFY(model->useYoutubeMd());
        QVERIFY(!model->confirmedPublic());
        // A moved time says so, until the user picks one.
        QCOMPARE(model->publishAtNoticeText().startsWith(u"The saved publish time"_s), moved);
        // For the rows without a moved time the notice is empty already; for the moved one this
        // call has to clear it.
        model->setPublishAtDate(PublishFixture::t(9000));
        QCOMPARE(model->publishAtNoticeText(), QString());
    }

    // The person picks while the stored preferences are still being read: the pick stands.
    void aPickWhileThePreferencesAreReadStands()
    {
        PublishFixture f;
        QVERIFY(f.writeSidecar(project::PublishPrefs{u"unlisted"_s, PublishFixture::t(7200), false}));
        auto model = f.model();
        // The task is held rather than awaited, so both picks below are made before the test waits
        // for the load to end.
        QCoro::Task<> loading = model->loadPublishPrefs();
        model->setVisibility(PublishVisibility::scheduledPublic);
        model->setPublishAtDate(PublishFixture::t(9000));
        test::await(std::move(loading));
        QCOMPARE(model->visibility(), PublishVisibility::scheduledPublic);
        QCOMPARE(model->publishAtDate(), PublishFixture::t(9000));
        // Read again without a change meanwhile, the store's values come in.
        test::await(model->loadPublishPrefs());
        // The picks were never saved, so the sidecar still says unlisted and this load brings it
        // back.
        QCOMPARE(model->visibility(), PublishVisibility::unlisted);
    }

    void savedIntoTheSidecar()
    {
        PublishFixture f;
        QVERIFY(f.writeSidecar());
        auto model = f.model();
        model->setVisibility(PublishVisibility::publicNow);
        model->setPublishAtDate(PublishFixture::t(9000));
        model->setUseYoutubeMd(true);
        test::await(model->savePublishPrefs());
        const auto sidecar = f.sidecar();
        QVERIFY(sidecar);
        QCOMPARE(sidecar->publishPrefs,
                 (project::PublishPrefs{u"publicNow"_s, PublishFixture::t(9000), true}));
        // Saving replaces the preferences inside the existing project state; the source path
        // written with the sidecar has to survive it.
        QCOMPARE(sidecar->sourcePath, f.root() + u"/talk.mov"_s);
    }

    // A folder without a sidecar gets none naming render.mp4 as its source; the choice lasts for
    // the session, also for a new model of the same folder.
    void withoutASidecarPreferencesStayInMemory()
    {
        PublishFixture f;
        {
            // The block destroys the first model before the second is made, so what the second one
            // loads must have outlived the first. Both use the fixture's project store and
            // settings.
            auto model = f.model();
            test::await(model->loadPublishPrefs());
            // Picked after loading and unlike what loading sets by itself (scheduledPublic and
            // 1800), so the checks on the second model cannot pass on defaults.
            model->setVisibility(PublishVisibility::unlisted);
            model->setPublishAtDate(PublishFixture::t(5000));
            test::await(model->savePublishPrefs());
        }
        QVERIFY(!QFileInfo::exists(f.file(u"project.app.json"_s)));

        auto again = f.model();
        test::await(again->loadPublishPrefs());
        QCOMPARE(again->visibility(), PublishVisibility::unlisted);
        QCOMPARE(again->publishAtDate(), PublishFixture::t(5000));

        // Once the project has a sidecar, the next save goes there.
        QVERIFY(f.writeSidecar());
        test::await(again->savePublishPrefs());
        // The sidecar was written without publish preferences, so this value can come from the
        // save alone.
        QCOMPARE(f.sidecar()->publishPrefs->visibility, u"unlisted"_s);
    }

    void captions()
    {
        PublishFixture f;
        // Two of the five names count as captions. `Final.srt` differs in case, `final.vtt` in its
        // ending and `notes.srt` in its stem. The expected list is in name order: after `final.`
        // the `e` of `en` comes before the `s` of `srt`.
        for (const char *name : {"final.srt", "final.en.srt", "Final.srt", "final.vtt", "notes.srt"})
            QVERIFY(f.put(QString::fromLatin1(name), "1"));
        auto model = f.model();
        model->collectCaptions();
        QCOMPARE(model->captionURLs(), (QStringList{f.file(u"final.en.srt"_s), f.file(u"final.srt"_s)}));
    }

    void postUploadVisibility()
    {
        PublishFixture f;
        auto model = f.model();
        // Before there is a video the release can still be scheduled, with no date to show. A
        // private video with a publish time, set next, stays schedulable and carries that time.
        QCOMPARE(model->postUploadVisibility(), PostUploadVisibility::schedulable(std::nullopt));
        UploadRun::Video video;
        video.privacyStatus = u"private"_s;
        video.publishAt = PublishFixture::t(99);
        model->upload()->setVideo(video);
        QCOMPARE(model->postUploadVisibility(), PostUploadVisibility::schedulable(PublishFixture::t(99)));
        video.privacyStatus = u"public"_s;
        model->upload()->setVideo(video);
        // The public video has no upload time, so the clock fills in, read when the question is
        // asked: it moves to 5 after setVideo(). The publish time of 99 still in `video` no longer
        // counts.
        f.now = PublishFixture::t(5);
        QCOMPARE(model->postUploadVisibility(), PostUploadVisibility::publicSince(PublishFixture::t(5)));
        video.privacyStatus = u"unlisted"_s;
        // A known upload time wins over the clock, so the answer is 3 and not 5.
        video.uploadedAt = PublishFixture::t(3);
        model->upload()->setVideo(video);
        QCOMPARE(model->postUploadVisibility(), PostUploadVisibility::unlistedSince(PublishFixture::t(3)));
    }

    void projectCutFile()
    {
        PublishFixture f;
        auto model = f.model();
        // One model answers all three questions, so the path has to be looked up on each call.
        // `edl.json` counts while `edit.edl.json` is absent and gives way as soon as that exists.
        QCOMPARE(model->projectEDLPath(), std::nullopt);
        QVERIFY(f.put(u"edl.json"_s, "{}"));
        QCOMPARE(model->projectEDLPath(), f.file(u"edl.json"_s));
        QVERIFY(f.put(u"edit.edl.json"_s, "{}"));
        QCOMPARE(model->projectEDLPath(), f.file(u"edit.edl.json"_s));
    }

    void notifiesOnlyOnChange()
    {
        PublishFixture f;
        auto model = f.model();
        QSignalSpy title(model.get(), &PublishModel::titleChanged);
        QSignalSpy generation(model->upload(), &execution::Run::generationChanged);
        QSignalSpy job(model->upload(), &execution::Run::jobChanged);
        model->setTitle(u"A"_s);
        model->setTitle(u"A"_s);
        // The run has no job yet, so setting null changes nothing and must not emit.
        model->upload()->setJob(nullptr);
        // Nothing runs: there is nothing to stop and no older work to make stale.
        model->cancel();
        QCOMPARE(title.size(), 1);
        QCOMPARE(job.size(), 0);
        QCOMPARE(generation.size(), 0);
    }

    void cancelling()
    {
        PublishFixture f;
        auto model = f.model();
        QSignalSpy running(model.get(), &PublishModel::hasRunningJobChanged);
        // begin() hands out the guard that the work of this run would hold, and settle() sets the
        // state. The guards are kept to see below what cancelling does to them.
        const execution::RunGuard upload = model->upload()->begin();
        model->upload()->settle(PublishModel::State(PublishModel::StateKind::Uploading));
        model->upload()->setMessage(u"Uploading"_s);
        model->publishTime()->settle(PublishModel::SetPublishAtState(PublishModel::StepKind::Done));
        const execution::RunGuard thumbnail = model->thumbnails()->begin();
        model->thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Running));
        const execution::RunGuard overlay = model->overlay()->begin();
        model->overlay()->settle(PublishModel::ComposeState(PublishModel::StepKind::Running));
        QVERIFY(model->hasRunningJob());
        // Three runs are going, yet the signal came once: it reports the change from none to some,
        // and later the change back to none.
        QCOMPARE(running.size(), 1);

        model->cancelRunningJobs();
        QVERIFY(!model->hasRunningJob());
        QCOMPARE(running.size(), 2);
        QCOMPARE(model->state().kind(), PublishModel::StateKind::Idle);
        QVERIFY(model->upload()->message().isEmpty());
        QCOMPARE(model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Idle);
        QCOMPARE(model->overlay()->kind(), PublishModel::StepKind::Idle);
        // A finished schedule change stays as it ended.
        QCOMPARE(model->publishTime()->kind(), PublishModel::StepKind::Done);
        // The work of every cancelled run is stale and its handle cancelled.
        for (const execution::RunGuard *guard : {&upload, &thumbnail, &overlay}) {
            // Two separate effects: still() keeps a late result from being applied, and the token
            // tells the work itself to stop.
            QVERIFY(!guard->still());
            QVERIFY(guard->token().isCancelled());
        }
        // The state is back to Idle, so this flag is what still tells a cancelled upload from one
        // that never began.
        QVERIFY(model->upload()->cancelled());

        // With the upload finished there is nothing to stop, so cancel() must leave the result and
        // its address in place.
        const auto done = PublishModel::State::done(QUrl(u"https://youtu.be/x"_s));
        model->upload()->settle(done);
        model->cancel();
        QCOMPARE(model->state(), done);
    }

    void imageKeyReachable()
    {
        test::TempDir checkout;
        // Replaces the variable for this test, so a key set on the machine that runs it does not
        // decide the result.
        const test::EnvironmentOverride noKey("OPENROUTER_API_KEY", QByteArray());
        QVERIFY(PublishModel::defaultKeyReachable(u"sk-or-1"_s, checkout.path()));
        QVERIFY(!PublishModel::defaultKeyReachable(QString(), checkout.path()));
        QVERIFY(!PublishModel::defaultKeyReachable(std::nullopt, checkout.path()));
        // The first line assigns nothing and the second a quoted key: an empty assignment must not
        // end the search through the file.
        QVERIFY(test::writeFile(checkout.filePath(u".env.local"_s),
                                "OPENROUTER_API_KEY=\nOPENROUTER_API_KEY='k'\n"));
        QVERIFY(PublishModel::defaultKeyReachable(std::nullopt, checkout.path()));
        {
            const test::EnvironmentOverride key("OPENROUTER_API_KEY", "sk-env");
            QVERIFY(PublishModel::defaultKeyReachable(std::nullopt, checkout.path()));
        }
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this .cpp; it has
// to follow the class.
LUMVARDE_TEST(PublishModelTest)
#include "PublishModelTest.moc"
