#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

// The records exchanged with an assistant that judges ambiguous pauses: the pause put before it
// and its verdict. Their JSON keys are camelCase, unlike the application's files.
namespace lumvarde::cut {

// One pause put before the assistant.
struct VisionPause
{
    QString id;                // the pause id ("12346-13000")
    QList<QUrl> frameURLs;     // keyframe images, in showing order
    QString transcriptContext; // what the cut says around the pause

    [[nodiscard]] nlohmann::json toJson() const;
    // All three keys with their types, or none; other keys are ignored.
    [[nodiscard]] static std::optional<VisionPause> fromJson(const nlohmann::json &json);

    friend bool operator==(const VisionPause &, const VisionPause &) = default;
};

// The assistant's decision on one pause.
struct VisionVerdict
{
    QString pauseID;
    bool keep = false; // true keeps the pause in the video
    QString reason;

    [[nodiscard]] nlohmann::json toJson() const;
    // All three keys with their types ("keep" a JSON boolean), or none; other keys are ignored.
    [[nodiscard]] static std::optional<VisionVerdict> fromJson(const nlohmann::json &json);

    friend bool operator==(const VisionVerdict &, const VisionVerdict &) = default;
};

} // namespace lumvarde::cut
