#pragma once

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
    Q_PROPERTY(QObject *approveModel READ approveModel NOTIFY changed)
    Q_PROPERTY(QObject *pauseMapModel READ pauseMapModel NOTIFY changed)
    Q_PROPERTY(QObject *judgeModel READ judgeModel NOTIFY changed)
    Q_PROPERTY(QObject *contentProfileModel READ contentProfileModel NOTIFY changed)
    Q_PROPERTY(QObject *cutGradeModel READ cutGradeModel NOTIFY changed)
    Q_PROPERTY(QObject *keepMoreModel READ keepMoreModel NOTIFY changed)
    Q_PROPERTY(QObject *anomalyModel READ anomalyModel NOTIFY changed)
    Q_PROPERTY(QObject *anomalyJudgeModel READ anomalyJudgeModel NOTIFY changed)
    Q_PROPERTY(QObject *forceCutModel READ forceCutModel NOTIFY changed)
    Q_PROPERTY(QObject *exportModel READ exportModel NOTIFY changed)
    Q_PROPERTY(QObject *enhanceModel READ enhanceModel NOTIFY changed)
    Q_PROPERTY(QObject *youtubeAssetsModel READ youtubeAssetsModel NOTIFY changed)
    Q_PROPERTY(QObject *publishModel READ publishModel NOTIFY changed)
    Q_PROPERTY(QObject *settings READ settings NOTIFY changed)

public:
    explicit ReviewPaneModels(QObject *parent = nullptr);

    void setSession(ReviewSession *session);

    [[nodiscard]] QObject *approveModel() const;
    [[nodiscard]] QObject *pauseMapModel() const;
    [[nodiscard]] QObject *judgeModel() const;
    [[nodiscard]] QObject *contentProfileModel() const;
    [[nodiscard]] QObject *cutGradeModel() const;
    [[nodiscard]] QObject *keepMoreModel() const;
    [[nodiscard]] QObject *anomalyModel() const;
    [[nodiscard]] QObject *anomalyJudgeModel() const;
    [[nodiscard]] QObject *forceCutModel() const;
    [[nodiscard]] QObject *exportModel() const;
    [[nodiscard]] QObject *enhanceModel() const;
    [[nodiscard]] QObject *youtubeAssetsModel() const;
    [[nodiscard]] QObject *publishModel() const;
    [[nodiscard]] QObject *settings() const;

Q_SIGNALS:
    void changed();

private:
    // The session's model `pick` returns, or null without a session.
    template <typename Pick> [[nodiscard]] QObject *of(Pick pick) const;

    QPointer<ReviewSession> m_session;
};

} // namespace lumvarde::review
