// The upload copy taken from youtube.md, and the refusals of an upload that may carry what the cut
// removed since or still holds the engine's placeholder copy.

#include "publish/PublishModel.h"

#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// The engine writes these in place of copy when no assistant endpoint was reachable.
constexpr QStringView placeholderMarkerEnglish = u"[BRAIN ENDPOINT NEEDED";
constexpr QStringView placeholderMarkerGerman = u"[BRAIN-ENDPUNKT NÖTIG";

bool anyHoldsPlaceholder(const QStringList &texts)
{
    return std::any_of(texts.cbegin(), texts.cend(), &PublishModel::holdsPlaceholder);
}

bool containsMarker(const QString &title, const QString &description, const QStringList &tags,
                    QStringView marker)
{
    return title.contains(marker) || description.contains(marker) ||
           std::any_of(tags.cbegin(), tags.cend(),
                       [marker](const QString &tag) { return tag.contains(marker); });
}

// The names of the copy fields holding a placeholder, in the order title, description, tags.
QStringList placeholderFields(const QString &title, const QString &description, const QStringList &tags)
{
    QStringList names;
    if (PublishModel::holdsPlaceholder(title))
        //: Name of the title field in the placeholder warnings of the publish form
        names.append(PublishModel::tr("Title"));
    if (PublishModel::holdsPlaceholder(description))
        //: Name of the description field in the placeholder warnings of the publish form
        names.append(PublishModel::tr("Description"));
    if (anyHoldsPlaceholder(tags))
        names.append(u"Tags"_s);
    return names;
}

QString textDigest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString stringAt(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                       : QString();
}

std::optional<QString> optionalStringAt(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// A draft as written by copyDraftBytes(): the fields and, when they came from youtube.md, the
// state of the file they came from. None when missing, unreadable or of another shape.
struct CopyDraft
{
    PublishModel::ParsedCopy fields;
    bool cameFromYoutubeMd = false;
    std::optional<QString> declinedDigest;
};

std::optional<CopyDraft> readCopyDraft(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const nlohmann::json draft = support::jsonread::parseOrDiscard(file.readAll());
    if (!draft.is_object())
        return std::nullopt;
    const auto tags = draft.find("tags");
    if (!draft.contains("title") || !draft["title"].is_string() || tags == draft.end() || !tags->is_array())
        return std::nullopt;
    CopyDraft read;
    read.fields.title = stringAt(draft, "title");
    read.fields.description = stringAt(draft, "description");
    for (const nlohmann::json &tag : *tags) {
        if (tag.is_string())
            read.fields.tags.append(QString::fromStdString(tag.get<std::string>()));
    }
    if (const auto source = draft.find("youtube_md"); source != draft.end() && source->is_object()) {
        read.cameFromYoutubeMd = true;
        if (const auto modified = optionalStringAt(*source, "modified")) {
            const QDateTime at = QDateTime::fromString(*modified, Qt::ISODateWithMs);
            if (at.isValid())
                read.fields.sourceModified = at;
        }
        read.fields.sourceDigest = optionalStringAt(*source, "sha256");
    }
    read.declinedDigest = optionalStringAt(draft, "declined_sha256");
    return read;
}

} // namespace

// One draft file's writes, one at a time on a worker, each of the newest draft handed over (none
// removes the file). The worker holds the writer, so the last draft is written after its model
// is gone too; `written` runs on the GUI thread once nothing waits.
class CopyDraftWriter : public std::enable_shared_from_this<CopyDraftWriter>
{
public:
    explicit CopyDraftWriter(QString path) : m_path(std::move(path)) {}

    void post(std::optional<QByteArray> bytes, std::function<void()> written)
    {
        QMutexLocker lock(&m_mutex);
        m_pending = std::move(bytes);
        m_hasPending = true;
        m_written = std::move(written);
        if (m_busy)
            return;
        m_busy = true;
        (void)QtConcurrent::run([self = shared_from_this()] { self->drain(); });
    }

private:
    void drain()
    {
        for (;;) {
            std::optional<QByteArray> bytes;
            std::function<void()> written;
            {
                QMutexLocker lock(&m_mutex);
                if (!m_hasPending) {
                    m_busy = false;
                    written = std::move(m_written);
                    lock.unlock();
                    if (written)
                        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(written),
                                                  Qt::QueuedConnection);
                    return;
                }
                bytes = std::move(m_pending);
                m_hasPending = false;
            }
            if (const std::optional<QString> failure = write(bytes))
                qCWarning(Log::engine).noquote() << "copy draft not saved:" << Log::priv(*failure);
        }
    }

    [[nodiscard]] std::optional<QString> write(const std::optional<QByteArray> &bytes) const
    {
        if (bytes)
            return support::paths::writeFileAtomically(m_path, *bytes);
        if (QFile::exists(m_path) && !QFile::remove(m_path))
            return QFile(m_path).errorString();
        return std::nullopt;
    }

    const QString m_path;
    QMutex m_mutex;
    std::optional<QByteArray> m_pending;
    bool m_hasPending = false;
    bool m_busy = false;
    std::function<void()> m_written;
};

bool PublishModel::holdsPlaceholder(const QString &text)
{
    return text.contains(placeholderMarkerEnglish) || text.contains(placeholderMarkerGerman);
}

std::optional<PublishModel::ParsedCopy> PublishModel::readYoutubeMd()
{
    const QString path = editFile(u"youtube.md"_s);
    const YoutubeMDParser::TextRead read = YoutubeMDParser::readTextReporting(path);
    m_youtubeMdRefusal = read.refusal;
    if (!read.text)
        return std::nullopt;
    const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(*read.text);
    return ParsedCopy{parsed.title, parsed.description, parsed.tags, YoutubeMDParser::modificationDate(path),
                      textDigest(*read.text)};
}

void PublishModel::apply(const ParsedCopy &copy)
{
    m_fillingCopy = true;
    setCopyFieldsCameFromYoutubeMD(true);
    setCopyFieldsSourceModified(copy.sourceModified);
    m_copyFieldsSourceDigest = copy.sourceDigest;
    if (!copy.title.isEmpty())
        setTitle(copy.title);
    setDescription(copy.description);
    setTags(copy.tags);
    setLoadedCopy(m_title, m_description, m_tags);
    m_fillingCopy = false;
    saveCopyDraft();
}

bool PublishModel::isFieldsSource(const ParsedCopy &copy) const
{
    if (!m_copyFieldsCameFromYoutubeMD)
        return false;
    // The text decides when both are known: a file saved again unchanged brings nothing new.
    if (copy.sourceDigest && m_copyFieldsSourceDigest)
        return *copy.sourceDigest == *m_copyFieldsSourceDigest;
    return copy.sourceModified && copy.sourceModified == m_copyFieldsSourceModified;
}

void PublishModel::takeOrOffer(const ParsedCopy &copy)
{
    if (!hasManualCopyEdits()) {
        setPendingYoutubeMdCopy(std::nullopt);
        apply(copy);
        return;
    }
    // Whatever the user typed stays; the file's copy waits for the apply button, and only when it
    // is not the copy the fields came from or one the user already declined.
    const bool declined = copy.sourceDigest && copy.sourceDigest == m_declinedDigest;
    const bool sameAsFields =
        copy.title == m_title && copy.description == m_description && copy.tags == m_tags;
    if (isFieldsSource(copy) || declined || sameAsFields) {
        setPendingYoutubeMdCopy(std::nullopt);
        return;
    }
    setPendingYoutubeMdCopy(copy);
}

bool PublishModel::restoreCopyDraft(const std::optional<ParsedCopy> &file)
{
    const std::optional<CopyDraft> draft = readCopyDraft(editFile(copyDraftName.toString()));
    if (!draft)
        return false;
    m_fillingCopy = true;
    // The edits are measured against the file's copy as it is now.
    if (file)
        setLoadedCopy(file->title, file->description, file->tags);
    setCopyFieldsCameFromYoutubeMD(draft->cameFromYoutubeMd);
    setCopyFieldsSourceModified(draft->fields.sourceModified);
    m_copyFieldsSourceDigest = draft->fields.sourceDigest;
    m_declinedDigest = draft->declinedDigest;
    setTitle(draft->fields.title);
    setDescription(draft->fields.description);
    setTags(draft->fields.tags);
    m_fillingCopy = false;
    if (file)
        takeOrOffer(*file);
    saveCopyDraft();
    return true;
}

void PublishModel::load()
{
    const std::optional<ParsedCopy> copy = readYoutubeMd();
    const bool first = !m_draftLooked;
    m_draftLooked = true;
    if (!(first && restoreCopyDraft(copy)) && copy)
        takeOrOffer(*copy);
    refreshCopyWarnings();
    collectCaptions();
    discoverThumbnail();
}

// --- The copy draft -----------------------------------------------------------------------------

void PublishModel::copyChanged()
{
    refreshCopyWarnings();
    refreshDerived();
    if (m_fillingCopy)
        return;
    m_draftDropped = false;
    saveCopyDraft();
}

void PublishModel::dropCopyDraft()
{
    m_draftDropped = true;
    saveCopyDraft();
}

std::optional<QByteArray> PublishModel::copyDraftBytes() const
{
    if (m_draftDropped || !hasManualCopyEdits())
        return std::nullopt;
    nlohmann::ordered_json draft;
    draft["title"] = utf8(m_title);
    draft["description"] = utf8(m_description);
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (const QString &tag : m_tags)
        tags.push_back(utf8(tag));
    draft["tags"] = tags;
    if (m_copyFieldsCameFromYoutubeMD) {
        nlohmann::ordered_json source = nlohmann::ordered_json::object();
        if (m_copyFieldsSourceModified)
            source["modified"] = utf8(m_copyFieldsSourceModified->toUTC().toString(Qt::ISODateWithMs));
        if (m_copyFieldsSourceDigest)
            source["sha256"] = utf8(*m_copyFieldsSourceDigest);
        draft["youtube_md"] = source;
    }
    if (m_declinedDigest)
        draft["declined_sha256"] = utf8(*m_declinedDigest);
    try {
        return QByteArray::fromStdString(draft.dump(2) + '\n');
    } catch (const nlohmann::json::exception &error) {
        // Text that is no valid UTF-8 cannot be kept; the fields themselves stay.
        qCWarning(Log::engine).noquote() << "copy draft not written:" << error.what();
        return std::nullopt;
    }
}

void PublishModel::saveCopyDraft()
{
    std::optional<QByteArray> bytes = copyDraftBytes();
    // The same draft again, or again none, needs no write.
    if (m_lastDraft && *m_lastDraft == bytes)
        return;
    m_lastDraft = bytes;
    if (!m_draftWriter) {
        // One writer a file: a project opened again while the writer of its last showing still
        // works hands its drafts to that same writer, so they land in order.
        static QHash<QString, std::weak_ptr<CopyDraftWriter>> writers;
        const QString path = editFile(copyDraftName.toString());
        m_draftWriter = writers.value(path).lock();
        if (!m_draftWriter) {
            m_draftWriter = std::make_shared<CopyDraftWriter>(path);
            writers.removeIf([](const auto &entry) { return entry.value().expired(); });
            writers.insert(path, m_draftWriter);
        }
    }
    QPointer<PublishModel> self(this);
    m_draftWriter->post(std::move(bytes), [self] {
        if (self)
            Q_EMIT self->copyDraftSaved();
    });
}

void PublishModel::reloadCopyFromYoutubeMD()
{
    const std::optional<ParsedCopy> copy = readYoutubeMd();
    if (!copy) {
        refreshCopyWarnings();
        return;
    }
    takeOrOffer(*copy);
    refreshCopyWarnings();
    collectCaptions();
    discoverThumbnail();
}

void PublishModel::offerCurrentYoutubeMdCopy()
{
    const QString path = editFile(u"youtube.md"_s);
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(path), m_editDir))
        return;
    if (const std::optional<ParsedCopy> copy = readYoutubeMd())
        setPendingYoutubeMdCopy(copy);
}

void PublishModel::applyPendingYoutubeMdCopy()
{
    if (!m_pendingYoutubeMdCopy)
        return;
    const ParsedCopy copy = *m_pendingYoutubeMdCopy;
    m_declinedDigest.reset();
    apply(copy);
    setPendingYoutubeMdCopy(std::nullopt);
    refreshCopyWarnings();
    dropCopyDraft();
}

void PublishModel::dismissPendingYoutubeMdCopy()
{
    if (m_pendingYoutubeMdCopy && m_pendingYoutubeMdCopy->sourceDigest) {
        m_declinedDigest = m_pendingYoutubeMdCopy->sourceDigest;
        saveCopyDraft();
    }
    setPendingYoutubeMdCopy(std::nullopt);
}

bool PublishModel::hasManualCopyEdits() const
{
    return m_title != m_loadedTitle || m_description != m_loadedDescription || m_tags != m_loadedTags;
}

bool PublishModel::copyFieldsAreStaleForCut() const
{
    if (!m_copyFieldsCameFromYoutubeMD)
        return false;
    if (!QFileInfo::exists(editFile(u"youtube.md"_s)))
        return true;
    return YoutubeMDParser::isOlderThanEDL(m_copyFieldsSourceModified, m_editDir);
}

void PublishModel::refreshCopyWarnings()
{
    QStringList warnings = placeholderCopyWarnings(m_title, m_description, m_tags);
    // A thumbnail record that would be refused is named too, judged without opening it.
    const QString thumbnailRefusal =
        support::projectfile::refusalByStatus(editFile(u"thumbnail.json"_s), support::projectfile::record);
    if (!thumbnailRefusal.isEmpty())
        warnings.prepend(thumbnailRefusal);
    if (!m_youtubeMdRefusal.isEmpty())
        warnings.prepend(m_youtubeMdRefusal);
    setCopyWarnings(warnings);
}

QStringList PublishModel::placeholderCopyWarnings(const QString &title, const QString &description,
                                                  const QStringList &tags)
{
    const QStringList names = placeholderFields(title, description, tags);
    if (names.isEmpty())
        return {};
    //: Warning of the publish form; %1 names the fields, e.g. "Title, Tags"
    return {tr("%1: engine placeholder: no brain endpoint reachable. Check and replace the "
               "title/description before uploading.")
                .arg(names.join(u", "_s))};
}

// --- Upload refusals ----------------------------------------------------------------------------

std::optional<QString> PublishModel::staleYoutubeMDUploadRefusal() const
{
    const QString path = editFile(u"youtube.md"_s);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (!YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(path), m_editDir))
        return std::nullopt;
    //: Upload refusal of the publish form
    return tr("Upload refused: youtube.md is older than the cut. Generate the YouTube texts again so title, "
              "description and chapters match the video.");
}

std::optional<QString> PublishModel::placeholderUploadRefusal() const
{
    QString title = m_title;
    QString description = m_description;
    QStringList tags = m_tags;
    if (useYoutubeMd()) {
        if (const auto text = YoutubeMDParser::readText(editFile(u"youtube.md"_s))) {
            const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(*text);
            description = parsed.description;
            tags = parsed.tags;
            if (!parsed.title.isEmpty())
                title = parsed.title;
        }
    }
    const QStringList names = placeholderFields(title, description, tags);
    if (names.isEmpty())
        return std::nullopt;
    const QStringView marker = containsMarker(title, description, tags, placeholderMarkerEnglish)
                                   ? placeholderMarkerEnglish
                                   : placeholderMarkerGerman;
    //: Upload refusal; %1 names the fields ("Title, Tags"), %2 quotes the engine's placeholder
    return tr("Upload refused: %1 still contain the engine placeholder (%2…). Regenerate youtube.md with a "
              "reachable brain, or replace the fields by hand.")
        .arg(names.join(u", "_s), marker.toString());
}

std::optional<QString> PublishModel::staleDeliveryUploadRefusal() const
{
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(m_setup.mp4Path), m_editDir)) {
        //: Upload refusal of the publish form
        return tr(
            "Upload refused: the MP4 is older than the cut and may still contain what you removed since. "
            "Export the video again.");
    }

    QStringList staleSubtitles;
    for (const QString &caption : captionURLs()) {
        if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(caption), m_editDir))
            staleSubtitles.append(QFileInfo(caption).fileName());
    }
    if (!staleSubtitles.isEmpty()) {
        //: Upload refusal; %1 lists the subtitle files ("final.en.srt")
        return tr("Upload refused: these subtitles are older than the cut: %1. Export the video again. If a "
                  "file is still older afterwards, such as final.en.srt without English subtitles, delete "
                  "it.")
            .arg(staleSubtitles.join(u", "_s));
    }

    if (!m_thumbnailURL)
        return std::nullopt;
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(*m_thumbnailURL), m_editDir)) {
        //: Upload refusal of the publish form
        return tr("Upload refused: the thumbnail is older than the cut and may still show what you removed "
                  "since. Generate the thumbnail again.");
    }
    if (thumbnailMadeForAnotherCut(*m_thumbnailURL)) {
        if (thumbnailCutStamp(*m_thumbnailURL)) {
            //: Upload refusal of the publish form
            return tr("Upload refused: the thumbnail was made for an earlier cut and may still show what you "
                      "removed since. Generate the thumbnail again.");
        }
        //: Upload refusal of the publish form
        return tr(
            "Upload refused: nothing records which cut the thumbnail was made for, and the cut now has a "
            "removed or redacted passage it may still show. Generate the thumbnail again; the new "
            "picture records the cut.");
    }
    return std::nullopt;
}

} // namespace lumvarde::publish
