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
    // Visual search is on (the setting, read anew with every change of state); off, the sheet
    // shows only that it is disabled.
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    // The text of the search field, as the user types it.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The "Search" button: the model is ready and the query holds more than white space.
    Q_PROPERTY(bool searchAllowed READ searchAllowed NOTIFY searchAllowedChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    // The line under the field: "No matches." for a search without a hit, the message of a failed
    // one, else nothing.
    Q_PROPERTY(QString resultsNote READ resultsNote NOTIFY stateChanged)
    Q_PROPERTY(bool resultsFailed READ resultsFailed NOTIFY stateChanged)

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
    [[nodiscard]] bool enabled() const;
    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] bool searchAllowed() const { return m_searchAllowed; }
    [[nodiscard]] bool searching() const { return m_state == State::searching; }
    [[nodiscard]] QString resultsNote() const;
    [[nodiscard]] bool resultsFailed() const { return m_state == State::failed; }

    void setSources(QList<SearchableSource> sources);
    // Replaces the coordinator's search (tests hold one back to finish it late).
    void setSearchFunction(SearchFunction search) { m_search = std::move(search); }

    Q_INVOKABLE void prepareModelIfNeeded();
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void runSearch(const QString &query);
    // Searches for the query as typed (the field's Return and the "Search" button).
    Q_INVOKABLE void search() { runSearch(m_query); }

Q_SIGNALS:
    void stateChanged();
    void queryChanged();
    void searchAllowedChanged();

private:
    QCoro::Task<> searchFor(QString query);
    void updateSearchAllowed();
    void finishPreparing();
    void setState(State state, const QString &message = {}, SearchIndexCoordinator::Hits hits = {});

    QPointer<SearchIndexCoordinator> m_coordinator;
    QPointer<VisualModelLoader> m_loader;
    SearchFunction m_search;
    QList<SearchableSource> m_sources;
    State m_state = State::idle;
    QString m_query;
    bool m_searchAllowed = false;
    QString m_message;
    SearchIndexCoordinator::Hits m_hits;
    // The search of the moment: a later search makes an earlier one's answer stale.
    execution::Run *m_searchRun;
    ui::RecordListModel *m_rows;
};

} // namespace lumvarde::search
