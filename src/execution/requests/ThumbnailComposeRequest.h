#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineRequest.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumvarde::execution::requests {

// A block of text put on a thumbnail `picture`, written to `output`. The texts travel in a
// private payload file (writeTextsFile()), never on the command line.
struct ThumbnailComposeRequest
{
    // The side of the picture the text block goes on.
    enum class Side { left, right };

    QString picture;
    QString main;
    QString accent;
    QString badge;
    Side side = Side::left;
    int mainSize = 150;
    int badgeSize = 46;
    QString output;
    // The payload file with the texts, once written.
    QString textsFile;

    // "left" or "right"; none for another text.
    [[nodiscard]] static std::optional<Side> sideFrom(const QString &text)
    {
        if (text == QLatin1StringView("left"))
            return Side::left;
        if (text == QLatin1StringView("right"))
            return Side::right;
        return std::nullopt;
    }

    // The texts as the payload file carries them; line feeds in the main text as "\n".
    [[nodiscard]] nlohmann::json texts() const
    {
        QString escaped = main;
        escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return {{"main", escaped.toStdString()},
                {"accent", accent.toStdString()},
                {"badge", badge.toStdString()}};
    }

    // Writes the texts into a new private payload file and names it in textsFile; false with the
    // reason in `error` when it cannot be written. The caller removes the file once the step ended.
    bool writeTextsFile(QString *error = nullptr)
    {
        const std::optional<QString> written =
            EngineClient::writePrivateJSONFile(texts(), EngineClient::PayloadPrefix::ThumbTexts, error);
        textsFile = written.value_or(QString());
        return written.has_value();
    }

    [[nodiscard]] EngineRequest request() const
    {
        return {EngineStep::thumbnailCompose,
                {picture, QStringLiteral("--texts-json"), textsFile, QStringLiteral("--side"),
                 side == Side::right ? QStringLiteral("right") : QStringLiteral("left"),
                 QStringLiteral("--main-size"), QString::number(mainSize), QStringLiteral("--badge-size"),
                 QString::number(badgeSize), QStringLiteral("-o"), output},
                {},
                {}};
    }
};

} // namespace lumvarde::execution::requests
