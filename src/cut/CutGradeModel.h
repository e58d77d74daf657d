#pragma once

#include "cut/TrackedJobModel.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumvarde::cut {

// The cut level of one project's cut: the level chosen (not necessarily applied), the level the
// current cut was made with, and the length it keeps. Applying a level re-runs the engine's cut
// decision, which rewrites edit.edl.json, and reads the new cut back. A cancelled job counts as
// running until its child has exited.
class CutGradeModel : public lumvarde::cut::TrackedJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A CutGradeModel is built for a project's cut")

public:
    CutGradeModel(execution::EngineClient engine, support::EditFolder folder, std::optional<QString> source,
                  std::optional<QString> pauseMap,
                  std::optional<execution::EngineClient::CutGrade> initialGrade,
                  std::optional<double> initialRemaining, std::optional<double> initialSourceDuration,
                  double pollInterval, support::ActiveJobRegistry &registry, QObject *parent = nullptr);

    // The reload hook (setOnReloaded) is called after an applied level was read back; apply() does not wait
    // for it.

    [[nodiscard]] const execution::EngineClient::CutGrade &selectedGrade() const { return m_selectedGrade; }
    void setSelectedGrade(const execution::EngineClient::CutGrade &grade);
    [[nodiscard]] double customMinSilenceS() const { return m_customMinSilenceS; }
    void setCustomMinSilenceS(double seconds);
    [[nodiscard]] double customBreathingRoomS() const { return m_customBreathingRoomS; }
    void setCustomBreathingRoomS(double seconds);
    [[nodiscard]] const std::optional<execution::EngineClient::CutGrade> &appliedGrade() const
    {
        return m_appliedGrade;
    }
    [[nodiscard]] std::optional<double> remainingDuration() const { return m_remainingDuration; }
    [[nodiscard]] std::optional<double> sourceDuration() const { return m_sourceDuration; }
    [[nodiscard]] bool hasUnappliedChange() const
    {
        return !m_appliedGrade || *m_appliedGrade != m_selectedGrade;
    }

    // Applies the selected level; returns when the run has ended, was refused or superseded.
    QCoro::Task<> apply();
    // The cut on disk is another one: the applied level and the durations are the ones it records,
    // and a choice the user had not changed follows the applied level.
    void followCut(const project::EDL &edl);
    [[nodiscard]] bool hasRunningJob() const override { return isRunning() || stoppingJobAlive(); }

Q_SIGNALS:
    void gradesChanged();
    void durationsChanged();

private:
    const std::optional<QString> m_source;
    const std::optional<QString> m_pauseMap;
    execution::EngineClient::CutGrade m_selectedGrade = execution::EngineClient::CutGrade::standard();
    double m_customMinSilenceS = 1.2;
    double m_customBreathingRoomS = 0.4;
    std::optional<execution::EngineClient::CutGrade> m_appliedGrade;
    std::optional<double> m_remainingDuration;
    std::optional<double> m_sourceDuration;
};

} // namespace lumvarde::cut
