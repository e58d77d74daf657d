/*
 * Supplies the wording of the first-run gate and turns tool checks into what a row or a failure
 * banner shows. Fixed texts come from functions that translate once and hand out a reference to
 * the kept string, whereas idleHint and readySummary translate on every call. The choosing rules
 * are plain functions that work only on their arguments, and OnboardingGateTexts passes calls from
 * QML on to them. A translator has to be installed before a kept text is first asked for, because
 * that text does not follow a later change of language.
 */
#include "readiness/OnboardingGateContract.h"

#include <QCoreApplication>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lumvarde::readiness::OnboardingGateContract {

namespace {

// Looked up once, on first use, and kept for the life of the process.
#define GATE_TEXT(function, text, comment)                                                                   \
    const QString &function()                                                                                \
    {                                                                                                        \
        static const QString value = QCoreApplication::translate("OnboardingGateContract", text, comment);   \
        return value;                                                                                        \
    }

// With n left at -1 Qt does no plural handling. From 0 upwards it picks the plural form and
// replaces %n with the number.
QString tr(const char *text, const char *comment, int n = -1)
{
    return QCoreApplication::translate("OnboardingGateContract", text, comment, n);
}

} // namespace

const Header &bundledHeader()
{
    // Built on the first call and kept until the process ends, so callers may hold the returned
    // reference. All three strings are translated at that same moment.
    static const Header header{
        tr("SETUP", "Header eyebrow, bundled mode"),
        tr("A quick self-test", "Header title, bundled mode"),
        tr("We check that the cut engine and video tools run, then get the rest ready with you.",
           "Header subtitle, bundled mode"),
    };
    return header;
}

const Header &devHeader()
{
    static const Header header{
        tr("FOR DEVELOPERS", "Header eyebrow, dev mode"),
        tr("Connect the engine", "Header title, dev mode"),
        tr("This build ships without an engine. Choose the folder with the Lumvarde source code. We then "
           "check the tools automatically.",
           "Header subtitle, dev mode"),
    };
    return header;
}

// Each use defines one function that the header declares. They stand outside the unnamed namespace
// because other files link to them, so a name changed here has to change in the header too.
GATE_TEXT(bundledRepoRowLabel, "Cut tools", "Repo row label, bundled mode")
GATE_TEXT(devRepoRowLabel, "Engine repo", "Repo row label, dev mode")
GATE_TEXT(bundledAllAboardLine,
          "The cutting engine and video tools are in the app. The speech model comes from the "
          "pocketsphinx-en-us package.",
          "Bundled all-aboard line")
GATE_TEXT(devRepoPickerButton, "Choose the Lumvarde source folder…", "Folder picker button (#293)")
GATE_TEXT(devRepoPickerChangeButton, "Choose a different folder…", "Folder picker change button (#293)")
GATE_TEXT(runningLabel, "Checking tools…", "Preflight running label")
GATE_TEXT(readyDetailsTitle, "Details", "Disclosure title")
GATE_TEXT(failureTitlePrefix, "These tools are missing: ", "Failure banner title prefix")
GATE_TEXT(bundledFailureDetail,
          "The app is incomplete (it may have been moved or damaged). Please reinstall Lumvarde. You can "
          "also deliberately continue anyway. The manual fallback stays available.",
          "Failure detail, bundled mode")
GATE_TEXT(devRepoFailureDetail,
          "Choose the folder with the Lumvarde source code above and check again. You can also deliberately "
          "continue anyway. The manual fallback stays available.",
          "Failure detail, dev mode: only the engine folder is missing or invalid")
GATE_TEXT(devToolsFailureDetail,
          "Fix the items marked red above and check again. You can also deliberately continue anyway. The "
          "manual fallback stays available.",
          "Failure detail, dev mode: tools other than uv are missing")
GATE_TEXT(laterInSettingsNote,
          "You can switch on the AI assistant, cloud keys and YouTube later in Settings. The cut works "
          "without them.",
          "Later-in-settings note")
GATE_TEXT(privacyLocalTitle, "Your video is processed on this computer", "Privacy card title")
GATE_TEXT(privacyLocalDetail,
          "Transcription, cut and export run locally. An AI service receives nothing until you allow it. "
          "Once you do, it receives text from the transcript and project details, plus individual video "
          "frames if you enable image analysis, and your microphone audio (sent to OpenAI) in live voice "
          "mode. You can withdraw these permissions at any time.",
          "Privacy card detail, local")
GATE_TEXT(privacyCloudTitle, "A cloud AI service is selected", "Privacy card title, cloud")
GATE_TEXT(privacyCloudDetail,
          "Transcription, cut and export still run on this computer. After your permission the AI service "
          "receives text from the transcript and project details, with image analysis also single frames "
          "from the video, and in live voice mode your microphone audio (to OpenAI). You can withdraw these "
          "permissions at any time.",
          "Privacy card detail, cloud")

#undef GATE_TEXT

QString idleHint(bool isBundledMode)
{
    if (isBundledMode)
        return tr("The self-test starts automatically in a moment.", "Idle hint, bundled mode");
    return tr("Choose the source folder first. We’ll then check all dependencies automatically.",
              "Idle hint, dev mode (#293)");
}

QString readySummary(int count)
{
    // The count fills %n even without a translation: 5 gives "All 5 tools ready".
    return tr("All %n tools ready", "Ready summary; plural depends on count", count);
}

QString failureDetail(bool isBundledMode, const QStringList &missing)
{
    if (isBundledMode)
        return bundledFailureDetail();
    // Tested before the folder rule, so uv wins when both are missing: {"engine-repo", "uv"} gives
    // the uv text. The comparison is exact and needs raw check names, not display names.
    if (missing.contains(u"uv"_s)) {
        return tr("Fix the items marked red above (for example install uv with pipx) and check again. You "
                  "can also deliberately continue anyway. The manual fallback stays available.",
                  "Failure detail, dev mode");
    }
    // std::all_of is true for an empty list, so without the isEmpty test a call with nothing
    // missing would blame the folder. {"engine-repo"} gives the folder text, {"engine-repo",
    // "ffmpeg"} the tools text.
    const bool onlyFolder =
        !missing.isEmpty() && std::all_of(missing.begin(), missing.end(),
                                          [](const QString &name) { return name == u"engine-repo"_s; });
    return onlyFolder ? devRepoFailureDetail() : devToolsFailureDetail();
}

QList<execution::PreflightCheck> gateChecks(const execution::PreflightResult &result)
{
    QList<execution::PreflightCheck> checks;
    // Whether a check passed plays no part here, so failed required checks stay in the list and
    // can show their cross.
    for (const execution::PreflightCheck &check : result.checks) {
        if (check.required)
            checks.append(check);
    }
    return checks;
}

CheckRowState checkRowState(const execution::PreflightCheck &check)
{
    using checkmark::CheckMark;
    CheckRowState state;
    // A passed check is Ready whether or not it is required; `required` only decides between the
    // two failure marks. For example, ok false with required false gives OptionalMissing.
    if (check.ok) {
        state = {CheckMark::Ready, check.userFacingSummary(), {}, {}};
    } else if (check.required) {
        // The preflight's own reason says more than "Setup required".
        state = {CheckMark::Missing, check.detail, {}, {}};
    } else {
        state = {CheckMark::OptionalMissing, check.userFacingSummary(), {}, {}};
    }
    // Set after the branches because each of them assigns the whole state and would wipe a name
    // stored earlier. The label below needs both the name and the status text, so it comes last.
    state.displayName = execution::PreflightCheck::displayName(check.name);
    //: Accessibility label of a self-test row; %1 the tool, %2 its status
    state.accessibilityLabel = QCoreApplication::translate("OnboardingGateContract", "%1: %2")
                                   .arg(state.displayName, state.statusText);
    return state;
}

} // namespace lumvarde::readiness::OnboardingGateContract

namespace lumvarde::readiness {

QVariantMap OnboardingGateTexts::checkRow(const QString &name, bool ok, const QString &detail,
                                          bool required) const
{
    // The braces fill PreflightCheck by position: name, ok, detail, required. The order must match
    // the struct, or values land in the wrong fields.
    const OnboardingGateContract::CheckRowState state =
        OnboardingGateContract::checkRowState(execution::PreflightCheck{name, ok, detail, required});
    // The mark travels as a plain int, which QML can compare with the CheckMark values: Ready is
    // 0, Missing 1, OptionalMissing 2. Views read the row by these key strings, so renaming one
    // breaks them without a compile error.
    return {{u"mark"_s, int(state.mark)},
            {u"statusText"_s, state.statusText},
            {u"displayName"_s, state.displayName},
            {u"accessibilityLabel"_s, state.accessibilityLabel}};
}

QString OnboardingGateTexts::failureTitle(const QStringList &missingDisplayNames) const
{
    // Expects display names, unlike failureDetail. {"A", "B"} gives "These tools are missing: A,
    // B"; an empty list leaves just the prefix.
    return OnboardingGateContract::failureTitlePrefix() + missingDisplayNames.join(u", "_s);
}

QString OnboardingGateTexts::failureDetail(bool isBundledMode, const QStringList &missing) const
{
    // The namespace must be spelled out: inside the class the bare name means this method, which
    // would call itself without end.
    return OnboardingGateContract::failureDetail(isBundledMode, missing);
}

} // namespace lumvarde::readiness

#include "moc_OnboardingGateContract.cpp"
