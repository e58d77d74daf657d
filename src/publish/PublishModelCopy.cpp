// The upload copy taken from youtube.md, and the refusals of an upload that may carry what the cut
// removed since or still holds the engine's placeholder copy.

#include "publish/PublishModel.h"

#include "support/ProjectFile.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde {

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

} // namespace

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
    return ParsedCopy{parsed.title, parsed.description, parsed.tags, YoutubeMDParser::modificationDate(path)};
}

void PublishModel::apply(const ParsedCopy &copy)
{
    setCopyFieldsCameFromYoutubeMD(true);
    setCopyFieldsSourceModified(copy.sourceModified);
    if (!copy.title.isEmpty())
        setTitle(copy.title);
    setDescription(copy.description);
    setTags(copy.tags);
    setLoadedCopy(m_title, m_description, m_tags);
}

void PublishModel::takeOrOffer(const ParsedCopy &copy)
{
    // Whatever the user typed stays; the file's copy waits for the apply button.
    if (hasManualCopyEdits()) {
        setPendingYoutubeMdCopy(copy);
        return;
    }
    setPendingYoutubeMdCopy(std::nullopt);
    apply(copy);
}

void PublishModel::load()
{
    if (const std::optional<ParsedCopy> copy = readYoutubeMd())
        takeOrOffer(*copy);
    refreshCopyWarnings();
    collectCaptions();
    discoverThumbnail();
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
    apply(copy);
    setPendingYoutubeMdCopy(std::nullopt);
    refreshCopyWarnings();
}

void PublishModel::dismissPendingYoutubeMdCopy()
{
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
        projectfile::refusalByStatus(editFile(u"thumbnail.json"_s), projectfile::record);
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
    if (m_useYoutubeMd) {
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
    for (const QString &caption : m_captionURLs) {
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

} // namespace lumvarde
