#pragma once

#include "TestSupport.h"

#include "project/EDLErrors.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <nlohmann/json.hpp>

// Cut fixtures for the project tests: files in data/ and small edits of them.
namespace lumvarde::test::edl {

using Json = nlohmann::json;

inline QByteArray fixture(const char *name)
{
    return readFile(QStringLiteral(DATA_DIR "/") + QString::fromUtf8(name));
}

// Applies `patch` to the document: a JSON array of [pointer, value] pairs that set the value at
// the JSON pointer, and [pointer] entries that remove it.
inline QByteArray patched(const QByteArray &document, const QByteArray &patch)
{
    Json json = Json::parse(document.constData(), document.constData() + document.size());
    if (!patch.isEmpty()) {
        const Json edits = Json::parse(patch.constData(), patch.constData() + patch.size());
        for (const Json &edit : edits) {
            const Json::json_pointer pointer(edit.at(0).get<std::string>());
            if (edit.size() == 1) {
                Json &parent = json.at(pointer.parent_pointer());
                if (parent.is_array())
                    parent.erase(std::stoul(pointer.back()));
                else
                    parent.erase(pointer.back());
            } else {
                json[pointer] = edit.at(1);
            }
        }
    }
    const std::string text = json.dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The failure's text, or nothing when there is none (for QVERIFY2 messages, built eagerly).
template <typename Result> QString failureText(const Result &result)
{
    return result.ok() ? QString() : lumvarde::project::describe(result.error());
}

inline Json parsed(const QByteArray &bytes)
{
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

// Whether every object in the text lists its keys in ascending order.
inline bool keysSorted(const nlohmann::ordered_json &json)
{
    if (json.is_object()) {
        std::string previous;
        bool first = true;
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (!first && !(previous < it.key()))
                return false;
            previous = it.key();
            first = false;
            if (!keysSorted(it.value()))
                return false;
        }
    } else if (json.is_array()) {
        for (const auto &element : json) {
            if (!keysSorted(element))
                return false;
        }
    }
    return true;
}

inline bool keysSorted(const QByteArray &bytes)
{
    return keysSorted(nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()));
}

} // namespace lumvarde::test::edl
