#pragma once

#include "project/Project.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace lumvarde {
class ExportModel;
namespace project {
class ProjectStore;
}
} // namespace lumvarde

namespace lumvarde::review {

// The exports the user started from a project's review. Such an export is the user's work: it
// keeps running while the selection moves on (another project, an import, a hand-over, a drop),
// held here once its review has gone, and a review opened on the project again takes the same
// export up, with its progress. Only quitting stops one, and the project then records that it did
// (its row and its review offer "Export again").
//
// GUI thread only.
class UserExports : public QObject
{
    Q_OBJECT

public:
    explicit UserExports(project::ProjectStore *store, QObject *parent = nullptr);
    ~UserExports() override;

    // Follows the export model of a review of this project: from now on it is held here for as
    // long as it runs.
    void follow(const project::Project &project, const std::shared_ptr<ExportModel> &model);
    // The export of this project still at work, if there is one.
    [[nodiscard]] std::shared_ptr<ExportModel> running(const project::Project &project) const;
    // How many exports run.
    [[nodiscard]] int runningCount() const;

    // An export at work elsewhere (an automatic run's) that quitting stops too.
    struct Other
    {
        QString editDir;
        std::shared_ptr<ExportModel> model;
    };

    // Stops every running export, these and `others`, and records in each project that quitting
    // stopped it, with the steps it had done and those it left undone; ends once the records are
    // written (or could not be).
    [[nodiscard]] QCoro::Task<> stopForQuit(QList<Other> others);

Q_SIGNALS:
    // An export began or ended.
    void runningChanged();

private:
    struct Followed;
    void followedChanged(const QString &key);

    project::ProjectStore *m_store = nullptr;
    QHash<QString, std::shared_ptr<Followed>> m_followed;
};

} // namespace lumvarde::review
