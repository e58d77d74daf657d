#pragma once

#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumvarde {
class ExportModel;
namespace cut {
class AnomalyRowModel;
class ApproveModel;
class ContentProfileModel;
class CutGradeModel;
class ForceCutModel;
class KeepMoreModel;
class PauseMapModel;
} // namespace cut
} // namespace lumvarde

namespace lumvarde::review {

class ReviewSession;

// The session's models the review's panes show, for the views (`screen.models.exportModel`);
// all null without a session. A model the views hand to a typed property is handed out with its
// type; the others are plain objects.
class ReviewPaneModels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review screen model hands out the session's models")
    Q_MOC_INCLUDE("cut/AnomalyRowModel.h")
    Q_MOC_INCLUDE("cut/ApproveModel.h")
    Q_MOC_INCLUDE("cut/ContentProfileModel.h")
    Q_MOC_INCLUDE("cut/CutGradeModel.h")
    Q_MOC_INCLUDE("cut/ForceCutModel.h")
    Q_MOC_INCLUDE("cut/KeepMoreModel.h")
    Q_MOC_INCLUDE("cut/PauseMapModel.h")
    Q_MOC_INCLUDE("export/ExportModel.h")
    LUMVARDE_COMPUTED(lumvarde::cut::ApproveModel *, approveModel)
    LUMVARDE_COMPUTED(lumvarde::cut::PauseMapModel *, pauseMapModel)
    LUMVARDE_COMPUTED(QObject *, judgeModel)
    LUMVARDE_COMPUTED(lumvarde::cut::ContentProfileModel *, contentProfileModel)
    LUMVARDE_COMPUTED(lumvarde::cut::CutGradeModel *, cutGradeModel)
    LUMVARDE_COMPUTED(lumvarde::cut::KeepMoreModel *, keepMoreModel)
    LUMVARDE_COMPUTED(lumvarde::cut::AnomalyRowModel *, anomalyModel)
    LUMVARDE_COMPUTED(QObject *, anomalyJudgeModel)
    LUMVARDE_COMPUTED(lumvarde::cut::ForceCutModel *, forceCutModel)
    LUMVARDE_COMPUTED(lumvarde::ExportModel *, exportModel)
    LUMVARDE_COMPUTED(QObject *, enhanceModel)
    LUMVARDE_COMPUTED(QObject *, youtubeAssetsModel)
    LUMVARDE_COMPUTED(QObject *, publishModel)
    LUMVARDE_COMPUTED(QObject *, settings)

public:
    explicit ReviewPaneModels(QObject *parent = nullptr);

    void setSession(ReviewSession *session);

Q_SIGNALS:
    void changed();

private:
    // The session's model `pick` returns, or null without a session.
    template <typename Pick> [[nodiscard]] auto of(Pick pick) const;

    QPointer<ReviewSession> m_session;
};

} // namespace lumvarde::review
