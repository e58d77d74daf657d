/*
 * Keeps the selected cut level apart from the applied one and moves the applied one only on
 * evidence from a cut that was read. apply() fixes the selected grade, lets the base class run the
 * job and read the result back, and then publishes durations, grade and idle state in that order.
 * followCut() does the same bookkeeping for a cut that came from elsewhere, without a run. Setters
 * emit only on a real change, which keeps the signal round trip with a listener finite.
 */
#include "cut/CutGradeModel.h"
#include "execution/Run.h"
#include "support/Property.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

CutGradeModel::CutGradeModel(execution::EngineClient engine, support::EditFolder folder,
                             std::optional<QString> source, std::optional<QString> pauseMap,
                             std::optional<execution::EngineClient::CutGrade> initialGrade,
                             std::optional<double> initialRemaining,
                             std::optional<double> initialSourceDuration, double pollInterval,
                             support::ActiveJobRegistry &registry, QObject *parent)
    : TrackedJobModel(
          std::move(engine), std::move(folder), pollInterval, registry,
          project::EDLWriteStep{
              u"cutGrade"_s,
              tr("the cut level", "the step that holds the cut while it is recomputed at a new cut level")},
          parent),
      m_source(std::move(source)), m_pauseMap(std::move(pauseMap)), m_appliedGrade(initialGrade),
      m_remainingDuration(initialRemaining), m_sourceDuration(initialSourceDuration)
{
    setKeepsStoppingJob(true);
    // Without an initial grade m_appliedGrade stays empty, so hasUnappliedChange() is true and
    // even the default level can be applied.
    if (initialGrade) {
        m_selectedGrade = *initialGrade;
        // The fields must match a custom starting grade. If it had 2.0 and the field kept 1.2, the
        // chooser would replace the selection with 1.2 at the next gradesChanged.
        if (enums::CutLevel::row(initialGrade->kind()).chooserOnly) {
            m_customMinSilenceS = initialGrade->minSilenceS();
            m_customBreathingRoomS = initialGrade->breathingRoomS();
        }
    }
}

void CutGradeModel::setSelectedGrade(const execution::EngineClient::CutGrade &grade)
{
    if (support::assignIfChanged(m_selectedGrade, grade))
        Q_EMIT gradesChanged();
}

void CutGradeModel::setCustomMinSilenceS(double seconds)
{
    if (support::assignIfChanged(m_customMinSilenceS, seconds))
        Q_EMIT gradesChanged();
}

void CutGradeModel::setCustomBreathingRoomS(double seconds)
{
    if (support::assignIfChanged(m_customBreathingRoomS, seconds))
        Q_EMIT gradesChanged();
}

QCoro::Task<> CutGradeModel::apply()
{
    // Both conditions count: in any state but Idle, applying the unchanged level again still goes
    // through.
    if (!hasUnappliedChange() && stateKind() == StateKind::Idle)
        co_return;
    // Taken before the wait and asked right after it, before a member is touched, because other
    // code runs in between.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // A copy, since the selection may change during the run. The request and the applied level
    // both use this one, and a newer choice then shows as unapplied.
    const execution::EngineClient::CutGrade grade = m_selectedGrade;
    RunPlan plan = cutDecisionPlan(
        u"cut-grade re-run failed: %1"_s, u"re-run did not reach a terminal state"_s,
        [this, grade](const CutBefore &before) {
            // The profile the cut carries now, so a level change keeps an applied profile
            // override.
            execution::requests::CutDecisionRequest request = cutDecisionRequest(grade, m_source);
            request.pauseMap = m_pauseMap;
            if (enums::CutLevel::row(grade.kind()).rerunNamesProfile) {
                // Auto is the fallback both when there was no earlier cut and when that cut
                // records no profile.
                const auto recorded = before.edl ? profileOf(*before.edl) : std::nullopt;
                request.contentProfile = recorded.value_or(execution::EngineClient::ContentProfile::Auto);
            }
            return request;
        });
    const QString failureText = tr("The new cut could not be loaded. Apply the cut level again.",
                                   "the cut-level re-run's written cut could not be read back");
    QCoro::Task<std::optional<project::EDL>> proving =
        runAndProve(std::move(plan), failureText, u"cut-grade re-run wrote an EDL that failed to load: %1"_s);
    const std::optional<project::EDL> cut = co_await std::move(proving);
    // Without a cut that could be read back, the applied level and the durations stay as they
    // were.
    if (!alive.still() || !cut)
        co_return;
    m_remainingDuration = cut->remainingDurationS();
    m_sourceDuration = cut->source.durationS;
    Q_EMIT durationsChanged();
    if (m_appliedGrade != grade) {
        m_appliedGrade = grade;
        Q_EMIT gradesChanged();
    }
    // Goes last, so whoever reacts to the idle state already reads the new level and lengths.
    setState(State::idle());
    setMessage(std::nullopt);
    // Not awaited: the level is applied whatever the review does with it.
    [](Reload reload) -> QCoro::Task<> {
        // The hook is a parameter, so the coroutine's frame keeps it alive through the wait; a
        // capture would end with the temporary lambda.
        QCoro::Task<> reloading = reload();
        co_await std::move(reloading);
    }(onReloaded());
}

void CutGradeModel::followCut(const project::EDL &edl)
{
    const execution::EngineClient::CutGrade recorded = gradeOf(edl);
    // Must be read before m_appliedGrade is overwritten, as it compares with it. With A applied
    // and selected, a cut recording B moves the selection to B; with C selected, C stays.
    const bool untouched = !hasUnappliedChange();
    bool gradesMoved = false;
    if (m_appliedGrade != recorded) {
        m_appliedGrade = recorded;
        gradesMoved = true;
    }
    if (untouched && !isRunning() && m_selectedGrade != recorded) {
        m_selectedGrade = recorded;
        gradesMoved = true;
    }
    // One signal after both assignments, so no listener sees the new applied level beside the old
    // selection.
    if (gradesMoved)
        Q_EMIT gradesChanged();
    const std::optional<double> remaining = edl.remainingDurationS();
    const std::optional<double> source = edl.source.durationS;
    if (m_remainingDuration != remaining || m_sourceDuration != source) {
        m_remainingDuration = remaining;
        m_sourceDuration = source;
        Q_EMIT durationsChanged();
    }
}

} // namespace lumvarde::cut

#include "moc_CutGradeModel.cpp"
