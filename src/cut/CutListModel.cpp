/*
 * Loads a cut and its transcript on a worker thread, turns them into a cut list with ready-made
 * view records, and publishes the result on the model. reload() detaches refresh(), which hands
 * copies of the folder and the cache to the static load(), so the worker uses no member of the
 * object. After the co_await a stale result is dropped; a current one is written to the members
 * before the signals go out. A cut that cannot be read changes the phase but leaves the earlier
 * list in place.
 */
#include "cut/CutListModel.h"

#include "cut/FileWorkers.h"
#include "project/CutDocument.h"
#include "support/Detach.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

// Compares text only, closing slash included, so "/a/edit2/t.json" does not count as inside
// "/a/edit". The size check turns away the folder's own path with a slash at its end. The root
// gets no second slash, since ordinary paths do not start with "//".
bool inside(const QString &path, const QString &folder)
{
    const QString prefix = folder == u"/"_s ? folder : folder + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

} // namespace

CutListModel::CutListModel(support::EditFolder folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)),
      m_rowModel(new ui::RecordListModel(
          {u"id"_s, u"startS"_s, u"range"_s, u"length"_s, u"reason"_s, u"redaction"_s, u"hasRisk"_s,
           u"riskNote"_s, u"detail"_s, u"before"_s, u"removed"_s, u"removedStruck"_s, u"after"_s,
           u"wordCount"_s, u"tooltip"_s, u"accessibilityTitle"_s, u"accessibilityValue"_s, u"isLast"_s},
          u"id"_s, this))
{
}

std::optional<QString> CutListModel::transcriptFile(const project::EDL &edl, const QString &editDir)
{
    const QString folder = support::paths::canonicalFolderPath(editDir);
    const std::optional<QString> resolved = edl.transcriptPath(folder);
    // An absolute reference is honoured only when it points into the edit folder too.
    if (!resolved || !inside(*resolved, folder))
        return std::nullopt;
    const QFileInfo info(*resolved);
    // "talk.json" goes on to look for "talk.clean.json" beside it; a name that already ends in
    // ".clean.json", or has another suffix, is taken as it is.
    if (info.suffix() != u"json"_s || info.completeBaseName().endsWith(u".clean"_s))
        return resolved;
    const QFileInfo clean(info.absolutePath() + u'/' + info.completeBaseName() + u".clean.json"_s);
    if (clean.exists()) {
        // The canonical path has symbolic links resolved, so a cleaned file that links out of the
        // folder is passed over and the named transcript is used instead.
        const QString cleanPath = clean.canonicalFilePath();
        if (inside(cleanPath, folder))
            return cleanPath;
    }
    return resolved;
}

CutListModel::Loaded CutListModel::load(const support::EditFolder &folder,
                                        const std::optional<TranscriptCache> &cache)
{
    Loaded result;
    result.cache = cache;
    const project::CutRead read = project::CutDocument::readNow(folder);
    const std::optional<project::EDL> &edl = read.edl;
    // Without a cut the incoming cache goes back unchanged, so a later successful read can still
    // use it.
    if (!edl) {
        result.phase = Phase::Failed;
        return result;
    }
    std::optional<QList<project::TranscriptWord>> words;
    std::optional<TranscriptCache> newCache;
    if (const auto path = transcriptFile(*edl, folder.path())) {
        const QFileInfo info(*path);
        const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
        // Path and modification time must both agree. A missing file has no valid time, so it
        // neither matches a cache here nor is stored as one below.
        if (cache && modified.isValid() && cache->path == *path && cache->modified == modified) {
            words = cache->words;
            newCache = cache;
        } else if (auto loaded = project::TranscriptWords::load(*path)) {
            words = loaded.value();
            if (modified.isValid())
                newCache = TranscriptCache{*path, modified, *words};
        }
    }
    result.phase = Phase::Loaded;
    result.list = CutListBuilder::build(*edl, words);
    // Once the cut itself is readable, the cache follows this read: with no transcript, or one
    // that fails to load, it is emptied and the old words are let go.
    result.cache = newCache;
    result.records = records(*result.list);
    return result;
}

QCoro::Task<> CutListModel::refresh()
{
    const execution::RunGuard reading = m_reading->begin();
    const support::EditFolder folder = m_folder;
    const std::optional<TranscriptCache> cache = m_cache;
    QFuture<Loaded> loading =
        fileWorker(FileWork::cutList).run([folder, cache] { return load(folder, cache); });
    const Loaded loaded = co_await loading;
    // Must come before any member is written: the answer of an overtaken refresh would otherwise
    // replace a newer one.
    if (!reading.still())
        co_return;
    m_reading->succeed();
    m_cache = loaded.cache;
    // Both change before either is announced: the header's count reads the two together.
    const bool listChanges = loaded.phase == Phase::Loaded && m_list != loaded.list;
    const bool phaseChanges = m_phase != loaded.phase;
    if (listChanges) {
        m_list = loaded.list;
        m_rowModel->setRecords(loaded.records);
    }
    m_phase = loaded.phase;
    if (phaseChanges)
        Q_EMIT phaseChanged();
    // The count text depends on the phase as well as the list. Going from Failed back to Loaded
    // with an equal list must still announce it, or the count would stay empty.
    if (listChanges || phaseChanges)
        Q_EMIT listChanged();
}

QString CutListModel::countText() const
{
    // The list can outlive a failed reload, so the phase is checked too and no count is shown for
    // it then.
    return m_phase == Phase::Loaded && m_list ? tr("Cuts: %1").arg(m_list->rows.size()) : QString();
}

QString CutListModel::notice() const
{
    if (!m_list)
        return {};
    switch (m_list->words) {
    case CutListWordState::noTranscript:
        return tr("No readable transcript. The cuts are shown without words.");
    case CutListWordState::mismatch:
        return tr("The transcript does not match this cut. The words are not shown.");
    case CutListWordState::shown:
        break;
    }
    // Reached only when the words fit the cut; a missing or mismatched transcript has its own
    // notice, which takes precedence over this one.
    return m_list->marksIncomplete ? tr("This project comes from an older version, so the words are hidden.")
                                   : QString();
}

QList<QVariantMap> CutListModel::records(const CutList &list)
{
    QList<QVariantMap> rows;
    rows.reserve(list.rows.size());
    const CutListRowDetail detail = CutListRowTexts::detail(list);
    for (qsizetype i = 0; i < list.rows.size(); ++i)
        rows.append(CutListRowTexts::entry(list.rows[i], detail, list.rows[i].id == list.rows.last().id));
    return rows;
}

void CutListModel::reload()
{
    support::detach(refresh());
}

} // namespace lumvarde::cut

#include "moc_CutListModel.cpp"
