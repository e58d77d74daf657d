#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineRequest.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumvarde::execution::requests {

// Who sees an uploaded video: unlisted, public at once, or private until its publish time.
enum class UploadVisibility { unlisted, publicNow, scheduledPublic };

// The upload of a rendered video to a YouTube channel, with its thumbnail, subtitles, visibility
// and texts. The texts come from youtube.md when it is named, else from the fields here, which
// travel in a private payload file (writeFieldsFile()) rather than on the command line.
struct YoutubeUploadRequest
{
    QString video;
    // The cut the video was rendered from.
    QString edl;
    std::optional<QString> thumbnail;
    QStringList captions;
    UploadVisibility visibility = UploadVisibility::unlisted;
    // A public upload the user has confirmed as public.
    bool confirmedPublic = false;
    // When a scheduled upload goes public.
    QDateTime publishAt;
    std::optional<QString> youtubeMd;
    QString title;
    QString description;
    QStringList tags;
    // The payload file with the fields, once written.
    QString fieldsFile;
    // The channel's token, as a private file.
    QString tokenPath;

    // A publish time as the engine takes it: UTC, whole seconds, ending in "Z".
    [[nodiscard]] static QString publishAtText(const QDateTime &at)
    {
        return at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    }

    // The privacy YouTube records for the video at once.
    [[nodiscard]] QString privacyStatus() const
    {
        switch (visibility) {
        case UploadVisibility::unlisted:
            return QStringLiteral("unlisted");
        case UploadVisibility::publicNow:
            return QStringLiteral("public");
        case UploadVisibility::scheduledPublic:
            return QStringLiteral("private");
        }
        return {};
    }

    [[nodiscard]] bool sendsFields() const { return !youtubeMd.has_value(); }

    // The texts as the payload file carries them.
    [[nodiscard]] nlohmann::json fields() const
    {
        nlohmann::json list = nlohmann::json::array();
        for (const QString &tag : tags)
            list.push_back(tag.toStdString());
        return {{"title", title.toStdString()},
                {"description", description.toStdString()},
                {"tags", std::move(list)}};
    }

    // Writes the fields into a new private payload file and names it in fieldsFile; false with the
    // reason in `error` when it cannot be written. Nothing to write while the texts come from
    // youtube.md. The caller removes the file once the upload has ended.
    bool writeFieldsFile(QString *error = nullptr)
    {
        if (!sendsFields())
            return true;
        const std::optional<QString> written =
            EngineClient::writePrivateJSONFile(fields(), EngineClient::PayloadPrefix::YtFields, error);
        fieldsFile = written.value_or(QString());
        return written.has_value();
    }

    [[nodiscard]] EngineRequest request() const
    {
        QStringList arguments{QStringLiteral("--upload"), QStringLiteral("--video"), video,
                              QStringLiteral("--edl"), edl};
        if (thumbnail)
            arguments << QStringLiteral("--thumbnail") << *thumbnail;
        for (const QString &caption : captions)
            arguments << QStringLiteral("--caption") << caption;
        arguments << QStringLiteral("--privacy") << privacyStatus();
        if (visibility == UploadVisibility::publicNow && confirmedPublic)
            arguments << QStringLiteral("--public");
        if (visibility == UploadVisibility::scheduledPublic)
            arguments << QStringLiteral("--publish-at") << publishAtText(publishAt);
        if (youtubeMd)
            arguments << QStringLiteral("--from-youtube-md") << *youtubeMd;
        else
            arguments << QStringLiteral("--fields-json") << fieldsFile;
        return {
            EngineStep::youtubeUpload, arguments, {}, {{QStringLiteral("YOUTUBE_TOKEN_PATH"), tokenPath}}};
    }
};

} // namespace lumvarde::execution::requests
