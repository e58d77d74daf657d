#pragma once

#include "cut/TrackedJobModel.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumvarde::cut {

// Keep-more for a screencast demo: the engine pools the demo's long waiting pauses and tells in
// marathon_pool.json how long the cut becomes when the N longest of them are trimmed. The model
// reads that table, recommends an N, keeps the chosen N and the equivalent target length in step,
// and applies the choice by re-running the cut decision with that N. A cancelled job is forgotten
// at once.
class KeepMoreModel : public lumvarde::cut::TrackedJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A KeepMoreModel is built for a project's cut")

public:
    struct MarathonPool
    {
        double sourceDurationS = 0;
        double minMarathonS = 0;
        QList<double> marathonPoolS;
        QList<double> remainingSByN;
        // The cut's length with the N longest pauses trimmed; past the table its last entry.
        [[nodiscard]] double remaining(qint64 n) const;
        [[nodiscard]] qint64 count() const { return marathonPoolS.size(); }
        friend bool operator==(const MarathonPool &, const MarathonPool &) = default;
    };
    // The table, or why it cannot be read; all four keys are required, others are ignored.
    struct Decoded
    {
        std::optional<MarathonPool> pool;
        QString error;
    };
    [[nodiscard]] static Decoded decode(const QByteArray &bytes);

    KeepMoreModel(execution::EngineClient engine, support::EditFolder folder, std::optional<QString> source,
                  execution::EngineClient::CutGrade grade, QString marathonPoolPath, double pollInterval,
                  support::ActiveJobRegistry &registry, QObject *parent = nullptr);

    // Reads marathon_pool.json (off the GUI thread) and settles N and the target from it.
    QCoro::Task<> load();

    [[nodiscard]] const std::optional<MarathonPool> &pool() const { return m_pool; }
    [[nodiscard]] qint64 selectedN() const { return m_selectedN; }
    void setSelectedN(qint64 n);
    [[nodiscard]] double targetLengthS() const { return m_targetLengthS; }
    void setTargetLengthS(double seconds);
    [[nodiscard]] std::optional<qint64> recommendedN() const { return m_recommendedN; }
    [[nodiscard]] bool hasApplied() const { return m_hasApplied; }
    // The share of the source the recommended N keeps, in whole percent.
    [[nodiscard]] std::optional<int> recommendedKeptPercent() const;

    // The largest N whose cut stays at least `target` long; 0 when none does.
    [[nodiscard]] static qint64 resolveN(double target, const MarathonPool &pool);
    void updateTargetFromN();
    void updateNFromTarget();

    QCoro::Task<> apply();
    // The cut on disk is another one: whether a trim applies is what it records.
    void followCut(const project::EDL &edl);

Q_SIGNALS:
    void poolChanged();
    void selectionChanged();
    void appliedChanged();

private:
    const std::optional<QString> m_source;
    const execution::EngineClient::CutGrade m_grade;
    const QString m_marathonPoolPath;
    std::optional<MarathonPool> m_pool;
    qint64 m_selectedN = 0;
    double m_targetLengthS = 0;
    std::optional<qint64> m_recommendedN;
    bool m_hasApplied = false;
};

} // namespace lumvarde::cut
