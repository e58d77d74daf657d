/*
 * Converts the narration input and the narration answer to and from JSON text. Reading goes
 * through parseObject, checks the members by type and returns no value at the first mismatch, so a
 * caller gets a complete struct or nothing. The key names are spelled out on both the writing and
 * the reading side and have to change together.
 */
#include "assistant/BrainProvider.h"

#include "support/JsonRead.h"

#include <nlohmann/json.hpp>

namespace lumvarde::assistant {

namespace {

// Returns null JSON both for text that does not parse and for a top level that is not an object,
// such as [1,2], so one is_object() test in fromJson covers both failures.
nlohmann::json parseObject(const QByteArray &json)
{
    auto value = support::jsonread::parseOrDiscard(json.toStdString());
    return value.is_object() ? value : nlohmann::json();
}

// Accepts integers as well as fractions: 12 is read as 12.0, while a quoted "12" counts as
// missing.
std::optional<double> numberMember(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

} // namespace

QByteArray BrainNarrationInput::toJson() const
{
    nlohmann::json json{{"projectName", projectName.toStdString()},
                        {"grade", grade.toStdString()},
                        {"sourceDurationSeconds", sourceDurationSeconds},
                        {"remainingDurationSeconds", remainingDurationSeconds},
                        {"cutCount", cutCount}};
    if (note)
        json["note"] = note->toStdString();
    return QByteArray::fromStdString(json.dump());
}

std::optional<BrainNarrationInput> BrainNarrationInput::fromJson(const QByteArray &text)
{
    const auto json = parseObject(text);
    if (!json.is_object())
        return std::nullopt;
    BrainNarrationInput input;
    const auto name = support::jsonread::stringAt(json, "projectName");
    const auto grade = support::jsonread::stringAt(json, "grade");
    const auto source = numberMember(json, "sourceDurationSeconds");
    const auto remaining = numberMember(json, "remainingDurationSeconds");
    const auto count = json.find("cutCount");
    // cutCount has to be an integer in the JSON text: 3 passes, 3.0 is refused.
    if (!name || !grade || !source || !remaining || count == json.end() || !count->is_number_integer())
        return std::nullopt;
    input.projectName = *name;
    input.grade = *grade;
    input.sourceDurationSeconds = *source;
    input.remainingDurationSeconds = *remaining;
    input.cutCount = count->get<qint64>();
    if (json.contains("note")) {
        input.note = support::jsonread::stringAt(json, "note");
        // A null note counts as no note, but a number or a list fails the whole parse. The
        // contains() test above has to stay, because operator[] on a const object needs the key to
        // exist.
        if (!input.note && !json["note"].is_null())
            return std::nullopt;
    }
    return input;
}

QByteArray BrainNarration::toJson() const
{
    nlohmann::json json{{"narration", narration.toStdString()}};
    // An empty list is written as [] and reads back as an empty list, distinct from no highlights.
    if (highlights) {
        auto list = nlohmann::json::array();
        for (const QString &line : *highlights)
            list.push_back(line.toStdString());
        json["highlights"] = list;
    }
    return QByteArray::fromStdString(json.dump());
}

std::optional<BrainNarration> BrainNarration::fromJson(const QByteArray &text)
{
    const auto json = parseObject(text);
    if (!json.is_object())
        return std::nullopt;
    const auto narration = support::jsonread::stringAt(json, "narration");
    if (!narration)
        return std::nullopt;
    BrainNarration result{*narration, std::nullopt};
    const auto it = json.find("highlights");
    if (it != json.end() && !it->is_null()) {
        if (!it->is_array())
            return std::nullopt;
        QStringList lines;
        for (const auto &element : *it) {
            if (!element.is_string())
                return std::nullopt;
            lines.append(QString::fromStdString(element.get<std::string>()));
        }
        result.highlights = lines;
    }
    return result;
}

} // namespace lumvarde::assistant
