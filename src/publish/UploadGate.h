#pragma once

#include "publish/YoutubeMDParser.h"

#include <QString>

#include <optional>

namespace lumvarde::publish {

class PublishModel;

// Whether the publish form may upload as it stands: each check gives the text to show instead of
// uploading, or none. Reads the form and the files of its edit folder; small files, on the
// calling thread.
class UploadGate
{
public:
    explicit UploadGate(const PublishModel &form) : m_form(form) {}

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
};

} // namespace lumvarde::publish
