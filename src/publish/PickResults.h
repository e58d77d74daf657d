#pragma once

#include "publish/PickSection.h"
#include "support/EditFolder.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumvarde::publish {

// The outcome of the thumbnail run as the pick shows it: the run row and its texts, the candidates, the
// safe-mode picture, its quality tier and the warnings.
class PickResults : public lumvarde::publish::PickSection
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The thumbnail pick makes its results")

public:
    // The row that stands for the thumbnail run: none, the running row, the candidates, the
    // skipped note or the failure.
    enum class RunRow { None, Running, Candidates, Skipped, Failed };
    Q_ENUM(RunRow)

private:
    LUMVARDE_COMPUTED(lumvarde::publish::PickResults::RunRow, runRow)
    LUMVARDE_COMPUTED(QString, failedText)
    LUMVARDE_COMPUTED(QString, skippedHeadline)
    LUMVARDE_COMPUTED(QString, skippedDetail)
    // One row per candidate, kept in place while the run adds scores: "path", "fileName", "scored",
    // "similarity", "weak", "unchecked" (the note of a candidate without a score) and "earlier" (the
    // note of a candidate made for an earlier cut than the one on disk).
    Q_PROPERTY(lumvarde::ui::RecordListModel *candidateList READ candidateList CONSTANT)
    LUMVARDE_COMPUTED(QString, safeModeThumbnail)
    LUMVARDE_COMPUTED(QString, qualityLabel)
    LUMVARDE_COMPUTED(bool, qualityEmergency)
    LUMVARDE_COMPUTED(QString, qualityAdvice)
    LUMVARDE_COMPUTED(QStringList, warnings)
    LUMVARDE_COMPUTED(bool, emergencyConfirmationNeeded)

public:
    explicit PickResults(ThumbnailPickViewModel *pick);

    [[nodiscard]] ui::RecordListModel *candidateList() const { return m_candidateList; }

    // The rows, with "earlier" as the last look at the folder found it.
    [[nodiscard]] QVariantList candidates() const;

private:
    // Looks on a worker which candidates were made for an earlier cut; the last look asked for is
    // taken, and the rows change when it finds otherwise than the one before.
    void lookForEarlierCandidates();
    QCoro::Task<> doLookForEarlierCandidates(quint64 look, QStringList files, support::EditFolder folder);

    ui::RecordListModel *m_candidateList;
    QSet<QString> m_earlier;
    quint64 m_looks = 0;
};

} // namespace lumvarde::publish
