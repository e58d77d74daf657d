/*
 * Turns a PublishedRecord into the JSON of published.json and back, and tells whether a render on
 * disk is still the recorded one. write() takes the render's size and modification time from the
 * file itself, read() restores them, and isRender() compares them with the file as it is at that
 * moment. Times are stored as UTC text with milliseconds, so they still compare equal after the
 * round trip.
 */
#include "publish/PublishedRecord.h"

#include "support/JsonRead.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

std::optional<QString> text(const nlohmann::json &record, const char *key)
{
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// A missing key, a value that is not a string and text that is not an ISO date all end as an
// invalid QDateTime, and so as none.
std::optional<QDateTime> moment(const nlohmann::json &record, const char *key)
{
    const std::optional<QString> value = text(record, key);
    const QDateTime at = value ? QDateTime::fromString(*value, Qt::ISODateWithMs) : QDateTime();
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

std::string stamp(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

} // namespace

std::optional<PublishedRecord> PublishedRecord::read(const support::EditFolder &folder)
{
    const std::optional<QByteArray> bytes = support::projectfile::readOrNone(
        folder.file(support::EditFile::published), support::projectfile::record);
    if (!bytes)
        return std::nullopt;
    const nlohmann::json record = support::jsonread::parseOrDiscard(*bytes);
    if (!record.is_object())
        return std::nullopt;
    // The upload time is the one field a record cannot do without; the others fall back to empty
    // values.
    const std::optional<QDateTime> uploadedAt = moment(record, "uploaded_at");
    if (!uploadedAt)
        return std::nullopt;
    PublishedRecord read;
    read.videoId = text(record, "video_id").value_or(QString());
    read.watchURL = text(record, "url").value_or(QString());
    read.privacyStatus = text(record, "privacy_status").value_or(QString());
    read.publishAt = moment(record, "publish_at");
    read.uploadedAt = *uploadedAt;
    // Without a usable size or time here, the fields keep -1 and an invalid date, and isRender()
    // then answers false.
    const auto render = record.find("render");
    if (render != record.end() && render->is_object()) {
        const auto size = render->find("size_bytes");
        if (size != render->end() && size->is_number_integer())
            read.renderSize = size->get<qint64>();
        read.renderModified = moment(*render, "modified").value_or(QDateTime());
    }
    return read;
}

std::optional<QString> PublishedRecord::write(const support::EditFolder &folder, PublishedRecord record,
                                              const QString &render)
{
    const QFileInfo file(render);
    // Overwrites whatever the caller put in these two fields, in this function's own copy. With no
    // file at `render` they become -1 and a JSON null, which moment() reads back as none.
    record.renderSize = file.isFile() ? file.size() : -1;
    record.renderModified = file.isFile() ? file.lastModified() : QDateTime();
    nlohmann::json document = {
        {"video_id", record.videoId.toStdString()},
        {"url", record.watchURL.toStdString()},
        {"privacy_status", record.privacyStatus.toStdString()},
        {"uploaded_at", stamp(record.uploadedAt)},
        {"render",
         {{"name", file.fileName().toStdString()},
          {"size_bytes", record.renderSize},
          {"modified", record.renderModified.isValid() ? nlohmann::json(stamp(record.renderModified))
                                                       : nlohmann::json()}}}};
    // The key is left out when there is no publish time, and read() turns its absence back into
    // none.
    if (record.publishAt)
        document["publish_at"] = stamp(*record.publishAt);
    return support::paths::writeFileAtomically(folder.file(support::EditFile::published),
                                               QByteArray::fromStdString(document.dump(2) + '\n'));
}

bool PublishedRecord::isRender(const QString &render) const
{
    const QFileInfo file(render);
    // The first two tests keep a record without render details from matching. With 5000 bytes
    // recorded at 10:00, a new render of 5000 bytes written at 10:05 gives false because the times
    // differ.
    return renderSize >= 0 && renderModified.isValid() && file.isFile() && file.size() == renderSize &&
           file.lastModified() == renderModified;
}

} // namespace lumvarde::publish
