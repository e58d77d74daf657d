/*
 * Turns pauses and verdicts into JSON objects and back. Writing emits each field under its
 * camelCase key; reading is all or nothing, so a missing key or a value of the wrong type yields
 * no record instead of a partly filled one.
 */
#include "cut/VisionRecords.h"

#include "support/JsonRead.h"

using json = nlohmann::json;

namespace lumvarde::cut {

namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

} // namespace

json VisionPause::toJson() const
{
    json urls = json::array();
    // Full encoding writes a space as %20, for example, which the strict parse in fromJson
    // accepts.
    for (const QUrl &url : frameURLs)
        urls.push_back(text(url.toString(QUrl::FullyEncoded)));
    json object = json::object();
    object["id"] = text(id);
    object["frameURLs"] = std::move(urls);
    object["transcriptContext"] = text(transcriptContext);
    return object;
}

std::optional<VisionPause> VisionPause::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> id = support::jsonread::stringAt(object, "id");
    const std::optional<QString> context = support::jsonread::stringAt(object, "transcriptContext");
    const auto frames = object.find("frameURLs");
    // The end test must precede the dereference. An empty array passes and gives a pause without
    // frames.
    if (!id || !context || frames == object.end() || !frames->is_array())
        return std::nullopt;
    VisionPause pause{*id, {}, *context};
    // One unusable entry rejects the whole pause, so frameURLs never comes out shorter than the
    // array it was read from. The string test comes first because get_ref throws on another type.
    for (const json &frame : *frames) {
        if (!frame.is_string())
            return std::nullopt;
        const QUrl url(QString::fromStdString(frame.get_ref<const std::string &>()), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        pause.frameURLs.append(url);
    }
    return pause;
}

json VisionVerdict::toJson() const
{
    json object = json::object();
    object["pauseID"] = text(pauseID);
    object["keep"] = keep;
    object["reason"] = text(reason);
    return object;
}

std::optional<VisionVerdict> VisionVerdict::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> pauseID = support::jsonread::stringAt(object, "pauseID");
    const std::optional<QString> reason = support::jsonread::stringAt(object, "reason");
    const auto keep = object.find("keep");
    // A 1 or "true" for keep is refused, not converted.
    if (!pauseID || !reason || keep == object.end() || !keep->is_boolean())
        return std::nullopt;
    return VisionVerdict{*pauseID, keep->get<bool>(), *reason};
}

} // namespace lumvarde::cut
