#include "review/CockpitPlan.h"

#include "assistant/AssistantDestination.h"
#include "assistant/BrainProviderOption.h"
#include "support/EditFolder.h"
#include "support/TextTable.h"

using namespace Qt::StringLiterals;

namespace lumvarde::review {

// The steps' names, as the settings and the logs spell them.
LUMVARDE_TEXT_TABLE(CockpitPlan::Step, {CockpitPlan::Step::cutProposal, "cutProposal"},
                    {CockpitPlan::Step::visionPauseCheck, "visionPauseCheck"},
                    {CockpitPlan::Step::noiseScan, "noiseScan"}, {CockpitPlan::Step::musicBed, "musicBed"},
                    {CockpitPlan::Step::englishSubtitles, "englishSubtitles"},
                    {CockpitPlan::Step::enhance, "enhance"},
                    {CockpitPlan::Step::youtubeAssets, "youtubeAssets"},
                    {CockpitPlan::Step::directUpload, "directUpload"})

const QList<CockpitPlan::Step> &CockpitPlan::allSteps()
{
    static const QList<Step> steps{Step::cutProposal,   Step::visionPauseCheck, Step::noiseScan,
                                   Step::musicBed,      Step::englishSubtitles, Step::enhance,
                                   Step::youtubeAssets, Step::directUpload};
    return steps;
}

const QList<CockpitPlan::Step> &CockpitPlan::shownSteps()
{
    static const QList<Step> shown = [] {
        QList<Step> steps;
        for (Step step : allSteps()) {
            if (availability(step) != Availability::notYetEffective)
                steps.append(step);
        }
        return steps;
    }();
    return shown;
}

QString CockpitPlan::stepName(Step step)
{
    return support::rawValue(step);
}

QString CockpitPlan::title(Step step)
{
    switch (step) {
    case Step::cutProposal:
        //: Cockpit plan step title
        return tr("Propose cut");
    case Step::visionPauseCheck:
        //: Cockpit plan step title
        return tr("Check pauses with vision");
    case Step::noiseScan:
        //: Cockpit plan step title
        return tr("Noise scan");
    case Step::musicBed:
        //: Cockpit plan step title
        return tr("Add music bed");
    case Step::englishSubtitles:
        //: Cockpit plan step title
        return tr("English subtitles");
    case Step::enhance:
        //: Cockpit plan step title
        return tr("Enhance (timelapse, cards)");
    case Step::youtubeAssets:
        //: Cockpit plan step title
        return tr("Generate YouTube assets");
    case Step::directUpload:
        //: Cockpit plan step title
        return tr("Upload directly");
    }
    return {};
}

CockpitPlan::Availability CockpitPlan::availability(Step step)
{
    switch (step) {
    case Step::cutProposal:
        return Availability::alwaysOn;
    case Step::noiseScan:
    case Step::enhance:
    case Step::directUpload:
        return Availability::notYetEffective;
    case Step::visionPauseCheck:
    case Step::musicBed:
    case Step::englishSubtitles:
    case Step::youtubeAssets:
        return Availability::wired;
    }
    return Availability::wired;
}

std::optional<QString> CockpitPlan::availabilityNote(Step step)
{
    switch (availability(step)) {
    case Availability::alwaysOn:
        //: Cockpit plan row state: the step is not optional
        return tr("always runs");
    case Availability::notYetEffective:
        //: Cockpit plan row state: the checkbox has no effect yet
        return tr("not wired up yet");
    case Availability::wired:
        break;
    }
    return std::nullopt;
}

namespace {

// The lever a step's checkbox moves. The vision check's lever says "skip", so its checkbox shows
// the lever inverted.
struct Lever
{
    bool CockpitPlan::Levers::*field;
    bool inverted = false;
};

// None for a step without a checkbox of its own.
std::optional<Lever> leverOf(CockpitPlan::Step step)
{
    using Step = CockpitPlan::Step;
    using Levers = CockpitPlan::Levers;
    switch (step) {
    case Step::visionPauseCheck:
        return Lever{&Levers::skipVisionJudge, true};
    case Step::musicBed:
        return Lever{&Levers::musicBed};
    case Step::englishSubtitles:
        return Lever{&Levers::translateEnglish};
    case Step::youtubeAssets:
        return Lever{&Levers::publishAssets};
    case Step::cutProposal:
    case Step::noiseScan:
    case Step::enhance:
    case Step::directUpload:
        break;
    }
    return std::nullopt;
}

} // namespace

bool CockpitPlan::waitsForAssistant(Step step) const
{
    return step == Step::englishSubtitles && !assistantProblem.isEmpty();
}

bool CockpitPlan::isSelected(Step step) const
{
    if (step == Step::cutProposal)
        return true;
    const std::optional<Lever> lever = leverOf(step);
    return lever && levers.*lever->field != lever->inverted;
}

void CockpitPlan::toggle(Step step)
{
    if (const std::optional<Lever> lever = leverOf(step))
        levers.*lever->field = !(levers.*lever->field);
}

QString CockpitPlan::hint(Step step) const
{
    switch (step) {
    case Step::cutProposal:
        //: Cockpit plan step badge: how the step runs
        return tr("autonomous");
    case Step::visionPauseCheck:
        if (visionCheckWasSkipped()) {
            //: Cockpit plan step badge: the vision check was left out on the last run (provider not
            //: reachable, frames not allowed or unreadable, or an auto-cut run without the vision check)
            return tr("skipped last run");
        }
        if (visionOutcome == VisionOutcome::checked && visionFallbackRun)
            return assistantBadge(visionFallbackRun->provider, brainLocalBaseURL);
        return assistantBadge(brainProvider, brainLocalBaseURL);
    case Step::noiseScan:
        //: Cockpit plan step badge: the step runs on this computer
        return tr("on this computer");
    case Step::musicBed:
        //: Music mood preset name
        return tr("Focus");
    case Step::englishSubtitles:
        if (waitsForAssistant(step)) {
            //: Cockpit plan step badge: the step needs an assistant and none answers
            return tr("no assistant answers");
        }
        return assistantBadge(brainProvider, brainLocalBaseURL);
    case Step::enhance:
        //: Cockpit plan step badge
        return tr("optional");
    case Step::youtubeAssets:
        return support::EditFolder::name(support::EditFile::youtubeMd);
    case Step::directUpload:
        if (youtubeChannel && !youtubeChannel->isEmpty())
            return *youtubeChannel;
        //: Cockpit plan step badge: no YouTube account is connected
        return tr("no account");
    }
    return {};
}

CockpitPlan::VisionMark CockpitPlan::visionMark() const
{
    if (levers.skipVisionJudge)
        return VisionMark::Off;
    if (!visionOutcome)
        return VisionMark::Planned;
    return *visionOutcome == VisionOutcome::checked ? VisionMark::Checked : VisionMark::Skipped;
}

bool CockpitPlan::visionCheckWasSkipped() const
{
    return !levers.skipVisionJudge && visionOutcome == VisionOutcome::skipped;
}

std::optional<QString> CockpitPlan::visionRunNote() const
{
    if (visionOutcome == VisionOutcome::checked && visionFallbackRun)
        return visionFallbackRun->note;
    return std::nullopt;
}

QString CockpitPlan::assistantBadge(const QString &provider, const QString &localBaseURL,
                                    const QStringList &available)
{
    const QString id = available.contains(provider) ? provider : u"local"_s;
    if (id == u"local"_s) {
        if (assistant::AssistantDestination::isThisMacURL(localBaseURL)) {
            //: Cockpit plan step badge: the step runs on this computer
            return tr("on this computer");
        }
        //: Cockpit plan step badge: the local assistant is set to another machine
        return tr("other computer");
    }
    if (id == u"claude"_s)
        return u"Claude"_s;
    if (id == u"codex"_s)
        return u"Codex"_s;
    if (id == u"gemini"_s)
        return u"Gemini"_s;
    return id;
}

QString CockpitPlan::assistantBadge(const QString &provider, const QString &localBaseURL)
{
    QStringList ids;
    for (const assistant::BrainProviderOption &option : assistant::BrainProviderOption::all())
        ids.append(option.id());
    return assistantBadge(provider, localBaseURL, ids);
}

std::optional<CockpitPlan::VisionOutcome>
CockpitPlan::visionOutcomeOf(const std::optional<project::PauseAnalysis> &pauseAnalysis)
{
    if (!pauseAnalysis)
        return std::nullopt;
    bool any = false;
    bool allMechanical = true;
    for (const project::PauseEntry &pause : pauseAnalysis->pauses) {
        if (pause.klass == project::PauseClass::deadAir)
            continue;
        any = true;
        if (pause.decidedBy != u"mechanical"_s)
            allMechanical = false;
    }
    if (!any)
        return VisionOutcome::checked;
    if (allMechanical)
        return VisionOutcome::skipped;
    return std::nullopt;
}

std::optional<CockpitPlan::VisionOutcome>
CockpitPlan::visionOutcomeOf(std::optional<VisionOutcome> live,
                             const std::optional<project::PauseAnalysis> &pauseAnalysis)
{
    if (!live)
        return visionOutcomeOf(pauseAnalysis);
    if (*live == VisionOutcome::skipped)
        return VisionOutcome::skipped;
    if (!pauseAnalysis)
        return std::nullopt;
    if (visionOutcomeOf(pauseAnalysis) == VisionOutcome::skipped)
        return VisionOutcome::skipped;
    return VisionOutcome::checked;
}

CockpitPrimaryAction CockpitPrimaryAction::resolve(const CutPhaseInputs &inputs, bool autoApprove,
                                                   bool landed)
{
    if (inputs.isApproved) {
        if (inputs.published)
            return reviewPublished();
        const CutPhase current = CutPhases::current(inputs);
        return continueAt(isContinuable(current) ? current : CutPhase::exportPhase);
    }
    if (landed)
        return goToApproval(false);
    if (inputs.needsReapproval)
        return goToApproval(true);
    return runToApproval(!autoApprove);
}

} // namespace lumvarde::review
