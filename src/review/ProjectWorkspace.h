#pragma once

#include "project/Project.h"
#include "review/ReviewSession.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::review {

// What the detail area shows for the selected project: the notice that its cut could not be
// loaded, its jobs panel while it has no cut, or its review. The review session is kept for as
// long as the project keeps its surface identity (edit folder and recorded source): a new row of
// the same project only reaches the session as new inputs, while another identity ends the
// session (its jobs are cancelled) and makes a new one.
//
// GUI thread only. Properties notify only on a real change.
class ProjectWorkspace : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main shell makes the project workspace")
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString loadErrorTitle READ loadErrorTitle CONSTANT)
    Q_PROPERTY(QString loadErrorText READ loadErrorText NOTIFY contentChanged)
    Q_PROPERTY(lumvarde::review::ReviewSession *session READ session NOTIFY sessionChanged)

public:
    enum class Content { None, LoadError, Jobs, Review };
    Q_ENUM(Content)

    // Makes the review session of a project that holds a cut; shown at once.
    using SessionFactory = std::function<std::unique_ptr<ReviewSession>(const project::Project &project)>;

    explicit ProjectWorkspace(SessionFactory makeSession, QObject *parent = nullptr);
    ~ProjectWorkspace() override;

    // The selected project's row, or none. A load error wins over a cut.
    void setProject(const std::optional<project::Project> &project);

    [[nodiscard]] Content content() const { return m_content; }
    [[nodiscard]] static QString loadErrorTitle();
    [[nodiscard]] QString loadErrorText() const { return m_loadError; }
    [[nodiscard]] ReviewSession *session() const { return m_session; }
    [[nodiscard]] static Content contentFor(const std::optional<project::Project> &project);

Q_SIGNALS:
    void contentChanged();
    void sessionChanged();

private:
    void endSession();

    SessionFactory m_makeSession;
    Content m_content = Content::None;
    QString m_loadError;
    QPointer<ReviewSession> m_session;
};

} // namespace lumvarde::review
