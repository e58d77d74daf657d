/*
 * Runs the real CopilotModel with scripted answers, once beneath the real panel in a QML scene and
 * once beneath the input models alone. The first test presses the panel's buttons and follows the
 * state from consent through chat to a proposal and its refusal. The second feeds a finished voice
 * turn into the chat, then destroys the Copilot to check that the input models outlive it. Both
 * keep their edit folder inside PanelSettings, which has to outlive everything built on it.
 */
#include "CutFixtures.h"
#include "PanelFakes.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "FakeRealtimeAudio.h"
#include "copilot/CopilotInputModels.h"
#include "copilot/CopilotModel.h"
#include "copilot/CopilotPanelViewModel.h"
#include "copilot/CopilotProposalCardState.h"
#include "support/ActiveJobRegistry.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::copilot;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

// Builds a setup whose outside calls are answered in place: approval is given, and the context and
// redaction stand are default values. The settings pointer is borrowed, so the caller must keep it
// alive longer than the model. ScriptedBrain keeps its default name here, the cloud one.
CopilotModel::Setup copilotSetup(preferences::Settings *settings, const QString &edit,
                                 std::shared_ptr<QStringList> answers)
{
    CopilotModel::Setup setup;
    setup.provider = std::make_shared<ScriptedBrain>(std::move(answers));
    setup.folder = support::EditFolder(edit);
    setup.sourcePath = u"/videos/talk.mov"_s;
    setup.brainInput = BrainNarrationInput{u"Umzug"_s, u"standard"_s, 3725.9, 1800, 12, std::nullopt};
    setup.settings = settings;
    setup.isApproved = [] { return true; };
    setup.copyRoute = [] { return PublishCopyRoute::none(); };
    setup.contextBuilder = [](QString, QString, bool) -> QCoro::Task<CopilotContext> { co_return {}; };
    setup.readRedactionStand = [](const QString &) { return std::optional(project::RedactionStand{}); };
    return setup;
}

const QByteArray kScene = R"qml(
import QtQuick
import Lumvarde.Copilot
CopilotPanelView {
    width: 340
    height: 720
}
)qml";

} // namespace

// The panel over the real Copilot: consent, the first answer, a question whose answer proposes.
class PanelModelSceneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void consentThenChatThenProposal()
    {
        // Declared first and so destroyed last: the model, the panel and the scene below all use
        // these settings or the folder.
        PanelSettings settings;
        const QString edit = settings.dir.filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));
        QVERIFY(cuts::write(edit + u"/edit.edl.json"_s, cuts::document(cuts::threeSegments())));
        settings.settings->assistant()->setBrainProvider(u"claude"_s);
        // Two answers for two requests: the first goes to the opening primer, the second to the
        // typed question. The second carries a fenced JSON block, from which the proposal is read:
        // its summary becomes the card's title text, and its single pause with keep set to true
        // gives the badge "1 kept".
        auto answers = std::make_shared<QStringList>(
            QStringList{u"Der Schnitt wirkt ruhig; die Pausen sitzen."_s,
                        u"Die Pause vor der Pointe sollte bleiben.\n```json\n{\"summary\":\"Pause vor der "
                        u"Pointe behalten\","
                        "\"keepCutPauses\":[{\"pauseID\":\"3200-5100\",\"keep\":true}]}\n```"_s});

        CopilotModel model(copilotSetup(settings.settings.get(), edit, answers));
        CopilotPanelViewModel panel;
        panel.setSettings(settings.settings.get());

        // The window leaves a 12 pixel margin around the 340 by 720 panel: 340 + 2 × 12 = 364 and
        // 720 + 2 × 12 = 744. The model and the panel are passed as plain QObject pointers and
        // remain owned by this function.
        ViewScene scene("", kScene,
                        QVariantMap{{u"panel"_s, QVariant::fromValue(static_cast<QObject *>(&panel))},
                                    {u"copilot"_s, QVariant::fromValue(static_cast<QObject *>(&model))}},
                        SceneLayout{QSize(364, 744), QPointF(12, 12), -1});
        QVERIFY(scene.root());
        // The panel checks the copilot's own folder for another step holding the cut.
        QCOMPARE(panel.editDir(), edit);
        // Showing the panel loaded it; the cloud assistant needs the user's word first.
        QTRY_COMPARE(model.phaseKind(), CopilotModel::Phase::NeedsConsent);
        QTRY_VERIFY(scene.find(u"consentCard"_s));
        QCOMPARE(scene.find(u"gateTitle"_s)->property("text").toString(),
                 u"Allow requests to %1?"_s.arg(model.consentDestinationLabel()));
        scene.save(u"copilot-model-consent.png"_s);

        // Emits the button's signal by name instead of sending a mouse event, so the test does not
        // depend on where the button lies.
        QVERIFY(QMetaObject::invokeMethod(scene.find(u"consentAllow"_s), "clicked"));
        QTRY_COMPARE(model.phaseKind(), CopilotModel::Phase::Chatting);
        QTRY_VERIFY(!model.isSending());
        QTRY_VERIFY(scene.find(u"bubbleText"_s));
        // Either outcome is fine: the card may have been unloaded or merely hidden.
        QVERIFY(!scene.find(u"consentCard"_s) || !scene.find(u"consentCard"_s)->isVisible());

        panel.setInputText(u"Welche Pause soll bleiben?"_s);
        QVERIFY(QMetaObject::invokeMethod(scene.find(u"sendButton"_s), "clicked"));
        // Compared without waiting: the input must be empty as soon as the press returns, while
        // the answer may still be on its way.
        QCOMPARE(panel.inputText(), QString());
        QTRY_VERIFY(model.hasPendingProposal());
        QTRY_VERIFY(scene.find(u"proposalCard"_s) && scene.find(u"proposalCard"_s)->isVisible());
        QCOMPARE(panel.proposalCard()->summary(), u"Pause vor der Pointe behalten"_s);
        QTRY_VERIFY(scene.find(u"badge_kept"_s));
        QCOMPARE(scene.find(u"badge_kept"_s)->property("text").toString(), u"1 kept"_s);
        QStringList roles;
        // Shortens each message to its role and first 20 characters, so "Der Schnitt wirkt ruhig"
        // becomes "assistant:Der Schnitt wirkt ru". Order and number of messages are compared in
        // one go.
        for (const CopilotMessage &message : model.messages())
            roles << (message.role == CopilotMessage::Role::user ? u"user"_s : u"assistant"_s) + u':' +
                         message.text.left(20);
        // The consent given on the card loads once: the primer's answer, then the question and its
        // answer.
        QCOMPARE(roles, (QStringList{u"assistant:Der Schnitt wirkt ru"_s, u"user:Welche Pause soll bl"_s,
                                     u"assistant:Die Pause vor der Po"_s}));
        scene.save(u"copilot-model-proposal.png"_s);

        QVERIFY(QMetaObject::invokeMethod(scene.find(u"proposalDecline"_s), "clicked"));
        // The model drops the proposal during the press itself, whereas the card is given time to
        // follow.
        QVERIFY(!model.hasPendingProposal());
        QTRY_VERIFY(!panel.proposalCard()->hasProposal());
    }

    void inputModelsFollowTheCopilotWhileItLives()
    {
        PanelSettings settings;
        const QString edit = settings.dir.filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));
        // Held by pointer so that it can be destroyed halfway through the test, while the input
        // models still exist.
        auto copilot = std::make_unique<CopilotModel>(
            copilotSetup(settings.settings.get(), edit, std::make_shared<QStringList>()));
        const CopilotInputModels::Seams seams{nullptr, std::make_shared<FakeRealtimeAudio>()};

        // Without an engine there is no dictation; the voice session is there all the same.
        ActiveJobRegistry registry;
        // The missing engine is passed as nullopt; that alone is what differs from the second set
        // of models below.
        CopilotInputModels plain(copilot.get(), settings.settings.get(), std::nullopt, registry, seams);
        QVERIFY(!plain.dictation());
        QVERIFY(plain.voice());
        QCOMPARE(plain.voice()->phase(), voice::VoiceBridgeModel::Phase::idle);

        PathResolver resolver([] { return std::optional<QString>(); }, u"/nonexistent-home"_s,
                              u"/usr/bin:/bin"_s, &PathResolver::defaultFileIsExecutable,
                              settings.dir.path());
        CopilotInputModels models(
            copilot.get(), settings.settings.get(),
            EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, resolver), QString()), registry,
            seams);
        QVERIFY(models.dictation());
        QCOMPARE(models.dictation()->phase(), voice::DictationModel::Phase::Idle);

        // A finished spoken turn lands in the chat.
        Q_EMIT models.voiceModel()->turnFinished(voice::VoiceBridgeModel::TurnRole::assistant,
                                                 u"Gern, die Pause bleibt."_s);
        QCOMPARE(copilot->messages().size(), 1);
        QCOMPARE(copilot->messages().first().text, u"Gern, die Pause bleibt."_s);

        // Once the project is closed its turns go nowhere.
        copilot.reset();
        Q_EMIT models.voiceModel()->turnFinished(voice::VoiceBridgeModel::TurnRole::user, u"Hallo?"_s);
        // Called on the class, so the fallback text is available without a Copilot. Only its
        // beginning is compared.
        QVERIFY(CopilotInputModels::fallbackInstructions().startsWith(
            u"Du bist der Lumvarde-Copilot. Antworte knapp und auf "_s));
    }
};

LUMVARDE_TEST(PanelModelSceneTest)
#include "PanelModelSceneTest.moc"
