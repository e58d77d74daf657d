/*
 * Decides whether an upload may go ahead by giving a translated reason against it, or none.
 * readFacts does its file reading beforehand; the checks combine those facts with the form's
 * present values and with file times looked up at the moment of the call. The checks do not call
 * one another, so a caller has to ask each one it relies on. The limit and placeholder checks both
 * judge the text outgoingCopy puts together, so they see what would be sent and not just what was
 * typed.
 */
#include "publish/UploadGate.h"

#include "publish/CutStamp.h"
#include "publish/PlaceholderCopy.h"
#include "publish/PublishModel.h"
#include "publish/PublishTexts.h"
#include "support/EditFolder.h"
#include "support/Paths.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

UploadGate::Facts UploadGate::readFacts(const support::EditFolder &folder,
                                        const std::optional<QString> &thumbnail)
{
    Facts facts;
    facts.youtubeMd = YoutubeMDParser::readText(folder.file(support::EditFile::youtubeMd));
    // Without a thumbnail the remaining facts keep their defaults: the tier unknown and both flags
    // false.
    if (!thumbnail)
        return facts;
    // These three facts hold only for the picture passed in. Once the form names another one they
    // have to be read again, because staleDeliveryUploadRefusal applies them to the form's current
    // thumbnail.
    facts.thumbnailTier = thumbnails::ThumbnailPublishGate::tierOnDisk(folder.path(), thumbnail);
    facts.thumbnailMadeForAnotherCut = CutStamp::madeForAnotherCut(*thumbnail, folder);
    facts.thumbnailStamped = CutStamp::recordedFor(*thumbnail, folder).has_value();
    return facts;
}

// A missing youtube.md is no reason to refuse. The useYoutubeMd switch is not looked at here, so
// an old file gives the text whether or not its content would be sent.
std::optional<QString> UploadGate::staleYoutubeMDUploadRefusal() const
{
    const QString path = m_form.folder().file(support::EditFile::youtubeMd);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (!YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(path), m_form.folder().path()))
        return std::nullopt;
    //: Upload refusal of the publish form
    return PublishModel::tr(
               "Upload refused: %1 is older than the cut. Generate the YouTube texts again so title, "
               "description and chapters match the video.")
        .arg(support::EditFolder::name(support::EditFile::youtubeMd));
}

// Starts from the form's fields, which also stand when the switch is on but the file could not be
// read. Parsed description and tags replace the form's even when empty, while an empty title does
// not. With the form title "My cut" and a file that yields neither title nor tags, the upload
// sends "My cut" and no tags, whatever tags the form holds.
YoutubeMDParser::Parsed UploadGate::outgoingCopy() const
{
    YoutubeMDParser::Parsed copy{m_form.title(), m_form.description(), m_form.tags()};
    if (m_form.useYoutubeMd()) {
        if (const std::optional<QString> &text = m_facts.youtubeMd) {
            const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(*text);
            copy.description = parsed.description;
            copy.tags = parsed.tags;
            if (!parsed.title.isEmpty())
                copy.title = parsed.title;
        }
    }
    return copy;
}

std::optional<QString> UploadGate::copyLimitUploadRefusal() const
{
    // The outgoing copy is tested because youtube.md can break a limit that the form's own fields
    // keep.
    const YoutubeMDParser::Parsed copy = outgoingCopy();
    const std::optional<QString> why = PublishTexts::copyRefusal(copy.title, copy.description, copy.tags);
    if (!why)
        return std::nullopt;
    //: Upload refusal; %1 says which field YouTube would refuse and why
    return PublishModel::tr("Upload refused: %1").arg(*why);
}

std::optional<QString> UploadGate::placeholderUploadRefusal() const
{
    const YoutubeMDParser::Parsed copy = outgoingCopy();
    const QString &title = copy.title;
    const QString &description = copy.description;
    const QStringList &tags = copy.tags;
    const QStringList names = PlaceholderCopy::fields(title, description, tags);
    if (names.isEmpty())
        return std::nullopt;
    // The marker is a view, so the text it points into has to outlive this statement; toString()
    // makes the copy for the message.
    const QStringView marker = PlaceholderCopy::marker(title, description, tags);
    //: Upload refusal; %1 names the fields ("Title, Tags"), %2 quotes the engine's placeholder, %3 is
    //: the copy's file name
    return PublishModel::tr(
               "Upload refused: %1 still contain the engine placeholder (%2…). Regenerate %3 with an "
               "assistant that answers, or replace the fields by hand.")
        .arg(names.join(u", "_s), marker.toString(), support::EditFolder::name(support::EditFile::youtubeMd));
}

std::optional<QString> UploadGate::foreignFileUploadRefusal() const
{
    // The video comes first, then the thumbnail if there is one, then the subtitles. The first
    // file that fails is the one named, so several such files show up one at a time.
    QStringList sent{m_form.mp4Path()};
    if (m_form.thumbnailURL())
        sent.append(*m_form.thumbnailURL());
    sent.append(m_form.captionURLs());
    // as_const keeps the range loop from detaching the list.
    for (const QString &path : std::as_const(sent)) {
        if (!support::paths::isFolderFile(path, m_form.folder().path())) {
            //: Upload refusal of the publish form; %1 is a file name
            return PublishModel::tr(
                       "Upload refused: %1 is not a file of the project folder itself (a link, or no regular "
                       "file), so it is not sent. Put the file itself in the project folder.")
                .arg(QFileInfo(path).fileName());
        }
    }
    return std::nullopt;
}

// Goes from the video to the subtitles to the thumbnail and returns the first objection, so a
// later one shows only after the earlier ones are settled.
std::optional<QString> UploadGate::staleDeliveryUploadRefusal() const
{
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(m_form.mp4Path()),
                                        m_form.folder().path())) {
        //: Upload refusal of the publish form
        return PublishModel::tr(
            "Upload refused: the MP4 is older than the cut and may still contain what you removed since. "
            "Export the video again.");
    }

    // Old subtitles are gathered before answering, so one text names them all instead of one per
    // attempt.
    QStringList staleSubtitles;
    for (const QString &caption : m_form.captionURLs()) {
        if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(caption),
                                            m_form.folder().path()))
            staleSubtitles.append(QFileInfo(caption).fileName());
    }
    if (!staleSubtitles.isEmpty()) {
        //: Upload refusal; %1 lists the subtitle files ("final.en.srt"), %2 names the English ones
        return PublishModel::tr(
                   "Upload refused: these subtitles are older than the cut: %1. Export the video again. If a "
                   "file is still older afterwards, such as %2 without English subtitles, delete "
                   "it.")
            .arg(staleSubtitles.join(u", "_s), support::EditFolder::name(support::EditFile::englishCaptions));
    }

    if (!m_form.thumbnailURL())
        return std::nullopt;
    if (YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(*m_form.thumbnailURL()),
                                        m_form.folder().path())) {
        //: Upload refusal of the publish form
        return PublishModel::tr(
            "Upload refused: the thumbnail is older than the cut and may still show what you removed "
            "since. Generate the thumbnail again.");
    }
    // A picture can be newer than the cut by its file time and still show another one, for example
    // when copying renewed that time, so the recorded facts are asked as well. They date from
    // readFacts, not from this call. thumbnailStamped only selects the wording: true speaks of an
    // earlier cut, false says that nothing records one.
    if (m_facts.thumbnailMadeForAnotherCut) {
        if (m_facts.thumbnailStamped) {
            //: Upload refusal of the publish form
            return PublishModel::tr(
                "Upload refused: the thumbnail was made for an earlier cut and may still show what you "
                "removed since. Generate the thumbnail again.");
        }
        //: Upload refusal of the publish form
        return PublishModel::tr(
            "Upload refused: nothing records which cut the thumbnail was made for, and the cut now has a "
            "removed or redacted passage it may still show. Generate the thumbnail again; the new "
            "picture records the cut.");
    }
    return std::nullopt;
}

} // namespace lumvarde::publish
