#pragma once

#include "execution/Run.h"
#include "search/SearchIndexCoordinator.h"
#include "search/SearchableSource.h"
#include "search/VisualModelLoader.h"
#include "search/VisualSearch.h"
#include "ui/RecordListModel.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace lumvarde::search {

// What one visual-search sheet shows: prepares the model when the sheet opens, starts the download
// on the user's request and runs searches, the newest of which always wins.
class VisualSearchModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // One record per hit: id (the hit's source and time), assetID, name, time, timeText ("1:01"),
    // scoreText ("87 %").
    Q_PROPERTY(lumvarde::ui::RecordListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QObject *loader READ loaderObject CONSTANT)
    Q_PROPERTY(QObject *coordinator READ coordinatorObject CONSTANT)

public:
    enum class State { results, failed, idle, preparingModel, searching };
    Q_ENUM(State)

    using SearchFunction = std::function<QCoro::Task<SearchIndexCoordinator::Hits>(QString query, int limit)>;

    VisualSearchModel(SearchIndexCoordinator *coordinator, VisualModelLoader *loader,
                      QObject *parent = nullptr);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] QObject *loaderObject() const { return m_loader; }
    [[nodiscard]] QObject *coordinatorObject() const { return m_coordinator; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] ui::RecordListModel *rows() const { return m_rows; }
    [[nodiscard]] const SearchIndexCoordinator::Hits &hits() const { return m_hits; }
    [[nodiscard]] static QVariantMap rowOf(const VisualSearch::Hit &hit);

    void setSources(QList<SearchableSource> sources);
    // Replaces the coordinator's search (tests hold one back to finish it late).
    void setSearchFunction(SearchFunction search) { m_search = std::move(search); }

    Q_INVOKABLE void prepareModelIfNeeded();
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void runSearch(const QString &query);

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> search(QString query);
    void finishPreparing();
    void setState(State state, const QString &message = {}, SearchIndexCoordinator::Hits hits = {});

    QPointer<SearchIndexCoordinator> m_coordinator;
    QPointer<VisualModelLoader> m_loader;
    SearchFunction m_search;
    QList<SearchableSource> m_sources;
    State m_state = State::idle;
    QString m_message;
    SearchIndexCoordinator::Hits m_hits;
    // The search of the moment: a later search makes an earlier one's answer stale.
    execution::Run *m_searchRun;
    ui::RecordListModel *m_rows;
};

} // namespace lumvarde::search
