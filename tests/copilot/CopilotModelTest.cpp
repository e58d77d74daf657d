/*
 * Drives CopilotModel through chat, consent, proposals, voice and publishing, with a scripted
 * assistant in place of a real one. The fake records each prompt in a shared Script and takes its
 * answer from there, so a test fills the script, calls the model, waits until it has stopped
 * sending, and then checks messages, phase and prompts. init() gives every test a new folder,
 * settings, script and redaction stand, and setup() wires them into the model. The last test
 * replaces the fake with the HTTP adapter talking to a loopback server.
 */
#include "../assistant/LoopbackHttpServer.h"
#include "RerunFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/BrainError.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "copilot/CopilotBriefing.h"
#include "copilot/CopilotModel.h"
#include "copilot/CopilotNotes.h"
#include "cut/CutGradeModel.h"
#include "cut/PauseMapModel.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "preferences/Settings.h"
#include "project/CutDocument.h"
#include "project/EDLWriteGate.h"
#include "project/ProjectStore.h"
#include "publish/YouTubeTokenStore.h"
#include "support/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

#include <nlohmann/json.hpp>

#include <memory>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::publish;
using namespace lumvarde::copilot;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

using CopilotModelPhase = CopilotModel::Phase;

namespace {

// What the fake assistant answers, and what it was sent.
class Script : public QObject
{
    Q_OBJECT

public:
    // Used from the front, one per call. Once the list is empty the fake answers "Alles klar.",
    // which some tests expect in the history.
    QStringList answers;
    // Thrown by every call until a test resets it. It is looked at before `answers`, so a failing
    // call uses up no answer.
    std::optional<BrainError> error;
    // Read once by each call when it arrives. Clearing it does not free a call that is already
    // waiting; release() does that.
    bool hold = false;
    // What a fake reports when it was built without a readiness of its own.
    BrainReadiness readiness = BrainReadiness::ready();
    QStringList prompts;
    // One entry per prompt, at the same index.
    QList<qsizetype> imageCounts;
    // Calls that came back with an answer or an error.
    int finished = 0;

    // Wakes the calls that are waiting at this moment. A call that starts to wait later needs
    // another release().
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void called();
    void released();
};

// An assistant whose answers come from a script; a held answer waits for release() whatever
// happens to the send meanwhile, so a late answer can be observed.
class FakeCopilotBrain : public BrainProvider
{
public:
    using BrainProvider::spar;

    // Without `readiness` the fake asks the script each time, so a test can change the state
    // later. A value of its own is for two fakes that share one script but must differ, one signed
    // out and one ready.
    FakeCopilotBrain(std::shared_ptr<Script> script, QString name, AssistantDestination destination,
                     BrainEgress egress, std::optional<BrainReadiness> readiness = std::nullopt)
        : m_script(std::move(script)), m_name(std::move(name)), m_destination(std::move(destination)),
          m_egress(std::move(egress)), m_readiness(std::move(readiness))
    {
    }

    QString displayName() const override { return m_name; }
    AssistantDestination consentDestination() const override { return m_destination; }
    BrainEgress egress() const override { return m_egress; }
    QCoro::Task<BrainReadiness> readiness() const override
    {
        co_return m_readiness.value_or(m_script->readiness);
    }
    // The scripted chat goes through spar(). The other tasks return empty values and leave no
    // trace in the script, so a call to them would not show in `prompts`.
    QCoro::Task<QString> completeJSON(AssistantSendContext, QString, QString) const override { co_return {}; }
    QCoro::Task<BrainNarration> narrate(AssistantSendContext, BrainNarrationInput) const override
    {
        co_return {};
    }
    QCoro::Task<QList<VisionVerdict>> judgePauses(AssistantSendContext, QList<VisionPause>) const override
    {
        co_return {};
    }
    QCoro::Task<QString> spar(AssistantSendContext, QString prompt, BrainNarrationInput,
                              QList<QByteArray> images) const override
    {
        // The coroutine keeps its own reference, because a held call can outlast the model and
        // this provider. After the wait it uses `script` and no longer any member.
        std::shared_ptr<Script> script = m_script;
        // Recorded before a possible wait, so a test that sees the prompt arrive knows that the
        // call is under way.
        script->prompts.append(prompt);
        script->imageCounts.append(images.size());
        Q_EMIT script->called();
        if (script->hold) {
            auto released = qCoro(script.get(), &Script::released);
            co_await released;
        }
        ++script->finished;
        // The error is copied out of the optional and thrown inside the coroutine, so it reaches
        // whoever awaits the answer.
        if (script->error)
            throw *script->error;
        co_return script->answers.isEmpty() ? u"Alles klar."_s : script->answers.takeFirst();
    }

private:
    std::shared_ptr<Script> m_script;
    QString m_name;
    AssistantDestination m_destination;
    BrainEgress m_egress;
    std::optional<BrainReadiness> m_readiness;
};

// A local endpoint that does not serve the model set: it confirms no model.
class UnservedModelBrain : public FakeCopilotBrain
{
public:
    using FakeCopilotBrain::FakeCopilotBrain;
    // Both names leave out the model, while displayName() still returns the full name given to the
    // constructor. A test can therefore tell which of them the model shows.
    QString unconfirmedDisplayName() const override { return u"Local"_s; }
    QCoro::Task<QString> servedDisplayName() const override { co_return u"Local"_s; }
};

// Provider and address together form a destination. The consent list in the settings stores its
// key(), so tests grant consent with the same constants they compare the card with.
const AssistantDestination kClaude{u"claude"_s, u"claude"_s};
const AssistantDestination kCodex{u"codex"_s, u"codex"_s};
const AssistantDestination kLocal{u"local"_s, u"http://127.0.0.1:1234"_s};

// Wraps JSON in the fence that CopilotProposal::extract() looks for. An answer may have text
// before and after it.
QString block(const std::string &json)
{
    return u"```json\n"_s + QString::fromStdString(json) + u"\n```"_s;
}

// A stand with one mark of its own: a start of 4 gives the span {4, 5}. It differs from the empty
// stand of init(), which is what the model has to notice.
project::RedactionStand standWithMark(double start)
{
    project::RedactionStand stand;
    stand.own.marks = {project::CutSpan{start, start + 1}};
    return stand;
}

} // namespace

// Tests that need nothing special use makeModel(); the others take setup(), change single fields
// and build the model themselves. The models are locals of the test functions, so they are gone
// before cleanup() takes away the settings they point to.
class CopilotModelTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<preferences::Settings> m_settings;
    std::shared_ptr<Script> m_script;
    std::shared_ptr<const BrainProvider> m_live;
    // Read on a worker; changed only while no turn runs.
    std::shared_ptr<std::optional<project::RedactionStand>> m_stand;
    // What the context builder hands to the model. A test that wants keyframes sets them before
    // the load.
    CopilotContext m_context;
    // One entry for each context the model asked for: whether it wanted frames.
    QList<bool> m_contextFrames;

    [[nodiscard]] QString edit() const { return m_dir->filePath(u"edit"_s); }

    // Every fake made here shares m_script, so the prompts of different assistants end up in one
    // list, in the order they were sent.
    std::shared_ptr<const BrainProvider> brain(const QString &name, const AssistantDestination &destination,
                                               BrainEgress egress)
    {
        return std::make_shared<FakeCopilotBrain>(m_script, name, destination, std::move(egress));
    }
    // Its egress is the cloud, so nothing goes out before consent for kClaude is recorded.
    std::shared_ptr<const BrainProvider> claude()
    {
        return brain(u"Claude"_s, kClaude, BrainEgress::cloud(u"claude"_s));
    }
    // Its egress stays on the device. Tests that are not about consent use it, as it sends without
    // any being recorded.
    std::shared_ptr<const BrainProvider> local()
    {
        return brain(u"Local · m"_s, kLocal, BrainEgress::onDevice());
    }

    // The base for every model here. It links no cut level, pause map or publish context, so a
    // test has to add the ones it needs. The settings are passed as a plain pointer and stay owned
    // by the fixture.
    CopilotModel::Setup setup(std::shared_ptr<const BrainProvider> provider)
    {
        CopilotModel::Setup setup;
        setup.provider = std::move(provider);
        setup.folder = support::EditFolder(edit());
        setup.sourcePath = u"/videos/talk.mov"_s;
        // These figures come back in the prompts: 3725.9 s is shown as 1:02:06, 1800 s as 30:00,
        // with 12 cuts.
        setup.brainInput = BrainNarrationInput{u"Umzug"_s, u"standard"_s, 3725.9, 1800, 12, std::nullopt};
        setup.settings = m_settings.get();
        setup.isApproved = [] { return true; };
        // No writer for the publish texts, and so no second destination that would need consent.
        // The publish tests replace this route.
        setup.copyRoute = [] { return PublishCopyRoute::none(); };
        // Notes the request and returns a copy of m_context as it is at that moment; later changes
        // to the member do not reach a context already built.
        setup.contextBuilder = [this](QString, QString, bool frames) -> QCoro::Task<CopilotContext> {
            m_contextFrames.append(frames);
            co_return m_context;
        };
        // The closure holds the shared pointer instead of `this`, as it is called on a worker.
        // Assigning to *m_stand in a test is seen at the model's next read.
        auto stand = m_stand;
        setup.readRedactionStand = [stand](const QString &) { return *stand; };
        return setup;
    }

    std::unique_ptr<CopilotModel> makeModel(std::shared_ptr<const BrainProvider> provider)
    {
        return std::make_unique<CopilotModel>(setup(std::move(provider)));
    }

    // Returns at once when nothing is being sent, so it belongs after the send or load. A timeout
    // leaves only this helper: the test is marked as failed but runs on.
    static void awaitIdleSending(CopilotModel &model) { QTRY_VERIFY(!model.isSending()); }

    // Callers read the opening answer right afterwards, hence the wait for the phase and then for
    // the end of the sending.
    void loadAndAwait(CopilotModel &model)
    {
        model.startLoad(false);
        QTRY_COMPARE(model.phaseKind(), CopilotModelPhase::Chatting);
        awaitIdleSending(model);
    }

    // Replaces the whole list. Consent recorded earlier for other destinations in that list is
    // lost.
    void allowClaude() { m_settings->assistant()->setCopilotCloudConsent({kClaude.key()}); }

private Q_SLOTS:
    // Runs before each test function and again for each data row, so rows do not see each other's
    // folder or settings.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        QVERIFY(QDir().mkpath(edit()));
        QVERIFY(cuts::write(edit() + u"/edit.edl.json"_s, cuts::document(cuts::threeSegments())));
        m_settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)));
        // The stored choice is the same for tests with a local fake; their provider comes from
        // setup() and not from this setting.
        m_settings->assistant()->setBrainProvider(u"claude"_s);
        m_script = std::make_shared<Script>();
        // A stand that can be read and has no marks. That is different from std::nullopt, which
        // stands for one that cannot be read.
        m_stand = std::make_shared<std::optional<project::RedactionStand>>(project::RedactionStand{});
        m_context = CopilotContext{};
        m_contextFrames.clear();
        m_live.reset();
    }
    void cleanup()
    {
        // The order matters: with the settings gone nothing starts another write, then the pending
        // writes finish, and only then is the folder removed.
        m_settings.reset();
        UserDefaults::waitForPendingWrites();
        m_dir.reset();
    }

    // --- Model and consent ---

    void newModelIsIdleAndNamesItsAssistant()
    {
        auto model = makeModel(claude());
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Idle);
        QVERIFY(model->messages().isEmpty());
        QVERIFY(!model->isSending());
        QCOMPARE(model->providerName(), u"Claude"_s);
        // Claude has no consent yet, but the card is not raised by building a model. It appears
        // with the first attempt to send.
        QVERIFY(!model->consentCardDestination());
        QVERIFY(!model->hasRunningJob());
    }

    void sendToCloudWithoutConsentRaisesTheCard()
    {
        // A pointer to a pointer, so the test can exchange the live provider after the model has
        // taken its copy of the setup.
        auto live = std::make_shared<std::shared_ptr<const BrainProvider>>(claude());
        auto config = setup(claude());
        config.liveProvider = [live] { return *live; };
        CopilotModel model(config);

        // A refused send returns false and leaves no trace: the question is not in the thread and
        // no prompt went out.
        QVERIFY(!model.send(u"hi"_s));
        QVERIFY(model.messages().isEmpty());
        QCOMPARE(model.phaseKind(), CopilotModelPhase::NeedsConsent);
        QCOMPARE(model.consentProvider(), u"claude"_s);
        QCOMPARE(model.consentCardDestination(), std::optional(kClaude));
        QVERIFY(m_script->prompts.isEmpty());

        // The user picked another assistant before answering the card.
        m_settings->assistant()->setBrainProvider(u"codex"_s);
        *live = brain(u"Codex"_s, kCodex, BrainEgress::cloud(u"codex"_s));
        // The card asked about Claude while Codex is now live, so the answer counts for neither.
        // Nothing is recorded, the `true` for frames is dropped too, and the card asks again with
        // the new name.
        model.allowCloudSending(true);
        QVERIFY(m_settings->assistant()->copilotCloudConsent().isEmpty());
        QCOMPARE(model.consentCardDestination(), std::optional(kCodex));
        QCOMPARE(model.phaseKind(), CopilotModelPhase::NeedsConsent);
        QCOMPARE(model.consentProvider(), u"codex"_s);
        QCOMPARE(model.consentDestinationLabel(), kCodex.displayLabel());
        QVERIFY(!m_settings->assistant()->copilotSendsFrames());
    }

    void allowingRecordsConsentAndFramesThenLoads()
    {
        // Starts out allowed, so that the `false` given with the consent below visibly overwrites
        // it.
        m_settings->assistant()->setCopilotSendsFrames(true);
        auto model = makeModel(claude());
        QVERIFY(!model->send(u"hi"_s));
        model->allowCloudSending(false);
        QVERIFY(m_settings->assistant()->copilotCloudConsent().contains(kClaude.key()));
        QVERIFY(!m_settings->assistant()->copilotSendsFrames());
        // The allowance starts the conversation, not the refused turn.
        QTRY_COMPARE(model->phaseKind(), CopilotModelPhase::Chatting);
        // A single prompt, and it is the primer: the refused "hi" was not kept for later.
        QCOMPARE(m_script->prompts.size(), 1);
        QVERIFY(m_script->prompts.first().startsWith(u"Du bist der Copilot-Assistent von Lumvarde."_s));
    }

    void unusableAddressAsksForAnotherAssistant()
    {
        // With an address that cannot be used there is nothing to consent to. The model asks for
        // another assistant instead of raising the card.
        auto model = makeModel(brain(u"Local"_s, {u"local"_s, u"invalid"_s}, BrainEgress::cloud(u"local"_s)));
        QVERIFY(!model->send(u"hi"_s));
        QCOMPARE(model->phaseKind(), CopilotModelPhase::NeedsAssistant);
        QVERIFY(!model->consentCardDestination());
        QCOMPARE(model->messages().size(), 1);
        QCOMPARE(
            model->messages().last().text,
            u"The assistant's address cannot be used: check it in Settings › Assistant. Nothing was sent."_s);
        // A message without a provider is a note of the application, not something an assistant
        // said.
        QVERIFY(!model->messages().last().provider);
        // A load does not get round the refusal either: there is still no prompt afterwards.
        model->startLoad(false);
        QVERIFY(m_script->prompts.isEmpty());
    }

    void localAssistantThatDoesNotAnswerNeedsAnother()
    {
        // Readiness is asked before anything is sent, so an unreachable assistant ends in
        // NeedsAssistant without a prompt and not in Degraded.
        m_script->readiness = BrainReadiness::unreachable();
        auto model = makeModel(local());
        model->startLoad(false);
        QTRY_COMPARE(model->phaseKind(), CopilotModelPhase::NeedsAssistant);
        QVERIFY(!model->isSending());
        QVERIFY(m_script->prompts.isEmpty());
    }

    void selectedAssistantNotSignedInRunsOnAnAllowedOne()
    {
        m_settings->assistant()->setCopilotSendsFrames(true);
        // Signed out by its own readiness; the script's default would report it as ready.
        const auto claudeOut = std::make_shared<FakeCopilotBrain>(m_script, u"Claude"_s, kClaude,
                                                                  BrainEgress::cloud(u"claude"_s),
                                                                  BrainReadiness::needsLogin(u"claude"_s));
        const auto codex = std::make_shared<FakeCopilotBrain>(
            m_script, u"Codex"_s, kCodex, BrainEgress::cloud(u"codex"_s), BrainReadiness::ready());
        QHash<QString, std::shared_ptr<const BrainProvider>> brains{{u"claude"_s, claudeOut},
                                                                    {u"codex"_s, codex}};
        auto config = setup(claudeOut);
        // The fallback gets three things: the settings, a way to ask a provider for its readiness,
        // and a lookup from token to candidate.
        config.copilotFallback = readiness::AssistantFallback(
            m_settings.get(),
            [](std::shared_ptr<const BrainProvider> provider) { return provider->readiness(); },
            [brains](const QString &token) -> std::optional<readiness::AssistantFallback::Candidate> {
                // QHash::value() returns a null pointer for an unknown token, which is turned into
                // "no candidate".
                const auto found = brains.value(token);
                if (!found)
                    return std::nullopt;
                return readiness::AssistantFallback::Candidate{found, PublishCopyRoute::appGenerated(found)};
            });
        CopilotModel model(config);
        allowClaude();
        // Both destinations are allowed now, so the change to Codex is due to readiness alone.
        m_settings->assistant()->grantAssistantConsent(kCodex);
        loadAndAwait(model);
        // Header and message both name the assistant that really answered, and the run note says
        // that another one stepped in.
        QCOMPARE(model.providerName(), u"Codex"_s);
        QCOMPARE(model.messages().first().provider, std::optional(u"Codex"_s));
        QVERIFY2(model.runNote().value_or(QString()).startsWith(u"Ran via "_s),
                 qPrintable(model.runNoteText()));
        // Frames were allowed: the load asked for the picture purpose.
        QCOMPARE(m_contextFrames, QList<bool>{true});

        // The turn stays on the stand-in while the choice holds.
        QVERIFY(model.send(u"Und?"_s));
        awaitIdleSending(model);
        QCOMPARE(model.messages().last().provider, std::optional(u"Codex"_s));
        // Another assistant chosen: the stand-in is dropped with its note.
        m_settings->assistant()->setBrainProvider(u"codex"_s);
        // Without a liveProvider the model goes back to the provider it was built with. Claude
        // therefore answers although the setting now says codex, and the fake does so despite its
        // signed-out readiness, which spar() does not look at.
        QVERIFY(model.send(u"Noch was"_s));
        QVERIFY(!model.runNote());
        awaitIdleSending(model);
        QCOMPARE(model.messages().last().provider, std::optional(u"Claude"_s));
    }

    // --- Turns and prompts ---

    void blankOrBusySendIsRefused()
    {
        auto model = makeModel(local());
        // Only white space counts as empty: no message and no turn.
        QVERIFY(!model->send(u"  \n\t "_s));
        QVERIFY(model->messages().isEmpty());
        m_script->hold = true;
        QVERIFY(model->send(u"  Frage \n"_s));
        QCOMPARE(model->messages().size(), 1);
        QCOMPARE(model->messages().first().text, u"Frage"_s);
        // The first question is still on its way, so a second one is refused and not queued.
        QVERIFY(!model->send(u"noch eine"_s));
        // Both steps are needed. The call may already be waiting, which release() ends, or it may
        // not have reached spar() yet, and then the cleared flag lets it through.
        m_script->hold = false;
        m_script->release();
        awaitIdleSending(*model);
    }

    // An endpoint that does not serve the model set: the answers, like the header, name no model.
    void answersNameNoModelTheEndpointDoesNotServe()
    {
        // The first answer goes to the primer of the load, the second to the question.
        m_script->answers = {u"Erste Einschätzung."_s, u"Antwort zwei."_s};
        auto model = makeModel(std::make_shared<UnservedModelBrain>(m_script, u"Local · gemma-4"_s, kLocal,
                                                                    BrainEgress::onDevice()));
        loadAndAwait(*model);
        // The served name comes from a coroutine, so the header may change a little after the
        // load.
        QTRY_COMPARE(model->headerName(), u"Local"_s);
        QCOMPARE(model->messages().first().provider, std::optional(u"Local"_s));
        QVERIFY(model->send(u"Was fehlt?"_s));
        awaitIdleSending(*model);
        QCOMPARE(model->messages().last().provider, std::optional(u"Local"_s));
    }

    void primerThenTurnsCarryTheChat()
    {
        // Two different answers show which prompt each message belongs to.
        m_script->answers = {u"Erste Einschätzung."_s, u"Antwort zwei."_s};
        auto model = makeModel(local());
        loadAndAwait(*model);
        QCOMPARE(model->messages().size(), 1);
        QCOMPARE(model->messages().first().text, u"Erste Einschätzung."_s);
        QCOMPARE(model->messages().first().provider, std::optional(u"Local · m"_s));
        // The primer is the first prompt of a load. Its figures come from setup(): 3725.9 s is
        // rounded to 3726 s, that is 1:02:06.
        const QString primer = m_script->prompts.first();
        QVERIFY(primer.contains(u"Hier ist dein Überblick über das Projekt \"Umzug\":"_s));
        QVERIFY(primer.contains(
            u"Der aktuelle Schnitt (standard) lässt 30:00 von 1:02:06 stehen (12 Schnitte)."_s));

        QVERIFY(model->send(u"Was fehlt?"_s));
        awaitIdleSending(*model);
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Chatting);
        QCOMPARE(model->messages().size(), 3);
        // One prompt for the primer, one for the question.
        QCOMPARE(m_script->prompts.size(), 2);
        QCOMPARE(m_script->imageCounts.last(), 0);
        const QString prompt = m_script->prompts.last();
        // A later turn begins with a project line, then the chat so far, then the new question,
        // and closes with the proposal instruction. The primer's own prompt is not part of the
        // chat; only its answer appears, as the first Assistant line.
        QVERIFY(
            prompt.startsWith(u"Projekt: \"Umzug\" (standard-Schnitt, 12 Schnitte)\n\n"
                              u"Bisheriger Chat:\nAssistant: Erste Einschätzung.\n\nUser: Was fehlt?\n\n"_s));
        QVERIFY(prompt.endsWith(CopilotProposal::systemInstruction()));
    }

    void historyLinesAreCutToThreeHundredVisibleCharacters()
    {
        auto model = makeModel(local());
        // Each "é" is two code points but one character as the user sees it.
        const QString accented = u"e\u0301"_s;
        // 301 visible characters in 601 UTF-16 units. A limit counted in units would stop after
        // 150 accented letters instead of 300.
        const QString long301 = accented.repeated(300) + u"x"_s;
        QVERIFY(model->send(long301));
        awaitIdleSending(*model);
        // The limit applies to history, so a second question is needed to see the first one come
        // back shortened.
        QVERIFY(model->send(u"weiter"_s));
        awaitIdleSending(*model);
        const QString prompt = m_script->prompts.last();
        // The line break right behind the 300th character shows that nothing is added where the
        // text was cut.
        QVERIFY(prompt.contains(u"User: "_s + accented.repeated(300) + u"\n"_s));
        QVERIFY(!prompt.contains(accented.repeated(300) + u"x"_s));
    }

    void openRedactionWarningRetiresEveryExchange()
    {
        auto model = makeModel(local());
        loadAndAwait(*model);
        // A redaction warning opens: the stand cannot be read.
        *m_stand = std::nullopt;
        // Two rounds, because an unreadable stand must not count as "unchanged" the second time.
        // After the load there is one message. "eins" adds the question, the note and the answer,
        // which makes four; "zwei" starts at index 4, adds three more, and retires the message at
        // index 3, the answer to "eins".
        for (const QString &question : {u"eins"_s, u"zwei"_s}) {
            const qsizetype before = model->messages().size();
            QVERIFY(model->send(question));
            awaitIdleSending(*model);
            // A retired exchange stays visible in the thread but is left out of the prompt, so no
            // chat section remains.
            QVERIFY(!m_script->prompts.last().contains(u"Bisheriger Chat:"_s));
            // The turn, the retirement note behind the retired exchange, and the answer.
            QCOMPARE(model->messages().size(), before + 3);
            QCOMPARE(model->messages().at(before).text, question);
            QCOMPARE(model->messages().at(before + 1).text, CopilotNotes::retirement());
            QVERIFY(model->retiredMessageIDs().contains(model->messages().at(before - 1).id));
        }
    }

    void changedMarksRetireOnceAndUnchangedKeepHistory()
    {
        auto model = makeModel(local());
        loadAndAwait(*model);
        QVERIFY(model->send(u"eins"_s));
        awaitIdleSending(*model);
        // With the same stand as at the load, the history goes along.
        QVERIFY(m_script->prompts.last().contains(u"Bisheriger Chat:"_s));
        *m_stand = standWithMark(4);
        // The stand went from no marks to one at 4 to 5 s, so this turn goes out without history.
        QVERIFY(model->send(u"zwei"_s));
        awaitIdleSending(*model);
        QVERIFY(!m_script->prompts.last().contains(u"Bisheriger Chat:"_s));
        // The mark has not changed since, so nothing is retired this time and the history starts
        // at "zwei".
        QVERIFY(model->send(u"drei"_s));
        awaitIdleSending(*model);
        // Only the exchange after the change goes out again; the note itself never does.
        QVERIFY(
            m_script->prompts.last().contains(u"Bisheriger Chat:\nUser: zwei\nAssistant: Alles klar.\n\n"_s));
        QVERIFY(!m_script->prompts.last().contains(u"eins"_s));
    }

    void failedTurnDegradesAndRetrySendsTheSameTurn()
    {
        auto model = makeModel(local());
        // Stays set until it is reset below, so a retry before that would fail in the same way.
        m_script->error = BrainError::timedOut(90);
        // The provider's name is public in the log, the error text is not.
        QTest::ignoreMessage(QtCriticalMsg, "copilot send failed (Local · m): <private>");
        QVERIFY(model->send(u"Frage"_s));
        QTRY_COMPARE(model->phaseKind(), CopilotModelPhase::Degraded);
        QVERIFY(!model->isSending());
        QCOMPARE(model->degradedText(), BrainError::timedOut(90).description());
        m_script->error.reset();
        // Sends the kept question again. The phase leaves Degraded within this call, before any
        // answer has arrived.
        model->retryAfterFailure();
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Chatting);
        awaitIdleSending(*model);
        // Question and answer: the retry did not add the question to the thread a second time.
        QCOMPARE(model->messages().size(), 2);
        QCOMPARE(model->messages().first().text, u"Frage"_s);
    }

    void retryHeldForConsentGoesOutAfterTheAllowance()
    {
        // The consent is needed first, so that the question gets as far as the failing call. It is
        // withdrawn below to make the retry meet the card.
        allowClaude();
        auto model = makeModel(claude());
        m_script->error = BrainError::timedOut(90);
        QTest::ignoreMessage(QtCriticalMsg, "copilot send failed (Claude): <private>");
        QVERIFY(model->send(u"Frage"_s));
        QTRY_COMPARE(model->phaseKind(), CopilotModelPhase::Degraded);
        m_script->error.reset();
        m_settings->assistant()->setCopilotCloudConsent({});

        // A retry checks consent again. With none left it keeps the question waiting instead of
        // sending it, so the count of prompts stays at one.
        model->retryAfterFailure();
        QCOMPARE(model->phaseKind(), CopilotModelPhase::NeedsConsent);
        QVERIFY(model->hasWaitingQuestion());
        QCOMPARE(m_script->prompts.size(), 1);

        model->allowCloudSending(false);
        awaitIdleSending(*model);
        QVERIFY(!model->hasWaitingQuestion());
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Chatting);
        // The held turn went out again in place of an opening message.
        QCOMPARE(m_script->prompts.size(), 2);
        // No load has run, so the prompt starts with the question itself, with no project line or
        // earlier chat before it.
        QVERIFY(m_script->prompts.last().startsWith(u"User: Frage\n\n"_s));
        // Still one question and one answer, although the turn failed once and was then held back.
        QCOMPARE(model->messages().size(), 2);
        QCOMPARE(model->messages().first().text, u"Frage"_s);
    }

    void cancelDropsTheLateAnswer()
    {
        auto model = makeModel(local());
        m_script->hold = true;
        QVERIFY(model->send(u"Frage"_s));
        // The prompt is recorded before the fake waits. Cancelling only from here on makes sure
        // that a turn in flight is hit.
        QTRY_COMPARE(m_script->prompts.size(), 1);
        QVERIFY(model->hasRunningJob());
        model->cancelRunningJobs();
        // The model is free at once, although the fake's call is still waiting.
        QVERIFY(!model->isSending());
        QVERIFY(!model->hasRunningJob());
        m_script->release();
        // A later turn goes out and comes back; whenever the held answer arrived, it never shows.
        m_script->hold = false;
        QVERIFY(model->send(u"Noch da?"_s));
        awaitIdleSending(*model);
        // Waits until both calls have come back, so the dropped answer has had its chance to
        // appear before the messages are counted.
        QTRY_COMPARE(m_script->finished, 2);
        // Two questions and one answer. The cancelled question keeps its place without a reply.
        QCOMPARE(model->messages().size(), 3);
        QCOMPARE(model->messages().at(0).text, u"Frage"_s);
        QCOMPARE(model->messages().at(1).text, u"Noch da?"_s);
        QCOMPARE(model->messages().at(2).role, CopilotMessage::Role::assistant);
    }

    void closingThePanelMidTurnSaysSoInTheThread()
    {
        auto model = makeModel(local());
        m_script->hold = true;
        QVERIFY(model->send(u"Frage"_s));
        QTRY_COMPARE(m_script->prompts.size(), 1);
        // Unlike cancelRunningJobs() in the test above, cancel() leaves a line in the thread that
        // tells why no answer came.
        model->cancel();
        QVERIFY(!model->isSending());
        m_script->release();
        // The released answer adds nothing: these are the question and the note, which carries the
        // assistant's role.
        QCOMPARE(model->messages().size(), 2);
        QCOMPARE(model->messages().at(1).role, CopilotMessage::Role::assistant);
        QCOMPARE(model->messages().at(1).text, u"Stopped: the panel was closed before the answer came."_s);
        // Closing an idle panel adds nothing.
        model->cancel();
        QCOMPARE(model->messages().size(), 2);
    }

    // --- Briefing ---

    void primerTexts()
    {
        // 65.9 s remain of 3725.9 s, shown as 1:06 of 1:02:06 with 3 cuts.
        BrainNarrationInput input{u"Umzug"_s, u"gentle"_s, 3725.9, 65.9, 3, std::nullopt};
        // Only the language counts, not the region: fr-CA asks for French.
        const QString primer = CopilotBriefing::textPrimer(CopilotContext{}, input, u"fr-CA"_s);
        QVERIFY(primer.contains(u"\n\nAntworte auf Französisch.\n\n"_s));
        QVERIFY(
            primer.startsWith(u"Du bist der Copilot-Assistent von Lumvarde. Du hilfst mir, dieses Video zu "
                              u"schneiden und für YouTube aufzubereiten. Hier ist dein Überblick über das "
                              u"Projekt \"Umzug\":\n\nKEYFRAMES: keine"_s));
        QVERIFY(
            primer.contains(u"\n\nDer aktuelle Schnitt (gentle) lässt 1:06 von 1:02:06 stehen (3 Schnitte). "
                            u"Bitte analysiere kurz das Video und gib mir eine erste Einschätzung.\n\n"_s));
        QVERIFY(primer.endsWith(u"Antworte auf Französisch.\n\n"_s + CopilotProposal::systemInstruction()));
        // The primer is written in German, so a German locale such as de-AT adds no language line.
        QVERIFY(
            !CopilotBriefing::textPrimer(CopilotContext{}, input, u"de-AT"_s).contains(u"Antworte auf"_s));
        QCOMPARE(CopilotBriefing::mmss(0), u"0:00"_s);
        // A duration that is not a number is shown as zero.
        QCOMPARE(CopilotBriefing::mmss(std::nan("")), u"0:00"_s);
        // The cockpit's rounding: the assistant must not quote 1:21 where the cockpit shows 1:22.
        QCOMPARE(CopilotBriefing::mmss(65.9), u"1:06"_s);
        QCOMPARE(CopilotBriefing::mmss(81.7), u"1:22"_s);
    }

    void voiceInstructionTexts()
    {
        // 247 s of 600 s give "4:07 von 10:00" in the project line.
        BrainNarrationInput input{u"Umzug"_s, u"standard"_s, 600, 247, 4, std::nullopt};
        // Without a context the given instructions come back unchanged.
        QCOMPARE(CopilotBriefing::voiceInstructions(u"P"_s, std::nullopt, input), u"P"_s);
        CopilotContext context;
        // The blanks around the summary are trimmed before it is cut, so 120 of the 130 letters
        // remain.
        context.priorEpisodeSummary = u"  "_s + QString(u'a').repeated(130) + u"\n"_s;
        const QStringList lines = CopilotBriefing::voiceInstructions(u"P"_s, context, input).split(u'\n');
        QCOMPARE(lines.at(1),
                 u"Projekt: „Umzug“ — standard-Schnitt, 4 Schnitte, 4:07 von 10:00 bleiben stehen."_s);
        QCOMPARE(lines.at(2), u"Letzte Folge: "_s + QString(u'a').repeated(120));
        QCOMPARE(lines.size(), 3 + 5);
        // A summary of nothing but white space drops its line altogether.
        context.priorEpisodeSummary = u" \n "_s;
        QVERIFY(!CopilotBriefing::voiceInstructions(u"P"_s, context, input).contains(u"Letzte Folge"_s));
    }

    // --- Proposals ---

    void standardAutonomyHoldsProposalAndWriteGateKeepsItWaiting()
    {
        // At this level a proposal waits for the user and is not applied by itself.
        m_settings->autoCut()->setAutonomyLevel(preferences::AutonomyLevel::standard);
        m_script->answers = {u"Vorschlag:\n"_s + block(R"({"summary":"s","setGrade":"gentle"})") +
                             u"\nEnde"_s};
        auto model = makeModel(local());
        QVERIFY(model->send(u"Schneller?"_s));
        awaitIdleSending(*model);
        // Only the fenced block is taken out. The line breaks on either side of it stay and form
        // the blank line.
        QCOMPARE(model->messages().last().text, u"Vorschlag:\n\nEnde"_s);
        QVERIFY(model->pendingProposal());
        QCOMPARE(model->pendingProposalMap().value(u"resolvedGrade"_s).toString(), u"gentle"_s);

        const QUuid run = QUuid::createUuid();
        // Claims the folder as another run would. Claim and release have to use the same folder
        // and the same ID.
        project::EDLWriteGate::claim(edit(), run);
        QCOMPARE(model->proposalRefusal(), project::EDLWriteGate::refusalText());
        // Accepting while the folder is claimed changes nothing: the proposal stays, there is no
        // result, and it can be accepted again later.
        await(model->acceptProposal(*model->pendingProposal()));
        project::EDLWriteGate::release(edit(), run);
        QVERIFY(model->pendingProposal());
        QVERIFY(!model->proposalResult());
        QVERIFY(!model->isExecutingProposal());
    }

    // A second proposal after an applied one is offered at once: the confirmation of the first makes
    // way, so the panel shows the new card with its Apply.
    void aSecondProposalReplacesTheConfirmation()
    {
        m_settings->autoCut()->setAutonomyLevel(preferences::AutonomyLevel::standard);
        // "sanft" is not a known level, so accepting the first proposal ends in a result without a
        // linked cut level. The second names a valid level and can be told apart by it.
        m_script->answers = {u"Erst."_s + block(R"({"summary":"s","setGrade":"sanft"})"),
                             u"Dann."_s + block(R"({"summary":"t","setGrade":"gentle"})")};
        auto model = makeModel(local());
        QVERIFY(model->send(u"Eins?"_s));
        awaitIdleSending(*model);
        QVERIFY(model->pendingProposal());
        // The proposal is handed in as an argument; once it has been carried out, it is no longer
        // pending and the result takes its place.
        await(model->acceptProposal(*model->pendingProposal()));
        QVERIFY(model->proposalResult());
        QVERIFY(!model->pendingProposal());

        QVERIFY(model->send(u"Zwei?"_s));
        awaitIdleSending(*model);
        QVERIFY(model->pendingProposal());
        QCOMPARE(model->pendingProposalMap().value(u"resolvedGrade"_s).toString(), u"gentle"_s);
        QVERIFY(!model->proposalResult());
    }

    void autoProposalWaitsWhileARunHoldsTheFolder()
    {
        m_settings->autoCut()->setAutonomyLevel(preferences::AutonomyLevel::automatic);
        m_script->answers = {u"Gut."_s + block(R"({"summary":"s","setGrade":"gentle"})")};
        auto model = makeModel(local());
        const QUuid run = QUuid::createUuid();
        // Claimed before the question goes out and held until the turn is over, so the automatic
        // application finds the folder taken.
        project::EDLWriteGate::claim(edit(), run);
        QVERIFY(model->send(u"Sanfter?"_s));
        awaitIdleSending(*model);
        project::EDLWriteGate::release(edit(), run);
        QVERIFY(model->pendingProposal());
        // Question and answer only. A note about an automatic change would have been the third
        // message.
        QCOMPARE(model->messages().size(), 2);
        QCOMPARE(model->messages().last().text, u"Gut."_s);
    }

    void aggressiveAutonomyAppliesTheLevelAndNotesIt()
    {
        RerunFixture fixture;
        // The document keeps 0 to 125 s and drops 125 to 200 s, which gives the "remaining: 2:05"
        // in the note below.
        QVERIFY(fixture.writeNext(cuts::document(cuts::Json::array(
            {cuts::segment(true, 0, 125, {0, 9}), cuts::segment(false, 125, 200, nullptr)}))));
        // Registry and grade model are declared before the CopilotModel, which gets a plain
        // pointer to the grades, so they outlast it.
        ActiveJobRegistry registry;
        cut::CutGradeModel grades(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s, std::nullopt,
                                  std::nullopt, 20.0, 30.0, 0.02, registry);
        m_settings->autoCut()->setAutonomyLevel(preferences::AutonomyLevel::aggressive);
        m_script->answers = {block(R"({"summary":"s","setGrade":"gentle"})")};
        auto config = setup(local());
        // The new cut is made in the fixture's folder, so the model has to look there and not in
        // edit().
        config.folder = support::EditFolder(fixture.editDir());
        config.cutGradeModel = &grades;
        CopilotModel model(config);
        QVERIFY(model.send(u"Sanfter bitte"_s));
        // The automatic change is part of the turn, so grade and note can be checked as soon as
        // the sending has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isSending(), 20000);
        QCOMPARE(grades.selectedGrade(), EngineClient::CutGrade::gentle());
        const CopilotMessage note = model.messages().last();
        QVERIFY2(
            note.text.startsWith(
                u"Applied automatically (can be undone): Cut level changed to Gentle → remaining: 2:05"_s),
            qPrintable(note.text));
        // The note comes from the application and names no assistant. It also replaces the result
        // card, so neither a result nor a pending proposal is left.
        QVERIFY(!note.provider);
        QVERIFY(!model.proposalResult());
        QVERIFY(!model.pendingProposal());
        // The answer itself was only the block.
        QCOMPARE(model.messages().at(1).text, QString());
    }

    void proposalOutcomesWithoutTargets_data()
    {
        // setup() links none of the targets, so each row shows what a proposal reports when it has
        // nothing to act on. The second row asks for a level and for publishing, and its result
        // names the level alone.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("result");
        QTest::newRow("no pause map") << R"({"summary":"s","keepCutPauses":[{"pauseID":"1-2","keep":true}]})"
                                      << u"Pause map unavailable: no model linked."_s;
        QTest::newRow("no cut level, no publish")
            << R"({"summary":"s","setGrade":"aggressive","startPublish":true})"
            << u"Cut-level model unavailable: no model linked."_s;
        QTest::newRow("unknown level")
            << R"({"summary":"s","setGrade":"sanft"})" << u"No action performed."_s;
    }
    void proposalOutcomesWithoutTargets()
    {
        QFETCH(QString, json);
        QFETCH(QString, result);
        auto model = makeModel(local());
        // Goes through extract() as a real answer would, so the row also shows that its JSON is a
        // valid proposal.
        const std::optional<CopilotProposal> proposal = CopilotProposal::extract(block(json.toStdString()));
        QVERIFY(proposal);
        await(model->acceptProposal(*proposal));
        QCOMPARE(model->proposalResult(), std::optional(result));
        // Accepting works without a chat: the outcome is kept in proposalResult(), and neither
        // phase nor thread changes.
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Idle);
        QCOMPARE(model->messages().size(), 0);
    }

    void stripProposalBlock_data()
    {
        // The fence is matched in any case. An unclosed block is removed up to the end, together
        // with the line break before it. Text without a block is returned as it is, even with its
        // trailing blank.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("capital fence") << u"Satz.\n```JSON\n{}\n```\nSchluss."_s << u"Satz.\n\nSchluss."_s;
        QTest::newRow("unclosed") << u"Vorher\n```json\n{\"a\":1}"_s << u"Vorher"_s;
        QTest::newRow("none") << u"Nur Text "_s << u"Nur Text "_s;
        QTest::newRow("only block") << u"```json\n{}\n```"_s << QString();
    }
    void stripProposalBlock()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QCOMPARE(CopilotProposal::withoutBlock(answer), shown);
    }

    // --- Voice and publish ---

    void voiceTurnThatIsOnlyAProposalHandsItOn()
    {
        // The voice destination needs an entry of its own. The local chat needs none, so this one
        // is enough.
        m_settings->assistant()->setCopilotCloudConsent({AssistantDestination::voice().key()});
        auto model = makeModel(local());
        QVERIFY(model->voiceContextAllowed());
        // A blank turn is dropped and does not start the chat.
        model->appendVoiceTurn(CopilotMessage::Role::user, u"   "_s);
        QVERIFY(model->messages().isEmpty());
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Idle);
        // Without its block this turn has no text, so no message is added, yet the phase moves on.
        // The proposal is handed over separately and may come a little later, hence the wait
        // below.
        model->appendVoiceTurn(CopilotMessage::Role::assistant,
                               block(R"({"summary":"s","setGrade":"gentle"})"));
        QVERIFY(model->messages().isEmpty());
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Chatting);
        QTRY_VERIFY(model->pendingProposal());
    }

    void voiceContextNeedsTheChatDestinationToo()
    {
        // Voice alone is allowed. The chat goes to Claude, so its content may not be passed on,
        // and the session gets only the default instruction.
        m_settings->assistant()->setCopilotCloudConsent({AssistantDestination::voice().key()});
        auto model = makeModel(claude());
        QVERIFY(!model->voiceContextAllowed());
        QCOMPARE(await(model->voiceSessionInstructions()),
                 u"Du bist der Lumvarde-Copilot. Antworte knapp und auf Deutsch."_s);
        allowClaude();
        // allowClaude() leaves nothing but Claude's key in the list, so both keys are written
        // together.
        m_settings->assistant()->setCopilotCloudConsent({AssistantDestination::voice().key(), kClaude.key()});
        QVERIFY(model->voiceContextAllowed());
        // Before a primer there is no context to share.
        QCOMPARE(await(model->voiceSessionInstructions(u"P"_s)), u"P"_s);
        // The load builds the context. From here on the voice session is told about the project.
        loadAndAwait(*model);
        QVERIFY(await(model->voiceSessionInstructions(u"P"_s)).startsWith(u"P\nProjekt: „Umzug“"_s));
        // A changed mark withdraws the context until the next primer.
        *m_stand = standWithMark(2);
        QCOMPARE(await(model->voiceSessionInstructions(u"P"_s)), u"P"_s);
    }

    void publishCopyDestinationWithoutConsentAsksForIt()
    {
        auto config = setup(local());
        const std::shared_ptr<const BrainProvider> writer = claude();
        // The chat itself is local, but the publish texts would go to Claude. That destination
        // alone brings up the card.
        config.copyRoute = [writer] { return PublishCopyRoute::appGenerated(writer); };
        CopilotModel model(config);
        QVERIFY(!model.startPublishPhase());
        QCOMPARE(model.phaseKind(), CopilotModelPhase::NeedsConsent);
        // Marks the question as one about publishing, so it can be told from the chat's own.
        QVERIFY(model.consentCardIsPublish());
        QCOMPARE(model.consentCardDestination(), std::optional(kClaude));
        QCOMPARE(
            model.messages().last().text,
            u"Publish phase not started: the Copilot sends nothing until the question above is settled."_s);
        // While the question is open, the chat sends nothing either.
        QVERIFY(!model.send(u"hi"_s));

        // The allowance is recorded for the writer's destination and leads to the chat; the
        // refused start has to be asked for again.
        model.allowCloudSending(false);
        QVERIFY(m_settings->assistant()->copilotCloudConsent().contains(kClaude.key()));
        QTRY_COMPARE(model.phaseKind(), CopilotModelPhase::Chatting);
    }

    void narrationFactsFollowTheCutsOwner()
    {
        const QString path = edit() + u"/edit.edl.json"_s;
        QVERIFY(cuts::write(path, cuts::document(cuts::threeSegments())));
        // The document shared by everything that works on this folder. It has to be refreshed
        // after each write for the model to see the new cut.
        const std::shared_ptr<project::CutDocument> cut = project::CutDocument::forEditDir(edit());
        test::await(cut->refresh());
        auto config = setup(local());
        config.cut = cut;
        CopilotModel model(config);
        // The cut's owner wins over setup(), which says 12 cuts and 1800 s.
        QCOMPARE(model.brainInput().grade, u"standard"_s);
        QCOMPARE(model.brainInput().remainingDurationSeconds, 20.0);
        QCOMPARE(model.brainInput().cutCount, 1);

        // Another program re-cuts the folder: the assistant is told of the cut the owner read.
        cuts::Json recut = cuts::document(
            cuts::Json::array({cuts::segment(true, 0, 5, {0, 4}), cuts::segment(false, 5, 12, nullptr),
                               cuts::segment(true, 12, 20, {5, 14}), cuts::segment(false, 20, 25, nullptr),
                               cuts::segment(true, 25, 30, {15, 19})}));
        // The kept parts are 0 to 5, 12 to 20 and 25 to 30 s, together 5 + 8 + 5 = 18 s; the two
        // gaps between them are the cuts.
        recut["policy"] = "aggressive";
        QVERIFY(cuts::write(path, recut));
        test::await(cut->refresh());
        QCOMPARE(model.brainInput().grade, u"aggressive"_s);
        QCOMPARE(model.brainInput().remainingDurationSeconds, 18.0);
        QCOMPARE(model.brainInput().cutCount, 2);
        // The name still comes from setup(): only the facts of the cut follow the document.
        QCOMPARE(model.brainInput().projectName, u"Umzug"_s);
    }

    void autoAppliedPauseTogglesCountSkippedKeys()
    {
        m_settings->autoCut()->setAutonomyLevel(preferences::AutonomyLevel::automatic);
        // Built from the same three segments that init() writes to the folder.
        cut::PauseMapModel pauseMap(cuts::decoded(cuts::document(cuts::threeSegments())),
                                    support::EditFolder(edit()));
        auto config = setup(local());
        config.pauseMapModel = &pauseMap;
        CopilotModel model(config);
        // The map holds the pause "10000-20000" but none called "1-2", so the first toggle works
        // and the second is skipped.
        m_script->answers = {u"Ich lasse die Pause stehen."_s +
                             block(R"({"summary":"s","keepCutPauses":[{"pauseID":"10000-20000","keep":true},)"
                                   R"({"pauseID":"1-2","keep":false}]})")};
        QTest::ignoreMessage(QtCriticalMsg, "copilot proposal: setKeep failed for 1-2: <private>");
        QVERIFY(model.send(u"Pause behalten?"_s));
        awaitIdleSending(model);
        // Kept and cut count the two toggles as asked for, while "changed" counts only the one
        // that was found.
        QCOMPARE(
            model.messages().last().text,
            u"Applied automatically (can be undone): 1 pause(s) changed (1 kept, 1 cut), 1 skipped (ID not "
            u"found)"_s);
        QVERIFY(!model.proposalResult());
        QVERIFY(pauseMap.pauses().first().isKept);
    }

    void runningPublishPhaseIsAJobThatCancelStops()
    {
        // The youtube.md step holds until it is stopped.
        auto stop = std::make_shared<CancellationToken>();
        // Three callbacks: the step itself, how to stop it, and its outcome. The step ignores the
        // token it is given and waits for `stop`, which the second callback cancels.
        CopilotPublishModel::AssetsDriver assets{
            [stop](CancellationToken) -> QCoro::Task<> {
                // Checked first, because a signal sent before the wait began would be missed and
                // the step would hang.
                if (!stop->isCancelled()) {
                    auto stopped = qCoro(stop->notifier(), &CancellationNotifier::cancelled);
                    co_await stopped;
                }
            },
            [stop] { stop->cancel(); }, [] { return CopilotPublishModel::AssetsOutcome{}; }};
        PathResolver resolver([] { return std::optional<QString>(); }, u"/nonexistent-home"_s,
                              u"/usr/bin:/bin"_s, &PathResolver::defaultFileIsExecutable, m_dir->path());
        const EngineClient engine(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, resolver), QString());
        project::ProjectStore projects;
        PublishModel::Setup publishing;
        // The publish model works on the same folder and settings as the chat. The project store
        // and the publish model are handed over by address and are declared before the
        // CopilotModel, so they outlast it.
        publishing.folder = support::EditFolder(edit());
        publishing.isApproved = [] { return true; };
        publishing.keychainRead = [](const QString &) { return std::optional<QString>(); };
        publishing.youtubeTokenKeychain = std::make_shared<RealYouTubeTokenKeychain>(true);
        publishing.projectStore = &projects;
        publishing.settings = m_settings.get();
        PublishModel publishModel(engine, publishing);

        auto config = setup(local());
        config.engineClient = engine;
        // Engine, cut list, transcript and assets form the publish context that setup() leaves
        // out.
        config.edlPath = edit() + u"/edit.edl.json"_s;
        config.transcriptPath = edit() + u"/transcript.clean.json"_s;
        config.publishAssets = assets;
        config.publishingModel = &publishModel;
        CopilotModel model(config);
        QVERIFY(model.startPublishPhase());
        QCOMPARE(model.phaseKind(), CopilotModelPhase::Publishing);
        QVERIFY(model.publishModel());
        // Generating begins a little after the start. Cancelling is only meaningful once the step
        // is really waiting.
        QTRY_VERIFY(model.publishModel()->isBusy());
        QVERIFY(model.hasRunningJob());
        // A second start while it generates changes nothing.
        QVERIFY(!model.startPublishPhase());

        model.cancelRunningJobs();
        // The step ends when its coroutine resumes and not within the cancel call, so the end has
        // to be waited for.
        QTRY_VERIFY(!model.hasRunningJob());
        // Cancelling keeps the publish model; taking it down is a separate step that returns the
        // phase to Chatting.
        model.teardownPublishModel();
        QCOMPARE(model.phaseKind(), CopilotModelPhase::Chatting);
        QVERIFY(!model.publishModel());
    }

    void publishStartWithoutTranscriptNotesIt()
    {
        // The plain setup() has no engine, cut list or transcript, so the start is refused with a
        // note and the phase stays as it was.
        auto model = makeModel(local());
        QVERIFY(!model->startPublishPhase());
        QCOMPARE(model->messages().size(), 1);
        QCOMPARE(model->messages().first().text, u"Publish phase unavailable: no publish context linked."_s);
        QCOMPARE(model->phaseKind(), CopilotModelPhase::Idle);
        QVERIFY(!model->publishModel());
    }

    // The start from a proposal and the one from the panel header refuse alike: a missing publish
    // context is noted in the chat, a copy destination without consent asks for it.
    void publishStartsRefuseAlike_data()
    {
        QTest::addColumn<bool>("fromHeader");
        QTest::newRow("proposal") << false;
        QTest::newRow("header") << true;
    }

    void publishStartsRefuseAlike()
    {
        QFETCH(bool, fromHeader);
        // One entry is a coroutine, the other returns whether it started. The checks that both
        // share therefore look at the model and not at a return value.
        const auto start = [fromHeader](CopilotModel &model) {
            if (fromHeader)
                await(model.beginPublishPhase());
            else
                QVERIFY(!model.startPublishPhase());
        };
        auto unlinked = makeModel(local());
        start(*unlinked);
        QCOMPARE(unlinked->messages().size(), 1);
        QCOMPARE(unlinked->messages().first().text,
                 u"Publish phase unavailable: no publish context linked."_s);
        QCOMPARE(unlinked->phaseKind(), CopilotModelPhase::Idle);

        auto config = setup(local());
        const std::shared_ptr<const BrainProvider> writer = claude();
        // The writer's consent is missing in this half, and no publish context is linked either.
        // The card shows that consent is asked about first.
        config.copyRoute = [writer] { return PublishCopyRoute::appGenerated(writer); };
        CopilotModel withoutConsent(config);
        start(withoutConsent);
        QCOMPARE(withoutConsent.phaseKind(), CopilotModelPhase::NeedsConsent);
        QVERIFY(!withoutConsent.publishModel());
    }

    // --- End to end ---

    void loopbackAssistantAnswersThePrimerWithFrames()
    {
        LoopbackHttpServer server;
        // The additional braces make `choices` an array with one object, the form of a chat
        // completion.
        nlohmann::json answer{
            {"id", "x"}, {"choices", {{{"message", {{"role", "assistant"}, {"content", "Gutes Video."}}}}}}};
        server.body = QByteArray::fromStdString(answer.dump());
        // lmStudio() returns a finished adapter. Its options are taken out to build the shared one
        // that setup() needs.
        OpenAICompatibleAdapter::Options options =
            OpenAICompatibleAdapter::lmStudio(u"gemma"_s, QString::fromLatin1(server.url("/v1")), u"vision"_s,
                                              u"de"_s)
                .options();
        auto adapter = std::make_shared<OpenAICompatibleAdapter>(options);
        m_settings->assistant()->setBrainProvider(u"local"_s);
        // The settings name the same provider and address as the adapter, so the stored choice and
        // the provider in use agree.
        m_settings->assistant()->setBrainLocalBaseURL(QString::fromLatin1(server.url("/v1")));
        m_settings->assistant()->setCopilotSendsFrames(true);
        // Set before the load, because the builder copies the context when asked. The bytes ff d8
        // are how a JPEG starts; the rest is filler and no real picture.
        m_context.keyframes = {CopilotKeyframe{0, 1.0, QByteArray("\xff\xd8jpeg-one"), 1.0},
                               CopilotKeyframe{1, 2.0, QByteArray("\xff\xd8jpeg-two"), 2.0}};

        CopilotModel model(setup(adapter));
        model.startLoad(false);
        QTRY_COMPARE_WITH_TIMEOUT(model.phaseKind(), CopilotModelPhase::Chatting, 20000);
        QCOMPARE(m_contextFrames, QList<bool>{true});
        QCOMPARE(model.messages().size(), 1);
        QCOMPARE(model.messages().first().text, u"Gutes Video."_s);
        // The endpoint lists no "gemma" (it answers every request alike): the answer names no model.
        QCOMPARE(model.messages().first().provider, std::optional(adapter->unconfirmedDisplayName()));
        QList<LoopbackHttpServer::Request> chats;
        // The server also sees requests that are not chats, such as the one for the model list, so
        // only the completions are counted.
        for (const auto &request : server.requests()) {
            if (request.path() == QByteArray("/v1/chat/completions"))
                chats.append(request);
        }
        QCOMPARE(chats.size(), 1);
        const nlohmann::json body = nlohmann::json::parse(chats.first().body.toStdString());
        int images = 0;
        for (const auto &message : body["messages"]) {
            // A message of text alone has a string as its content; one with pictures has an array
            // of parts.
            if (!message["content"].is_array())
                continue;
            for (const auto &part : message["content"]) {
                if (part.value("type", "") == "image_url")
                    ++images;
            }
        }
        // Both keyframes went out in the one request of the primer, next to the text that
        // announces them.
        QCOMPARE(images, 2);
        QVERIFY(chats.first().body.contains("KEYFRAMES: 2 Bilder"));
        QVERIFY(chats.first().body.contains("Der aktuelle Schnitt (standard)"));
    }
};

LUMVARDE_TEST(CopilotModelTest)
#include "CopilotModelTest.moc"
