/*
 * Runs the Copilot panel in a real QML scene on top of fake Copilot, dictation and voice objects.
 * Each test starts from a fresh scene built in init, changes a fake or a setting or presses an
 * item found by its object name, then reads visible items, texts, focus and the calls the fakes
 * recorded. Effects that arrive through bindings or the event loop are polled with the QTRY
 * macros, and many steps save a picture of the state reached. Cleanup takes everything down in
 * reverse order.
 */
#include "PanelFakes.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "copilot/CopilotMessageListModel.h"
#include "copilot/CopilotPanelViewModel.h"
#include "project/EDLWriteGate.h"

#include <QImage>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

// Refers to the static QML plugins so that the linker keeps them; without this the scene's import
// of the Copilot module could not be resolved.
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_CopilotPlugin)

using namespace lumvarde;
using namespace lumvarde::copilot;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

using Phase = CopilotPanelViewModel::Phase;

namespace {

// The panel over a stand-in Copilot that records what the panel asks of it.
const QByteArray kImports = "import QtQuick\nimport Lumvarde.Copilot\n";
// The root's shown property is the one state that panel and toggle share: the header's close
// request sets it to false, and the toggle writes the value it signals. The loader builds a second
// panel over the same objects when hosted turns true and destroys it when it turns false. Panel
// and Copilot are required properties, so the scene cannot be created unless init supplies both.
const QByteArray kPanelScene = R"qml(
Item {
    id: root
    required property CopilotPanelViewModel panel
    required property CopilotModel copilot
    property bool shown: true
    width: 340
    height: 720
    Row {
        anchors.fill: parent
        CopilotPanelView {
            id: view
            objectName: "panelView"
            width: 340
            height: parent.height
            visible: root.shown
            panel: root.panel
            copilot: root.copilot
            onCloseRequested: root.shown = false
        }
    }
    // The panel as the review shows it: made anew, filling its place, each time it opens.
    property bool hosted: false
    Loader {
        objectName: "hostedPanel"
        anchors.fill: parent
        z: 1
        active: root.hosted
        sourceComponent: CopilotPanelView { panel: root.panel; copilot: root.copilot }
    }
    CopilotToggleButton {
        objectName: "toggle"
        x: 352
        y: 8
        shown: root.shown
        onToggled: shown => root.shown = shown
    }
}
)qml";

// The height is the scene's 720 with 12 above and below, 744 in all. The width leaves room for the
// toggle, which starts at 352, beside the panel's 340.
constexpr SceneLayout kLayout{QSize(520, 744), QPointF(12, 12), -1};

// A proposal as an answer brings it.
CopilotProposal proposal(const QString &summary, std::optional<QList<CopilotProposal::PauseToggle>> toggles,
                         std::optional<QString> grade = std::nullopt)
{
    // Toggles and grade stay without a value when not given, which differs from an empty list.
    // That way a proposal can change the level alone.
    CopilotProposal made;
    made.summary = summary;
    made.keepCutPauses = std::move(toggles);
    made.setGrade = std::move(grade);
    return made;
}

} // namespace

// Owns everything one test needs. The view model and the scene receive these objects as raw
// pointers, so the owners here must keep them alive for as long as panel or scene exist.
class PanelSceneTest : public QObject
{
    Q_OBJECT

private:
    // Tests change options through its inner settings object, the same one the view model was
    // given.
    std::unique_ptr<PanelSettings> m_settings;
    std::unique_ptr<FakeDictation> m_dictation;
    std::unique_ptr<FakeVoice> m_voice;
    std::unique_ptr<CopilotPanelViewModel> m_panel;
    // The Copilot's edit folder lies in it.
    std::unique_ptr<TempDir> m_folder;
    // Counts calls such as loads, cancels and retries as properties, and keeps the texts sent and
    // the consent answers in lists.
    std::unique_ptr<FakeCopilot> m_copilot;
    std::unique_ptr<ViewScene> m_scene;

    // The chat shows these messages: those it lacks are appended as they would arrive; an empty
    // list empties it.
    void showMessages(const QVariantList &messages)
    {
        // Messages already in the chat are neither compared nor updated; just the tail past the
        // current size is appended. A caller therefore passes the whole list again with additions
        // at the end: 20 held and 21 given appends index 20.
        CopilotMessageListModel *chat = m_copilot->messageList();
        if (messages.isEmpty()) {
            // Each removal changes the list, so the first message is looked up afresh until none
            // is left.
            while (!chat->messages().isEmpty())
                chat->remove(chat->messages().first().id);
            return;
        }
        for (qsizetype i = chat->messages().size(); i < messages.size(); ++i) {
            // A role other than user becomes assistant. The provider is read just when hasProvider
            // is true; a map without that key yields false and so no provider.
            const QVariantMap message = messages.at(i).toMap();
            chat->append(CopilotMessage::make(message.value(u"role"_s) == u"user"_s
                                                  ? CopilotMessage::Role::user
                                                  : CopilotMessage::Role::assistant,
                                              message.value(u"text"_s).toString(),
                                              message.value(u"hasProvider"_s).toBool()
                                                  ? std::optional(message.value(u"provider"_s).toString())
                                                  : std::nullopt));
        }
    }
    // Reads a counter by its property name. An unknown name gives an invalid variant and thus 0,
    // so a typing error looks like a call that did not happen.
    [[nodiscard]] int count(const char *name) const { return m_copilot->property(name).toInt(); }
    // For items a test expects to exist: a missing one is named in the log, because the null
    // result alone would not tell which name failed.
    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = m_scene->find(name);
        if (!found)
            qWarning() << "no item" << name;
        return found;
    }
    // A missing item counts as not shown, without a warning, since cards come and go and the QTRY
    // macros ask many times. Visibility includes the parents, so an item in a hidden card is not
    // shown.
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = m_scene->find(name);
        return found && found->isVisible();
    }
    // Emits the button's signal directly, without mouse or position. A failed QVERIFY leaves just
    // this helper; the calling test goes on, though it is already marked as failed.
    void press(const QString &name)
    {
        QQuickItem *button = item(name);
        QVERIFY(button);
        // A signal can be emitted on a disabled button too, so this check is what makes press fail
        // where a user's click would have no effect.
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }
    void settle()
    {
        // Let bindings, loaders and scrolling run before a picture is taken.
        QVERIFY(QTest::qWaitForWindowExposed(m_scene->window()));
        // Grabbing renders a frame, and an empty image has width 0, so this repeats until a frame
        // really comes out.
        QTRY_VERIFY(m_scene->window()->grabWindow().width() > 0);
    }

private Q_SLOTS:
    // Qt Test calls this before each test and before each data row, so counters start from zero
    // and no phase carries over.
    void init()
    {
        m_settings = std::make_unique<PanelSettings>();
        m_dictation = std::make_unique<FakeDictation>();
        m_voice = std::make_unique<FakeVoice>();
        m_panel = std::make_unique<CopilotPanelViewModel>();
        // Settings, dictation and voice are attached before the scene exists, so the panel's first
        // bindings already see them.
        m_panel->setSettings(m_settings->settings.get());
        m_panel->setDictation(m_dictation.get());
        m_panel->setVoice(m_voice.get());
        m_folder = std::make_unique<TempDir>();
        // The folder is made inside the temporary one, before the Copilot gets its path.
        const QString edit = m_folder->filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));
        m_copilot = std::make_unique<FakeCopilot>(edit);
        // Chatting opens the input and shows no card; tests that need a different phase set it
        // themselves.
        m_copilot->setPhaseKind(Phase::Chatting);
        // Both objects are cast to QObject pointers so that the variants hold a type QML can
        // assign to the scene's typed properties.
        m_scene = std::make_unique<ViewScene>(
            kImports, kPanelScene,
            QVariantMap{{u"panel"_s, QVariant::fromValue(static_cast<QObject *>(m_panel.get()))},
                        {u"copilot"_s, QVariant::fromValue(static_cast<QObject *>(m_copilot.get()))}},
            kLayout);
        // The root is null when the QML fails to load. Failing here keeps Qt Test from running the
        // test itself.
        QVERIFY(m_scene->root());
    }
    void cleanup()
    {
        // The exact reverse of init. The scene goes first because its bindings read panel and
        // Copilot; the panel goes before the voice, dictation and settings it points to.
        m_scene.reset();
        m_copilot.reset();
        m_folder.reset();
        m_panel.reset();
        m_voice.reset();
        m_dictation.reset();
        m_settings.reset();
    }

    void showingLoadsAndClosingFromTheHeaderFlipsTheToggle()
    {
        // The panel is visible from the start, so building the scene has already loaded the
        // Copilot once.
        QCOMPARE(count("loads"), 1);
        QQuickItem *toggle = item(u"toggle"_s);
        QCOMPARE(toggle->property("text").toString(), u"Close Copilot"_s);
        QCOMPARE(toggle->property("tooltip").toString(), u"Close Copilot"_s);

        // The button asks to close, the root's shown turns false and the panel hides, which
        // cancels the Copilot's work once. The toggle's texts follow the same property.
        press(u"closeCopilot"_s);
        QCOMPARE(m_scene->root()->property("shown").toBool(), false);
        QCOMPARE(count("cancels"), 1);
        QCOMPARE(toggle->property("text").toString(), u"Copilot"_s);
        QCOMPARE(toggle->property("tooltip").toString(), u"Open Copilot"_s);
        m_scene->save(u"copilot-panel-closed.png"_s);

        // Showing the same panel again loads a second time; the scene itself was not rebuilt.
        press(u"toggle"_s);
        QCOMPARE(m_scene->root()->property("shown").toBool(), true);
        QCOMPARE(count("loads"), 2);
    }

    void everyButtonAnswersTheKeyboard_data()
    {
        // The key is kept as an int, hence the casts. Return and the keypad's Enter are separate
        // key codes in Qt, so each has to be handled.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("counter");
        QTest::newRow("start publish with Return")
            << u"startPublish"_s << int(Qt::Key_Return) << "publishStarts"_ba;
        QTest::newRow("start publish with Space")
            << u"startPublish"_s << int(Qt::Key_Space) << "publishStarts"_ba;
        QTest::newRow("close with Return") << u"closeCopilot"_s << int(Qt::Key_Return) << "cancels"_ba;
        QTest::newRow("close with Space") << u"closeCopilot"_s << int(Qt::Key_Space) << "cancels"_ba;
        // The panel starts open, so the toggle closes it, and that shows as a cancel.
        QTest::newRow("toggle with Enter") << u"toggle"_s << int(Qt::Key_Enter) << "cancels"_ba;
    }
    void everyButtonAnswersTheKeyboard()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QByteArray, counter);
        QVERIFY(QTest::qWaitForWindowExposed(m_scene->window()));
        // An item gets active focus just in an active window, so activation is requested first and
        // the focus is waited for below.
        m_scene->window()->requestActivate();
        QQuickItem *target = item(button);
        QVERIFY(target);
        // StrongFocus lets the button take focus by Tab as well as by click.
        QCOMPARE(target->property("focusPolicy").toInt(), int(Qt::StrongFocus));
        target->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasActiveFocus());
        // Starting at zero proves that the later 1 stems from the key and not from building the
        // scene.
        QCOMPARE(count(counter.constData()), 0);
        // The key goes to the window, which passes it to the focused item, so the path is the one
        // a real keyboard takes.
        QTest::keyClick(m_scene->window(), Qt::Key(key));
        QTRY_COMPARE(count(counter.constData()), 1);
    }

    void chatWithBubbles()
    {
        // The first message names a provider; the second leaves out hasProvider and is appended
        // without one.
        showMessages(QVariantList{
            QVariantMap{
                {u"id"_s, u"a"_s},
                {u"role"_s, u"assistant"_s},
                {u"text"_s, u"Der Schnitt wirkt ruhig. Zwei Pausen vor der Pointe könnten bleiben."_s},
                {u"provider"_s, u"Local (gemma-4)"_s},
                {u"hasProvider"_s, true}},
            QVariantMap{{u"id"_s, u"b"_s}, {u"role"_s, u"user"_s}, {u"text"_s, u"Welche Pausen genau?"_s}}});
        m_copilot->setPhaseKind(Phase::Chatting);
        settle();
        QTRY_VERIFY(m_scene->find(u"bubbleText"_s));
        QVERIFY(!shown(u"loadingPlaceholder"_s));
        m_scene->save(u"copilot-panel-chatting.png"_s);

        // The placeholder was hidden while messages stood in the chat. It is expected once the
        // phase is Loading and the list is empty.
        m_copilot->setPhaseKind(Phase::Loading);
        showMessages(QVariantList());
        QTRY_VERIFY(shown(u"loadingPlaceholder"_s));
        m_scene->save(u"copilot-panel-loading.png"_s);
    }

    void aClickBesideTheFieldWritesIntoIt()
    {
        QVERIFY(QTest::qWaitForWindowExposed(m_scene->window()));
        m_scene->window()->requestActivate();
        QQuickItem *field = item(u"copilotInput"_s);
        QVERIFY(field);
        // The field must not have focus yet, or the click below would prove nothing.
        QVERIFY(!field->hasActiveFocus());
        // In the row's margin above the one-line field, where a new user aims at the placeholder.
        const QPointF above = field->mapToScene(QPointF(field->width() / 2, -4));
        // The point lies 4 above the field's top edge, at half its width, so the surrounding row
        // has to pass the click on to the field.
        QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, above.toPoint());
        QTRY_VERIFY(field->hasActiveFocus());
        // The letters go through the window to the focused field. Finding them in the view model
        // shows that typing flows from the field into the panel's state.
        for (const char letter : {'h', 'a', 'l', 'l', 'o'})
            QTest::keyClick(m_scene->window(), letter);
        QTRY_COMPARE(m_panel->inputText(), u"hallo"_s);
    }

    void degradedInformsAndLeavesTheInputOpen()
    {
        // A degraded phase carries the error that caused it, so the whole state is set here
        // instead of just its kind.
        m_copilot->setPhase(CopilotModel::PhaseState::degraded(assistant::BrainError::timedOut(120)));
        QTRY_VERIFY(shown(u"degradationBanner"_s));
        QVERIFY(item(u"copilotInput"_s)->isEnabled());
        // The text is set on the view model and sent by the button. The fake must receive it
        // unchanged, and the input must be empty afterwards.
        m_panel->setInputText(u"Trotzdem eine Frage"_s);
        press(u"sendButton"_s);
        QCOMPARE(m_copilot->sent, QStringList{u"Trotzdem eine Frage"_s});
        QCOMPARE(m_panel->inputText(), QString());
        press(u"degradationRetry"_s);
        QCOMPARE(count("retries"), 1);
        m_scene->save(u"copilot-panel-degraded.png"_s);
    }

    void needsAssistantDisablesTheFieldAndKeepsItsText()
    {
        // The text is there before the phase changes, so the check below shows that disabling the
        // field does not clear a half-written question.
        m_panel->setInputText(u"Halbe Frage"_s);
        m_copilot->setPhaseKind(Phase::NeedsAssistant);
        QTRY_VERIFY(shown(u"chooseAssistantCard"_s));
        QVERIFY(!item(u"copilotInput"_s)->isEnabled());
        QVERIFY(!item(u"sendButton"_s)->isEnabled());
        QCOMPARE(item(u"copilotInput"_s)->property("text").toString(), u"Halbe Frage"_s);
        QVERIFY(!item(u"startPublish"_s)->isEnabled());
        QSignalSpy settingsAsked(m_panel.get(), &CopilotPanelViewModel::assistantSettingsRequested);
        m_scene->save(u"copilot-panel-needs-assistant.png"_s);
        // Trying again takes the phase back to Idle and loads once more; the first of the two
        // loads came from building the scene.
        press(u"chooseTryAgain"_s);
        QCOMPARE(m_copilot->phaseKind(), Phase::Idle);
        QCOMPARE(count("loads"), 2);
    }

    void consentDeclineAndAskAgainOnce()
    {
        // Set before the card appears, because the card's switch takes its starting position from
        // this setting.
        m_settings->settings->assistant()->setCopilotSendsFrames(true);
        m_copilot->showConsentCard(u"Claude"_s, u"claude"_s);
        m_copilot->setPhaseKind(Phase::NeedsConsent);
        QTRY_VERIFY(shown(u"consentCard"_s));
        QCOMPARE(item(u"consentFramesSwitch"_s)->property("checked").toBool(), true);
        // Frames are on and the portrait is not part of it, so the note names the provider and two
        // uses, as in the rules test.
        QCOMPARE(item(u"consentFramesNote"_s)->property("text").toString(),
                 u"Video frames may then go to Claude through both Copilot and Vision check."_s);
        settle();
        m_scene->save(u"copilot-panel-consent.png"_s);

        press(u"consentDecline"_s);
        QCOMPARE(m_copilot->phaseKind(), Phase::ConsentDeclined);
        QTRY_VERIFY(shown(u"declinedCard"_s));
        m_scene->save(u"copilot-panel-declined.png"_s);

        // Loads made so far are remembered, so the check below counts just those caused by asking
        // again.
        const int loads = count("loads");
        // The item is fetched once and both clicks are emitted on it directly. The first one moves
        // the phase to Idle, and the second, right behind it, must not cause another load. Looking
        // the button up through press could fail by then, since its card no longer applies.
        QQuickItem *askAgain = item(u"askAgain"_s);
        QVERIFY(QMetaObject::invokeMethod(askAgain, "clicked"));
        QVERIFY(QMetaObject::invokeMethod(askAgain, "clicked"));
        QCOMPARE(count("loads"), loads + 1);
        QCOMPARE(m_copilot->phaseKind(), Phase::Idle);
    }

    void consentGivenElsewhereLoadsAWaitingCopilot()
    {
        m_copilot->setPhaseKind(Phase::NeedsConsent);
        const int loads = count("loads");
        // Consent is written straight to the settings, with no button of the card involved. A
        // panel waiting in NeedsConsent has to notice the change and load exactly once.
        m_settings->settings->assistant()->setCopilotCloudConsent({u"claude|claude"_s});
        QTRY_COMPARE(count("loads"), loads + 1);
    }

    void consentAllowPassesTheSwitch()
    {
        m_copilot->showConsentCard(u"OpenRouter"_s, u"openrouter"_s);
        m_copilot->setPhaseKind(Phase::NeedsConsent);
        QTRY_VERIFY(shown(u"consentCard"_s));
        // Frames were not switched on in this test, so the note says they stay on the computer.
        QCOMPARE(item(u"consentFramesNote"_s)->property("text").toString(),
                 u"Frames from the video stay on your computer."_s);
        press(u"consentAllow"_s);
        // One answer was recorded, and it carries the position of the frames switch, which is off.
        QCOMPARE(m_copilot->allowed, QList<bool>{false});
    }

    void proposalCardWaitsForTheAutomaticCut()
    {
        const QString edit = m_copilot->editDirPath();
        // Two pauses to keep and three to cut must show as the badges 2 kept and 3 cut. With
        // nobody holding the folder, apply is open.
        m_copilot->setPendingProposal(proposal(u"Zwei Denkpausen behalten, drei Füllpausen schneiden."_s,
                                               QList<CopilotProposal::PauseToggle>{{u"1000-2000"_s, true},
                                                                                   {u"3000-4000"_s, true},
                                                                                   {u"5000-6000"_s, false},
                                                                                   {u"7000-8000"_s, false},
                                                                                   {u"9000-9500"_s, false}}));
        QTRY_VERIFY(shown(u"proposalCard"_s));
        QTRY_VERIFY(m_scene->find(u"badge_kept"_s));
        QCOMPARE(item(u"badge_kept"_s)->property("text").toString(), u"2 kept"_s);
        QCOMPARE(item(u"badge_cut"_s)->property("text").toString(), u"3 cut"_s);
        QVERIFY(item(u"proposalApply"_s)->isEnabled());
        settle();
        m_scene->save(u"copilot-panel-proposal.png"_s);

        // The id names the holder of the claim. Claiming the Copilot's own edit folder stands in
        // for an automatic cut that is running there.
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(edit, run);
        // The card is already on screen when the claim is made, so it has to react to the gate
        // while open and not just when it is created.
        QTRY_VERIFY(shown(u"proposalRefusal"_s));
        QCOMPARE(item(u"proposalRefusal"_s)->property("text").toString(),
                 u"Waits until the automatic cut is done."_s);
        QVERIFY(!item(u"proposalApply"_s)->isEnabled());
        m_scene->save(u"copilot-panel-proposal-held.png"_s);
        // Declining writes nothing and stays possible while the folder is held; press would fail
        // if the button were disabled.
        press(u"proposalDecline"_s);
        QCOMPARE(count("declines"), 1);
        QTRY_VERIFY(!shown(u"proposalCard"_s));
        // The claim is kept by the gate and not by a member of this class, so cleanup would not
        // end it. Folder and id must be those of the claim.
        project::EDLWriteGate::release(edit, run);
    }

    void listScrollsToNewMessagesAndToAnArrivingProposal()
    {
        QVariantList messages;
        // Thirty messages are more than the list can show at once, so it has to scroll. Even
        // numbers come from the assistant, odd ones from the user.
        for (int i = 0; i < 30; ++i)
            messages << QVariantMap{{u"id"_s, QString::number(i)},
                                    {u"role"_s, i % 2 ? u"user"_s : u"assistant"_s},
                                    {u"text"_s, u"Nachricht %1 über den Schnitt und seine Pausen."_s.arg(i)}};
        showMessages(messages);
        auto *list = item(u"messageList"_s);
        QVERIFY(list);
        // The last message's bottom comes into view.
        const auto lastBottom = [list] {
            QQuickItem *last = nullptr;
            // A ListView creates items just around its visible part, so the last one may not exist
            // yet. The -1 then fails the check below and the polling goes on. Mapping to the list
            // itself gives a position in the visible area, not in the scrolled content.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, 29));
            return last ? last->mapToItem(list, QPointF(0, last->height())).y() : -1.0;
        };
        QTRY_VERIFY(list->property("contentY").toReal() > 0);
        QTRY_VERIFY(lastBottom() > 0 && lastBottom() <= list->height());

        // The proposal arrives after the list has reached its end, so the list must scroll on
        // until the card's bottom edge is in view as well.
        m_copilot->setPendingProposal(
            proposal(u"Eine Pause behalten"_s, QList<CopilotProposal::PauseToggle>{{u"1000-2000"_s, true}}));
        QTRY_VERIFY(shown(u"proposalCard"_s));
        QQuickItem *card = item(u"proposalCard"_s);
        QTRY_VERIFY(card->mapToItem(list, QPointF(0, card->height())).y() <= list->height());
        settle();
        m_scene->save(u"copilot-panel-scrolled-proposal.png"_s);
    }

    void aPanelOpenedAgainShowsTheEndOfTheConversation()
    {
        QVariantList messages;
        for (int i = 0; i < 20; ++i)
            messages << QVariantMap{{u"id"_s, QString::number(i)},
                                    {u"role"_s, i % 2 ? u"user"_s : u"assistant"_s},
                                    {u"text"_s, u"Nachricht %1 über den Schnitt und seine Pausen."_s.arg(i)}};
        showMessages(messages);
        // The messages are in place before the second panel is made, unlike in the test above,
        // where they reach a list that already exists. The first panel is hidden so that it does
        // not show beside the new one.
        m_scene->root()->setProperty("shown", false);
        m_scene->root()->setProperty("hosted", true);
        QQuickItem *host = item(u"hostedPanel"_s);
        QVERIFY(host);
        QQuickItem *panelView = host->property("item").value<QQuickItem *>();
        QVERIFY(panelView);
        // The search starts at the loaded panel, because the first panel has a list with the same
        // object name.
        auto *list = panelView->findChild<QQuickItem *>(u"messageList"_s);
        QVERIFY(list);
        // Index 19 is the last of the 20 messages. Its bottom must lie within the lowest 48 of the
        // list: for a height of 600, above 552 and at most 600. A list left at the top or scrolled
        // too far fails.
        const auto lastBottom = [list] {
            QQuickItem *last = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, 19));
            return last ? last->mapToItem(list, QPointF(0, last->height())).y() : -1.0;
        };
        // The last message sits at the bottom of the list, with no empty stretch below it.
        QTRY_VERIFY2(lastBottom() > list->height() - 48 && lastBottom() <= list->height(),
                     qPrintable(u"%1 of %2"_s.arg(lastBottom()).arg(list->height())));
        settle();
        m_scene->save(u"copilot-panel-reopened.png"_s);
    }

    void confirmationReplacesTheProposal()
    {
        // This proposal carries a level and no toggles. Once a result is set after it, the
        // confirmation is expected and the proposal's card must be gone.
        m_copilot->setPendingProposal(proposal(u"Stufe sanft"_s, std::nullopt, u"gentle"_s));
        m_copilot->setProposalResult(u"Kept 2 pauses.\nCut 3 pauses."_s);
        QTRY_VERIFY(shown(u"confirmationCard"_s));
        QVERIFY(!shown(u"proposalCard"_s));
        QCOMPARE(item(u"confirmationResult"_s)->property("text").toString(),
                 u"Kept 2 pauses.\nCut 3 pauses."_s);
        settle();
        m_scene->save(u"copilot-panel-applied.png"_s);
        press(u"confirmationConfirmed"_s);
        QTRY_VERIFY(!shown(u"confirmationCard"_s));
    }

    void publishCardWithCandidates()
    {
        QVERIFY(shown(u"startPublish"_s));
        // The phase already says Publishing but no publish model is set yet, so a starting line
        // fills the gap until the card can take over.
        m_copilot->setPhaseKind(Phase::Publishing);
        QTRY_VERIFY(shown(u"publishStarting"_s));
        m_scene->save(u"copilot-panel-publish-starting.png"_s);

        // Two pictures and a file that is none: its button keeps only the caption.
        TempDir pictures;
        const QStringList candidates{pictures.filePath(u"cand_1.png"_s), pictures.filePath(u"cand_2.png"_s),
                                     pictures.filePath(u"cand_3.png"_s)};
        // The first two candidates become real pictures in different colours; the third path gets
        // plain text below.
        for (int i = 0; i < 2; ++i) {
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(i == 0 ? QColor(0x2a, 0x4d, 0x69) : QColor(0x8c, 0x5a, 0x3c));
            QVERIFY(picture.save(candidates.at(i)));
        }
        QVERIFY(writeFile(candidates.at(2), "not a picture"));
        // The image reader says so; that is the point of this file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cand_3\\.png: Unsupported image format"_s));
        // Three candidates but two scores: the first two captions become 12% and 88%, and the
        // third falls back to its file name.
        PublishAtChoice publish(candidates, {0.124, 0.875},
                                u"TITEL\nUmzug nach Leipzig\n\nBESCHREIBUNG\nEin Tag voller Kisten.\n"_s);
        // The model has reached its choice before the Copilot gets it, so the card opens directly
        // with the candidates.
        await(publish.model->start());
        m_copilot->setPublishModel(publish.model.get());
        QTRY_VERIFY(shown(u"publishCard"_s));
        QVERIFY(!shown(u"publishStarting"_s));
        QVERIFY(shown(u"publishConfirmBody"_s));
        QVERIFY(item(u"startPublish"_s)->isEnabled());
        QStringList captions;
        for (int i = 0; i < 3; ++i) {
            QQuickItem *candidate = item(u"candidate_%1"_s.arg(i));
            QVERIFY(candidate);
            // The caption's object name repeats in each candidate, so the search has to start from
            // the candidate and not from the scene.
            captions << ViewScene::findItem(candidate, u"candidateCaption"_s)->property("text").toString();
        }
        QCOMPARE(captions, (QStringList{u"Similarity 12%"_s, u"Similarity 88%"_s, u"cand_3.png"_s}));
        // Looks the picture up again on each call, so the polling below does not hold on to an
        // item that may have been replaced.
        const auto pictureOf = [this](int i) {
            return ViewScene::findItem(item(u"candidate_%1"_s.arg(i)), u"candidatePicture"_s);
        };
        QTRY_COMPARE(pictureOf(1)->property("status").toInt(), 1); // Image.Ready
        QTRY_COMPARE(pictureOf(2)->property("status").toInt(), 3); // Image.Error
        // The frame around a broken picture is hidden, leaving the button with its caption.
        QVERIFY(!pictureOf(2)->parentItem()->isVisible());
        // Every candidate lies inside the card, none past the panel's edge.
        QQuickItem *card = item(u"publishCard"_s);
        QVERIFY(card);
        for (int i = 0; i < 3; ++i) {
            QQuickItem *candidate = item(u"candidate_%1"_s.arg(i));
            const QRectF place =
                candidate->mapRectToItem(card, QRectF(0, 0, candidate->width(), candidate->height()));
            QVERIFY2(place.left() >= 0 && place.right() <= card->width(),
                     qPrintable(u"candidate %1 at %2..%3 of %4"_s.arg(i)
                                    .arg(place.left())
                                    .arg(place.right())
                                    .arg(card->width())));
        }
        settle();
        m_scene->save(u"copilot-panel-publish-choice.png"_s);

        // After skipping, a hint takes the place of the choice, and there is nothing left to skip.
        press(u"publishSkip"_s);
        QTRY_VERIFY(shown(u"publishHint"_s));
        QVERIFY(!shown(u"publishSkip"_s));
        // The model belongs to a local of this test, so the Copilot has to let go of it before the
        // function ends.
        m_copilot->setPublishModel(nullptr);
        QTRY_VERIFY(!shown(u"publishCard"_s));
    }

    void aPublishCardThatGrowsStaysInView()
    {
        QVariantList messages;
        for (int i = 0; i < 20; ++i)
            messages << QVariantMap{{u"id"_s, QString::number(i)},
                                    {u"role"_s, i % 2 ? u"user"_s : u"assistant"_s},
                                    {u"text"_s, u"Nachricht %1 über den Schnitt und seine Pausen."_s.arg(i)}};
        showMessages(messages);
        auto *list = item(u"messageList"_s);
        QTRY_VERIFY(list->property("contentY").toReal() > 0);

        // The card appears small, while the phase has not begun, and grows once the candidates
        // arrive: its bottom stays in view.
        TempDir pictures;
        // All three pictures are valid here, so each candidate adds its full height to the card.
        QStringList candidates;
        for (int i = 0; i < 3; ++i) {
            candidates << pictures.filePath(u"cand_%1.png"_s.arg(i + 1));
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(QColor(0x2a, 0x4d, 0x69));
            QVERIFY(picture.save(candidates.last()));
        }
        // No scores are given and the model is not started yet, which keeps the card small when it
        // first appears.
        PublishAtChoice publish(candidates, {}, u"TITEL\nUmzug nach Leipzig\n\nBESCHREIBUNG\nKisten.\n"_s);
        m_copilot->setPublishModel(publish.model.get());
        QTRY_VERIFY(shown(u"publishCard"_s));
        // The Copilot's answer arrives meanwhile.
        messages << QVariantMap{{u"id"_s, u"late"_s}, {u"role"_s, u"assistant"_s}, {u"text"_s, u"Später."_s}};
        // The list is passed whole with one addition, so just the 21st message is appended, while
        // the card is already showing.
        showMessages(messages);
        // Starting now makes the card grow below a list that had already settled, the case in
        // which its bottom could slip out of view.
        await(publish.model->start());
        QTRY_VERIFY(shown(u"publishConfirmBody"_s));
        QQuickItem *card = item(u"publishCard"_s);
        // The half unit of tolerance absorbs fractional positions left by layout and scrolling.
        QTRY_VERIFY2(card->mapToItem(list, QPointF(0, card->height())).y() <= list->height() + 0.5,
                     qPrintable(u"%1 of %2"_s.arg(card->mapToItem(list, QPointF(0, card->height())).y())
                                    .arg(list->height())));
        settle();
        m_scene->save(u"copilot-panel-publish-grown.png"_s);
        // Detached before the local model is destroyed at the end of the function.
        m_copilot->setPublishModel(nullptr);
    }

    void startPublishAbsentWithSkipMode()
    {
        // The button follows the setting while the panel is open, in both directions and without a
        // reload.
        m_settings->settings->publishing()->setPublishPhaseMode(preferences::PublishPhaseMode::skip);
        QTRY_VERIFY(!shown(u"startPublish"_s));
        m_settings->settings->publishing()->setPublishPhaseMode(preferences::PublishPhaseMode::confirm);
        QTRY_VERIFY(shown(u"startPublish"_s));
        m_copilot->setPhaseKind(Phase::NeedsConsent);
        // A waiting consent leaves the button in place but disabled, whereas the skip mode removes
        // it.
        QVERIFY(!item(u"startPublish"_s)->isEnabled());
    }

    void dictationAndVoiceInTheInputRow()
    {
        // Each button of the input row depends on its own setting, so both are switched on before
        // either is looked for.
        m_settings->settings->voice()->setDictationEnabled(true);
        m_settings->settings->voice()->setVoiceRealtimeEnabled(true);
        QTRY_VERIFY(shown(u"dictationButton"_s));
        QVERIFY(shown(u"voiceButton"_s));

        press(u"dictationButton"_s);
        press(u"dictationButton"_s);
        QQuickItem *field = item(u"copilotInput"_s);
        // The field holds x before the dictated t arrives, so the result must be x, one space and
        // t instead of a replaced text.
        QVERIFY(field->setProperty("text", u"x"_s));
        m_dictation->finish(u"t"_s);
        QTRY_COMPARE(field->property("text").toString(), u"x t"_s);

        // The fake speaks 130 letters; the hint shows the first 120 behind its label, as the rule
        // on voice hints demands.
        m_voice->speak(QString(130, u'v'));
        QTRY_COMPARE(item(u"voiceHint"_s)->property("text").toString(), u"Copilot: "_s + QString(120, u'v'));
        settle();
        m_scene->save(u"copilot-panel-voice.png"_s);

        // Closing ends voice and dictation together, each exactly once, even though the dictated
        // text has already been delivered.
        press(u"closeCopilot"_s);
        QCOMPARE(m_voice->stops, 1);
        QCOMPARE(m_dictation->cancels, 1);
    }
};

LUMVARDE_TEST(PanelSceneTest)
#include "PanelSceneTest.moc"
