/*
 * Keeps what a search view displays in step with the model loader and the searches. Preparing and
 * searching both report through setState(), which replaces state, message, hits and rows together.
 * Each search is a coroutine that begins a new run, waits for the search function and publishes
 * its hits only while its run is still current. Whether a search is allowed is worked out
 * separately, from the loader's state and the typed query.
 */
#include "search/VisualSearchModel.h"

#include "support/ClockText.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::search {

namespace {
Q_LOGGING_CATEGORY(modelLog, "lumvarde.search")
}

VisualSearchModel::VisualSearchModel(SearchIndexCoordinator *coordinator, VisualModelLoader *loader,
                                     QObject *parent)
    : QObject(parent), m_coordinator(coordinator), m_loader(loader), m_searchRun(new execution::Run(this)),
      m_rows(new ui::RecordListModel({u"assetID"_s, u"name"_s, u"time"_s, u"timeText"_s, u"scoreText"_s},
                                     u"id"_s, this))
{
    // Holds the coordinator through a QPointer and does not capture `this`; once the coordinator
    // is gone, a search answers with no hits.
    m_search = [coordinator = QPointer(coordinator)](QString query,
                                                     int limit) -> QCoro::Task<SearchIndexCoordinator::Hits> {
        if (!coordinator)
            co_return SearchIndexCoordinator::Hits{};
        co_return co_await coordinator->search(std::move(query), limit);
    };
    // A load can end without the user typing, so the permission to search must be worked out again
    // at that moment too.
    if (loader)
        connect(loader, &VisualModelLoader::stateChanged, this, &VisualSearchModel::updateSearchAllowed);
}

bool VisualSearchModel::enabled() const
{
    return m_loader && m_loader->searchEnabled();
}

void VisualSearchModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    updateSearchAllowed();
}

void VisualSearchModel::updateSearchAllowed()
{
    const bool allowed =
        m_loader && m_loader->state() == VisualModelLoader::State::ready && !m_query.trimmed().isEmpty();
    if (allowed == m_searchAllowed)
        return;
    m_searchAllowed = allowed;
    Q_EMIT searchAllowedChanged();
}

QString VisualSearchModel::resultsNote() const
{
    switch (m_state) {
    case State::results:
        //: Visual search: the search found no moment
        return m_hits.empty() ? tr("No matches.") : QString();
    case State::failed:
        return m_message;
    case State::idle:
    case State::preparingModel:
    case State::searching:
        break;
    }
    return {};
}

void VisualSearchModel::setState(State state, const QString &message, SearchIndexCoordinator::Hits hits)
{
    // A message or hits left out by the caller are emptied, so entering the searching state also
    // clears the previous results.
    m_state = state;
    m_message = message;
    m_hits = std::move(hits);
    QList<QVariantMap> rows;
    rows.reserve(qsizetype(m_hits.size()));
    for (const auto &hit : m_hits)
        rows << rowOf(hit);
    // Replaced before the signal, so a listener finds rows that belong to the new state.
    m_rows->setRecords(rows);
    Q_EMIT stateChanged();
}

QVariantMap VisualSearchModel::rowOf(const VisualSearch::Hit &hit)
{
    // Limits the displayed percentage to 0 to 100: 0.874 becomes "87 %" and −0.2 becomes "0 %".
    // The hit keeps its raw score.
    const double score = std::isfinite(hit.score) ? std::clamp(double(hit.score), 0.0, 1.0) : 0.0;
    return {{u"id"_s, u"%1@%2"_s.arg(hit.assetID).arg(hit.time)},
            {u"assetID"_s, hit.assetID},
            {u"name"_s, QFileInfo(hit.assetID).fileName()},
            {u"time"_s, hit.time},
            {u"timeText"_s, support::formatTimecode(hit.time)},
            {u"scoreText"_s, u"%1 %"_s.arg(qRound(score * 100))}};
}

void VisualSearchModel::setSources(QList<SearchableSource> sources)
{
    m_sources = sources;
    // The provider carries its own copy of the list, so it does not depend on this object staying
    // alive.
    if (m_coordinator)
        m_coordinator->setAssetsProvider([sources] { return sources; });
}

void VisualSearchModel::prepareModelIfNeeded()
{
    if (!enabled())
        return;
    // Shown before the loader is asked, because prepare() may settle at once and finishPreparing()
    // then moves on to idle within this call.
    setState(State::preparingModel);
    m_loader->prepare();
    // Only a running load is waited for. A model that is ready, missing or downloading goes
    // straight to finishPreparing().
    if (m_loader->state() == VisualModelLoader::State::preparing) {
        // The load runs off the GUI thread; look again once it has settled.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_loader, &VisualModelLoader::stateChanged, this, [this, connection] {
            if (m_loader->state() == VisualModelLoader::State::preparing)
                return;
            // Makes the connection fire once; otherwise each later state change would finish the
            // preparation again. The handle is shared because the lambda has to exist before
            // connect() returns it.
            disconnect(*connection);
            finishPreparing();
        });
        return;
    }
    finishPreparing();
}

void VisualSearchModel::finishPreparing()
{
    // A model that failed is told once, by the sheet's model status line; the search itself has
    // nothing to add.
    if (m_loader->state() == VisualModelLoader::State::failed) {
        setState(State::idle);
        return;
    }
    if (m_loader->state() == VisualModelLoader::State::ready && m_coordinator)
        m_coordinator->sweep();
    setState(State::idle);
}

void VisualSearchModel::startDownload()
{
    qCInfo(modelLog) << "visual-search model download requested (explicit user action)";
    // The loader sets its own state; setting it here first would make it return at once.
    if (m_loader)
        m_loader->download();
}

void VisualSearchModel::runSearch(const QString &query)
{
    // The task is not awaited. It runs up to its first wait before this returns, so a blank query
    // is reported at once, and later results arrive through setState().
    searchFor(query);
}

QCoro::Task<> VisualSearchModel::searchFor(QString query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        setState(State::failed, tr("Please enter a search term."));
        co_return;
    }
    // Tested here as well, because runSearch() can be called without regard to searchAllowed().
    if (!m_loader || m_loader->state() != VisualModelLoader::State::ready) {
        setState(State::failed, tr("The search model isn’t ready yet."));
        co_return;
    }
    const execution::RunGuard guard = m_searchRun->begin();
    setState(State::searching);
    // The copy keeps the function and its captures alive while the search is suspended, even if
    // setSearchFunction() replaces m_search meanwhile.
    SearchFunction searchFunction = m_search;
    auto hits = co_await searchFunction(trimmed, 20);
    // If "dog" is searched while "cat" is pending, the answer for "cat" ends here without touching
    // the state, which now belongs to "dog".
    if (!guard.still())
        co_return;
    m_searchRun->succeed();
    setState(State::results, {}, std::move(hits));
}

} // namespace lumvarde::search

#include "moc_VisualSearchModel.cpp"
