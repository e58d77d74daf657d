/*
 * Builds an AutoCutQueue that runs for real while its surroundings are scripted. QueueFixture owns
 * the collaborators and passes them to the queue as pointers and callbacks. The queue's pipeline
 * steps go through WritingSteps to one shared FakeStepLauncher, readiness comes from
 * FixedReadiness, and the stop cap waits for CapTrigger. A test changes the fixture's members
 * before or during a run, and attaches `readiness` to the queue itself, since the fixture does
 * not.
 */
#pragma once

#include "../pipeline/FakeStepLauncher.h"
#include "CutFixtures.h"
#include "TestSupport.h"

#include "autocut/AutoCutQueue.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "project/SourceRelinkService.h"
#include "readiness/ReadinessSource.h"
#include "review/AutoCutModels.h"
#include "support/UserDefaults.h"

#include <QDir>

#include <QCoroSignal>

#include <memory>

namespace lumvarde::test {

using namespace Qt::StringLiterals;

// Fires the stop cap when the test says so.
class CapTrigger : public QObject
{
    Q_OBJECT
public:
    // Counts how often the queue began to wait for the cap. A signal sent with no one waiting is
    // lost, so a test should see this rise before it calls fire().
    int armed = 0;
    void fire() { Q_EMIT fired(); }
Q_SIGNALS:
    void fired();
};

// The scripted steps, each writing its output where this call asks for it.
class WritingSteps : public pipeline::PipelineStepLauncher
{
public:
    explicit WritingSteps(std::shared_ptr<FakeStepLauncher> fake) : m_fake(std::move(fake)) {}

    std::shared_ptr<execution::Job> transcribe(const QString &source, const QString &out,
                                               const support::CancellationToken &cancel) override
    {
        // The script entry is created if the test made none, and only `writes` is changed, so a
        // hold set by scriptSteps survives. It has to be set before the fake is called.
        m_fake->steps[u"transcribe"_s].writes = out;
        return m_fake->transcribe(source, out, cancel);
    }
    std::shared_ptr<execution::Job> cleanTranscript(const QString &transcript, const QString &out,
                                                    const support::CancellationToken &cancel) override
    {
        m_fake->steps[u"clean_transcript"_s].writes = out;
        return m_fake->cleanTranscript(transcript, out, cancel);
    }
    std::shared_ptr<execution::Job> packTranscripts(const QString &editDir,
                                                    const support::CancellationToken &cancel) override
    {
        return m_fake->packTranscripts(editDir, cancel);
    }
    std::shared_ptr<execution::Job> cutDecision(const QString &editDir, const QString &source,
                                                const execution::EngineClient::CutGrade &grade,
                                                const support::CancellationToken &cancel) override
    {
        // This step receives a folder and no output path, so the name is put together here. It is
        // the same file that QueueFixture::project writes for a finished cut.
        m_fake->steps[u"cut_decision"_s].writes = editDir + u"/edit.edl.json"_s;
        return m_fake->cutDecision(editDir, source, grade, cancel);
    }

private:
    std::shared_ptr<FakeStepLauncher> m_fake;
};

// Verdicts the test sets; a change is announced like the readiness model announces it.
class FixedReadiness : public readiness::ReadinessSource
{
public:
    [[nodiscard]] readiness::ReadinessStatus status(readiness::ReadinessCheck check) const override
    {
        // A check that was never set counts as still running, not as ready.
        return m_statuses.value(check, readiness::ReadinessStatus::checking());
    }
    void setStatus(readiness::ReadinessCheck check, const readiness::ReadinessStatus &status)
    {
        // An unchanged verdict sends no signal. `this->` is required because the parameter hides
        // the method of the same name.
        if (this->status(check) == status)
            return;
        // Stored before the signal goes out, so a slot that asks status() at once gets the new
        // verdict.
        m_statuses.insert(check, status);
        Q_EMIT statusChanged(check);
    }

private:
    QHash<readiness::ReadinessCheck, readiness::ReadinessStatus> m_statuses;
};

// A queue over scripted proposal steps, readiness verdicts the test sets, projects in a
// temporary folder and a stop cap that waits for the test.
class QueueFixture
{
public:
    QueueFixture()
        : defaults(support::UserDefaults::atPath(dir.filePath(u"settings.json"_s))), settings(defaults),
          factors(defaults), steps(std::make_shared<FakeStepLauncher>(ManualClock()))
    {
        // The starting state lets a run go ahead. A test that wants a blocked run takes back the
        // one verdict it is about.
        settings.voice()->setSpeechModelDownloadAcknowledged(true);
        readiness.setStatus(readiness::ReadinessCheck::engine, readiness::ReadinessStatus::ready());
        readiness.setStatus(readiness::ReadinessCheck::speechModel, readiness::ReadinessStatus::ready());
        readiness.setStatus(readiness::ReadinessCheck::assistant, readiness::ReadinessStatus::ready());
        rebuild();
    }

    // A new queue over the fixture's collaborators, with `adjust` applied to its dependencies.
    void rebuild(const std::function<void(autocut::AutoCutQueue::Dependencies &)> &adjust = {})
    {
        // The old queue goes first, so two queues never share the registry, the store and the
        // settings at the same time.
        queue.reset();
        autocut::AutoCutQueue::Dependencies d;
        d.settings = &settings;
        // The engine is only a placeholder: makePipelineSteps ignores its argument and returns the
        // scripted steps.
        d.makeEngine = [] { return execution::EngineClient(nullptr, QString()); };
        // Each call makes a new wrapper around the same fake, so the script and whatever the fake
        // holds carry over from run to run and across rebuild.
        d.makePipelineSteps =
            [launcher =
                 steps](const execution::EngineClient &) -> std::shared_ptr<pipeline::PipelineStepLauncher> {
            return std::make_shared<WritingSteps>(launcher);
        };
        d.probeDuration = [](QString) -> QCoro::Task<std::optional<double>> { co_return 10.0; };
        d.reload = [this](project::ProjectId id) -> QCoro::Task<> {
            reloads.append(id.text());
            co_return;
        };
        d.models.projectStore = &projects;
        d.models.factors = &factors;
        d.models.registry = &registry;
        d.makeModels = &review::AutoCutModels::make;
        // Reads `disk` at the time of the call, so a test can set or reset the verdict without a
        // rebuild.
        d.diskSpace = [this](const project::Project &) { return disk; };
        d.stopCapWait = [trigger = cap]() -> QCoro::Task<> {
            // Counted before the coroutine suspends, so a risen `armed` shows that the wait was
            // entered.
            ++trigger->armed;
            co_await qCoro(trigger.get(), &CapTrigger::fired);
        };
        // Runs after the defaults are filled in and before they are moved into the queue, so it
        // can replace any of them.
        if (adjust)
            adjust(d);
        queue = std::make_unique<autocut::AutoCutQueue>(std::move(d));
    }

    ~QueueFixture()
    {
        // Lets go of children and steps that a test still holds while the queue and its
        // collaborators exist. The members are destroyed after this body.
        steps->exitChildren();
        steps->release();
    }

    // A project with a source video; with `cut` its edit folder already holds a cut.
    project::Project project(const QString &name, bool cut = false)
    {
        const QString root = dir.filePath(name);
        const QString edit = root + u"/edit"_s;
        // Creates the project's root along with the edit folder, so the source file can be written
        // next.
        QDir().mkpath(edit);
        writeFile(root + u"/source.mov"_s, "video bytes");
        if (cut)
            cuts::write(edit + u"/edit.edl.json"_s, cuts::document(cuts::threeSegments()));
        project::Project made;
        made.state = project::ProjectState::imported(name, root + u"/source.mov"_s, edit,
                                                     QDateTime::currentDateTimeUtc());
        return made;
    }

    // Every proposal step writes its file; with `hold` the transcription waits for release().
    void scriptSteps(bool hold = false, bool lingers = false)
    {
        FakeStep transcribe;
        transcribe.holds = hold;
        transcribe.childLingers = lingers;
        // Replaces the whole entry, including an earlier hold. The output path is filled in again
        // by WritingSteps at the next launch.
        steps->steps.insert(u"transcribe"_s, transcribe);
    }

    // The order of the members matters: `defaults` needs `dir`, and `settings` and `factors` need
    // `defaults`.
    TempDir dir;
    std::shared_ptr<support::UserDefaults> defaults;
    preferences::Settings settings;
    pipeline::PipelineFactorStore factors;
    project::ProjectStore projects;
    support::ActiveJobRegistry registry;
    FixedReadiness readiness;
    std::shared_ptr<FakeStepLauncher> steps;
    std::shared_ptr<CapTrigger> cap = std::make_shared<CapTrigger>();
    std::optional<autocut::AutoCutQueue::DiskVerdict> disk;
    // The ids of the projects the queue asked to reload, in the order of the calls.
    QStringList reloads;
    // Last, so it is destroyed first: it holds raw pointers to the members above.
    std::unique_ptr<autocut::AutoCutQueue> queue;
};

} // namespace lumvarde::test
