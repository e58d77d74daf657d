/*
 * Condenses the marks of a folder's cuts into a value that can be compared, and caches it per
 * folder. RedactionStand::read() goes through the ledger, the own cut and the siblings in turn and
 * gives none at the first that fails. The probe stamps the files by their status and calls its
 * reader again only when the stamps differ from those of the cached stand or cannot be taken.
 */
#include "project/RedactionStand.h"

#include "project/FolderEDLs.h"
#include "project/RedactedText.h"
#include "project/RedactionWarningLedger.h"
#include "support/EditFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

QList<project::CutSpan> RedactionStand::sorted(QList<project::CutSpan> spans)
{
    std::stable_sort(spans.begin(), spans.end(), [](const project::CutSpan &a, const project::CutSpan &b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    return spans;
}

RedactionStand::CutMarks RedactionStand::CutMarks::of(const std::optional<project::EDL> &edl)
{
    CutMarks marks;
    if (!edl)
        return marks;
    // Sorting makes two cuts with the same spans in a different order compare equal; whether a
    // span was a force cut or a redaction is no longer told apart.
    marks.marks = sorted(edl->audit.forceCutSpans + edl->audit.redactSpans);
    if (carriesCompleteMarks(*edl))
        return marks;
    // Incomplete marks do not tell which removals must stay hidden, so all removed segments join
    // the comparison and a change to one of them makes the stands differ.
    marks.complete = false;
    QList<project::CutSpan> removed;
    for (const project::Segment &segment : edl->segments) {
        if (!segment.keep)
            removed.append({segment.startS, segment.endS});
    }
    marks.cutSpans = sorted(removed);
    return marks;
}

std::optional<RedactionStand> RedactionStand::read(const QString &editDir,
                                                   const std::optional<QString> &ownName, bool requiresOwn)
{
    const RedactionWarningLedger::Stored ledger =
        RedactionWarningLedger::load(QDir(editDir).filePath(RedactionWarningLedger::fileName()));
    if (ledger.unusable || !ledger.warnings.isEmpty())
        return std::nullopt;

    std::optional<project::EDL> own;
    if (ownName) {
        FolderEDLs::Loaded loaded = FolderEDLs::loadIfPresent(QDir(editDir).filePath(*ownName));
        // A string in the result means the read failed. An empty optional means there is no such
        // file, which is acceptable unless requiresOwn is set.
        if (std::holds_alternative<QString>(loaded))
            return std::nullopt;
        own = std::get<std::optional<project::EDL>>(std::move(loaded));
    }
    if (requiresOwn && !own)
        return std::nullopt;

    const std::optional<QList<FolderEDLs::NamedCut>> siblings = FolderEDLs::siblings(ownName, editDir);
    if (!siblings)
        return std::nullopt;
    RedactionStand stand;
    for (const auto &[name, edl] : *siblings)
        stand.siblingMarks.insert(name, sorted(edl.audit.forceCutSpans + edl.audit.redactSpans));
    stand.own = CutMarks::of(own);
    return stand;
}

// --- Probe ---------------------------------------------------------------------------------------

namespace {

// The change time is included because it moves even when a rewrite keeps the size and has its
// modification time set back.
std::array<std::int64_t, 7> fields(const struct stat &st)
{
    return {std::int64_t(st.st_dev),          std::int64_t(st.st_ino),
            std::int64_t(st.st_size),         std::int64_t(st.st_mtim.tv_sec),
            std::int64_t(st.st_mtim.tv_nsec), std::int64_t(st.st_ctim.tv_sec),
            std::int64_t(st.st_ctim.tv_nsec)};
}

} // namespace

RedactionStandProbe::RedactionStandProbe(QString editDir, Reader read)
    : m_editDir(std::move(editDir)), m_read(std::move(read))
{
    if (!m_read) {
        m_read = [](const QString &dir) {
            return RedactionStand::read(dir, support::EditFolder::name(support::EditFile::cut), false);
        };
    }
}

std::optional<QList<RedactionStandProbe::Stamp>> RedactionStandProbe::stamps() const
{
    const std::optional<QStringList> names = FolderEDLs::names(m_editDir);
    if (!names)
        return std::nullopt;
    QList<Stamp> result;
    for (const QString &name :
         QStringList{support::EditFolder::name(support::EditFile::cut), RedactionWarningLedger::fileName()} +
             *names) {
        const QByteArray path = QFile::encodeName(QDir(m_editDir).filePath(name));
        Stamp stamp{name, std::nullopt, std::nullopt};
        struct stat st
        {
        };
        // lstat notices a link that is replaced, stat a change in the file it points to. A missing
        // item is a valid state and is stamped as none; another error makes the whole list none.
        if (::lstat(path.constData(), &st) == 0)
            stamp.lstat = fields(st);
        else if (errno != ENOENT)
            return std::nullopt;
        if (::stat(path.constData(), &st) == 0)
            stamp.stat = fields(st);
        else if (errno != ENOENT)
            return std::nullopt;
        result.append(stamp);
    }
    return result;
}

std::optional<RedactionStand> RedactionStandProbe::current()
{
    const std::optional<QList<Stamp>> now = stamps();
    // Without stamps a later change could not be noticed, so the old result is dropped and the
    // stand is read anew on each call.
    if (!now) {
        m_cached.reset();
        return m_read(m_editDir);
    }
    if (m_cached && m_cached->first == *now)
        return m_cached->second;
    std::optional<RedactionStand> stand = m_read(m_editDir);
    // The stamps were taken before the read, so a file changed during it differs at the next call.
    // A failed read is cached too, until a stamp changes.
    m_cached = std::make_pair(*now, stand);
    return stand;
}

} // namespace lumvarde::project
