#pragma once

#include "pipeline/PipelinePhaseListModel.h"
#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::autocut {

// The progress block of the jobs panel while a proposal runs: the running stage's title, the
// overall percentage, the phase rows, and the lines under them (the speech model's, the
// engine's latest message, and the raw line of a stalled stage). Filled by its panel; each value
// notifies only when it changes. GUI thread only.
class JobsProgressSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the jobs panel")
    Q_PROPERTY(lumvarde::pipeline::PipelinePhaseListModel *phaseRows READ phaseRows CONSTANT)
    LUMVARDE_READONLY_PROPERTY(JobsProgressSection, QString, stageTitle, setStageTitle)
    LUMVARDE_READONLY_PROPERTY(JobsProgressSection, QString, percentText, setPercentText)
    LUMVARDE_READONLY_PROPERTY(JobsProgressSection, double, overallPct, setOverallPct)
    LUMVARDE_READONLY_PROPERTY(JobsProgressSection, QString, speechModelLine, setSpeechModelLine)
    LUMVARDE_READONLY_PROPERTY(JobsProgressSection, QString, engineMessageLine, setEngineMessageLine)
    LUMVARDE_READONLY_PROPERTY(JobsProgressSection, QString, rawLine, setRawLine)

public:
    explicit JobsProgressSection(QObject *parent = nullptr)
        : QObject(parent), m_phaseRows(new pipeline::PipelinePhaseListModel(this))
    {
    }

    [[nodiscard]] pipeline::PipelinePhaseListModel *phaseRows() const { return m_phaseRows; }

private:
    pipeline::PipelinePhaseListModel *m_phaseRows = nullptr;
};

} // namespace lumvarde::autocut
