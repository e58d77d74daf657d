/*
 * Tests the model behind the enhance step: which arguments it passes, when it refuses to start,
 * how it judges the finished file and how it keeps the music settings. The model gets its facts
 * about approval, source and identity through callbacks into the fixture, so a test changes a
 * fixture field and starts again to see the effect. Shell scripts play the engine where a
 * particular ending is needed. A reported success is not enough: the video must be new and the cut
 * unchanged since the start.
 */
#include "ExportFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "export/EnhanceModel.h"

#include <QFileInfo>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

// Each test builds its own fixture and model, turns on the options it needs and awaits enhance(),
// then checks the state, the produced file and the recorded runs.
class EnhanceModelTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EnhanceModel> model(test::ExportFixture &f)
    {
        EnhanceModel::Setup setup;
        // Differs from the fixture's source on purpose, so the --source argument shows whether the
        // path came from the sidecar or from the model.
        setup.source = u"/videos/as-built.mov"_s;
        setup.folder = support::EditFolder(f.edit());
        // The callbacks hold the fixture by reference and read it when called. The fixture
        // therefore has to outlive the model, and changes to its fields take effect at the next
        // start.
        setup.isApproved = [&f] { return f.approved; };
        setup.projectStore = &f.store;
        setup.registry = &f.registry;
        setup.currentIdentity = [&f](const QString &) { return f.identity; };
        setup.sourceExists = [&f](const QString &) { return f.sourcePresent.load(); };
        auto made = std::make_unique<EnhanceModel>(f.client(), setup);
        made->setOnReloaded([&f]() -> QCoro::Task<> {
            ++f.reloads;
            co_return;
        });
        return made;
    }

    static QStringList baseArguments(const test::ExportFixture &f, const QString &source)
    {
        return {u"--source"_s,    source,
                u"--edl"_s,       f.edl(),
                u"--cards-dir"_s, f.file(u"cards"_s),
                u"--work-dir"_s,  f.file(u"enhance-work"_s),
                u"--out"_s,       f.file(u"enhanced.mp4"_s)};
    }

private Q_SLOTS:
    void onlyTheTimelapseSwitchOn()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto m = model(f);
        test::await(m->enhance());
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Idle); // the switch is off
        // With every option off there is nothing to do, so the engine is not called and no error
        // is shown.
        QVERIFY(f.runs().isEmpty());

        m->setTimelapseEnabled(true);
        m->setTimelapseSpeed(12);
        test::await(m->enhance());
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Done);
        QCOMPARE(m->run()->percent(), 100.0);
        QCOMPARE(m->producedFile(), std::optional(f.file(u"enhanced.mp4"_s)));
        QCOMPARE(f.reloads, 1);
        // value(0) gives an empty list if nothing ran, so the comparison fails instead of reading
        // past the end. The speed 12 is written as 12.0.
        QCOMPARE(f.runsOf(u"helpers.enhance"_s).value(0),
                 (baseArguments(f, f.source()) +
                  QStringList{u"--tl-speed"_s, u"12.0"_s, u"--require-approval"_s}));
    }

    void everyOptionInItsPlace()
    {
        // No time-lapse speed is given, so --tl-speed is absent. The intro and outro pictures go
        // as bare names, while the other files go as full paths.
        QCOMPARE(EnhanceModel::arguments({u"/s.mov"_s, u"/e/edit.edl.json"_s, support::EditFolder(u"/e"_s),
                                          u"/m/bed.mp3"_s, u"/e/enhance-overlays.json"_s, true, std::nullopt,
                                          0.25}),
                 (QStringList{u"--source"_s,
                              u"/s.mov"_s,
                              u"--edl"_s,
                              u"/e/edit.edl.json"_s,
                              u"--cards-dir"_s,
                              u"/e/cards"_s,
                              u"--work-dir"_s,
                              u"/e/enhance-work"_s,
                              u"--out"_s,
                              u"/e/enhanced.mp4"_s,
                              u"--music"_s,
                              u"/m/bed.mp3"_s,
                              u"--overlays"_s,
                              u"/e/enhance-overlays.json"_s,
                              u"--intro-png"_s,
                              u"intro.png"_s,
                              u"--outro-png"_s,
                              u"outro.png"_s,
                              u"--bed-volume"_s,
                              u"0.25"_s,
                              u"--require-approval"_s}));
    }

    void musicWithoutABedPassesOnlyTheVolumeAndOverlaysGetAPlaceholder()
    {
        test::ExportFixture f;
        auto m = model(f); // no sidecar: the model's own source
        m->setTimelapseEnabled(true);
        m->setMusicEnabled(true);
        m->setOverlaysEnabled(true);
        test::await(m->enhance());
        // Overlays are on but none exist, so an empty JSON list is written for the engine to read.
        QCOMPARE(test::readFile(f.file(u"enhance-overlays.json"_s)), QByteArray("[]"));
        // No bed was found, so --music is left out while the volume still goes along. The speed
        // was never set, so --tl-speed is missing although the time-lapse is on.
        QCOMPARE(f.runsOf(u"helpers.enhance"_s).value(0),
                 (baseArguments(f, u"/videos/as-built.mov"_s) +
                  QStringList{u"--overlays"_s, f.file(u"enhance-overlays.json"_s), u"--bed-volume"_s,
                              u"0.25"_s, u"--require-approval"_s}));
    }

    void refusalsStartNothing()
    {
        test::ExportFixture f;
        // The sidecar records the identity with the number 5, which the later steps match or miss.
        QVERIFY(f.writeSidecar(std::nullopt, project::SourceIdentity{u"vol"_s, 5}));
        auto m = model(f);
        m->setTimelapseEnabled(true);
        f.approved = false;
        test::await(m->enhance());
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::NotApproved);
        // Each obstacle is removed before the next one is set, so every refusal has a single
        // cause.
        f.approved = true;
        f.identity = project::SourceIdentity{u"vol"_s, 6};
        test::await(m->enhance());
        QCOMPARE(*m->state().error(),
                 EngineError::appRefusal(u"enhance"_s,
                                         u"This file belongs to a different card or version. Insert "
                                         "the original card or link the right file."_s));
        // Renamed since the sheet was drawn: the start looks again and runs nothing.
        f.identity = project::SourceIdentity{u"vol"_s, 5};
        f.sourcePresent = false;
        test::await(m->enhance());
        QCOMPARE(*m->state().error(), EngineError::appRefusal(u"enhance"_s, missingSourceRefusalText()));
        // Covers all three attempts: none of them reached the engine.
        QVERIFY(f.runs().isEmpty());
    }

    void anUnchangedFileIsNoResult()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // An older video is in place and the step reports success without writing, so the run has
        // to end as a missing file.
        QVERIFY(test::writeFile(f.file(u"enhanced.mp4"_s), "old"));
        f.setStep(u"helpers.enhance"_s, "echo '{\"event\":\"done\",\"step\":\"enhance\"}'\n");
        auto m = model(f);
        m->setTimelapseEnabled(true);
        test::await(m->enhance());
        QCOMPARE(*m->state().error(), Job::missingFileError(u"enhance"_s, f.file(u"enhanced.mp4"_s)));
        QCOMPARE(m->producedFile(), std::nullopt);
    }

    void aCutChangedDuringTheRunSetsTheVideoAside()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The script adds one space to the cut before it writes the video. The JSON still means
        // the same, but the file is no longer the one the run started from.
        f.setStep(u"helpers.enhance"_s, "printf ' ' >> \"$ROOT/project/edit/edit.edl.json\"\n"
                                        "printf 'enhanced' > \"$ROOT/project/edit/enhanced.mp4\"\n"
                                        "echo '{\"event\":\"done\",\"step\":\"enhance\"}'\n");
        auto m = model(f);
        m->setTimelapseEnabled(true);
        test::await(m->enhance());
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Failed);
        QVERIFY(!QFileInfo::exists(f.file(u"enhanced.mp4"_s)));
        // The video is renamed and not deleted, so the work is kept but no longer passes for the
        // current result.
        QVERIFY(QFileInfo::exists(f.file(u"previous.enhanced.mp4"_s)));
        QCOMPARE(m->producedFile(), std::nullopt);
    }

    void engineRefusalsAreReworded()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The engine's own wording must not be shown; the model recognises this refusal and puts
        // its own sentence in its place.
        f.setStep(u"helpers.enhance"_s,
                  "echo '{\"event\":\"error\",\"step\":\"enhance\",\"error\":\"edl is not "
                  "approved\",\"fatal\":true}'\nexit 1\n");
        auto m = model(f);
        m->setTimelapseEnabled(true);
        test::await(m->enhance());
        QCOMPARE(*m->state().error(),
                 EngineError::appRefusal(u"enhance"_s, u"The cut changed after it was approved. "
                                                       "Approve it again, then try again."_s));
    }

    void cancelIsImmediateAndTheNextRunStarts()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The step waits for a file that is created only later, so the first run cannot finish
        // before it is cancelled.
        f.setStep(u"helpers.enhance"_s,
                  "while [ ! -f \"$ROOT/go\" ]; do sleep 0.05; done\n"
                  "printf 'enhanced' > \"$out\"\necho '{\"event\":\"done\",\"step\":\"enhance\"}'\n");
        auto m = model(f);
        m->setTimelapseEnabled(true);
        // Not awaited: the coroutine runs up to its first suspension inside the call, so the state
        // has already changed on the next line.
        QCoro::Task<> first = m->enhance();
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Enhancing);
        QVERIFY(m->hasRunningJob());
        // Returns at once although the step is still blocked, because a start during a run is
        // ignored.
        test::await(m->enhance()); // no second job
        m->cancel();
        // The state changes inside cancel() itself, without waiting for the process to end.
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Idle);
        QVERIFY(!m->hasRunningJob());
        test::await(std::move(first));
        // The cancelled run finishes only now and must not overwrite the idle state with its own
        // ending.
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Idle);
        QVERIFY(test::writeFile(f.root() + u"/go"_s, ""));
        test::await(m->enhance());
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Done);
        QVERIFY(!f.runsOf(u"helpers.enhance"_s).isEmpty());
    }

    void bedSettingsLoadWithoutWritingAndTheLastChangeWins()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        QVERIFY(test::writeFile(f.file(u"music.mp3"_s), "tune"));
        auto m = model(f);
        const QByteArray before = test::readFile(f.file(u"project.app.json"_s));
        test::await(m->loadPersistedBedSettings());
        QCOMPARE(m->bedPath(), std::optional(f.file(u"music.mp3"_s)));
        test::await(m->bedSettingsWritten());
        // Loading found the bed but is no change by the user, so after any pending write the
        // sidecar is the same byte for byte.
        QCOMPARE(test::readFile(f.file(u"project.app.json"_s)), before);

        // Twenty changes from 0.01 to 0.20 follow each other without a wait. Whatever order the
        // writes take, the last value has to be the one on disk.
        for (int i = 1; i <= 20; ++i)
            m->setBedVolume(i / 100.0);
        test::await(m->bedSettingsWritten());
        const auto stored = f.sidecar();
        QCOMPARE(stored->bedVolume, std::optional(0.2));
        // Only the volume was set, yet the path found while loading is stored with it.
        QCOMPARE(stored->bedPath, std::optional(f.file(u"music.mp3"_s)));

        // A second model reads the volume back, which shows it came from the file and not from
        // memory.
        auto again = model(f);
        test::await(again->loadPersistedBedSettings());
        QCOMPARE(again->bedVolume(), 0.2);
    }

    void bedSettingsWithoutASidecarWriteNothing()
    {
        test::ExportFixture f;
        auto m = model(f);
        // Has to come before the call that logs. The text must match exactly, and the test also
        // fails if the message never appears.
        QTest::ignoreMessage(QtCriticalMsg, "enhance bed-settings persist skipped: no sidecar in <private>");
        m->setBedVolume(0.5);
        test::await(m->bedSettingsWritten());
        // A change of volume must not create a sidecar where there was none.
        QVERIFY(!QFileInfo::exists(f.file(u"project.app.json"_s)));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated meta-object code has to be
// included below, after the class.
LUMVARDE_TEST(EnhanceModelTest)
#include "EnhanceModelTest.moc"
