/*
 * Builds the models of one review in dependency order and wires them together. Values shared by
 * several of them, such as the folder, the source, the grade and the job registry, are worked out
 * once at the top. Models that others need come first: the anomaly rows before their judge, and
 * the cut grade and publish models before the copilot. All are created with the same `parent`, and
 * some callbacks are moved out of `inputs`, so one set of inputs serves one build.
 */
#include "review/ReviewModelSet.h"

#include "cut/AnomalyJudgeModel.h"
#include "cut/AnomalyRowModel.h"
#include "cut/ApproveModel.h"
#include "cut/ContentProfileModel.h"
#include "cut/CutGradeModel.h"
#include "cut/ForceCutModel.h"
#include "cut/KeepMoreModel.h"
#include "cut/PauseMapModel.h"
#include "export/EnhanceModel.h"
#include "preferences/Settings.h"
#include "review/AutoCutModels.h"
#include "review/ReviewSession.h"

namespace lumvarde::review {

namespace {

constexpr double kPollInterval = 0.02;

// Turns an empty path into no value, for the models that take an optional source; the others
// receive the plain string, which may be empty.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ReviewModelSet ReviewModelSet::build(ReviewSessionInputs &inputs, const Shared &shared, QObject *parent)
{
    const project::Project &project = inputs.project;
    // A project without a cut gets a default `EDL`, so the reads below need no check of their own.
    const project::EDL edl = project.edl.value_or(project::EDL());
    const execution::EngineClient &engine = inputs.engine;
    preferences::Settings *const settingsPtr = inputs.settings;
    const support::EditFolder folder = project.editFolder();
    const QString transcript = folder.cleanTranscript();
    const QString source = project.sourcePath();
    const std::optional<QString> sourceOrNone = nonEmpty(source);
    // The registry is dereferenced here without a test, so `inputs.models.registry` must be set,
    // whereas the settings may be null.
    support::ActiveJobRegistry &registry = *inputs.models.registry;
    project::ProjectStore *store = inputs.models.projectStore;
    const execution::EngineClient::CutGrade grade = shared.cutModels.grade;

    ReviewModelSet set;
    set.contentProfile = new cut::ContentProfileModel(
        engine, folder, sourceOrNone, grade,
        cut::ContentProfileModel::initialProfile(edl.audit.contentProfile), kPollInterval, registry, parent);
    set.anomalies = new cut::AnomalyRowModel(edl, folder, parent);
    // The intensity is read each time the judge asks, so a later change in the settings counts.
    // Once the settings are gone, or if there were none, the answer is `balanced`.
    QPointer<preferences::Settings> settings = settingsPtr;
    set.anomalyJudge = new cut::AnomalyJudgeModel(
        engine, folder, source, grade, set.anomalies,
        [settings] {
            return settings ? settings->assistant()->interviewIntensity()
                            : preferences::Settings::InterviewIntensity::balanced;
        },
        kPollInterval, registry, parent);
    // The model takes the cut's own level, custom values included, as the level applied.
    set.cutGrade =
        new cut::CutGradeModel(engine, folder, sourceOrNone, std::nullopt, grade, edl.remainingDurationS(),
                               edl.source.durationS, kPollInterval, registry, parent);
    set.keepMore =
        new cut::KeepMoreModel(engine, folder, sourceOrNone, grade,
                               folder.file(support::EditFile::marathonPool), kPollInterval, registry, parent);
    set.forceCut =
        new cut::ForceCutModel(engine, folder, sourceOrNone, grade, kPollInterval, registry, parent);
    set.redactionWarnings = new project::RedactionWarningLedger(folder.path(), inputs.ledgerOptions, parent);

    // The approve model comes from `shared` and is not made here, so it is held weakly. The probe
    // asks it at the moment of the call, and reports not approved once the model no longer exists.
    // Enhance, assets, publish and copilot all get this same probe, so they agree on the approval.
    QPointer<cut::ApproveModel> approve = shared.cutModels.approve.get();
    const std::function<bool()> approvalProbe = [approve] { return approve && approve->approvedOnDisk(); };

    EnhanceModel::Setup enhance;
    enhance.source = source;
    enhance.folder = folder;
    enhance.isApproved = approvalProbe;
    enhance.projectStore = store;
    enhance.registry = &registry;
    enhance.pollInterval = kPollInterval;
    set.enhance = new EnhanceModel(engine, std::move(enhance), parent);

    publish::YouTubeAssetsModel::Setup assets;
    assets.folder = folder;
    assets.transcript = transcript;
    assets.seriesPath = shared.seriesURL;
    assets.isApproved = approvalProbe;
    assets.copyRoute = shared.copyRoute;
    // Moved, not copied: after this `inputs` no longer holds the callback. The same goes for the
    // two keychain entries and the copilot's fallback below.
    assets.copyFallback = std::move(inputs.copyFallback);
    assets.pollInterval = kPollInterval;
    assets.settings = settingsPtr;
    assets.registry = &registry;
    set.youtubeAssets = new publish::YouTubeAssetsModel(engine, std::move(assets), parent);

    publish::PublishModel::Setup publish;
    publish.folder = folder;
    publish.mp4Path = folder.render();
    publish.isApproved = approvalProbe;
    publish.registry = &registry;
    publish.settings = settingsPtr;
    publish.projectStore = store;
    publish.keychainRead = std::move(inputs.keychainRead);
    publish.youtubeTokenKeychain = std::move(inputs.youtubeTokenKeychain);
    set.publish = new publish::PublishModel(engine, std::move(publish), parent);
    // The upload channel is the one these settings chose.
    if (settingsPtr)
        set.publish->setSelectedUploadAccountId(settingsPtr->publishing()->selectedYouTubeAccountId());

    lumvarde::copilot::CopilotModel::Setup copilot;
    copilot.provider = inputs.brainProvider;
    // The live provider is set only when the inputs have one, since a wrapper around an empty
    // function would look callable and fail when called.
    if (inputs.liveBrainProvider) {
        copilot.liveProvider = [live =
                                    inputs.liveBrainProvider]() -> lumvarde::copilot::CopilotModel::Provider {
            return live();
        };
    }
    copilot.folder = folder;
    copilot.sourcePath = source;
    copilot.repoPath = shared.repoPath;
    // These figures are taken from the cut as it is now; the struct does not follow later changes
    // to it.
    copilot.brainInput = assistant::BrainNarrationInput{
        project.state.displayName, support::rawValue(edl.policy), edl.source.durationS,
        edl.remainingDurationS(),  qint64(edl.cutCount()),        std::nullopt};
    copilot.cut = shared.cut;
    copilot.pauseMapModel = shared.cutModels.pauseMap.get();
    // The copilot gets the very models built above, not copies, so it works on the same state as
    // the views.
    copilot.cutGradeModel = set.cutGrade;
    copilot.engineClient = engine;
    copilot.edlPath = folder.cut();
    copilot.transcriptPath = transcript;
    copilot.seriesPath = shared.seriesURL;
    copilot.isApproved = approvalProbe;
    copilot.copyRoute = shared.copyRoute;
    copilot.settings = settingsPtr;
    copilot.registry = &registry;
    copilot.copilotFallback = std::move(inputs.copilotFallback);
    copilot.publishingModel = set.publish;
    set.copilot = new lumvarde::copilot::CopilotModel(std::move(copilot), parent);

    // A youtube.md just written is what the upload form offers, whichever view started the run.
    QObject::connect(set.youtubeAssets, &publish::YouTubeAssetsModel::stateChanged, set.publish,
                     [assetsModel = set.youtubeAssets, publishModel = set.publish] {
                         if (assetsModel && publishModel &&
                             assetsModel->stateKind() == publish::YouTubeAssetsModel::StateKind::Done)
                             publishModel->reloadCopyFromYoutubeMD();
                     });
    return set;
}

} // namespace lumvarde::review
