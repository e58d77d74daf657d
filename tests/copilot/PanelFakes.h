#pragma once

#include "../cut/FakeBrain.h"
#include "TestSupport.h"

#include "assistant/BrainProvider.h"
#include "copilot/CopilotInputSources.h"
#include "copilot/CopilotModel.h"
#include "copilot/CopilotPublishModel.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "preferences/Settings.h"
#include "project/ProjectStore.h"
#include "publish/YouTubeTokenStore.h"
#include "support/UserDefaults.h"

#include <QCoroSignal>

#include <memory>

namespace lumvarde::test {

using namespace Qt::StringLiterals;

// Dictation at the edge: its phase is set by the test; stopAndTranscribe() waits until the test
// calls finish() with the transcript.
class FakeDictation final : public copilot::DictationSource
{
    Q_OBJECT

public:
    Phase current = Phase::Idle;
    QString message;
    int starts = 0;
    int cancels = 0;

    // Both fields are stored before changed() is emitted, so a listener reading them from the
    // signal sees the new pair. Leaving out the text clears the previous message.
    void set(Phase phase, const QString &text = {})
    {
        current = phase;
        message = text;
        Q_EMIT changed();
    }
    void finish(std::optional<QString> transcript)
    {
        // Stored before the signal, because the waiting coroutine resumes on finished() and
        // returns this value. An empty optional stands for a dictation that gave no transcript.
        m_transcript = std::move(transcript);
        Q_EMIT finished();
    }

    [[nodiscard]] Phase phase() const override { return current; }
    [[nodiscard]] QString failureMessage() const override { return message; }
    QCoro::Task<> start() override
    {
        ++starts;
        set(Phase::Recording);
        co_return;
    }
    QCoro::Task<std::optional<QString>> stopAndTranscribe() override
    {
        set(Phase::Transcribing);
        // The signal is not remembered: finish() has to be called after this wait has begun. The
        // coroutine runs up to here during the call itself, so the phase is already Transcribing
        // when the caller gets its task back.
        co_await qCoro(this, &FakeDictation::finished);
        set(Phase::Idle);
        co_return m_transcript;
    }
    // Goes back to Idle without emitting finished(), so a stopAndTranscribe() that is already
    // waiting stays suspended until finish() is called.
    void cancel() override
    {
        ++cancels;
        set(Phase::Idle);
    }

Q_SIGNALS:
    void finished();

private:
    std::optional<QString> m_transcript;
};

// The voice session at the edge: start() moves to the phase the test chose.
class FakeVoice final : public copilot::VoiceSource
{
    Q_OBJECT

public:
    Phase current = Phase::idle;
    // Change this before start() to let the session land somewhere else, for example in needsKey,
    // without a separate call to set().
    Phase startsInto = Phase::listening;
    QString message;
    QString transcript;
    bool echoMissing = false;
    int starts = 0;
    int stops = 0;

    void set(Phase phase)
    {
        current = phase;
        Q_EMIT changed();
    }
    void speak(const QString &text)
    {
        // The text is in place before set() emits changed(), so a listener sees the speaking phase
        // together with its transcript.
        transcript = text;
        set(Phase::speaking);
    }

    [[nodiscard]] Phase phase() const override { return current; }
    [[nodiscard]] QString failureMessage() const override { return message; }
    [[nodiscard]] QString liveTranscript() const override { return transcript; }
    [[nodiscard]] bool echoCancellationUnavailable() const override { return echoMissing; }
    QCoro::Task<> start() override
    {
        ++starts;
        set(startsInto);
        co_return;
    }
    void stop() override
    {
        ++stops;
        // The transcript and the echo flag are cleared before the phase changes, so listeners to
        // changed() never read leftovers of the ended session.
        transcript.clear();
        echoMissing = false;
        set(Phase::idle);
    }
    void dismissPrompt() override
    {
        // Acts only while one of the two prompts is up. In listening, for example, the call
        // changes nothing and emits nothing.
        if (current == Phase::needsKey || current == Phase::needsDisclaimer)
            set(Phase::idle);
    }
};

// A cloud assistant at the edge, under the name given: answers in order, "Alles klar." once the
// script is used up.
class ScriptedBrain : public FakeBrain
{
public:
    // The list is shared with the caller, who can add answers later or see how many are left. It
    // must not be null, since spar() dereferences it unchecked.
    explicit ScriptedBrain(std::shared_ptr<QStringList> answers, QString name = u"Claude"_s)
        : FakeBrain(std::make_shared<BrainScript>(), std::move(name)), m_answers(std::move(answers))
    {
    }

    QCoro::Task<QString> spar(assistant::AssistantSendContext, QString, assistant::BrainNarrationInput,
                              QList<QByteArray>) const override
    {
        // Takes from the front, so with answers A and B the first call gives A, the second B and
        // the third the fallback. spar() is const but may still shorten the list, because only the
        // pointer is a member.
        co_return m_answers->isEmpty() ? u"Alles klar."_s : m_answers->takeFirst();
    }
    using FakeBrain::spar;

private:
    std::shared_ptr<QStringList> m_answers;
};

// The Copilot behind the panel's scenes: its chat, phase and pending proposal are its own; the
// presses are counted instead of acted on (dismissing still drops the proposal), and the consent
// card, the confirmation and the publish model are the test's to set.
class FakeCopilot final : public copilot::CopilotModel
{
    Q_OBJECT
    // The presses, read by name.
    Q_PROPERTY(int loads MEMBER loads)
    Q_PROPERTY(int cancels MEMBER cancels)
    Q_PROPERTY(int declines MEMBER declines)
    Q_PROPERTY(int retries MEMBER retries)
    Q_PROPERTY(int publishStarts MEMBER publishStarts)

public:
    int loads = 0;
    int cancels = 0;
    int declines = 0;
    int accepts = 0;
    int retries = 0;
    int publishStarts = 0;
    QStringList sent;
    // What send() answers: whether the Copilot took the text.
    bool takesText = true;
    // One entry per press in order, holding the sendFrames choice that came with it.
    QList<bool> allowed;

    // Named as a local assistant, over the edit folder `editDir`.
    explicit FakeCopilot(const QString &editDir) : CopilotModel(setupOver(editDir)) {}

    void showConsentCard(const QString &label, const QString &provider)
    {
        // Both strings are set before the single signal, so the card never shows a new label with
        // the old provider.
        m_consentLabel = label;
        m_consentProvider = provider;
        Q_EMIT consentCardChanged();
    }
    void setProposalResult(const QString &result)
    {
        // An empty string means no result: hasProposalResult() is derived from it, and
        // clearConfirmation() comes through here too, so that clearing also notifies.
        m_result = result;
        Q_EMIT proposalResultChanged();
    }
    void setPublishModel(copilot::CopilotPublishModel *model)
    {
        m_publishModel = model;
        Q_EMIT publishModelChanged();
    }

    void startLoad(bool) override { ++loads; }
    bool send(const QString &text) override
    {
        // Recorded even when takesText is false, so a test can see a refused text as well.
        sent << text;
        return takesText;
    }
    void cancel() override { ++cancels; }
    void retryAfterFailure() override { ++retries; }
    void allowCloudSending(bool sendFrames) override { allowed << sendFrames; }
    void acceptPendingProposal() override { ++accepts; }
    void dismissProposal() override
    {
        // Counted first, then passed to the base class, which holds the pending proposal and drops
        // it.
        ++declines;
        CopilotModel::dismissProposal();
    }
    void clearConfirmation() override { setProposalResult({}); }
    void startBeginPublishPhase() override { ++publishStarts; }
    void teardownPublishModel() override { setPublishModel(nullptr); }

    [[nodiscard]] QString consentDestinationLabel() const override { return m_consentLabel; }
    [[nodiscard]] QString consentCardProvider() const override { return m_consentProvider; }
    [[nodiscard]] bool hasProposalResult() const override { return !m_result.isEmpty(); }
    [[nodiscard]] QString proposalResultText() const override { return m_result; }
    [[nodiscard]] copilot::CopilotPublishModel *publishModel() const override { return m_publishModel; }

private:
    // Static because it runs to build the argument of the base constructor, before this object's
    // own members exist.
    static Setup setupOver(const QString &editDir)
    {
        Setup setup;
        // The script starts empty, so each question that reaches this brain gets the fallback
        // answer.
        setup.provider =
            std::make_shared<ScriptedBrain>(std::make_shared<QStringList>(), u"Local (gemma-4)"_s);
        setup.folder = support::EditFolder(editDir);
        return setup;
    }

    QString m_consentLabel;
    QString m_consentProvider;
    QString m_result;
    // Not owned. The pointer turns null by itself when the test destroys the publish model, so
    // publishModel() cannot return a dangling one.
    QPointer<copilot::CopilotPublishModel> m_publishModel;
};

// Settings in a scratch folder.
struct PanelSettings
{
    TempDir dir;
    // Declared after dir because its initializer builds the file path from dir. Swapping the two
    // members would use the folder before it exists.
    std::unique_ptr<preferences::Settings> settings = std::make_unique<preferences::Settings>(
        support::UserDefaults::atPath(dir.filePath(u"settings.json"_s)), [] { return false; });

    ~PanelSettings()
    {
        // Settings go first, then pending writes are waited for. Members are destroyed only after
        // this body, so the folder is still there while the last write lands.
        settings.reset();
        support::UserDefaults::waitForPendingWrites();
    }
};

// A publish phase that reaches the thumbnail choice with the given candidates and scores, without
// any engine: the youtube.md run and the thumbnail run are stand-ins.
struct PublishAtChoice
{
    TempDir dir;
    std::unique_ptr<preferences::Settings> settings = std::make_unique<preferences::Settings>(
        support::UserDefaults::atPath(dir.filePath(u"settings.json"_s)), [] { return false; });
    // Declared before publish, which keeps a raw pointer to it, so it is destroyed later than its
    // user.
    project::ProjectStore projects;
    std::unique_ptr<publish::PublishModel> publish;
    std::unique_ptr<copilot::CopilotPublishModel> model;

    // `ownThumbnailRun`: the publishing model's own thumbnail run instead of the stand-in, for
    // what happens before it reaches the engine.
    PublishAtChoice(const QStringList &candidates, const QList<double> &scores, const QString &markdown = {},
                    bool ownThumbnailRun = false)
    {
        // The nested folder must be created before youtube.md can be written into it. With the
        // default markdown the file exists but is empty.
        const QString edit = dir.filePath(u"talk/edit"_s);
        QDir().mkpath(edit);
        writeFile(edit + u"/youtube.md"_s, markdown.toUtf8());
        execution::PathResolver resolver([] { return std::optional<QString>(); }, u"/nonexistent-home"_s,
                                         u"/usr/bin:/bin"_s,
                                         &execution::PathResolver::defaultFileIsExecutable, dir.path());
        const execution::EngineClient engine(
            std::make_shared<execution::ProcessRunner>(u"uv"_s, 3, 2, resolver), QString());
        publish::PublishModel::Setup publishSetup;
        publishSetup.folder = support::EditFolder(edit);
        publishSetup.isApproved = [] { return true; };
        // Answers every lookup with nothing, so the publish model finds no stored key through this
        // reader.
        publishSetup.keychainRead = [](const QString &) { return std::optional<QString>(); };
        publishSetup.youtubeTokenKeychain = std::make_shared<publish::RealYouTubeTokenKeychain>(true);
        publishSetup.projectStore = &projects;
        publishSetup.settings = settings.get();
        publish = std::make_unique<publish::PublishModel>(engine, publishSetup);

        copilot::CopilotPublishModel::Setup setup;
        setup.folder = support::EditFolder(edit);
        setup.isApproved = [] { return true; };
        setup.copyRoute = [] { return assistant::PublishCopyRoute::none(); };
        setup.settings = settings.get();
        const QString produced = edit + u"/youtube.md"_s;
        setup.assets = {
            [](support::CancellationToken) -> QCoro::Task<> { co_return; }, [] {},
            [produced] {
                // Reports the assets as done right away and names the youtube.md written above, so
                // this phase waits for no run.
                return copilot::CopilotPublishModel::AssetsOutcome{
                    copilot::CopilotPublishModel::AssetsStateKind::Done, std::nullopt, produced, {}};
            }};
        // Captures copies of both lists, because the constructor's parameters are gone by the time
        // this runs. Candidates and scores are filled in before settle() announces Ready, so
        // whoever reacts to that state finds them. It never suspends, so the run is complete when
        // the call returns.
        setup.faceGateRun = [candidates, scores](publish::PublishModel &target, QString,
                                                 std::optional<int>) -> QCoro::Task<> {
            target.thumbnails()->setCandidates(candidates);
            target.thumbnails()->setScores(scores);
            target.thumbnails()->settle(
                publish::PublishModel::ThumbnailState(publish::PublishModel::ThumbnailStepKind::Ready));
            co_return;
        };
        if (ownThumbnailRun)
            setup.faceGateRun = {};
        setup.publishModel = publish.get();
        // Holds this, so the lookup depends on the struct staying alive and in place; the
        // destructor releases the model first. The path is only named here, no picture is created.
        setup.portraitLookup = [this] { return std::optional<QString>(dir.filePath(u"me.jpg"_s)); };
        setup.episodeLookup = [](const QString &) { return std::optional<int>(7); };
        model = std::make_unique<copilot::CopilotPublishModel>(engine, std::move(setup));
    }
    // Taken down from user to used: model points to publish, and both point to settings. The wait
    // for writes comes last, while dir still exists.
    ~PublishAtChoice()
    {
        model.reset();
        publish.reset();
        settings.reset();
        support::UserDefaults::waitForPendingWrites();
    }
};

} // namespace lumvarde::test
