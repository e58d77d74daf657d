#pragma once

#include "cut/TrackedJobModel.h"

#include <QList>
#include <QUuid>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumvarde::cut {

// The ranges of the source the user marked for unconditional removal (a secret on screen). The
// engine's redact step rewrites the cut without them and marks them redacted; success is reported
// only once the saved cut proves that every range is gone and carries its mark.
class ForceCutModel : public lumvarde::cut::TrackedJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A ForceCutModel is built for a project's cut")

public:
    struct Range
    {
        QUuid id;
        double start = 0;
        double end = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    ForceCutModel(execution::EngineClient engine, support::EditFolder folder, std::optional<QString> source,
                  execution::EngineClient::CutGrade grade, double pollInterval,
                  support::ActiveJobRegistry &registry, QObject *parent = nullptr);

    // The reload hook (setOnReloaded) is awaited after a run that changed the cut.

    [[nodiscard]] const QList<Range> &ranges() const { return m_ranges; }
    void addRange(double start, double end);
    void removeRange(qsizetype index);
    [[nodiscard]] const std::optional<QString> &warningMessage() const { return m_warningMessage; }

    QCoro::Task<> recompute();

    // Reads the folder's cut and proves every range removed and marked; the error to report
    // when it is not. Reads the file: call it off the GUI thread.
    [[nodiscard]] static std::optional<execution::EngineError>
    readBackFailure(const support::EditFolder &folder, const QList<Range> &ranges,
                    const std::optional<execution::Job::FileStamp> &writtenSince = std::nullopt);

Q_SIGNALS:
    void rangesChanged();
    void warningMessageChanged();

private:
    void setWarningMessage(const std::optional<QString> &text);

    const std::optional<QString> m_source;
    const execution::EngineClient::CutGrade m_grade;
    QList<Range> m_ranges;
    std::optional<QString> m_warningMessage;
};

} // namespace lumvarde::cut
