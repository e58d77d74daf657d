/*
 * Drives the Copilot panel's view model with fake dictation and voice models and a settings
 * object, and checks what its input row, publish card, proposal card and consent card then show.
 * The shared fixture is rebuilt around a test function, so changed settings or press counters
 * don't leak into the next one. Tests act through the panel's own calls or by moving a fake into a
 * phase, then read the panel's state back. Publishing tests bring their own publish model and
 * attach it to the panel before starting it.
 */
#include "PanelFakes.h"
#include "TestMain.h"

#include "copilot/CopilotInputRowState.h"
#include "copilot/CopilotPanelViewModel.h"
#include "copilot/CopilotProposalCardState.h"
#include "copilot/CopilotPublishCardState.h"
#include "project/EDLWriteGate.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::copilot;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

using Phase = CopilotPanelViewModel::Phase;
using DictationPhase = voice::DictationModel::Phase;
using VoicePhase = voice::VoiceBridgeModel::Phase;

class PanelViewModelTest : public QObject
{
    Q_OBJECT

private:
    // The panel is given plain pointers to the three objects declared above it. Members are
    // destroyed in reverse order, so with this order the panel goes first even if cleanup() did
    // not run.
    std::unique_ptr<PanelSettings> m_settings;
    std::unique_ptr<FakeDictation> m_dictation;
    std::unique_ptr<FakeVoice> m_voice;
    std::unique_ptr<CopilotPanelViewModel> m_panel;

private Q_SLOTS:
    // Qt Test calls this before a test function, and again for a data row, so the rows of a table
    // start from the same state too.
    void init()
    {
        m_settings = std::make_unique<PanelSettings>();
        // Both switches have to be on, since a button whose switch is off is not shown at all and
        // the button tests would have nothing to look at.
        m_settings->settings->voice()->setDictationEnabled(true);
        m_settings->settings->voice()->setVoiceRealtimeEnabled(true);
        m_dictation = std::make_unique<FakeDictation>();
        m_voice = std::make_unique<FakeVoice>();
        m_panel = std::make_unique<CopilotPanelViewModel>();
        m_panel->setSettings(m_settings->settings.get());
        m_panel->setDictation(m_dictation.get());
        m_panel->setVoice(m_voice.get());
        // Chatting is a phase that accepts input. Tests about blocked phases move away from it
        // themselves.
        m_panel->setChatPhase(Phase::Chatting);
    }
    void cleanup()
    {
        // The panel goes before the objects it points to, the reverse of the order in init().
        m_panel.reset();
        m_voice.reset();
        m_dictation.reset();
        m_settings.reset();
    }

    void dictatedTextFollowsWhatWasTypedMeanwhile()
    {
        // The same call toggles: the first press starts recording, the second one ends it and
        // starts transcribing. The fake then stays in Transcribing until the test calls finish().
        m_panel->pressDictation();
        QCOMPARE(m_dictation->current, DictationPhase::Recording);
        QCOMPARE(m_panel->inputRow()->micSymbol(), u"mic.fill"_s);

        m_panel->pressDictation();
        QCOMPARE(m_dictation->current, DictationPhase::Transcribing);
        QVERIFY(m_panel->inputRow()->micPulses());
        QVERIFY(!m_panel->inputRow()->dictationButtonEnabled());
        // The field stays editable from code while transcribing. The result "t" is joined to the
        // "x" typed meanwhile with one space, giving "x t" instead of replacing it.
        m_panel->setInputText(u"x"_s);
        m_dictation->finish(u"t"_s);
        // The text may arrive through the event loop after finish() has returned, so this polls.
        // Once it is there, the phase has to be Idle already, hence the plain comparison after it.
        QTRY_COMPARE(m_panel->inputText(), u"x t"_s);
        QCOMPARE(m_dictation->current, DictationPhase::Idle);
    }

    void dictationWithoutTextLeavesTheField()
    {
        m_panel->setInputText(u"abc"_s);
        m_panel->pressDictation();
        m_panel->pressDictation();
        m_dictation->finish(std::nullopt);
        // The wait is on the phase, not on the text: the field holds "abc" from the start, so
        // comparing it first would pass before the result was handled.
        QTRY_COMPARE(m_dictation->current, DictationPhase::Idle);
        QCOMPARE(m_panel->inputText(), u"abc"_s);
    }

    void sendingDiscardsARecordingAndClearsOnlyWhenTaken()
    {
        // Counts changes of the answer, not edits: going from empty to two blanks keeps it false
        // and sends nothing, going to "Warum?" turns it true, which makes one signal.
        QSignalSpy canSend(m_panel.get(), &CopilotPanelViewModel::canSendChanged);
        m_panel->setInputText(u"  "_s);
        QVERIFY(!m_panel->canSend());
        // A null string is how the panel says there is nothing to send; text made of blanks counts
        // as nothing.
        QVERIFY(m_panel->textToSend().isNull());
        m_panel->setInputText(u"Warum?"_s);
        QVERIFY(m_panel->canSend());
        QCOMPARE(canSend.count(), 1);

        m_panel->pressDictation();
        // Asking for the text has a side effect: a running recording is cancelled, so its result
        // can't land in the field after the message has gone. The field itself is left alone until
        // sent() reports the outcome.
        QCOMPARE(m_panel->textToSend(), u"Warum?"_s);
        QCOMPARE(m_dictation->cancels, 1);
        QCOMPARE(m_dictation->current, DictationPhase::Idle);

        // A message that was not taken stays in the field to be sent again; sent(true) is what
        // clears it.
        m_panel->sent(false);
        QCOMPARE(m_panel->inputText(), u"Warum?"_s);
        m_panel->sent(true);
        QCOMPARE(m_panel->inputText(), QString());
    }

    // Qt Test pairs this table with the function of the same name without the suffix. Degraded is
    // the counterexample: a phase other than Chatting that still sends.
    void blockedPhasesKeepTheTextButSendNothing_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("needsAssistant") << Phase::NeedsAssistant << false;
        QTest::newRow("needsConsent") << Phase::NeedsConsent << false;
        QTest::newRow("consentDeclined") << Phase::ConsentDeclined << false;
        QTest::newRow("degraded") << Phase::Degraded << true;
    }
    void blockedPhasesKeepTheTextButSendNothing()
    {
        QFETCH(Phase, phase);
        QFETCH(bool, sendable);
        // The text is entered before the phase changes, so the last check shows that entering a
        // blocked phase doesn't wipe it.
        m_panel->setInputText(u"noch da"_s);
        m_panel->setChatPhase(phase);
        QCOMPARE(m_panel->fieldEnabled(), sendable);
        QCOMPARE(m_panel->canSend(), sendable);
        QCOMPARE(m_panel->textToSend().isNull(), !sendable);
        QCOMPARE(m_panel->inputText(), u"noch da"_s);
    }

    void voiceSpeakingShowsTheFirst120Characters()
    {
        // Ten characters more than fit: 130 go in and 120 come out. The "Copilot: " prefix is not
        // counted in the 120, and no ellipsis marks the cut.
        m_voice->speak(QString(130, u'w'));
        QCOMPARE(m_panel->inputRow()->voiceHint(), u"Copilot: "_s + QString(120, u'w'));
        QVERIFY(m_panel->inputRow()->voiceHighlighted());
    }

    void voiceButtonStopsAnActiveSessionAtOnce()
    {
        // Connecting already counts as an active session, so the press has to stop it and not
        // start a second one. The checks follow without a wait, which requires the stop to take
        // effect within the call.
        m_voice->set(VoicePhase::connecting);
        m_voice->transcript = u"halb"_s;
        QVERIFY(m_panel->inputRow()->voicePulses());
        m_panel->pressVoice();
        QCOMPARE(m_voice->stops, 1);
        QCOMPARE(m_voice->starts, 0);
        QCOMPARE(m_voice->current, VoicePhase::idle);
        QCOMPARE(m_voice->transcript, QString());

        // Makes the next starts of the fake end in needsKey. That phase is not an active session,
        // so the second press tries again and the start count reaches 2 while the stop count is
        // not touched.
        m_voice->startsInto = VoicePhase::needsKey;
        m_panel->pressVoice();
        m_panel->pressVoice();
        QCOMPARE(m_voice->starts, 2);
        QCOMPARE(m_panel->inputRow()->voiceHint(),
                 u"Voice mode needs an OpenAI API key: Settings → General."_s);
    }

    void voiceDisclaimer()
    {
        auto *voicePrefs = m_settings->settings->voice();
        m_voice->set(VoicePhase::needsDisclaimer);
        QVERIFY(m_panel->inputRow()->voiceDisclaimerShown());
        // While the disclaimer is up it takes the place of the hint, which stays empty.
        QCOMPARE(m_panel->inputRow()->voiceHint(), QString());

        // Dismissing returns to idle without storing consent or starting a session. Accepting,
        // further down, stores it and starts the session in the same call, with no second press
        // needed.
        m_panel->dismissVoiceDisclaimer();
        QCOMPARE(m_voice->current, VoicePhase::idle);
        QVERIFY(!voicePrefs->voiceCloudDisclaimerAccepted());
        QCOMPARE(m_voice->starts, 0);

        m_voice->set(VoicePhase::needsDisclaimer);
        m_panel->acceptVoiceDisclaimer();
        QVERIFY(voicePrefs->voiceCloudDisclaimerAccepted());
        QCOMPARE(m_voice->starts, 1);
        QCOMPARE(m_voice->current, VoicePhase::listening);
    }

    void disappearingCancelsDictationAndStopsVoice()
    {
        // Both inputs are active at once here, so closing the panel has to end the two of them,
        // once each.
        m_panel->pressDictation();
        m_voice->set(VoicePhase::listening);
        m_panel->disappear();
        QCOMPARE(m_dictation->cancels, 1);
        QCOMPARE(m_voice->stops, 1);
        QCOMPARE(m_voice->current, VoicePhase::idle);
    }

    void switchesAndMissingModelsRemoveButtonsAndHints()
    {
        // Unavailable is different from switched off: the dictation button stays visible but
        // disabled, with a hint. Switching the setting off removes both button and hint.
        m_dictation->set(DictationPhase::Unavailable);
        m_voice->set(VoicePhase::unavailable);
        QVERIFY(m_panel->inputRow()->dictationShown());
        QVERIFY(!m_panel->inputRow()->dictationButtonEnabled());
        QVERIFY(!m_panel->inputRow()->voiceButtonEnabled());
        QVERIFY(!m_panel->inputRow()->dictationHint().isEmpty());

        QSignalSpy changed(m_panel->inputRow(), &CopilotInputRowState::changed);
        m_settings->settings->voice()->setDictationEnabled(false);
        m_settings->settings->voice()->setVoiceRealtimeEnabled(false);
        // One signal per switch: a missing one would leave the row stale, an extra one would mean
        // needless updates.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!m_panel->inputRow()->dictationShown());
        QVERIFY(!m_panel->inputRow()->voiceShown());
        QCOMPARE(m_panel->inputRow()->dictationHint(), QString());
        QCOMPARE(m_panel->inputRow()->voiceHint(), QString());

        // Dictation is switched on again so that the missing model is the sole reason left for
        // hiding the button. A press must then be harmless with no model attached.
        m_settings->settings->voice()->setDictationEnabled(true);
        m_panel->setDictation(nullptr);
        QVERIFY(!m_panel->inputRow()->dictationShown());
        m_panel->pressDictation();
        QVERIFY(m_panel->textToSend().isNull());
    }

    void busyTurnDisablesDictationButNotVoice()
    {
        m_panel->setSending(true);
        QVERIFY(!m_panel->fieldEnabled());
        QVERIFY(!m_panel->inputRow()->dictationButtonEnabled());
        // A running turn locks the field and dictation, which writes into it, while a voice
        // session can still be started.
        QVERIFY(m_panel->inputRow()->voiceButtonEnabled());
    }

    void publishStartFollowsModeAndPhase()
    {
        QSignalSpy readings(m_panel.get(), &CopilotPanelViewModel::settingsReadingsChanged);
        QVERIFY(m_panel->publishPhaseEnabled());
        // The panel has to follow the stored mode while it is alive, and announce the change once.
        m_settings->settings->publishing()->setPublishPhaseMode(preferences::PublishPhaseMode::skip);
        QCOMPARE(readings.count(), 1);
        QVERIFY(!m_panel->publishPhaseEnabled());

        m_panel->setChatPhase(Phase::NeedsConsent);
        QVERIFY(m_panel->publishStartDisabled());
        // Two separate readings: while publishing, the start control is reported as starting but
        // not as disabled.
        m_panel->setChatPhase(Phase::Publishing);
        QVERIFY(!m_panel->publishStartDisabled());
        QVERIFY(m_panel->publishStarting());
    }

    void candidatesWithTooFewScoresShowTheFileName()
    {
        // Three pictures but two scores. 0.124 becomes 12% and 0.875 becomes 88%, rounded; the
        // third has no score and falls back to its file name.
        PublishAtChoice publish({u"/p/cand_1.png"_s, u"/p/cand_2.png"_s, u"/p/cand_3.png"_s}, {0.124, 0.875},
                                u"TITEL\nUmzug\n"_s);
        m_panel->setPublishModel(publish.model.get());
        QSignalSpy changed(m_panel.get(), &CopilotPanelViewModel::publishChanged);
        // Returns once the run has stopped to wait for a choice of picture, which is why the phase
        // can be checked directly.
        await(publish.model->start());
        QCOMPARE(publish.model->phaseKind(), CopilotPublishModel::PhaseKind::AwaitingImageConfirm);
        QVERIFY(changed.count() > 0);
        QCOMPARE(m_panel->publishCard()->body(), CopilotPanelViewModel::Body::Confirm);
        QVERIFY(!m_panel->publishStartDisabled());
        QStringList captions;
        for (const QVariantMap &candidate : m_panel->publishCard()->candidates()->records())
            captions << candidate.value(u"caption"_s).toString();
        QCOMPARE(captions, (QStringList{u"Similarity 12%"_s, u"Similarity 88%"_s, u"cand_3.png"_s}));
        // The accessible name uses the file name even where the visible caption shows a
        // similarity.
        QCOMPARE(m_panel->publishCard()->candidates()->get(0).value(u"accessibleName"_s).toString(),
                 u"Thumbnail suggestion cand_1.png"_s);

        publish.model->skip();
        QCOMPARE(m_panel->publishCard()->body(), CopilotPanelViewModel::Body::Skipped);
        QVERIFY(!m_panel->publishCard()->skipShown());
        // Detaching the model has to empty the list as well, or the card would go on showing
        // pictures of a run that is gone.
        m_panel->setPublishModel(nullptr);
        QCOMPARE(m_panel->publishCard()->candidates()->rowCount(), 0);
    }

    // The candidates shown stay the same rows while the phase around them changes: their buttons
    // and loaded pictures are kept.
    void candidatesStayTheirRowsWhileThePhaseMoves()
    {
        PublishAtChoice publish({u"/p/cand_1.png"_s, u"/p/cand_2.png"_s}, {0.5, 0.25}, u"TITEL\nUmzug\n"_s);
        m_panel->setPublishModel(publish.model.get());
        // The list object is fetched once and kept, so the test also relies on the card filling
        // this same model and not swapping in another.
        ui::RecordListModel *candidates = m_panel->publishCard()->candidates();
        // Checks the model's signals against its contents while the test runs, and reports a
        // violation as a test failure.
        QAbstractItemModelTester tester(candidates, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserts(candidates, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(candidates, &QAbstractItemModel::modelReset);
        await(publish.model->start());
        QCOMPARE(candidates->rowCount(), 2);
        QVERIFY(inserts.count() > 0);

        // Created after the run has filled the list, so it counts just the removals caused by the
        // change of phase.
        QSignalSpy removes(candidates, &QAbstractItemModel::rowsRemoved);
        publish.model->skip();
        QCOMPARE(m_panel->publishCard()->body(), CopilotPanelViewModel::Body::Skipped);
        QCOMPARE(candidates->rowCount(), 2);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removes.count(), 0);

        m_panel->setPublishModel(nullptr);
        QCOMPARE(candidates->rowCount(), 0);
        // Even emptying the list goes without a reset, which would make views drop their state
        // wholesale.
        QCOMPARE(resets.count(), 0);
    }

    void aPhaseDoneWithoutThumbnailSaysWhy()
    {
        // An image endpoint on this computer, but frames may not go to assistants: the thumbnail
        // run is refused before it asks anything.
        PublishAtChoice publish({}, {}, u"TITEL\nUmzug\n"_s, true);
        publish.settings->assistant()->setImageGenBaseURL(u"http://127.0.0.1:9/v1"_s);
        // Pins the default this case depends on: with the permission on, the run would not be
        // refused for this reason.
        QVERIFY(!publish.settings->assistant()->copilotSendsFrames());
        m_panel->setPublishModel(publish.model.get());
        await(publish.model->start());
        QCOMPARE(m_panel->publishCard()->body(), CopilotPanelViewModel::Body::Done);
        QCOMPARE(m_panel->publishCard()->doneTitle(), u"youtube.md created"_s);
        // Prints the actual note on failure, since a bare false would not show what was said
        // instead.
        QVERIFY2(m_panel->publishCard()->doneNote().contains(
                     u"Turn on “Assistant may send frames from the video” in Settings › Assistant."_s),
                 qPrintable(m_panel->publishCard()->doneNote()));

        // A thumbnail saved needs no note.
        PublishAtChoice chosen({u"/p/cand_1.png"_s}, {0.5});
        m_panel->setPublishModel(chosen.model.get());
        await(chosen.model->start());
        QCOMPARE(m_panel->publishCard()->body(), CopilotPanelViewModel::Body::Confirm);
        QCOMPARE(m_panel->publishCard()->doneNote(), QString());
    }

    void proposalWaitsWhileTheAutomaticCutHoldsTheFolder()
    {
        TempDir dir;
        const QString edit = dir.filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));
        m_panel->setEditDir(edit);
        m_panel->setProposalValue(
            QVariantMap{{u"summary"_s, u"Zwei Pausen behalten"_s},
                        {u"keepCutPauses"_s,
                         QVariantList{QVariantMap{{u"pauseID"_s, u"1000-2000"_s}, {u"keep"_s, true}}}}});
        QVERIFY(m_panel->proposalCard()->hasProposal());
        QVERIFY(m_panel->proposalCard()->applyEnabled());
        QCOMPARE(m_panel->proposalCard()->refusal(), QString());

        QSignalSpy changed(m_panel->proposalCard(), &CopilotProposalCardState::changed);
        // The claim is made under this id, and the release below passes the same one.
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(edit, run);
        // Nothing was called on the panel in between: the card has to hear of the claim from the
        // gate and update by itself.
        QVERIFY(changed.count() > 0);
        QCOMPARE(m_panel->proposalCard()->refusal(), u"Waits until the automatic cut is done."_s);
        QVERIFY(!m_panel->proposalCard()->applyEnabled());
        // The Copilot's own form: absent fields as empty values with their flags off. Such a
        // proposal changes nothing and stays applicable while the folder is held.
        m_panel->setProposalValue(QVariantMap{{u"summary"_s, u"Passt so"_s},
                                              {u"keepCutPauses"_s, QVariantList()},
                                              {u"hasKeepCutPauses"_s, false},
                                              {u"setGrade"_s, QString()},
                                              {u"hasSetGrade"_s, false},
                                              {u"resolvedGrade"_s, QString()},
                                              {u"startPublish"_s, false}});
        QCOMPARE(m_panel->proposalCard()->summary(), u"Passt so"_s);
        QCOMPARE(m_panel->proposalCard()->badges()->rowCount(), 0);
        QVERIFY(m_panel->proposalCard()->applyEnabled());
        project::EDLWriteGate::release(edit, run);
        QVERIFY(m_panel->proposalCard()->applyEnabled());
        // An empty map clears the card. The proposal that changes a pause is then set again with
        // the folder free, so the execution flag is what turns applying off next.
        m_panel->setProposalValue(QVariantMap());
        QVERIFY(!m_panel->proposalCard()->hasProposal());
        m_panel->setProposalValue(
            QVariantMap{{u"summary"_s, u"Zwei Pausen behalten"_s},
                        {u"keepCutPauses"_s,
                         QVariantList{QVariantMap{{u"pauseID"_s, u"1000-2000"_s}, {u"keep"_s, true}}}}});

        m_panel->setExecutingProposal(true);
        QVERIFY(!m_panel->proposalCard()->applyEnabled());
        // An answer's block that does not decode is no proposal.
        m_panel->setProposalValue(QVariantMap{{u"keepCutPauses"_s, 3}});
        QVERIFY(!m_panel->proposalCard()->hasProposal());
    }

    void consentCardStartsFromTheStoredFramesPermission()
    {
        // Stored as on beforehand, so the card's switch showing true proves it was read from the
        // settings.
        m_settings->settings->assistant()->setCopilotSendsFrames(true);
        m_panel->setConsentLabel(u"Claude"_s);
        m_panel->setConsentProvider(u"claude"_s);
        m_panel->setChatPhase(Phase::NeedsConsent);
        m_panel->consentCardShown();
        QVERIFY(m_panel->consentSendsFrames());
        QCOMPARE(m_panel->consentTitle(), u"Allow requests to Claude?"_s);
        QCOMPARE(m_panel->consentFramesNote(),
                 u"Video frames may then go to Claude through both Copilot and Vision check."_s);
        QVERIFY(!m_panel->consentDetail().isEmpty());
        // Changes the answer on the card and the note that goes with it. The stored permission
        // stays true, because nothing has been confirmed yet.
        m_panel->setConsentSendsFrames(false);
        QCOMPARE(m_panel->consentFramesNote(), u"Frames from the video stay on your computer."_s);
        QVERIFY(m_settings->settings->assistant()->copilotSendsFrames());
        QVERIFY(m_panel->mayDecline());
        QVERIFY(m_panel->mayReopen());
        // Declining and reopening belong to the consent phase here; while loading, neither is
        // offered.
        m_panel->setChatPhase(Phase::Loading);
        QVERIFY(!m_panel->mayDecline());
        QVERIFY(!m_panel->mayReopen());
    }
};

LUMVARDE_TEST(PanelViewModelTest)
#include "PanelViewModelTest.moc"
