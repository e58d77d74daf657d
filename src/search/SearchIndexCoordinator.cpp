/*
 * Keeps a queue of asset ids, embeds the assets one at a time, and answers text queries from the
 * stored embeddings. sweep() and schedule() feed enqueueChecked(); enqueueNeeded() then asks on a
 * pool thread which assets lack an index, queues those and starts the worker, which takes ids
 * until the queue is empty. An id is in m_pending during that check, in m_queue while it waits,
 * and in m_failed after an error until the next sweep. Pool threads get copies, and results are
 * merged into the members after the wait. search() runs beside this and shares the m_loaded cache
 * with it.
 */
#include "search/SearchIndexCoordinator.h"

#include "search/VisualIndexer.h"
#include "search/VisualModelLoader.h"

#include "execution/Run.h"
#include "support/Detach.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::search {

namespace {
Q_LOGGING_CATEGORY(indexLog, "lumvarde.search.index")

bool searchable(const SearchableSource &source)
{
    // Sources of other kinds are left out of both indexing and search.
    return source.kind == SearchAssetKind::video || source.kind == SearchAssetKind::image;
}
} // namespace

QUrl SearchIndexConfig::hostedUrl()
{
    // The host comes from the guard's own list, so this address and the hosts allowed for
    // downloads cannot drift apart. The order of that list matters: the first entry is used.
    return QUrl(u"https://"_s + ModelDownloadGuard::hubHosts().first() +
                u"/dorvesk/siglip2-base-coreml/resolve/main"_s);
}

bool SearchIndexConfig::enabled(const support::UserDefaults &defaults)
{
    // Counts as on until the user has stored a choice.
    return defaults.storedBool(enabledKey).value_or(true);
}

SearchIndexCoordinator::SearchIndexCoordinator(VisualModelLoader *loader, QObject *parent)
    : QObject(parent), m_loader(loader)
{
    // Sources that were turned away while the model was not loaded are picked up by this sweep.
    // Without a loader the object still works: indexing and search return early.
    if (loader)
        connect(loader, &VisualModelLoader::becameReady, this, &SearchIndexCoordinator::sweep);
}

double SearchIndexCoordinator::progressOf(int total, int completed, double fraction)
{
    if (total < 1)
        return 0;
    // With 4 assets, 1 completed and the next half done, this gives (1 + 0.5) / 4 = 0.375. After
    // the last asset, completed is 4 while the fraction still stands at 1; the cap turns 1.25 into
    // 1.
    return std::min(1.0, (completed + std::clamp(fraction, 0.0, 1.0)) / total);
}

double SearchIndexCoordinator::indexingProgress() const
{
    return progressOf(m_batchTotal, m_batchCompleted, m_currentFraction);
}

void SearchIndexCoordinator::sweep()
{
    if (!m_loader || !m_loader->enabled() || m_loader->state() != VisualModelLoader::State::ready)
        return;
    // Gives failed assets another try. schedule() does not do this, so a failed asset stays out
    // until the next sweep.
    m_failed.clear();
    const QList<SearchableSource> sources = m_provider();
    qCInfo(indexLog) << "index sweep assets=" << sources.size() << "queuedBefore=" << m_queue.size();
    enqueueChecked(sources);
}

void SearchIndexCoordinator::schedule(const SearchableSource &source)
{
    enqueueChecked({source});
}

void SearchIndexCoordinator::enqueueChecked(QList<SearchableSource> sources)
{
    if (!m_loader || !m_loader->enabled() || !m_loader->embedder())
        return;
    QList<SearchableSource> candidates;
    for (const SearchableSource &source : sources) {
        // m_pending covers the time of the background check, when an id is not in the queue yet.
        // As it is filled inside this loop, an id listed twice is also taken once.
        if (source.isGenerating || m_queue.contains(source.id) || m_pending.contains(source.id) ||
            m_failed.contains(source.id) || !searchable(source))
            continue;
        m_pending.insert(source.id);
        candidates << source;
    }
    if (candidates.isEmpty())
        return;
    // Reading the embedding files' headers is file work: not on the GUI thread.
    const VisualEmbedder::Spec spec = m_loader->embedder()->spec();
    // Runs on by itself; the candidates stay in m_pending until it gets back to them.
    support::detach(enqueueNeeded(candidates, spec));
}

QCoro::Task<> SearchIndexCoordinator::enqueueNeeded(QList<SearchableSource> candidates,
                                                    VisualEmbedder::Spec spec)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Captures copies and not `this`, so the check can finish even if the coordinator goes away
    // meanwhile.
    QFuture<QStringList> check = QtConcurrent::run([candidates, spec] {
        QStringList ids;
        for (const SearchableSource &source : candidates) {
            if (VisualIndexer::needsIndex(source.path, spec))
                ids << source.id;
        }
        return ids;
    });
    const QStringList needed = co_await check;
    if (!alive.still())
        co_return;
    bool added = false;
    for (const SearchableSource &source : candidates) {
        // Done for every candidate, needed or not; an id left here would be skipped by later
        // calls.
        m_pending.remove(source.id);
        // Queue and failures are looked at again because they may have changed during the wait.
        if (!needed.contains(source.id) || m_queue.contains(source.id) || m_failed.contains(source.id))
            continue;
        m_queue << source.id;
        // Assets added while the worker runs join the current batch, so the progress can step
        // back: 1 of 2 done is 0.5, and two more make it 0.25.
        ++m_batchTotal;
        added = true;
    }
    if (!added)
        co_return;
    Q_EMIT progressChanged();
    Q_EMIT queued();
    // Started from the event loop, so whoever reacts to queued() sees the queue before it moves.
    QTimer::singleShot(0, this, [this] { ensureWorker(); });
}

void SearchIndexCoordinator::ensureWorker()
{
    if (m_workerRunning)
        return;
    // Set before the worker starts, so a second call cannot start another one and assets are
    // embedded one by one.
    m_workerRunning = true;
    support::detach(runWorker());
}

QCoro::Task<> SearchIndexCoordinator::runWorker()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    while (alive.still()) {
        const auto source = dequeue();
        if (!source)
            break;
        m_currentFraction = 0;
        Q_EMIT progressChanged();
        co_await indexOne(*source);
    }
    // There is no wait between the empty dequeue() and this line, so an id queued later finds the
    // flag down and gets a new worker.
    if (alive.still())
        m_workerRunning = false;
}

// Returns the next asset that still exists. The queue holds ids alone, and the source is looked up
// at the last moment, so a changed path is picked up.
std::optional<SearchableSource> SearchIndexCoordinator::dequeue()
{
    while (!m_queue.isEmpty()) {
        const QString id = m_queue.takeFirst();
        const QList<SearchableSource> sources = m_provider();
        const auto it = std::find_if(sources.begin(), sources.end(),
                                     [&](const SearchableSource &source) { return source.id == id; });
        if (it != sources.end())
            return *it;
        // An asset that vanished while waiting counts as completed; otherwise the batch could not
        // reach its total.
        ++m_batchCompleted;
        Q_EMIT progressChanged();
    }
    // The batch ends when the queue runs empty, so the next one starts counting at zero.
    resetBatch();
    return std::nullopt;
}

void SearchIndexCoordinator::resetBatch()
{
    m_batchTotal = 0;
    m_batchCompleted = 0;
    m_currentFraction = 0;
    Q_EMIT progressChanged();
}

// Embeds one asset and counts it as completed on success, on failure and when there is no
// embedder, so that one bad file does not hold up the batch.
QCoro::Task<> SearchIndexCoordinator::indexOne(SearchableSource source)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const auto embedder = m_loader ? m_loader->embedder() : nullptr;
    if (!embedder) {
        // Not entered in m_failed: the asset itself is not at fault, and a later schedule() may
        // check it again.
        ++m_batchCompleted;
        Q_EMIT progressChanged();
        co_return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const QString shortId = source.id.left(8);
    try {
        if (source.kind == SearchAssetKind::video) {
            // Called on the indexer's thread: the pointer names the receiver of the queued call.
            VisualIndexer::Progress progress = [receiver =
                                                    QPointer<SearchIndexCoordinator>(this)](double fraction) {
                QMetaObject::invokeMethod(
                    receiver.data(),
                    [receiver, fraction] {
                        // Runs from the event loop of the coordinator's thread, so
                        // m_currentFraction is not written from the indexer's.
                        if (receiver) {
                            receiver->m_currentFraction = fraction;
                            Q_EMIT receiver->progressChanged();
                        }
                    },
                    Qt::QueuedConnection);
            };
            co_await VisualIndexer::index(source.path, source.duration, embedder, FrameSampler::Options{},
                                          progress);
        } else if (source.kind == SearchAssetKind::image) {
            // Images report no steps; their fraction goes from 0 straight to 1.
            co_await VisualIndexer::indexImage(source.path, embedder);
        }
        if (alive.still()) {
            // Drops the embedding cached before this run. search() would go on using it as long as
            // its key matches; now it loads the new file.
            m_loaded.remove(source.id);
            m_currentFraction = 1;
            qCInfo(indexLog).noquote()
                << u"indexed %1 visual=%2s"_s.arg(shortId).arg(elapsed.elapsed() / 1000.0, 0, 'f', 1);
        }
    } catch (const std::exception &error) {
        if (alive.still()) {
            // Keeps enqueueChecked() from trying the asset again until sweep() clears the set.
            m_failed.insert(source.id);
            qCWarning(indexLog).noquote()
                << u"index failed asset=%1: %2"_s.arg(shortId, QString::fromUtf8(error.what()));
        }
    }
    if (alive.still()) {
        ++m_batchCompleted;
        Q_EMIT progressChanged();
    }
}

// Works in two passes on a pool thread: first it loads indexes that are missing from the cache or
// outdated, then it compares the query with each usable one. A model that is not ready, a blank
// query or no matching asset gives an empty result.
QCoro::Task<SearchIndexCoordinator::Hits> SearchIndexCoordinator::search(QString query, int limit,
                                                                         std::optional<QSet<QString>> within)
{
    const auto embedder =
        m_loader && m_loader->state() == VisualModelLoader::State::ready ? m_loader->embedder() : nullptr;
    const QString trimmedQuery = query.trimmed();
    if (!embedder || trimmedQuery.isEmpty())
        co_return Hits{};
    QList<QPair<QString, QString>> pairs;
    for (const SearchableSource &source : m_provider()) {
        // Without `within` every searchable source takes part; an empty set lets none through.
        if (searchable(source) && (!within || within->contains(source.id)))
            pairs << qMakePair(source.id, source.path);
    }
    if (pairs.isEmpty())
        co_return Hits{};
    struct Outcome
    {
        Hits hits;
        QHash<QString, Cached> updates;
    };
    // A snapshot for the pool thread, as m_loaded may change during the search. QHash shares its
    // data until one side is modified, so the copy is cheap.
    const QHash<QString, Cached> cache = m_loaded;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<Outcome> work = QtConcurrent::run([pairs, cache, embedder, trimmedQuery, limit] {
        Outcome result;
        for (const auto &[id, path] : pairs) {
            const auto key = EmbeddingStore::key(path);
            if (!key)
                continue;
            const auto cached = cache.constFind(id);
            // The key decides whether a cached index still fits the file; a different key means
            // loading it again.
            if (cached != cache.cend() && cached->key == *key)
                continue;
            try {
                result.updates.insert(id, Cached{*key, EmbeddingStore::load(*key)});
            } catch (const std::exception &) {
                // No file yet, or unreadable: left out of this search.
            }
        }
        Hits all;
        std::vector<float> vector;
        bool encoded = false;
        for (const auto &[id, path] : pairs) {
            const Cached *entry = nullptr;
            // An index loaded just now wins over the cached one. A cached one whose key no longer
            // matches, and for which loading failed, is left out instead of giving outdated hits.
            if (const auto updated = result.updates.constFind(id); updated != result.updates.cend()) {
                entry = &updated.value();
            } else if (const auto cached = cache.constFind(id); cached != cache.cend()) {
                const auto key = EmbeddingStore::key(path);
                if (key && cached->key == *key)
                    entry = &cached.value();
            }
            if (!entry)
                continue;
            // The query is encoded when the first usable index turns up, so once per search at
            // most and not at all if nothing is indexed.
            if (!encoded) {
                try {
                    vector = embedder->encodeText(trimmedQuery);
                } catch (const std::exception &) {
                    // The result has no hits but still carries the indexes loaded above, so that
                    // work is kept for the next search.
                    return result;
                }
                encoded = true;
            }
            auto hits = VisualSearch::bestShotsInIndex(id, entry->index, vector);
            all.insert(all.end(), hits.begin(), hits.end());
        }
        // The hits of all assets are pooled first, so the trimming sees them together and not
        // asset by asset.
        result.hits = VisualSearch::trimmed(std::move(all), limit, 0.85f, 0.05f);
        return result;
    });
    const Outcome outcome = co_await work;
    // Back from the pool thread, the newly loaded indexes go into the cache. If the coordinator is
    // gone, the hits are still returned, without touching its members.
    if (alive.still()) {
        for (auto it = outcome.updates.cbegin(); it != outcome.updates.cend(); ++it)
            m_loaded.insert(it.key(), it.value());
    }
    co_return outcome.hits;
}

} // namespace lumvarde::search

#include "moc_SearchIndexCoordinator.cpp"
