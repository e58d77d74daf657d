/*
 * Turns a publishing copy into JSON text and back. `read` gets the bytes through the project-file
 * reader and passes them to `decode`, which checks their shape; `bytes` builds text that `decode`
 * accepts again. A string title and a tags array make a file a draft, while any other key that is
 * missing or of the wrong type leaves its field empty.
 */
#include "publish/CopyDraft.h"

#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/ProjectFile.h"

#include <nlohmann/json.hpp>

namespace lumvarde::publish {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Looks the key up with `find`, so a missing key gives an empty string; `operator[]` on a constant
// object has no defined result for a missing key.
QString stringAt(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                       : QString();
}

// Keeps absent apart from empty: a key holding "" gives an empty string, while a missing key or a
// number gives none.
std::optional<QString> optionalStringAt(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

std::optional<CopyDraft> CopyDraft::read(const QString &path, QString *refusal)
{
    // The draft lies in a folder others write too: a pipe, a device or a huge file is refused
    // without waiting on it, and a link is not followed out of the folder.
    const support::projectfile::Read file =
        support::projectfile::read(path, support::projectfile::sentRecord);
    if (!file.bytes) {
        // `refusal` is written only in this branch, so after any other failure the caller's string
        // still holds what it held before the call.
        if (file.refusal != support::projectfile::Refusal::none) {
            qCWarning(Log::app).noquote() << file.message(path);
            if (refusal)
                *refusal = file.message(path);
        }
        return std::nullopt;
    }
    return decode(*file.bytes);
}

std::optional<CopyDraft> CopyDraft::decode(const QByteArray &bytes)
{
    const nlohmann::json draft = support::jsonread::parseOrDiscard(bytes);
    // An array or a bare number ends here, since `draft["title"]` below would throw on anything
    // but an object.
    if (!draft.is_object())
        return std::nullopt;
    const auto tags = draft.find("tags");
    // `contains` has to come before `draft["title"]`, which must not be asked for a key the
    // constant object lacks.
    if (!draft.contains("title") || !draft["title"].is_string() || tags == draft.end() || !tags->is_array())
        return std::nullopt;
    CopyDraft read;
    read.fields.title = stringAt(draft, "title");
    read.fields.description = stringAt(draft, "description");
    for (const nlohmann::json &tag : *tags) {
        // An entry that is no string is skipped without rejecting the draft: ["a", 5, "b"] gives
        // the tags a and b.
        if (tag.is_string())
            read.fields.tags.append(QString::fromStdString(tag.get<std::string>()));
    }
    // The object's presence alone sets the flag, so an empty "youtube_md" still says where the
    // copy came from, and `bytes` writes it out again.
    if (const auto source = draft.find("youtube_md"); source != draft.end() && source->is_object()) {
        read.cameFromYoutubeMd = true;
        if (const auto modified = optionalStringAt(*source, "modified")) {
            const QDateTime at = QDateTime::fromString(*modified, Qt::ISODateWithMs);
            // A date that cannot be parsed leaves only `sourceModified` unset; the digest is still
            // read.
            if (at.isValid())
                read.fields.sourceModified = at;
        }
        read.fields.sourceDigest = optionalStringAt(*source, "sha256");
    }
    read.declinedDigest = optionalStringAt(draft, "declined_sha256");
    return read;
}

std::optional<QByteArray> CopyDraft::bytes() const
{
    // The ordered type writes keys as they are added, title first; the plain one would sort them
    // by name.
    nlohmann::ordered_json draft;
    draft["title"] = utf8(fields.title);
    draft["description"] = utf8(fields.description);
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (const QString &tag : fields.tags)
        tags.push_back(utf8(tag));
    draft["tags"] = tags;
    if (cameFromYoutubeMd) {
        nlohmann::ordered_json source = nlohmann::ordered_json::object();
        // Written in UTC with milliseconds, so the instant survives a change of time zone:
        // 14:00:00.250 at UTC+2 becomes 12:00:00.250Z.
        if (fields.sourceModified)
            source["modified"] = utf8(fields.sourceModified->toUTC().toString(Qt::ISODateWithMs));
        if (fields.sourceDigest)
            source["sha256"] = utf8(*fields.sourceDigest);
        draft["youtube_md"] = source;
    }
    if (declinedDigest)
        draft["declined_sha256"] = utf8(*declinedDigest);
    try {
        return QByteArray::fromStdString(draft.dump(2) + '\n');
    } catch (const nlohmann::json::exception &error) {
        // Text that is no valid UTF-8 cannot be kept; the fields themselves stay.
        qCWarning(Log::engine).noquote() << "copy draft not written:" << error.what();
        return std::nullopt;
    }
}

} // namespace lumvarde::publish
