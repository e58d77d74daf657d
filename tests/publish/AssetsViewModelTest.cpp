/*
 * Drives YouTubeAssetsViewModel over a real YouTubeAssetsModel whose engine is a shell script, and
 * checks what the panel says in each state of a run. A run starts from the panel or from the
 * model, the script holds it until f.release() creates a file, and the model's state then reaches
 * the panel, which is read through its getters. Each test makes its own fixture, so no folder,
 * script or approval flag carries over from one to the next. Changes that arrive through the event
 * loop are awaited with the QTRY macros; a plain QCOMPARE or QVERIFY right after a call requires
 * the effect to be there already.
 */
#include "AssetsFixture.h"
#include "TestMain.h"

#include "publish/YouTubeAssetsViewModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using YouTubeAssetsModelKind = YouTubeAssetsModel::StateKind;

class AssetsViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsFromStartToDoneTwice()
    {
        // The fixture is declared before the panel so that it is destroyed after it: the panel is
        // given a bare pointer to the model the fixture owns.
        AssetsFixture f;
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        QSignalSpy produced(&panel, &YouTubeAssetsViewModel::produced);
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);

        panel.generate();
        QTRY_VERIFY(panel.generating());
        // The engine reports 99.5, which the panel shows rounded up as 100%. The script is still
        // waiting for the release file, so this full percentage is seen while the run is going on.
        QTRY_COMPARE(panel.percentText(), u"100%"_s);
        QVERIFY(panel.warningsToShow().isEmpty());
        QVERIFY(!panel.showRunNote());
        f.release();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Done);
        QCOMPARE(produced.size(), 1);
        QVERIFY(panel.showResult());
        QCOMPARE(panel.resultFileName(), u"youtube.md"_s);
        QCOMPARE(panel.generateButtonTitle(), u"Create again"_s);
        // The placeholder notice of a run without copy shows once the run is done.
        QCOMPARE(panel.warningsToShow(), f.model->warnings());
        // Without this check the comparison above would also pass with both lists empty.
        QVERIFY(!panel.warningsToShow().isEmpty());

        // The script deleted the release file on its way out of the first run, so this run waits
        // again and its generating state can be observed. The first run's warnings must be gone by
        // then.
        panel.generate();
        QTRY_VERIFY(panel.generating());
        QVERIFY(panel.warningsToShow().isEmpty());
        f.release();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Done);
        QCOMPARE(produced.size(), 2);
    }

    void aModelAlreadyDoneIsNoNews()
    {
        // The release file is there before the start, so the script passes its wait loop at once.
        // The spy is attached before setModel(), so a produced signal sent while the finished
        // model is being taken over would be counted.
        AssetsFixture f;
        f.release();
        f.model->startGenerate();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Done);
        YouTubeAssetsViewModel panel;
        QSignalSpy produced(&panel, &YouTubeAssetsViewModel::produced);
        panel.setModel(f.model.get());
        QCOMPARE(produced.size(), 0);
        QVERIFY(panel.showResult());
    }

    void cancelReturnsToIdle()
    {
        AssetsFixture f;
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        panel.generate();
        QTRY_VERIFY(panel.generating());
        // The run is not released, so the script is still in its wait loop and has not written
        // youtube.md; that is why the title returns to "Create youtube.md" rather than "Create
        // again". Idle is checked without waiting: cancel() must have changed the state by the
        // time it returns.
        panel.cancel();
        QCOMPARE(f.model->stateKind(), YouTubeAssetsModelKind::Idle);
        QVERIFY(!panel.generating());
        QVERIFY(panel.warningsToShow().isEmpty());
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);
    }

    // Without a run in this launch the panel follows the folder: the youtube.md it holds when the
    // model is made, one removed, one written by another hand, over the folder or in place.
    void followsTheFolder()
    {
        AssetsFixture f;
        QVERIFY(f.fixture.put(u"youtube.md"_s, "TITLE\nMoving day\n"));
        // The fixture made its first model before the file existed. The replacement has to come
        // before setModel(), since the assignment destroys the old model.
        f.model = f.makeModel();
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        QTRY_VERIFY(panel.showResult());
        QCOMPARE(panel.resultFileName(), u"youtube.md"_s);
        QCOMPARE(panel.generateButtonTitle(), u"Create again"_s);

        QVERIFY(QFile::remove(f.fixture.file(u"youtube.md"_s)));
        QTRY_VERIFY(!panel.showResult());
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);

        // An empty file is no youtube.md to publish.
        QSignalSpy looked(f.model.get(), &YouTubeAssetsModel::folderLooked);
        QVERIFY(f.fixture.put(u"youtube.md"_s, ""));
        // The title is the same before and after the empty file appears, so the check below would
        // pass at once and prove nothing. Waiting for a look at the folder gives the model its
        // chance to react first.
        QVERIFY(test::awaitSignal(looked));
        QCOMPARE(panel.generateButtonTitle(), u"Create youtube.md"_s);
        QFile md(f.fixture.file(u"youtube.md"_s));
        // Appending changes the existing file in place instead of putting a new one over it, and
        // close() flushes the text to disk so that a later look can find it.
        QVERIFY(md.open(QIODevice::Append));
        QVERIFY(md.write("TITLE\nMoving week\n") > 0);
        md.close();
        QTRY_COMPARE(panel.generateButtonTitle(), u"Create again"_s);
        QVERIFY(panel.showResult());
    }

    // The copy prompt refused by the engine, as the engine prints it: the failure shows once, and
    // under it what the engine gave as its reason, in the program's own words where the engine
    // gave a code. Pressed again, the same card says the same.
    void aRefusedCopyPromptSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("copyGen");
        QTest::addColumn<QString>("nextStep");
        QTest::addColumn<QString>("detail"); // empty: none
        // Builds the script for a refusing copy prompt step: one error event on standard output,
        // then exit code 1. The fields are spliced into the JSON between two commas, so they need
        // none at either end, and a single quote in them would end the shell string early.
        const auto refusal = [](const QByteArray &fields) {
            return "echo '{\"event\":\"error\",\"step\":\"copy_gen\"," + fields +
                   ",\"fatal\":true}'\nexit 1\n";
        };
        QTest::newRow("no transcript")
            << refusal(
                   R"("error":"The transcript does not exist: /p/transcript.clean.json","msg_code":"transcript_unreadable")")
            << u"The transcript is missing or unreadable. Transcribe the project again."_s << QString();
        // Same code as the row above with a different error sentence: the next step must stay the
        // same, and the engine's sentence must not appear as a detail.
        QTest::newRow("a transcript that cannot be read")
            << refusal(
                   R"("error":"The transcript could not be read: /p/transcript.clean.json: Expecting value","msg_code":"transcript_unreadable")")
            << u"The transcript is missing or unreadable. Transcribe the project again."_s << QString();
        QTest::newRow("a cut of another transcript")
            << refusal(
                   R"("error":"The cut names word 19, but the transcript transcript.clean.json has 5 words: the cut was made from another transcript.","msg_code":"copy_edl_mismatch")")
            << u"The cut does not match the transcript. Suggest a new cut from the current transcript, "
               u"approve it, then generate the YouTube texts again."_s
            << QString();
        QTest::newRow("a sentence without a code")
            << refusal(
                   R"("error":"The cut keeps no spoken words, so there is nothing to write the texts from.")")
            << u"Try again. The details below show what went wrong."_s
            << u"The cut keeps no spoken words, so there is nothing to write the texts from."_s;
        // The text goes to standard error and there is no error event, so the card has only the
        // general advice and does not show the traceback.
        QTest::newRow("no reason") << QByteArray("echo 'Traceback: boom' >&2\nexit 1\n") << u"Try again."_s
                                   << QString();
    }
    void aRefusedCopyPromptSaysWhy()
    {
        QFETCH(QByteArray, copyGen);
        QFETCH(QString, nextStep);
        QFETCH(QString, detail);
        AssetsFixture f(AssetsFixture::kProgressLine, copyGen);
        // This replaces the fixture's model, so it must run before the panel is given its pointer.
        // It is also what makes the copy prompt step, and with it the refusal, part of the run.
        f.askAssistant();
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        for (int press = 0; press < 2; ++press) {
            panel.generate();
            // On the second press the card of the first is still up until generate() clears it.
            // Checking at once that it is gone ensures the wait below sees a new failure, not the
            // old one.
            QVERIFY(!panel.failure().shown());
            QTRY_VERIFY(panel.failure().shown());
            const execution::FailureCard card = panel.failure();
            QCOMPARE(card.headline(), u"The YouTube texts could not be generated."_s);
            QCOMPARE(card.nextStep(), nextStep);
            QCOMPARE(card.hasDetail(), !detail.isEmpty());
            QCOMPARE(card.detail(), detail);
        }
    }

    // The fixture's isApproved callback reads the flag whenever it is asked, so setting approved
    // back to true would change its next answer. No run starts after that, and the line must still
    // stand; a missing approval is also not shown as a failure.
    void notApprovedStaysUntilTheNextRun()
    {
        AssetsFixture f;
        f.approved = false;
        YouTubeAssetsViewModel panel;
        panel.setModel(f.model.get());
        f.model->startGenerate();
        QTRY_COMPARE(f.model->stateKind(), YouTubeAssetsModelKind::NotApproved);
        QVERIFY(panel.notApprovedLine());
        QVERIFY(!panel.failure().shown());
        f.approved = true;
        QVERIFY(panel.notApprovedLine());
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so its moc output has to be included here,
// after the definition.
LUMVARDE_TEST(AssetsViewModelTest)
#include "AssetsViewModelTest.moc"
