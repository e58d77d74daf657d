/*
 * Loads an edit decision list with its transcript on a worker and publishes the resulting cut list
 * through the model's signals. refresh hands copies of the path and the transcript cache to load,
 * which works without touching the model, and stores the outcome once it resumes. The
 * CutListRowTexts functions then turn single rows into display text.
 */
#include "cutlevel/CutListModel.h"

#include "support/Paths.h"
#include "support/SerialWorker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::cutlevel {

namespace {

// One worker serves every CutListModel and is created on the first load.
SerialWorker &loader()
{
    static SerialWorker worker;
    return worker;
}

// The added slash keeps "/a/edit2/x" from counting as inside "/a/edit"; the root already ends in
// one. The folder itself is not inside. The comparison is purely textual, so links and ".." must
// be resolved beforehand.
bool inside(const QString &path, const QString &folder)
{
    const QString prefix = folder == u"/"_s ? folder : folder + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// These free functions have no class of their own to supply a translation context, so it is named
// here.
QString tr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("CutListRow", text, comment);
}

} // namespace

CutListModel::CutListModel(QString edlPath, QObject *parent) : QObject(parent), m_edlPath(std::move(edlPath))
{
}

std::optional<QString> CutListModel::transcriptFile(const project::EDL &edl, const QString &editDir)
{
    const QString folder = paths::canonicalFolderPath(editDir);
    const std::optional<QString> resolved = edl.transcriptPath(folder);
    // An absolute reference is honoured only when it points into the edit folder too.
    if (!resolved || !inside(*resolved, folder))
        return std::nullopt;
    const QFileInfo info(*resolved);
    // The base name of "talk.clean.json" is "talk.clean", so a cleaned transcript is taken as it
    // is. For "talk.json" the sibling "talk.clean.json" is tried next.
    if (info.suffix() != u"json"_s || info.completeBaseName().endsWith(u".clean"_s))
        return resolved;
    const QFileInfo clean(info.absolutePath() + u'/' + info.completeBaseName() + u".clean.json"_s);
    if (clean.exists()) {
        // The canonical path follows links, so a cleaned file that links out of the folder is
        // passed over for the referenced one.
        const QString cleanPath = clean.canonicalFilePath();
        if (inside(cleanPath, folder))
            return cleanPath;
    }
    return resolved;
}

CutListModel::Loaded CutListModel::load(const QString &edlPath, const std::optional<TranscriptCache> &cache)
{
    Loaded result;
    // A failed load returns the cache it was given, so the next successful one can still use it.
    result.cache = cache;
    auto edl = project::EDL::load(edlPath);
    if (!edl) {
        result.phase = Phase::Failed;
        return result;
    }
    // Both stay unset when no transcript can be read: the list is still built, without words, and
    // the old cache is dropped.
    std::optional<QList<project::TranscriptWord>> words;
    std::optional<TranscriptCache> newCache;
    if (const auto path = transcriptFile(*edl, QFileInfo(edlPath).absolutePath())) {
        const QFileInfo info(*path);
        const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
        // Path and modification time must both match. Once "talk.clean.json" appears beside
        // "talk.json", the path differs and the words are read again.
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
    result.cache = newCache;
    return result;
}

QCoro::Task<> CutListModel::refresh()
{
    // The model can be destroyed or refreshed again during the wait. With two overlapping
    // refreshes, the first resumes holding 1 while m_generation is 2, and leaves without storing
    // anything. The self test must come first, since m_generation is a member.
    QPointer<CutListModel> self(this);
    const int generation = ++m_generation;
    const QString path = m_edlPath;
    const std::optional<TranscriptCache> cache = m_cache;
    QFuture<Loaded> loading = loader().run([path, cache] { return load(path, cache); });
    const Loaded loaded = co_await loading;
    if (!self || generation != m_generation)
        co_return;
    m_cache = loaded.cache;
    // The list is stored before the phase, so a phaseChanged handler already sees the new rows. A
    // failed load leaves the previous list in place.
    if (loaded.phase == Phase::Loaded && m_list != loaded.list) {
        m_list = loaded.list;
        Q_EMIT listChanged();
    }
    if (m_phase != loaded.phase) {
        m_phase = loaded.phase;
        Q_EMIT phaseChanged();
    }
}

void CutListModel::reload()
{
    // The task can be dropped: a QCoro task starts at once and runs on without its owner.
    refresh();
}

namespace CutListRowTexts {

QString reasonLabel(const CutListRow &row)
{
    if (row.reasons.isEmpty())
        return tr("Other cut");
    // Only the first reason labels the row, so the order of the reasons matters.
    switch (row.reasons.first()) {
    case CutListReason::redaction:
        return tr("Redacted");
    case CutListReason::noise:
        return tr("Noise");
    case CutListReason::retake:
        return tr("Retake");
    case CutListReason::filler:
        return tr("Filler");
    case CutListReason::silence:
        return tr("Silence");
    case CutListReason::other:
        break;
    }
    return tr("Other cut");
}

QString wordCount(const CutListRow &row)
{
    return tr("Words: %1").arg(row.removedWordCount);
}

QString hiddenNotice(const CutListRow &row)
{
    if (!row.reasons.isEmpty() && row.reasons.first() == CutListReason::redaction)
        return tr("Text hidden. You redacted this range.");
    return tr("Text hidden");
}

QString removedText(const CutListRow &row)
{
    // Tested first, so that hidden words never reach the text; only their count does.
    if (row.textHidden)
        return hiddenNotice(row) + u" · "_s + wordCount(row);
    if (row.wordsRemoved.isEmpty())
        return tr("No words in the transcript");
    // Up to 23 words appear in full. From 24 on, the first twelve are followed by an ellipsis and
    // the row's removedWordCount.
    if (row.wordsRemoved.size() < 24)
        return row.wordsRemoved.join(u' ');
    return row.wordsRemoved.mid(0, 12).join(u' ') + u" …"_s + u" · "_s + wordCount(row);
}

QString beforeText(const CutListRow &row)
{
    return row.isAtStart ? tr("Start of the clip") : u"… "_s + row.wordsBefore.join(u' ');
}

QString afterText(const CutListRow &row)
{
    return row.isAtEnd ? tr("End of the clip") : row.wordsAfter.join(u' ') + u" …"_s;
}

QString rangeText(const CutListRow &row)
{
    return CutListBuilder::timecode(row.startS) + u" – "_s + CutListBuilder::timecode(row.endS);
}

} // namespace CutListRowTexts

} // namespace lumvarde::cutlevel
