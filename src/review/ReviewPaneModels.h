#pragma once

#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::review {

class ReviewSession;

// The session's models the review's panes show, for the views (`screen.models.exportModel`);
// all null without a session.
class ReviewPaneModels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review screen model hands out the session's models")
    LUMVARDE_COMPUTED(QObject *, approveModel)
    LUMVARDE_COMPUTED(QObject *, pauseMapModel)
    LUMVARDE_COMPUTED(QObject *, judgeModel)
    LUMVARDE_COMPUTED(QObject *, contentProfileModel)
    LUMVARDE_COMPUTED(QObject *, cutGradeModel)
    LUMVARDE_COMPUTED(QObject *, keepMoreModel)
    LUMVARDE_COMPUTED(QObject *, anomalyModel)
    LUMVARDE_COMPUTED(QObject *, anomalyJudgeModel)
    LUMVARDE_COMPUTED(QObject *, forceCutModel)
    LUMVARDE_COMPUTED(QObject *, exportModel)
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
    template <typename Pick> [[nodiscard]] QObject *of(Pick pick) const;

    QPointer<ReviewSession> m_session;
};

} // namespace lumvarde::review
