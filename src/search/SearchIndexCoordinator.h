#pragma once

#include "search/EmbeddingStore.h"
#include "search/SearchableSource.h"
#include "search/VisualSearch.h"
#include "support/Property.h"
#include "support/UserDefaults.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumvarde::search {

class VisualModelLoader;

// The two settings of visual search.
namespace SearchIndexConfig {
// Where the model hub serves the model release's archives.
[[nodiscard]] QUrl hostedUrl();
// Whether visual search is on: the user default "searchIndexEnabled" when it holds a Boolean, on
// otherwise. Nothing in the application writes the key; it is read anew at every call.
inline constexpr QStringView enabledKey = u"searchIndexEnabled";
[[nodiscard]] bool enabled(const support::UserDefaults &defaults);
} // namespace SearchIndexConfig

// Keeps the embedding files of one search sheet's sources current, one source at a time, and
// answers searches over them. One per sheet; every coordinator sweeps when the model becomes ready.
class SearchIndexCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int batchTotal READ batchTotal NOTIFY progressChanged)
    Q_PROPERTY(int batchCompleted READ batchCompleted NOTIFY progressChanged)
    LUMVARDE_COMPUTED_ON(double, indexingProgress, progressChanged)

public:
    using Provider = std::function<QList<SearchableSource>()>;
    using Hits = std::vector<VisualSearch::Hit>;

    explicit SearchIndexCoordinator(VisualModelLoader *loader, QObject *parent = nullptr);

    void setAssetsProvider(Provider provider) { m_provider = std::move(provider); }

    [[nodiscard]] int batchTotal() const { return m_batchTotal; }
    [[nodiscard]] int batchCompleted() const { return m_batchCompleted; }
    [[nodiscard]] static double progressOf(int total, int completed, double fraction);
    [[nodiscard]] bool isIndexing() const { return m_workerRunning; }

    // Gives failed sources another chance and queues every provided source that needs indexing.
    void sweep();
    // Queues one source when it needs indexing (checked off the GUI thread).
    void schedule(const SearchableSource &source);

    // Never fails: every problem yields fewer or no hits. `within`, when given, limits the sources.
    [[nodiscard]] QCoro::Task<Hits> search(QString query, int limit,
                                           std::optional<QSet<QString>> within = {});

Q_SIGNALS:
    void progressChanged();
    // Sources were put into the queue.
    void queued();

private:
    struct Cached
    {
        QString key;
        EmbeddingStore::AssetIndex index;
    };

    void enqueueChecked(QList<SearchableSource> sources);
    QCoro::Task<> enqueueNeeded(QList<SearchableSource> candidates, VisualEmbedder::Spec spec);
    void ensureWorker();
    QCoro::Task<> runWorker();
    std::optional<SearchableSource> dequeue();
    QCoro::Task<> indexOne(SearchableSource source);
    void resetBatch();

    QPointer<VisualModelLoader> m_loader;
    Provider m_provider = [] { return QList<SearchableSource>{}; };
    int m_batchTotal = 0;
    int m_batchCompleted = 0;
    double m_currentFraction = 0;
    QStringList m_queue;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    bool m_workerRunning = false;
    QHash<QString, Cached> m_loaded;
};

} // namespace lumvarde::search
