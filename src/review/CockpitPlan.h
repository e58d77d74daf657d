#pragma once

#include "project/EDLRecords.h"
#include "review/CutPhase.h"
#include "review/VisionMark.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::review {

// The run plan of one clip as the cockpit shows it: which steps an automatic run consists of,
// which optional steps are on (four levers mirroring settings), where each step runs, and what the
// last vision check of the pauses did. A value, rebuilt from its sources on every read; the review
// session writes toggled levers back to the settings.
struct CockpitPlan
{
    Q_DECLARE_TR_FUNCTIONS(CockpitPlan)

public:
    struct Levers
    {
        // True leaves the vision check out.
        bool skipVisionJudge = false;
        bool musicBed = true;
        bool translateEnglish = false;
        // The publish phase mode is not "skip".
        bool publishAssets = true;
        friend bool operator==(const Levers &, const Levers &) = default;
    };

    enum class Step {
        cutProposal,
        visionPauseCheck,
        noiseScan,
        musicBed,
        englishSubtitles,
        enhance,
        youtubeAssets,
        directUpload
    };
    enum class Availability { wired, alwaysOn, notYetEffective };
    enum class VisionOutcome { checked, skipped };
    using VisionMark = cockpit::VisionMark;

    // Another assistant than the selected one judged the pauses.
    struct VisionFallbackRun
    {
        QString provider;
        QString note;
        friend bool operator==(const VisionFallbackRun &, const VisionFallbackRun &) = default;
    };

    Levers levers;
    QString brainProvider;
    QString brainLocalBaseURL;
    std::optional<QString> youtubeChannel;
    std::optional<VisionOutcome> visionOutcome;
    std::optional<VisionFallbackRun> visionFallbackRun;
    // Why no assistant answers now; empty while one does. A step that needs one cannot run.
    QString assistantProblem;

    [[nodiscard]] static const QList<Step> &allSteps();
    // The steps whose availability is not notYetEffective, in step order: the plan's rows.
    [[nodiscard]] static const QList<Step> &shownSteps();
    [[nodiscard]] static QString stepName(Step step);
    [[nodiscard]] static QString title(Step step);
    [[nodiscard]] static Availability availability(Step step);
    [[nodiscard]] static std::optional<QString> availabilityNote(Step step);

    [[nodiscard]] bool isSelected(Step step) const;
    // The step needs an assistant and none answers: it is not ticked, and cannot be.
    [[nodiscard]] bool waitsForAssistant(Step step) const;
    // Flips the step's lever; steps without a lever change nothing.
    void toggle(Step step);
    // The badge at the end of the step's row.
    [[nodiscard]] QString hint(Step step) const;

    [[nodiscard]] VisionMark visionMark() const;
    [[nodiscard]] bool visionCheckWasSkipped() const;
    [[nodiscard]] std::optional<QString> visionRunNote() const;

    // Where an assistant runs: "on this computer" or "other computer" for the local endpoint, the
    // product name for the command-line assistants. A provider not in `available` counts as local.
    [[nodiscard]] static QString assistantBadge(const QString &provider, const QString &localBaseURL,
                                                const QStringList &available);
    // The same over the provider catalogue.
    [[nodiscard]] static QString assistantBadge(const QString &provider, const QString &localBaseURL);

    // What the cut's pause table says of the last vision check.
    [[nodiscard]] static std::optional<VisionOutcome>
    visionOutcomeOf(const std::optional<project::PauseAnalysis> &pauseAnalysis);
    // The judge's own outcome combined with the cut's pause table.
    [[nodiscard]] static std::optional<VisionOutcome>
    visionOutcomeOf(std::optional<VisionOutcome> live,
                    const std::optional<project::PauseAnalysis> &pauseAnalysis);

    friend bool operator==(const CockpitPlan &, const CockpitPlan &) = default;
};

// The cockpit's one primary action.
struct CockpitPrimaryAction
{
    enum class Kind { runToApproval, goToApproval, continueAt, reviewPublished };

    Kind kind = Kind::runToApproval;
    // runToApproval: the run stops at the approval; goToApproval: an older approval is renewed.
    bool flag = false;
    // continueAt: export or publish.
    CutPhase phase = CutPhase::exportPhase;

    [[nodiscard]] static CockpitPrimaryAction runToApproval(bool stopsAtApproval)
    {
        return {Kind::runToApproval, stopsAtApproval, CutPhase::exportPhase};
    }
    [[nodiscard]] static CockpitPrimaryAction goToApproval(bool renewsOlderApproval)
    {
        return {Kind::goToApproval, renewsOlderApproval, CutPhase::exportPhase};
    }
    [[nodiscard]] static CockpitPrimaryAction continueAt(CutPhase phase)
    {
        return {Kind::continueAt, false, phase};
    }
    [[nodiscard]] static CockpitPrimaryAction reviewPublished()
    {
        return {Kind::reviewPublished, false, CutPhase::publish};
    }

    [[nodiscard]] static bool isContinuable(CutPhase phase)
    {
        return phase == CutPhase::exportPhase || phase == CutPhase::publish;
    }
    // `autoApprove` is the automatic-approval setting; `landed` says the project's automatic run
    // stopped at the approval.
    [[nodiscard]] static CockpitPrimaryAction resolve(const CutPhaseInputs &inputs, bool autoApprove,
                                                      bool landed);

    // Payloads count only for the kinds that carry them.
    friend bool operator==(const CockpitPrimaryAction &a, const CockpitPrimaryAction &b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Kind::runToApproval:
        case Kind::goToApproval:
            return a.flag == b.flag;
        case Kind::continueAt:
            return a.phase == b.phase;
        case Kind::reviewPublished:
            return true;
        }
        return true;
    }
};

// Whether the review column shows the full list of steps (true) or the cockpit.
struct CockpitEntryDecider
{
    bool isInStack = false;
    friend bool operator==(const CockpitEntryDecider &, const CockpitEntryDecider &) = default;
};

} // namespace lumvarde::review
