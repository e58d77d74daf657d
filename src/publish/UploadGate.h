#pragma once

#include "publish/YoutubeMDParser.h"
#include "support/EditFolder.h"
#include "thumbnails/ThumbnailQuality.h"

#include <QString>

#include <optional>

namespace lumvarde::publish {

class PublishModel;

// Whether the publish form may upload as it stands: each check gives the text to show instead of
// uploading, or none. Reads the form, what a worker read from its edit folder (Facts), and the
// status of the files to send.
class UploadGate
{
public:
    // What the checks need of the files of the edit folder, read for the thumbnail to send.
    struct Facts
    {
        // youtube.md as UTF-8 text; none when it cannot be read.
        std::optional<QString> youtubeMd;
        // The tier thumbnail.json records for the thumbnail.
        thumbnails::ThumbnailQuality thumbnailTier = thumbnails::ThumbnailQuality::unknown;
        // The thumbnail may have been made for another cut than the one on disk, and whether
        // thumbnail.json records a cut for it.
        bool thumbnailMadeForAnotherCut = false;
        bool thumbnailStamped = false;
    };
    // Reads the facts; touches the disk: off the GUI thread.
    [[nodiscard]] static Facts readFacts(const support::EditFolder &folder,
                                         const std::optional<QString> &thumbnail);

    UploadGate(const PublishModel &form, Facts facts) : m_form(form), m_facts(std::move(facts)) {}

    // youtube.md is older than the cut.
    [[nodiscard]] std::optional<QString> staleYoutubeMDUploadRefusal() const;
    // A field still holds the engine's placeholder.
    [[nodiscard]] std::optional<QString> placeholderUploadRefusal() const;
    // Copy YouTube would refuse (over a limit, or "<" or ">"), naming the field.
    [[nodiscard]] std::optional<QString> copyLimitUploadRefusal() const;
    // A video, thumbnail or subtitle file to send that is not a regular file of the edit folder
    // itself: a link in a received folder may lead anywhere.
    [[nodiscard]] std::optional<QString> foreignFileUploadRefusal() const;
    // A video, subtitle or thumbnail that may still show what the cut removed since.
    [[nodiscard]] std::optional<QString> staleDeliveryUploadRefusal() const;
    // The title, description and tags the upload sends: youtube.md's when the switch says so.
    [[nodiscard]] YoutubeMDParser::Parsed outgoingCopy() const;

private:
    const PublishModel &m_form;
    Facts m_facts;
};

} // namespace lumvarde::publish
