/*
 * Builds a review session over one small project on disk and holds what that session points to.
 * The constructor writes a source file and an edit document into a temporary folder, project()
 * describes the same files in memory, and make() joins that description with the fixture's
 * settings, stores and registry. The session's callbacks lead back here: one reads the public
 * selection string, another records reload requests in a list. A test therefore creates the
 * fixture, makes a session, acts on it and then looks at those public members.
 */
#pragma once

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

#include <memory>

namespace lumvarde::test {

// One project with a cut in a temporary folder and a review session over it, for the review's
// bars and gates. The engine fails every step: the surfaces under test start none.
class SurfaceFixture
{
public:
    // A pause judge that never looks.
    class QuietJudge final : public autocut::VisionJudge
    {
    public:
        QCoro::Task<> run(support::CancellationToken) override { co_return; }
        void cancel() override {}
        [[nodiscard]] State state() const override { return {}; }
        [[nodiscard]] bool preFilterRan() const override { return false; }
        [[nodiscard]] execution::HeldEngineNotices engineNotices() const override { return {}; }
        [[nodiscard]] std::optional<QString> runNote() const override { return std::nullopt; }
        void setResolvedFallback(cut::VisionResolution) override {}
        [[nodiscard]] bool hasRunningJob() const override { return false; }
    };

    SurfaceFixture()
        : defaults(support::UserDefaults::atPath(dir.filePath(QStringLiteral("settings.json")))),
          settings(defaults), factors(defaults)
    {
        // The edit folder lies two levels down, so mkpath creates the parent too, before the edit
        // document is written into it.
        QDir().mkpath(editDir());
        writeFile(sourcePath(), "video bytes");
        cuts::write(editDir() + QStringLiteral("/edit.edl.json"), cuts::document(cuts::threeSegments()));
    }

    ~SurfaceFixture()
    {
        // The session goes first, while the objects it points to still exist. Deletions it
        // postponed are then delivered by hand, since no event loop may be running, and pending
        // settings writes finish before the folder member is destroyed.
        session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        support::UserDefaults::waitForPendingWrites();
    }

    [[nodiscard]] QString editDir() const { return dir.filePath(QStringLiteral("edit/talk")); }
    [[nodiscard]] QString sourcePath() const { return dir.filePath(QStringLiteral("talk.mov")); }

    [[nodiscard]] project::Project project() const
    {
        project::Project made;
        made.state = project::ProjectState::imported(QStringLiteral("talk"), sourcePath(), editDir(),
                                                     QDateTime::currentDateTimeUtc());
        // Decodes the same three segments the constructor wrote, so the project in memory agrees
        // with the document on disk.
        made.edl = cuts::decoded(cuts::document(cuts::threeSegments()));
        return made;
    }

    // The fixture owns the result. A second call destroys the earlier session, so pointers from
    // previous calls must not be used afterwards.
    review::ReviewSession *make(const project::Project &project)
    {
        review::ReviewSessionInputs inputs;
        inputs.project = project;
        inputs.settings = &settings;
        inputs.keychainRead = [](const QString &) { return std::optional<QString>(); };
        inputs.youtubeTokenKeychain = std::make_shared<publish::RealYouTubeTokenKeychain>(true);
        // Taken at this moment: a test has to set proposeRun before calling make().
        inputs.proposeRun = proposeRun;
        inputs.models.registry = &registry;
        inputs.models.projectStore = &store;
        inputs.models.factors = &factors;
        inputs.grantStore = &grants;
        inputs.models.makeJudge = [](autocut::VisionJudgeSetup) -> std::unique_ptr<autocut::VisionJudge> {
            return std::make_unique<QuietJudge>();
        };
        inputs.ledgerOptions.lockTries = 2;
        inputs.ledgerOptions.lockWaitMs = 1;
        inputs.ledgerOptions.loginName = [] { return QStringLiteral("ann"); };
        inputs.seriesLookup.accountHome = dir.filePath(QStringLiteral("home"));
        review::ReviewHost host;
        // Read at each call, so a test can change the selection after the session exists.
        host.selectedProjectID = [this] { return project::ProjectId::fromText(selected); };
        host.reloadProject = [this](project::ProjectId id,
                                    std::function<bool()> whileCurrent) -> QCoro::Task<> {
            // A request that is no longer current leaves no entry; a current one adds its id,
            // repeats included, and reads nothing from disk.
            if (whileCurrent())
                reloads.append(id.text());
            co_return;
        };
        host.setRunningStage = [](std::optional<pipeline::PipelineStage>, project::ProjectId) {};
        session = std::make_unique<review::ReviewSession>(std::move(inputs), std::move(host));
        return session.get();
    }
    review::ReviewSession *make() { return make(project()); }

    // Declaration order matters from here on: defaults needs a path inside dir, and settings and
    // factors are built from defaults.
    TempDir dir;
    std::shared_ptr<support::UserDefaults> defaults;
    preferences::Settings settings;
    pipeline::PipelineFactorStore factors;
    support::ActiveJobRegistry registry;
    project::ProjectStore store;
    project::SandboxGrantStore grants{project::SandboxAccessMode::direct, std::nullopt};
    QString selected;
    std::optional<execution::EngineRunNotices> proposeRun;
    QStringList reloads;
    std::unique_ptr<review::ReviewSession> session;
};

} // namespace lumvarde::test
