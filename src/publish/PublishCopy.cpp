#include "publish/PublishCopy.h"

#include "publish/CopyDraftWriter.h"
#include "publish/PlaceholderCopy.h"
#include "support/ProjectFile.h"
#include "support/Property.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

QString textDigest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A field that holds the engine's placeholder (no assistant answered) comes in empty: the
// placeholder never fills the form, let alone reaches YouTube.
ParsedCopy parsedCopy(const QString &text, std::optional<QDateTime> modified)
{
    const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(text);
    QStringList tags = parsed.tags;
    tags.removeIf(&PlaceholderCopy::holds);
    return ParsedCopy{PlaceholderCopy::without(parsed.title), PlaceholderCopy::without(parsed.description),
                      tags, std::move(modified), textDigest(text)};
}

// One writer a file: a project opened again while the writer of its last showing still works
// hands its drafts to that same writer, so they land in order.
std::shared_ptr<CopyDraftWriter> writerFor(const QString &path)
{
    static QHash<QString, std::weak_ptr<CopyDraftWriter>> writers;
    std::shared_ptr<CopyDraftWriter> writer = writers.value(path).lock();
    if (!writer) {
        writer = std::make_shared<CopyDraftWriter>(path);
        writers.removeIf([](const auto &entry) { return entry.value().expired(); });
        writers.insert(path, writer);
    }
    return writer;
}

} // namespace

PublishCopy::PublishCopy(support::EditFolder folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder))
{
}

PublishCopy::~PublishCopy() = default;

PublishCopy::FolderRead PublishCopy::readFolder(const support::EditFolder &folder, bool withDraft)
{
    FolderRead read;
    const QString youtubeMd = folder.file(support::EditFile::youtubeMd);
    read.youtubeMd = YoutubeMDParser::readTextReporting(youtubeMd);
    read.youtubeMdModified = YoutubeMDParser::modificationDate(youtubeMd);
    read.youtubeMdOlderThanCut = YoutubeMDParser::isOlderThanEDL(read.youtubeMdModified, folder.path());
    if (withDraft)
        read.draft = CopyDraft::read(folder.file(support::EditFile::copyDraft), &read.draftRefusal);
    return read;
}

void PublishCopy::adopt(const FolderRead &read, bool first)
{
    m_youtubeMdRefusal = read.youtubeMd.refusal;
    if (first)
        m_draftRefusal = read.draftRefusal;
    std::optional<ParsedCopy> copy;
    if (read.youtubeMd.text)
        copy = parsedCopy(*read.youtubeMd.text, read.youtubeMdModified);
    // Only a draft of an earlier run comes back: once this run has handed a draft to the writer,
    // the file holds this run's own fields, or will, whenever the write lands; the fields as they
    // stand are the copy.
    const bool earlierDraft = first && !m_lastDraft;
    if (!(earlierDraft && restoreDraft(read.draft ? &*read.draft : nullptr, copy)) && copy)
        takeOrOffer(*copy);
    refreshWarnings();
}

std::optional<ParsedCopy> PublishCopy::takeYoutubeMd(const FolderRead &read)
{
    m_youtubeMdRefusal = read.youtubeMd.refusal;
    if (!read.youtubeMd.text)
        return std::nullopt;
    return parsedCopy(*read.youtubeMd.text, read.youtubeMdModified);
}

void PublishCopy::apply(const ParsedCopy &copy)
{
    m_filling = true;
    setCameFromYoutubeMd(true);
    setSourceModified(copy.sourceModified);
    m_sourceDigest = copy.sourceDigest;
    m_titleLeftEmpty = copy.title.isEmpty() && m_title.isEmpty();
    if (!copy.title.isEmpty())
        setTitle(copy.title);
    else if (m_titleLeftEmpty)
        Q_EMIT titleChanged();
    setDescription(copy.description);
    setTags(copy.tags);
    setLoaded(m_title, m_description, m_tags);
    m_filling = false;
    saveDraft();
}

bool PublishCopy::isFieldsSource(const ParsedCopy &copy) const
{
    if (!m_cameFromYoutubeMd)
        return false;
    // The text decides when both are known: a file saved again unchanged brings nothing new.
    if (copy.sourceDigest && m_sourceDigest)
        return *copy.sourceDigest == *m_sourceDigest;
    return copy.sourceModified && copy.sourceModified == m_sourceModified;
}

void PublishCopy::takeOrOffer(const ParsedCopy &copy)
{
    if (!hasManualEdits()) {
        setPending(std::nullopt);
        apply(copy);
        return;
    }
    // Whatever the user typed stays; the file's copy waits for the apply button, and only when it
    // is not the copy the fields came from or one the user already declined.
    const bool declined = copy.sourceDigest && copy.sourceDigest == m_declinedDigest;
    const bool sameAsFields =
        copy.title == m_title && copy.description == m_description && copy.tags == m_tags;
    if (isFieldsSource(copy) || declined || sameAsFields) {
        setPending(std::nullopt);
        return;
    }
    setPending(copy);
}

bool PublishCopy::restoreDraft(const CopyDraft *draft, const std::optional<ParsedCopy> &file)
{
    if (!draft)
        return false;
    m_filling = true;
    // The edits are measured against the file's copy as it is now.
    if (file)
        setLoaded(file->title, file->description, file->tags);
    setCameFromYoutubeMd(draft->cameFromYoutubeMd);
    setSourceModified(draft->fields.sourceModified);
    m_sourceDigest = draft->fields.sourceDigest;
    m_declinedDigest = draft->declinedDigest;
    setTitle(draft->fields.title);
    setDescription(draft->fields.description);
    setTags(draft->fields.tags);
    m_filling = false;
    if (file)
        takeOrOffer(*file);
    saveDraft();
    return true;
}

bool PublishCopy::takeReload(const FolderRead &read)
{
    const std::optional<ParsedCopy> copy = takeYoutubeMd(read);
    if (!copy) {
        refreshWarnings();
        return false;
    }
    takeOrOffer(*copy);
    refreshWarnings();
    return true;
}

void PublishCopy::offerCurrent(const FolderRead &read)
{
    if (read.youtubeMdOlderThanCut)
        return;
    if (const std::optional<ParsedCopy> copy = takeYoutubeMd(read))
        setPending(copy);
}

void PublishCopy::applyPending()
{
    if (!m_pending)
        return;
    const ParsedCopy copy = *m_pending;
    m_declinedDigest.reset();
    apply(copy);
    setPending(std::nullopt);
    refreshWarnings();
    dropDraft();
}

void PublishCopy::dismissPending()
{
    if (m_pending) {
        // The typed copy stays, and it is now the copy for the file as it stands: a file made
        // again for a new cut makes the typed copy one for that cut, not one older than it. The
        // edits are measured against the file's copy the user declined.
        m_declinedDigest = m_pending->sourceDigest;
        setSourceModified(m_pending->sourceModified);
        m_sourceDigest = m_pending->sourceDigest;
        setLoaded(m_pending->title, m_pending->description, m_pending->tags);
        saveDraft();
    }
    setPending(std::nullopt);
}

bool PublishCopy::hasManualEdits() const
{
    return m_title != m_loadedTitle || m_description != m_loadedDescription || m_tags != m_loadedTags;
}

bool PublishCopy::staleForCut() const
{
    if (!m_cameFromYoutubeMd)
        return false;
    if (!QFileInfo::exists(m_folder.file(support::EditFile::youtubeMd)))
        return true;
    return YoutubeMDParser::isOlderThanEDL(m_sourceModified, m_folder.path());
}

void PublishCopy::refreshWarnings()
{
    QStringList warnings = PlaceholderCopy::warnings(m_title, m_description, m_tags);
    // A thumbnail record that would be refused is named too, judged without opening it.
    const QString thumbnailRefusal = support::projectfile::refusalByStatus(
        m_folder.file(support::EditFile::thumbnailRecord), support::projectfile::sentRecord);
    if (!thumbnailRefusal.isEmpty())
        warnings.prepend(thumbnailRefusal);
    if (!m_youtubeMdRefusal.isEmpty())
        warnings.prepend(m_youtubeMdRefusal);
    if (!m_draftRefusal.isEmpty())
        warnings.prepend(m_draftRefusal);
    if (support::assignIfChanged(m_warnings, warnings))
        Q_EMIT warningsChanged();
}

// --- The draft ----------------------------------------------------------------------------------

void PublishCopy::changed()
{
    // The user's edit writes a new draft in place of the refused file.
    if (!m_filling)
        m_draftRefusal.clear();
    refreshWarnings();
    noteEdits();
    if (m_filling)
        return;
    m_draftDropped = false;
    saveDraft();
}

void PublishCopy::dropDraft()
{
    m_draftDropped = true;
    saveDraft();
}

std::optional<QByteArray> PublishCopy::draftBytes() const
{
    if (m_draftDropped || !hasManualEdits())
        return std::nullopt;
    CopyDraft draft;
    draft.fields = {m_title, m_description, m_tags, m_sourceModified, m_sourceDigest};
    draft.cameFromYoutubeMd = m_cameFromYoutubeMd;
    draft.declinedDigest = m_declinedDigest;
    return draft.bytes();
}

void PublishCopy::saveDraft()
{
    std::optional<QByteArray> bytes = draftBytes();
    // The same draft again, or again none, needs no write.
    if (m_lastDraft && *m_lastDraft == bytes)
        return;
    m_lastDraft = bytes;
    if (!m_draftWriter)
        m_draftWriter = writerFor(m_folder.file(support::EditFile::copyDraft));
    QPointer<PublishCopy> self(this);
    m_draftWriter->post(std::move(bytes), [self] {
        if (self)
            Q_EMIT self->draftSaved();
    });
}

// --- Fields -------------------------------------------------------------------------------------

void PublishCopy::setTitle(const QString &value)
{
    if (!support::assignIfChanged(m_title, value))
        return;
    Q_EMIT titleChanged();
    changed();
}

void PublishCopy::setDescription(const QString &value)
{
    if (!support::assignIfChanged(m_description, value))
        return;
    Q_EMIT descriptionChanged();
    changed();
}

void PublishCopy::setTags(const QStringList &value)
{
    if (!support::assignIfChanged(m_tags, value))
        return;
    Q_EMIT tagsChanged();
    changed();
}

void PublishCopy::setPending(const std::optional<ParsedCopy> &value)
{
    if (support::assignIfChanged(m_pending, value))
        Q_EMIT pendingChanged();
}

QVariant PublishCopy::pendingValue() const
{
    if (!m_pending)
        return {};
    return QVariantMap{
        {u"title"_s, m_pending->title},
        {u"description"_s, m_pending->description},
        {u"tags"_s, m_pending->tags},
        {u"sourceModified"_s, m_pending->sourceModified ? QVariant(*m_pending->sourceModified) : QVariant()}};
}

void PublishCopy::setCameFromYoutubeMd(bool value)
{
    if (support::assignIfChanged(m_cameFromYoutubeMd, value))
        Q_EMIT cameFromYoutubeMdChanged();
}

void PublishCopy::setSourceModified(const std::optional<QDateTime> &value)
{
    if (support::assignIfChanged(m_sourceModified, value))
        Q_EMIT sourceModifiedChanged();
}

void PublishCopy::setLoaded(const QString &title, const QString &description, const QStringList &tags)
{
    m_loadedTitle = title;
    m_loadedDescription = description;
    m_loadedTags = tags;
    noteEdits();
}

void PublishCopy::noteEdits()
{
    const bool edits = hasManualEdits();
    if (edits == m_lastHasManualEdits)
        return;
    m_lastHasManualEdits = edits;
    Q_EMIT hasManualEditsChanged();
}

} // namespace lumvarde::publish

#include "moc_PublishCopy.cpp"
