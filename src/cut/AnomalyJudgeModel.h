#pragma once

#include "cut/AnomalyRowModel.h"
#include "cut/TrackedJobModel.h"
#include "preferences/Settings.h"

#include <QPointer>

#include <QCoroTask>

#include <functional>

namespace lumvarde::cut {

// Runs the engine's anomaly judge over the current cut (the cut decision with the anomaly guard
// and judge, on the machine alone), then hands the judged cut to the anomaly rows, which apply
// its suggestions. The level sent is the one the cut on disk records when the run starts.
class AnomalyJudgeModel : public lumvarde::cut::TrackedJobModel
{
    Q_OBJECT

public:
    using IntensitySource = std::function<preferences::Settings::InterviewIntensity()>;

    // `intensity` is read at every run (the application passes its setting's). `registry` is
    // told while a run is going on.
    AnomalyJudgeModel(execution::EngineClient engine, support::EditFolder folder, QString source,
                      execution::EngineClient::CutGrade grade, AnomalyRowModel *anomalyModel,
                      IntensitySource intensity, double pollInterval, support::ActiveJobRegistry &registry,
                      QObject *parent = nullptr);

    // The reload hook (setOnReloaded) is awaited after every run that passed the write gate, whatever its
    // outcome.

    QCoro::Task<> run();

    // The setting as the cut decision takes it.
    [[nodiscard]] static execution::requests::InterviewIntensity
    intensityOf(preferences::Settings::InterviewIntensity intensity);

private:
    const QString m_source;
    const execution::EngineClient::CutGrade m_grade;
    QPointer<AnomalyRowModel> m_anomalyModel;
    IntensitySource m_intensity;
};

} // namespace lumvarde::cut
