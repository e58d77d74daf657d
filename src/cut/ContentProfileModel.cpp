/*
 * Reruns the engine's cut decision with a chosen content profile and supplies the text, glyph and
 * failure card that the banner shows for it. A choice arrives through the picker's index or the
 * setter, apply() turns it into a request that the base class runs and proves, and a proven cut
 * leads to idle and then the reload hook. followCut() brings in the profile of a cut on disk by
 * comparing the selected profile with the last recorded one, so those two fields together tell
 * whether a choice is still pending. The static helpers map a detected id to display values and
 * accept missing or unknown ids.
 */
#include "cut/ContentProfileModel.h"
#include "execution/Run.h"
#include "support/Property.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

// Selected and recorded profile start out equal, so the first followCut() sees no pending choice
// and may move the picker.
ContentProfileModel::ContentProfileModel(execution::EngineClient engine, support::EditFolder folder,
                                         std::optional<QString> source,
                                         execution::EngineClient::CutGrade grade,
                                         execution::EngineClient::ContentProfile initialProfile,
                                         double pollInterval, support::ActiveJobRegistry &registry,
                                         QObject *parent)
    : TrackedJobModel(std::move(engine), std::move(folder), pollInterval, registry,
                      project::EDLWriteStep{
                          u"contentProfile"_s,
                          tr("the content profile",
                             "the step that holds the cut while it is recomputed for a content profile")},
                      parent),
      m_source(std::move(source)), m_grade(grade), m_selectedProfile(initialProfile),
      m_recordedProfile(initialProfile)
{
}

void ContentProfileModel::setSelectedProfile(execution::EngineClient::ContentProfile profile)
{
    if (support::assignIfChanged(m_selectedProfile, profile))
        Q_EMIT selectedProfileChanged();
}

// The profile is copied up front, so changing the picker during the run does not alter the
// request. A cut that is not proven ends the coroutine before the state is set to idle.
QCoro::Task<> ContentProfileModel::apply()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const execution::EngineClient::ContentProfile profile = m_selectedProfile;
    RunPlan plan = cutDecisionPlan(
        u"content-profile re-run failed: %1"_s, u"content-profile re-run did not reach a terminal state"_s,
        [this, profile](const CutBefore &before) {
            // Unlike the profile, the grade is settled only when this builder receives the cut;
            // m_grade serves when there is none to read.
            const execution::EngineClient::CutGrade grade = before.edl ? gradeOf(*before.edl) : m_grade;
            execution::requests::CutDecisionRequest request = cutDecisionRequest(grade, m_source);
            request.contentProfile = profile;
            return request;
        });
    const QString failureText = tr("The new cut could not be loaded. Apply the content profile again.",
                                   "the content-profile re-run's written cut could not be read back");
    QCoro::Task<std::optional<project::EDL>> proving = runAndProve(
        std::move(plan), failureText, u"content-profile re-run wrote an EDL that failed to load: %1"_s);
    const std::optional<project::EDL> cut = co_await std::move(proving);
    // The model may have gone or moved on during the await, so the guard is checked before any
    // member is touched again.
    if (!alive.still() || !cut)
        co_return;
    setState(State::idle());
    setMessage(std::nullopt);
    // This frame keeps its own hook object across the await, because a coroutine lambda reads its
    // captures from the lambda object while it runs. No member is used after the reload.
    const Reload reload = onReloaded();
    QCoro::Task<> reloading = reload();
    co_await std::move(reloading);
}

execution::EngineClient::ContentProfile
ContentProfileModel::initialProfile(const std::optional<QString> &detected)
{
    const QList<enums::ContentProfile::Profile> offered = enums::ContentProfile::offered();
    const auto profile = detected ? enums::ContentProfile::fromId(*detected) : std::nullopt;
    // A missing id, an unknown id and a known profile that is not offered all give the first
    // entry, which requires the offered list not to be empty.
    return profile && offered.contains(*profile) ? *profile : offered.constFirst();
}

QString ContentProfileModel::label(const std::optional<QString> &detected)
{
    if (!detected)
        return tr("Profile not detected");
    const auto profile = enums::ContentProfile::fromId(*detected);
    const QString shown = profile ? enums::ContentProfile::detectedLabel(*profile) : QString();
    // An id without a label of its own is shown raw: "abc" would read "Profile: abc".
    return shown.isEmpty() ? tr("Profile: %1").arg(*detected) : shown;
}

ContentProfileModel::Failure ContentProfileModel::failure(const execution::EngineError &error)
{
    const QString couldNot = tr("The content profile could not be applied.");
    const QString tryAgain = tr("Try again.", "the next step after a failed engine step");
    // Tested first so that a cancelled step gets a card without technical detail. An exit marked
    // as a foreign signal skips this and reaches the general card at the end.
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>();
        exit && !exit->foreignSignal && execution::EngineError::cancellationText(exit->code))
        return {tr("Applying the content profile stopped before it finished."), tryAgain, std::nullopt};
    if (error.as<execution::EngineError::ContractMismatch>())
        return {couldNot,
                tr("This project was saved by a newer version of Lumvarde. Update the app, then try again."),
                error.description()};
    if (const auto *refusal = error.as<execution::EngineError::AppRefusal>())
        return {couldNot, refusal->text, refusal->detail};
    return {couldNot, tryAgain + u' ' + tr("The details below show what went wrong."), error.detail()};
}

namespace {

std::optional<QString> detectedString(const QVariant &detected)
{
    // The type is tested, not converted: a number or an undefined value counts as not detected,
    // while an empty string still counts as detected.
    if (detected.typeId() != QMetaType::QString)
        return std::nullopt;
    return detected.toString();
}

} // namespace

QString ContentProfileModel::glyph(const std::optional<QString> &detected)
{
    const auto profile = detected ? enums::ContentProfile::fromId(*detected) : std::nullopt;
    const QString glyph = profile ? enums::ContentProfile::glyph(*profile) : QString();
    return glyph.isEmpty() ? u"questionmark.circle"_s : glyph;
}

QStringList ContentProfileModel::profileTitles()
{
    QStringList titles;
    for (const enums::ContentProfile::Profile profile : enums::ContentProfile::offered())
        titles.append(enums::ContentProfile::title(profile));
    return titles;
}

int ContentProfileModel::selectedIndex() const
{
    // Gives -1 when the selected profile is not among those offered; setSelectedIndex() ignores
    // that value.
    return int(enums::ContentProfile::offered().indexOf(m_selectedProfile));
}

void ContentProfileModel::setSelectedIndex(int index)
{
    const QList<enums::ContentProfile::Profile> offered = enums::ContentProfile::offered();
    if (index >= 0 && index < offered.size())
        setSelectedProfile(offered.at(index));
}

QString ContentProfileModel::progressText() const
{
    const QString text = messageText();
    return text.isEmpty() ? tr("Recomputing cut…") : text;
}

execution::FailureCard ContentProfileModel::failureValue() const
{
    if (state().kind() != StateKind::Failed || !state().error())
        return {};
    Failure shown = failure(*state().error());
    return execution::FailureCard(
        {std::move(shown.headline), std::move(shown.nextStep), std::move(shown.detail)});
}

void ContentProfileModel::applyFromBanner()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    apply();
}

bool ContentProfileModel::isDetected(const QVariant &detected)
{
    return detectedString(detected).has_value();
}

QString ContentProfileModel::detectedLabel(const QVariant &detected)
{
    return label(detectedString(detected));
}

QString ContentProfileModel::detectedGlyph(const QVariant &detected)
{
    return glyph(detectedString(detected));
}

bool ContentProfileModel::showsKeepMoreHint(const QVariant &detected, bool keepMoreApplied)
{
    const std::optional<QString> shown = detectedString(detected);
    // An unknown id yields an empty optional, which never equals a profile, so no hint appears for
    // it.
    return shown && enums::ContentProfile::fromId(*shown) == enums::ContentProfile::Profile::ScreencastDemo &&
           !keepMoreApplied;
}

void ContentProfileModel::followCut(const project::EDL &edl)
{
    const execution::EngineClient::ContentProfile recorded = initialProfile(edl.audit.contentProfile);
    // A choice the user made and has not applied yet stays.
    const bool untouched = m_selectedProfile == m_recordedProfile;
    // Must come after the comparison above, which needs the old value. With A recorded and A
    // selected, a cut recording B moves both to B; with C selected, C stays and only the record
    // becomes B. During a run the record still advances but the picker does not.
    m_recordedProfile = recorded;
    if (untouched && !isRunning())
        setSelectedProfile(recorded);
}

} // namespace lumvarde::cut

#include "moc_ContentProfileModel.cpp"
