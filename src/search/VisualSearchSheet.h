#pragma once

#include "search/SearchIndexCoordinator.h"
#include "search/VisualModelLoader.h"
#include "search/VisualSearchModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace lumvarde::search {

// One presentation of the visual search sheet for one project: its own coordinator and model over
// the application's loader, with the project's recorded source video as the only searchable file.
// Dropping it stops its coordinator after the source being indexed.
class VisualSearchSheet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *searchModel READ searchModelObject CONSTANT)
    Q_PROPERTY(QString sourcePath READ sourcePath CONSTANT)
    Q_PROPERTY(bool sourcesInstalled READ sourcesInstalled NOTIFY sourcesInstalledChanged)

public:
    VisualSearchSheet(VisualModelLoader *loader, QString sourcePath, QObject *parent = nullptr);

    [[nodiscard]] VisualSearchModel *searchModel() const { return m_model; }
    [[nodiscard]] QObject *searchModelObject() const { return m_model; }
    [[nodiscard]] SearchIndexCoordinator *coordinator() const { return m_coordinator; }
    [[nodiscard]] QString sourcePath() const { return m_sourcePath; }
    [[nodiscard]] bool sourcesInstalled() const { return m_sourcesInstalled; }

    // The sheet's content is shown: prepares the model and installs the project's source, which
    // is queued at once when the model is already loaded.
    Q_INVOKABLE void start();

Q_SIGNALS:
    void sourcesInstalledChanged();

private:
    QCoro::Task<> installSources();

    QPointer<VisualModelLoader> m_loader;
    QString m_sourcePath;
    SearchIndexCoordinator *m_coordinator;
    VisualSearchModel *m_model;
    bool m_started = false;
    bool m_sourcesInstalled = false;
};

} // namespace lumvarde::search
