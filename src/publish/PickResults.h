#pragma once

#include "publish/PickSection.h"
#include "ui/RecordListModel.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lumvarde::publish {

// The outcome of the thumbnail run as the pick shows it: the run row and its texts, the candidates, the
// safe-mode picture, its quality tier and the warnings.
class PickResults : public PickSection
{
    Q_OBJECT
    Q_PROPERTY(QString runRow READ runRow NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText NOTIFY changed)
    Q_PROPERTY(QString skippedHeadline READ skippedHeadline NOTIFY changed)
    Q_PROPERTY(QString skippedDetail READ skippedDetail NOTIFY changed)
    // One row per candidate, kept in place while the run adds scores: "path", "fileName", "scored",
    // "similarity", "weak".
    Q_PROPERTY(lumvarde::ui::RecordListModel *candidateList READ candidateList CONSTANT)
    Q_PROPERTY(QString safeModeThumbnail READ safeModeThumbnail NOTIFY changed)
    Q_PROPERTY(QString qualityLabel READ qualityLabel NOTIFY changed)
    Q_PROPERTY(bool qualityEmergency READ qualityEmergency NOTIFY changed)
    Q_PROPERTY(QString qualityAdvice READ qualityAdvice NOTIFY changed)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY changed)
    Q_PROPERTY(bool emergencyConfirmationNeeded READ emergencyConfirmationNeeded NOTIFY changed)

public:
    explicit PickResults(ThumbnailPickViewModel *pick);

    [[nodiscard]] ui::RecordListModel *candidateList() const { return m_candidateList; }

    [[nodiscard]] QString runRow() const;
    [[nodiscard]] QString failedText() const;
    [[nodiscard]] QString skippedHeadline() const;
    [[nodiscard]] QString skippedDetail() const;
    [[nodiscard]] QVariantList candidates() const;
    [[nodiscard]] QString safeModeThumbnail() const;
    [[nodiscard]] QString qualityLabel() const;
    [[nodiscard]] bool qualityEmergency() const;
    [[nodiscard]] QString qualityAdvice() const;
    [[nodiscard]] QStringList warnings() const;
    [[nodiscard]] bool emergencyConfirmationNeeded() const;

private:
    ui::RecordListModel *m_candidateList;
};

} // namespace lumvarde::publish
