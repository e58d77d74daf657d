/*
 * Sets up what the review screen's tests need: a project on disk in a temporary folder, its
 * settings, stores and job registry, and a scripted engine that a test can hold back. make()
 * writes a cut and builds a ReviewSession over the same cut, wired to the fixture's own members.
 * The session keeps pointers to those members, so the fixture must outlive it. A test may stage a
 * cut, start a step and then call releaseEngine(); the script copies the staged cut into place
 * before it succeeds.
 */
#pragma once

#include "../execution/FakeEngine.h"
#include "CutFixtures.h"
#include "TestSupport.h"

#include "autocut/VisionJudge.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "publish/YouTubeTokenStore.h"
#include "review/ReviewSession.h"
#include "support/ActiveJobRegistry.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <memory>

namespace lumvarde::test {

using namespace Qt::StringLiterals;

// A pause judge that never runs: the screen's tests look at other models.
class IdleJudge final : public autocut::VisionJudge
{
public:
    // Completes at once, so whoever awaits the judge is not held up.
    QCoro::Task<> run(support::CancellationToken) override { co_return; }
    void cancel() override {}
    [[nodiscard]] State state() const override { return {}; }
    [[nodiscard]] bool preFilterRan() const override { return false; }
    [[nodiscard]] execution::HeldEngineNotices engineNotices() const override { return {}; }
    [[nodiscard]] std::optional<QString> runNote() const override { return std::nullopt; }
    void setResolvedFallback(cut::VisionResolution) override {}
    [[nodiscard]] bool hasRunningJob() const override { return false; }
};

// One project with a cut in a temporary folder, its source video file, the settings and a private
// job registry. Engine steps wait until the test calls releaseEngine(), then succeed.
class ScreenFixture
{
public:
    // The initialisers lean on the order in which the members are declared: dir gives the settings
    // path, and settings and factors are both built from defaults.
    ScreenFixture()
        : defaults(support::UserDefaults::atPath(dir.filePath(u"settings.json"_s))), settings(defaults),
          factors(defaults)
    {
        QDir().mkpath(editDir());
        writeFile(sourcePath(), "video bytes");
        writeCut(cuts::document(cuts::threeSegments()));
    }

    ~ScreenFixture()
    {
        // Steps still polling for the release file would otherwise outlive the test. Objects due
        // for deletion go next, and pending settings writes finish last, while the temporary
        // folder still exists.
        releaseEngine();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        support::UserDefaults::waitForPendingWrites();
    }

    [[nodiscard]] QString editDir() const { return dir.filePath(u"edit/talk"_s); }
    [[nodiscard]] QString sourcePath() const { return dir.filePath(u"talk.mov"_s); }
    [[nodiscard]] QString edlPath() const { return editDir() + u"/edit.edl.json"_s; }
    void writeCut(const cuts::Json &json) { QVERIFY(cuts::write(edlPath(), json)); }
    // The script looks for this file every 0.05 seconds. It is not removed afterwards, so steps
    // started after the first release no longer wait.
    void releaseEngine() { writeFile(engine.filePath(u"release"_s), "go"); }
    // The cut the next released step writes as its own, as the engine would while it runs.
    void stageCut(const cuts::Json &json)
    {
        // The target path is written first because the script takes staged-cut.json as its signal
        // and then reads the target. It deletes the staged cut after copying it, so one staging
        // serves one step.
        QVERIFY(writeFile(engine.filePath(u"staged-cut-target"_s), edlPath().toUtf8()));
        QVERIFY(cuts::write(engine.filePath(u"staged-cut.json"_s), json));
    }

    // A cut approved for the fixture's source.
    [[nodiscard]] static cuts::Json approved(cuts::Json cut)
    {
        cut["audit"]["approved_by"] = "ann";
        // The name and size match the file the constructor writes: "video bytes" is 11 bytes long.
        cut["audit"]["source_fingerprint"] = cuts::Json::array({{{"role", "source"},
                                                                 {"name", "talk.mov"},
                                                                 {"size_bytes", 11},
                                                                 {"duration_s", 12.0},
                                                                 {"algorithm", "sha256"},
                                                                 {"sha256", std::string(64, 'a')}}});
        return cut;
    }

    // Builds the project in memory from the given cut and leaves the disk alone; make() is what
    // keeps the file and the project the same.
    [[nodiscard]] project::Project project(const cuts::Json &cut) const
    {
        project::Project made;
        made.state = project::ProjectState::imported(u"talk"_s, sourcePath(), editDir(),
                                                     QDateTime::currentDateTimeUtc());
        made.edl = cuts::decoded(cut);
        return made;
    }

    // The session over `cut`, which is also written to disk.
    [[nodiscard]] std::unique_ptr<review::ReviewSession> make(const cuts::Json &cut,
                                                              autocut::AutoCutQueue *queue = nullptr)
    {
        writeCut(cut);
        review::ReviewSessionInputs inputs;
        inputs.project = project(cut);
        inputs.engine = execution::EngineClient(engine.runner(30, 2), QString());
        inputs.settings = &settings;
        // Finds no stored secret under any name, so tests do not depend on the keychain of the
        // machine they run on.
        inputs.keychainRead = [](const QString &) { return std::optional<QString>(); };
        inputs.youtubeTokenKeychain = std::make_shared<publish::RealYouTubeTokenKeychain>(true);
        inputs.models.registry = &registry;
        inputs.models.projectStore = &store;
        inputs.models.factors = &factors;
        inputs.grantStore = &grants;
        // The caller owns the judge, while the registry is given only a plain pointer to it.
        inputs.models.makeJudge = [this](autocut::VisionJudgeSetup) -> std::unique_ptr<autocut::VisionJudge> {
            auto judge = std::make_unique<IdleJudge>();
            registry.registerModel(judge.get());
            return judge;
        };
        inputs.ledgerOptions.lockTries = 2;
        inputs.ledgerOptions.lockWaitMs = 1;
        // The same name that approved() records, whatever account runs the tests.
        inputs.ledgerOptions.loginName = [] { return u"ann"_s; };
        // Keeps the lookup inside the temporary folder instead of the user's real home.
        inputs.seriesLookup.accountHome = dir.filePath(u"home"_s);
        review::ReviewHost host;
        host.autoCut = queue;
        host.selectedProjectID = [this] { return project::ProjectId::fromText(editDir()); };
        // Finishes at once and does not call the function it is handed, so a reload has no effect
        // on the session.
        host.reloadProject = [](project::ProjectId, std::function<bool()>) -> QCoro::Task<> { co_return; };
        host.setRunningStage = [](std::optional<pipeline::PipelineStage>, project::ProjectId) {};
        return std::make_unique<review::ReviewSession>(std::move(inputs), std::move(host));
    }
    [[nodiscard]] std::unique_ptr<review::ReviewSession> make()
    {
        return make(cuts::document(cuts::threeSegments()));
    }

    // Must stay the first member: later members are built from its path, and being destroyed last
    // it outlives everything that may still use its files.
    TempDir dir;
    // Every step waits for the release file, then succeeds, writing the cut staged for it if any.
    FakeEngine engine{R"SH(D="$(dirname "$(dirname "$(dirname "$(dirname "$0")")")")"
while [ ! -f "$D/release" ]; do sleep 0.05; done
if [ -f "$D/staged-cut.json" ]; then cp "$D/staged-cut.json" "$(cat "$D/staged-cut-target")" && rm -f "$D/staged-cut.json"; fi
exit 0
)SH"};
    std::shared_ptr<support::UserDefaults> defaults;
    preferences::Settings settings;
    pipeline::PipelineFactorStore factors;
    support::ActiveJobRegistry registry;
    project::ProjectStore store;
    project::SandboxGrantStore grants{project::SandboxAccessMode::direct, std::nullopt};
};

} // namespace lumvarde::test
