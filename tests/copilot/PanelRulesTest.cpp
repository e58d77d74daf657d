/*
 * Checks the panel's stateless decisions with plain values and no window: which card a chat phase
 * calls for, when input, publish and apply are open, and how hints, captions and badges read.
 * Slots ending in _data fill a table, and Qt Test runs the slot of the same name once per row; the
 * remaining slots hold their cases inline. Proposal cases start from JSON text and pass through
 * the decoder first, so a change in decoding shows up here as well. No case depends on another.
 */
#include "TestMain.h"

#include "copilot/CopilotPanelRules.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace lumvarde::copilot;
using namespace Qt::StringLiterals;

using Publish = CopilotPublishModel::PhaseKind;
using Dictation = voice::DictationModel::Phase;
using Voice = voice::VoiceBridgeModel::Phase;
using Rules = CopilotPanelRules;

// Has no fields, so each slot can be run alone or in a different order.
class PanelRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Ties the card to the state of the input row. Degraded is the one phase here with a card and
    // an open input; the three other card phases close it.
    void cardAndInputFollowThePhase_data()
    {
        // Column names and types must match the QFETCH lines of the test exactly, since Qt Test
        // looks the values up by name and checks their type.
        QTest::addColumn<ChatPhase>("phase");
        QTest::addColumn<PhaseCard>("card");
        QTest::addColumn<bool>("inputOpen");
        QTest::newRow("degraded") << ChatPhase::Degraded << PhaseCard::degradation << true;
        QTest::newRow("needsConsent") << ChatPhase::NeedsConsent << PhaseCard::consent << false;
        QTest::newRow("idle") << ChatPhase::Idle << PhaseCard::none << true;
        QTest::newRow("loading") << ChatPhase::Loading << PhaseCard::none << true;
        QTest::newRow("chatting") << ChatPhase::Chatting << PhaseCard::none << true;
        QTest::newRow("publishing") << ChatPhase::Publishing << PhaseCard::none << true;
        QTest::newRow("needsAssistant") << ChatPhase::NeedsAssistant << PhaseCard::chooseAssistant << false;
        QTest::newRow("consentDeclined") << ChatPhase::ConsentDeclined << PhaseCard::declined << false;
    }
    void cardAndInputFollowThePhase()
    {
        QFETCH(ChatPhase, phase);
        QFETCH(PhaseCard, card);
        QFETCH(bool, inputOpen);
        QCOMPARE(Rules::phaseCard(phase), card);
        // The false here and in canSend means that no turn is in flight, so the phase alone
        // decides the result.
        QCOMPARE(Rules::fieldEnabled(false, phase), inputOpen);
        QCOMPARE(Rules::canSend(u"hallo"_s, false, phase), inputOpen);
        // A card's buttons route again only while a card phase still holds.
        QCOMPARE(Rules::reopens(phase), !inputOpen);
        // Without a publish phase nothing is running, so the start button follows the chat phase
        // just as the input does.
        QCOMPARE(Rules::publishStartDisabled(std::nullopt, phase), !inputOpen);
    }

    void sendNeedsTextAndNoTurnInFlight()
    {
        // Spaces, tabs and line breaks count as no text, even in a phase that would allow sending.
        QVERIFY(!Rules::canSend(u"  \n\t "_s, false, ChatPhase::Chatting));
        // A turn in flight blocks both sending and typing, although text and phase would allow
        // them.
        QVERIFY(!Rules::canSend(u"frage"_s, true, ChatPhase::Chatting));
        QVERIFY(!Rules::fieldEnabled(true, ChatPhase::Chatting));
        // Blanks around real text do no harm, and a degraded Copilot can still be asked.
        QVERIFY(Rules::canSend(u" frage "_s, false, ChatPhase::Degraded));
    }

    // Two separate reasons disable the start: a publish run that is working, or a chat phase that
    // closes the input. A run that waits for a choice or has failed does not count as working.
    void publishStart_data()
    {
        // The column holds an optional, so each row wraps its phase; a bare enum value would not
        // match the column's type.
        QTest::addColumn<std::optional<Publish>>("publish");
        QTest::addColumn<ChatPhase>("phase");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("awaiting choice")
            << std::optional(Publish::AwaitingImageConfirm) << ChatPhase::Chatting << false;
        QTest::newRow("failed") << std::optional(Publish::Failed) << ChatPhase::Chatting << false;
        QTest::newRow("generating") << std::optional(Publish::Generating) << ChatPhase::Chatting << true;
        QTest::newRow("saving while degraded")
            << std::optional(Publish::Saving) << ChatPhase::Degraded << true;
        // Here the chat phase is the sole reason, as there is no run at all. The next row shows
        // that a finished run does not lift it.
        QTest::newRow("no model, needsConsent")
            << std::optional<Publish>() << ChatPhase::NeedsConsent << true;
        QTest::newRow("done, needsConsent")
            << std::optional(Publish::Done) << ChatPhase::NeedsConsent << true;
    }
    void publishStart()
    {
        QFETCH(std::optional<Publish>, publish);
        QFETCH(ChatPhase, phase);
        QFETCH(bool, disabled);
        QCOMPARE(Rules::publishStartDisabled(publish, phase), disabled);
    }

    // Of the three modes just skip turns the publish phase off; automatic keeps it enabled like
    // confirm does.
    void publishModeSkipHidesTheStart()
    {
        QVERIFY(!Rules::publishPhaseEnabled(preferences::PublishPhaseMode::skip));
        QVERIFY(Rules::publishPhaseEnabled(preferences::PublishPhaseMode::confirm));
        QVERIFY(Rules::publishPhaseEnabled(preferences::PublishPhaseMode::automatic));
    }

    // Generating and Saving share the progress body. Skip is offered while a run can still be
    // passed over, including after a failure, and disappears once the phase is NotApproved,
    // Skipped or Done.
    void publishBodyAndSkip_data()
    {
        QTest::addColumn<Publish>("phase");
        QTest::addColumn<PublishBody>("body");
        QTest::addColumn<bool>("skip");
        QTest::newRow("failed") << Publish::Failed << PublishBody::failure << true;
        QTest::newRow("idle") << Publish::Idle << PublishBody::ready << true;
        QTest::newRow("notApproved") << Publish::NotApproved << PublishBody::notApproved << false;
        QTest::newRow("skipped") << Publish::Skipped << PublishBody::skipped << false;
        QTest::newRow("generating") << Publish::Generating << PublishBody::progress << true;
        QTest::newRow("awaiting") << Publish::AwaitingImageConfirm << PublishBody::confirm << true;
        QTest::newRow("saving") << Publish::Saving << PublishBody::progress << true;
        QTest::newRow("done") << Publish::Done << PublishBody::done << false;
    }
    void publishBodyAndSkip()
    {
        QFETCH(Publish, phase);
        QFETCH(PublishBody, body);
        QFETCH(bool, skip);
        // Body and skip button come from separate rules but are checked on the same phase, so that
        // they cannot drift apart unnoticed.
        QCOMPARE(Rules::publishBody(phase), body);
        QCOMPARE(Rules::publishSkipShown(phase), skip);
    }

    void doneTitleAndProgress()
    {
        // The flag tells whether a thumbnail was made along with the text file.
        QCOMPARE(Rules::publishDoneTitle(false), u"youtube.md created"_s);
        QCOMPARE(Rules::publishDoneTitle(true), u"youtube.md + thumbnail created"_s);
        // An empty step text falls back to a general word, so the progress line is not blank; a
        // given text passes through unchanged.
        QCOMPARE(Rules::publishProgressText(QString()), u"Creating…"_s);
        QCOMPARE(Rules::publishProgressText(u"Writing youtube.md…"_s), u"Writing youtube.md…"_s);
    }

    // The caption is the score times 100, rounded to a whole percent, or the picture's file name
    // when there is no usable score.
    void candidateCaption_data()
    {
        QTest::addColumn<std::optional<double>>("score");
        QTest::addColumn<QString>("caption");
        QTest::newRow("0.124") << std::optional(0.124) << u"Similarity 12%"_s;
        // 0.125 is exact in binary, so the product is exactly 12.5. Rounding half to even would
        // give 12; the expected 13 pins rounding away from zero.
        QTest::newRow("0.125 rounds away from zero") << std::optional(0.125) << u"Similarity 13%"_s;
        // 87.5 becomes 88 under either way of rounding a half, so this row alone would not settle
        // the rule.
        QTest::newRow("0.875") << std::optional(0.875) << u"Similarity 88%"_s;
        QTest::newRow("1") << std::optional(1.0) << u"Similarity 100%"_s;
        QTest::newRow("no score") << std::optional<double>() << u"cand_3.png"_s;
        // NaN and both infinities are treated like a missing score. Converting them to an integer
        // would be undefined behaviour in C++, so they must be caught before rounding.
        QTest::newRow("not a number") << std::optional(std::nan("")) << u"cand_3.png"_s;
        QTest::newRow("infinite") << std::optional(std::numeric_limits<double>::infinity())
                                  << u"cand_3.png"_s;
        QTest::newRow("minus infinite")
            << std::optional(-std::numeric_limits<double>::infinity()) << u"cand_3.png"_s;
    }
    void candidateCaption()
    {
        QFETCH(std::optional<double>, score);
        QFETCH(QString, caption);
        // The full path goes in, while the fallback rows expect just its last part.
        QCOMPARE(Rules::candidateCaption(u"/p/edit/cand_3.png"_s, score), caption);
    }

    void scoresShorterThanCandidatesLeaveTheRestWithout()
    {
        // With two scores, index 1 is the last valid one and gives 0.7. Index 2 equals the list's
        // size and must give no score instead of reading past the end.
        const QList<double> scores{0.5, 0.7};
        QCOMPARE(Rules::thumbnailScore(scores, 1), std::optional(0.7));
        QCOMPARE(Rules::thumbnailScore(scores, 2), std::nullopt);
    }

    // Kept and cut count the toggles by their keep flag, and level is the display name of
    // setGrade, empty when there is none to show.
    void proposalBadges_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("level");
        // The two raw strings are joined into one JSON text. Its five toggles carry keep true
        // twice and false three times, hence 2 and 3.
        QTest::newRow("2 kept 3 cut")
            << QByteArray(
                   R"({"summary":"s","keepCutPauses":[{"pauseID":"1-2","keep":true},{"pauseID":"3-4","keep":true},)"
                   R"({"pauseID":"5-6","keep":false},{"pauseID":"7-8","keep":false},{"pauseID":"9-10","keep":false}]})")
            << 2 << 3 << QString();
        QTest::newRow("only kept")
            << QByteArray(R"({"summary":"s","keepCutPauses":[{"pauseID":"1-2","keep":true}]})") << 1 << 0
            << QString();
        // The level does not depend on the toggles: an empty list gives zero for both counts, yet
        // the grade still gets its name.
        QTest::newRow("empty list, level")
            << QByteArray(R"({"summary":"s","keepCutPauses":[],"setGrade":"aggressive"})") << 0 << 0
            << u"Aggressive"_s;
        // An unknown grade must not make decoding fail; it just yields no level. The list of
        // pauses is absent here, which counts as 0 and 0.
        QTest::newRow("unknown level")
            << QByteArray(R"({"summary":"s","setGrade":"brutal"})") << 0 << 0 << QString();
    }
    void proposalBadges()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, kept);
        QFETCH(int, cut);
        QFETCH(QString, level);
        // The parser throws on malformed JSON, while a block the decoder turns down yields no
        // proposal, so the result is verified before it is dereferenced.
        const auto proposal = CopilotProposal::decode(nlohmann::json::parse(block.toStdString()));
        QVERIFY(proposal);
        const ProposalBadges badges = Rules::proposalBadges(*proposal);
        QCOMPARE(badges.kept, kept);
        QCOMPARE(badges.cut, cut);
        QCOMPARE(badges.level, level);
    }

    void badgeTexts()
    {
        QCOMPARE(Rules::keptBadge(2), u"2 kept"_s);
        QCOMPARE(Rules::cutBadge(3), u"3 cut"_s);
        // The level arrives as a finished display name and is merely put behind the label.
        QCOMPARE(Rules::levelBadge(u"Gentle"_s), u"Level: Gentle"_s);
    }

    void applyWaitsForTheAutomaticCut_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("executing");
        QTest::addColumn<bool>("enabled");
        // Three kinds of proposal: one that toggles a pause, one that starts publishing without
        // touching a pause, and one whose empty list changes nothing.
        const QByteArray toggles(R"({"summary":"s","keepCutPauses":[{"pauseID":"1-2","keep":true}]})");
        const QByteArray publishOnly(R"({"summary":"s","startPublish":true})");
        const QByteArray nothing(R"({"summary":"s","keepCutPauses":[]})");
        QTest::newRow("free") << toggles << false << false << true;
        QTest::newRow("held, toggles") << toggles << true << false << false;
        QTest::newRow("held, publish start") << publishOnly << true << false << false;
        // A refusal matters just for proposals that would change something, so this one can be
        // applied even while the cut holds the folder.
        QTest::newRow("held, changes nothing") << nothing << true << false << true;
        // An apply already under way blocks the button without any refusal.
        QTest::newRow("executing") << toggles << false << true << false;
    }
    void applyWaitsForTheAutomaticCut()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, held);
        QFETCH(bool, executing);
        QFETCH(bool, enabled);
        const auto proposal = CopilotProposal::decode(nlohmann::json::parse(block.toStdString()));
        QVERIFY(proposal);
        // The rule takes the reason for waiting as text. Its presence is what blocks; no value
        // means the folder is free.
        const std::optional<QString> refusal =
            held ? std::optional(u"Waits until the automatic cut is done."_s) : std::nullopt;
        QCOMPARE(Rules::applyEnabled(*proposal, executing, refusal), enabled);
    }

    void consentNotes()
    {
        QCOMPARE(Rules::consentTitle(u"OpenRouter"_s), u"Allow requests to OpenRouter?"_s);
        // With the first flag off, neither the portrait flag nor the provider's name shows in the
        // note.
        QCOMPARE(Rules::consentFramesNote(false, true, u"X"_s),
                 u"Frames from the video stay on your computer."_s);
        QCOMPARE(Rules::consentFramesNote(true, false, u"Claude"_s),
                 u"Video frames may then go to Claude through both Copilot and Vision check."_s);
        // The second flag adds the portrait and the thumbnail to the note. The second literal has
        // no prefix and takes that of the first when the two are joined.
        QCOMPARE(
            Rules::consentFramesNote(true, true, u"OpenRouter"_s),
            u"Video frames and your portrait may then go to OpenRouter through Copilot, Vision check and AI "
            "thumbnail."_s);
        // Just the openings are compared, so the rest of the detail can be reworded without
        // touching this test.
        QVERIFY(Rules::declinedDetail(true).startsWith(u"Your question is waiting"_s));
        QVERIFY(Rules::declinedDetail(false).startsWith(u"The Copilot has sent nothing."_s));
    }

    // A single space separates typed text from dictated text. An empty field gets no leading
    // space.
    void dictationMerge_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("merged");
        QTest::newRow("empty field") << QString() << u"t"_s;
        QTest::newRow("typed x") << u"x"_s << u"x t"_s;
        QTest::newRow("typed abc") << u"abc"_s << u"abc t"_s;
    }
    void dictationMerge()
    {
        QFETCH(QString, typed);
        QFETCH(QString, merged);
        QCOMPARE(Rules::mergeDictation(typed, u"t"_s), merged);
    }

    // Idle, recording and transcribing show no hint; the two phases in which dictation cannot go
    // on tell the user to type.
    void dictationHints_data()
    {
        QTest::addColumn<Dictation>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("hint");
        QTest::newRow("idle") << Dictation::Idle << QString() << QString();
        QTest::newRow("recording") << Dictation::Recording << QString() << QString();
        QTest::newRow("transcribing") << Dictation::Transcribing << QString() << QString();
        QTest::newRow("unavailable")
            << Dictation::Unavailable << QString()
            << u"Microphone unavailable: just type instead. You can enable microphone "
               "access in your desktop's privacy or sound settings."_s;
        QTest::newRow("failed, no message")
            << Dictation::Failed << QString() << u"Dictation failed: just type instead."_s;
        // A failure message is put in brackets and cut to 80 characters, so 200 become 80. Without
        // a message, as in the row above, the brackets are left out too.
        QTest::newRow("failed, long message")
            << Dictation::Failed << QString(200, u'e')
            << u"Dictation failed: just type instead. ("_s + QString(80, u'e') + u')';
    }
    void dictationHints()
    {
        QFETCH(Dictation, phase);
        QFETCH(QString, message);
        QFETCH(QString, hint);
        QCOMPARE(Rules::dictationHint(phase, message), hint);
    }

    void voiceHints_data()
    {
        QTest::addColumn<Voice>("phase");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("echoMissing");
        QTest::addColumn<QString>("hint");
        // Neither idle nor the open disclaimer needs a line under the input.
        QTest::newRow("idle") << Voice::idle << QString() << false << QString();
        QTest::newRow("needsDisclaimer") << Voice::needsDisclaimer << QString() << false << QString();
        QTest::newRow("needsKey") << Voice::needsKey << QString() << false
                                  << u"Voice mode needs an OpenAI API key: Settings → General."_s;
        QTest::newRow("connecting") << Voice::connecting << QString() << false << u"Voice mode connecting…"_s;
        QTest::newRow("listening") << Voice::listening << QString() << false
                                   << u"Voice mode active: just speak. Audio goes to OpenAI."_s;
        // Missing echo cancellation swaps the invitation to speak for advice on headphones; the
        // note on where the audio goes stays.
        QTest::newRow("listening, no echo cancellation")
            << Voice::listening << QString() << true
            << u"Voice mode active: echo cancellation unavailable, please use headphones. Audio goes to OpenAI."_s;
        QTest::newRow("speaking, silent")
            << Voice::speaking << QString() << false << u"Copilot is replying…"_s;
        // The transcript is cut to its first 120 characters, so 130 become 120 behind the label.
        // While it is still empty, as in the row above, a general line stands in.
        QTest::newRow("speaking, 130 characters")
            << Voice::speaking << QString(130, u'a') << false << u"Copilot: "_s + QString(120, u'a');
        // A character made of two code units counts once.
        QTest::newRow("speaking, emoji") << Voice::speaking << QString(119, u'a') + u"😀bc"_s << false
                                         << u"Copilot: "_s + QString(119, u'a') + u"😀"_s;
        QTest::newRow("failed") << Voice::failed << u"socket closed"_s << false
                                << u"Voice mode failed: just type instead. (socket closed)"_s;
    }
    void voiceHints()
    {
        QFETCH(Voice, phase);
        QFETCH(QString, transcript);
        QFETCH(bool, echoMissing);
        QFETCH(QString, hint);
        // The transcript column serves two purposes: in the failed row it holds the error message
        // and is passed as such, with an empty transcript beside it.
        const QString message = phase == Voice::failed ? transcript : QString();
        QCOMPARE(
            Rules::voiceHint(phase, message, phase == Voice::failed ? QString() : transcript, echoMissing),
            hint);
    }

    void buttonSymbols()
    {
        // Transcribing and recording each have their own symbol, while an unavailable microphone
        // shows the plain one.
        QCOMPARE(Rules::micSymbol(Dictation::Transcribing), u"waveform"_s);
        QCOMPARE(Rules::micSymbol(Dictation::Recording), u"mic.fill"_s);
        QCOMPARE(Rules::micSymbol(Dictation::Unavailable), u"mic"_s);
        QCOMPARE(Rules::voiceSymbol(Voice::speaking), u"waveform.circle.fill"_s);
        // Connecting and a missing key share the unfilled symbol; the filled one is expected while
        // the Copilot speaks.
        QCOMPARE(Rules::voiceSymbol(Voice::connecting), u"waveform.circle"_s);
        QCOMPARE(Rules::voiceSymbol(Voice::needsKey), u"waveform.circle"_s);
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included in that file, after the class
// it refers to.
LUMVARDE_TEST(PanelRulesTest)
#include "PanelRulesTest.moc"
