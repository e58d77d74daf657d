/*
 * Opens the search for one project: it has the model prepared, then resolves the source file in a
 * coroutine and hands it over. The load and the source can finish in either order, so both paths
 * ask for a sweep, and the later one finds both in place.
 */
#include "search/VisualSearchSheet.h"

#include "execution/Run.h"
#include "search/SearchableSource.h"

namespace lumvarde::search {

VisualSearchSheet::VisualSearchSheet(VisualModelLoader *loader, QString sourcePath, QObject *parent)
    : QObject(parent), m_loader(loader), m_sourcePath(std::move(sourcePath)),
      m_coordinator(new SearchIndexCoordinator(loader, this)),
      m_model(new VisualSearchModel(m_coordinator, loader, this))
{
}

void VisualSearchSheet::start()
{
    if (m_started)
        return;
    m_started = true;
    m_model->prepareModelIfNeeded();
    installSources();
}

QCoro::Task<> VisualSearchSheet::installSources()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // A project without a recorded source has nothing to search; the view still offers the model.
    if (m_sourcePath.isEmpty())
        co_return;
    SearchableSource source = co_await SearchableSource::make(m_sourcePath, false);
    if (!alive.still())
        co_return;
    m_model->setSources({source});
    m_sourcesInstalled = true;
    Q_EMIT sourcesInstalledChanged();
    // Covers a model that was ready before the source was known; otherwise the sweep comes from
    // finishPreparing().
    if (m_loader && m_loader->state() == VisualModelLoader::State::ready)
        m_coordinator->sweep();
}

} // namespace lumvarde::search

#include "moc_VisualSearchSheet.cpp"
