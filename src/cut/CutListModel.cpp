#include "cut/CutListModel.h"

#include "support/Detach.h"
#include "support/Paths.h"
#include "support/SerialWorker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

support::SerialWorker &loader()
{
    static support::SerialWorker worker;
    return worker;
}

bool inside(const QString &path, const QString &folder)
{
    const QString prefix = folder == u"/"_s ? folder : folder + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

QString tr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("CutListRow", text, comment);
}

} // namespace

CutListModel::CutListModel(QString edlPath, QObject *parent)
    : QObject(parent), m_edlPath(std::move(edlPath)),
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
    if (info.suffix() != u"json"_s || info.completeBaseName().endsWith(u".clean"_s))
        return resolved;
    const QFileInfo clean(info.absolutePath() + u'/' + info.completeBaseName() + u".clean.json"_s);
    if (clean.exists()) {
        const QString cleanPath = clean.canonicalFilePath();
        if (inside(cleanPath, folder))
            return cleanPath;
    }
    return resolved;
}

CutListModel::Loaded CutListModel::load(const QString &edlPath, const std::optional<TranscriptCache> &cache)
{
    Loaded result;
    result.cache = cache;
    auto edl = project::EDL::load(edlPath);
    if (!edl) {
        result.phase = Phase::Failed;
        return result;
    }
    std::optional<QList<project::TranscriptWord>> words;
    std::optional<TranscriptCache> newCache;
    if (const auto path = transcriptFile(*edl, QFileInfo(edlPath).absolutePath())) {
        const QFileInfo info(*path);
        const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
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
    QPointer<CutListModel> self(this);
    const int generation = ++m_generation;
    const QString path = m_edlPath;
    const std::optional<TranscriptCache> cache = m_cache;
    QFuture<Loaded> loading = loader().run([path, cache] { return load(path, cache); });
    const Loaded loaded = co_await loading;
    if (!self || generation != m_generation)
        co_return;
    m_cache = loaded.cache;
    // Both change before either is announced: the header's count reads the two together.
    const bool listChanges = loaded.phase == Phase::Loaded && m_list != loaded.list;
    const bool phaseChanges = m_phase != loaded.phase;
    if (listChanges) {
        m_list = loaded.list;
        m_rowModel->setRecords(rowsValue());
    }
    m_phase = loaded.phase;
    if (phaseChanges)
        Q_EMIT phaseChanged();
    if (listChanges || phaseChanges)
        Q_EMIT listChanged();
}

QString CutListModel::countText() const
{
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
    return m_list->marksIncomplete ? tr("This project comes from an older version, so the words are hidden.")
                                   : QString();
}

QVariantList CutListModel::rowsValue() const
{
    QVariantList rows;
    if (!m_list)
        return rows;
    const CutListRowDetail detail = CutListRowTexts::detail(*m_list);
    for (qsizetype i = 0; i < m_list->rows.size(); ++i)
        rows.append(
            CutListRowTexts::entry(m_list->rows[i], detail, m_list->rows[i].id == m_list->rows.last().id));
    return rows;
}

QString CutListRowFormat::wordsLine(const QVariantMap &row, const QColor &secondary,
                                    const QColor &destructive, const QColor &ink)
{
    const auto span = [](const QString &text, const QColor &colour, bool struck) {
        const QString style =
            u"color:%1;"_s.arg(colour.name()) + (struck ? u"text-decoration:line-through;"_s : QString());
        return u"<span style=\"%1\">%2</span>"_s.arg(style, text.toHtmlEscaped());
    };
    const bool struck = row.value(u"removedStruck"_s).toBool();
    return span(row.value(u"before"_s).toString() + u' ', secondary, false) +
           span(row.value(u"removed"_s).toString(), struck ? destructive : secondary, struck) +
           span(u' ' + row.value(u"after"_s).toString(), ink, false);
}

void CutListModel::reload()
{
    support::detach(refresh());
}

namespace CutListRowTexts {

QString reasonLabel(const CutListRow &row)
{
    if (row.reasons.isEmpty())
        return tr("Other cut");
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
    if (row.textHidden)
        return hiddenNotice(row) + u" · "_s + wordCount(row);
    if (row.wordsRemoved.isEmpty())
        return tr("No words in the transcript");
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

CutListRowDetail detail(const CutList &list)
{
    if (list.words != CutListWordState::shown)
        return CutListRowDetail::none;
    return list.marksIncomplete ? CutListRowDetail::count : CutListRowDetail::words;
}

QString lengthText(const CutListRow &row)
{
    return QString::asprintf("%.1fs", row.endS - row.startS);
}

QString riskNote(const CutListRow &row)
{
    return tr("Warning: this cut removes %1 spoken words.").arg(row.contentRiskWords.value_or(0));
}

QString jumpTooltip(const CutListRow &row)
{
    return tr("Jump to %1").arg(CutListBuilder::timecode(row.startS));
}

QString accessibilityTitle(const CutListRow &row)
{
    QString title = tr("Cut %1, %2").arg(rangeText(row), reasonLabel(row));
    if (row.contentRiskWords)
        title += u". "_s + riskNote(row);
    return title;
}

QString accessibilityValue(const CutListRow &row, CutListRowDetail detail)
{
    switch (detail) {
    case CutListRowDetail::words:
        return tr("Before: %1. Removed: %2. After: %3.")
            .arg(beforeText(row), removedText(row), afterText(row));
    case CutListRowDetail::count:
        return wordCount(row);
    case CutListRowDetail::none:
        break;
    }
    return {};
}

QVariantMap entry(const CutListRow &row, CutListRowDetail detail, bool isLast)
{
    static const QString details[] = {u"words"_s, u"count"_s, u"none"_s};
    return {
        {u"id"_s, row.id},
        {u"startS"_s, row.startS},
        {u"range"_s, rangeText(row)},
        {u"length"_s, lengthText(row)},
        {u"reason"_s, reasonLabel(row)},
        {u"redaction"_s, !row.reasons.isEmpty() && row.reasons.first() == CutListReason::redaction},
        {u"hasRisk"_s, row.contentRiskWords.has_value()},
        {u"riskNote"_s, row.contentRiskWords ? riskNote(row) : QString()},
        {u"detail"_s, details[int(detail)]},
        {u"before"_s, beforeText(row)},
        {u"removed"_s, removedText(row)},
        {u"removedStruck"_s, !row.textHidden && !row.wordsRemoved.isEmpty()},
        {u"after"_s, afterText(row)},
        {u"wordCount"_s, wordCount(row)},
        {u"tooltip"_s, jumpTooltip(row)},
        {u"accessibilityTitle"_s, accessibilityTitle(row)},
        {u"accessibilityValue"_s, accessibilityValue(row, detail)},
        {u"isLast"_s, isLast},
    };
}

} // namespace CutListRowTexts

} // namespace lumvarde::cut
