/*
 * Keeps one JSON object per edit folder on disk and answers questions about it. Queries go through
 * read(), which turns a failure into none, so callers get either an object or nothing. The
 * recording methods take one process-wide mutex, load the object, change a few keys and hand the
 * whole object to write(). read() and write() do not take the mutex themselves, so pairing them
 * directly from outside is not covered by it.
 */
#include "publish/ThumbnailRecord.h"

#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// The type test has to come first: get_ref throws on a value that is not a string.
bool isNonEmptyString(const nlohmann::json &value)
{
    return value.is_string() && !value.get_ref<const std::string &>().empty();
}

// Held over each read-change-write of the application's, so a write on a worker and one on the
// GUI thread never drop each other's keys.
QMutex &rewriting()
{
    // A function-local static is constructed once, on first use, even when two threads arrive
    // together. QMutex is not recursive, so a method that holds it must not call another one that
    // locks it.
    static QMutex mutex;
    return mutex;
}

constexpr const char *portraitKey = "reference_portrait";
constexpr const char *badgeKey = "overlay_badge";
constexpr const char *sideKey = "overlay_side";
constexpr const char *overlayCutKey = "overlay_edl_sha256";

// None removes the key instead of storing null, and erasing a key that is not there does nothing.
// The record has to be an object already, since erasing by key throws on other kinds.
void put(nlohmann::json &record, const char *key, const std::optional<QString> &value)
{
    if (value)
        record[key] = value->toStdString();
    else
        record.erase(key);
}

} // namespace

std::optional<nlohmann::json> ThumbnailRecord::read(const QString &editDir)
{
    const QString path = support::EditFolder(editDir).file(support::EditFile::thumbnailRecord);
    const support::projectfile::Read read =
        support::projectfile::read(path, support::projectfile::sentRecord);
    if (!read.bytes) {
        // No bytes without a refusal passes silently; only a refusal leaves a log line.
        if (read.refusal != support::projectfile::Refusal::none)
            qCWarning(Log::app).noquote() << read.message(path);
        return std::nullopt;
    }
    nlohmann::json record = support::jsonread::parseOrDiscard(*read.bytes);
    // An array or a number is valid JSON too, but callers look up string keys in the result
    // without a test of their own.
    if (!record.is_object())
        return std::nullopt;
    return record;
}

// A missing key and a null mean different things: no "chosen" gives Kind::none, null gives
// Kind::cleared, which is how recordChosen stores a choice of no picture. Whether the named file
// exists is not checked here.
ThumbnailRecord::Choice ThumbnailRecord::recordedChoice(const QString &editDir)
{
    const std::optional<nlohmann::json> record = read(editDir);
    if (!record)
        return {};
    const auto chosen = record->find("chosen");
    if (chosen == record->end())
        return {};
    if (chosen->is_null())
        return {Choice::Kind::cleared, {}};
    if (!isNonEmptyString(*chosen))
        return {};
    const QString name = QString::fromStdString(chosen->get<std::string>());
    // Only a file of the folder itself: a name with a path in it is no choice of ours.
    if (name.contains(u'/') || name == u"."_s || name == u".."_s)
        return {};
    return {Choice::Kind::picture, name};
}

bool ThumbnailRecord::write(const QString &editDir, const nlohmann::json &record)
{
    QString failure;
    // dump() throws when a string in the record is not valid UTF-8. The text is complete before
    // the file is touched, so such a record leaves the old file as it was and ends in the same
    // false as a failed write.
    try {
        const std::string text = record.dump(2) + '\n';
        if (const auto error = support::paths::writeFileAtomically(
                support::EditFolder(editDir).file(support::EditFile::thumbnailRecord),
                QByteArray::fromStdString(text)))
            failure = *error;
    } catch (const nlohmann::json::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        qCCritical(Log::engine).noquote() << "thumbnail record not written:" << Log::priv(failure);
        return false;
    }
    return true;
}

bool ThumbnailRecord::recordChosen(const std::optional<QString> &picture, const QString &editDir)
{
    const QMutexLocker lock(&rewriting());
    // A default-constructed json is null, the stored form of a cleared choice, so no picture needs
    // no further step.
    nlohmann::json chosen;
    if (picture) {
        const QFileInfo info(*picture);
        // The folders are compared in canonical form, and just the bare file name is stored, the
        // one form recordedChoice accepts.
        if (support::paths::canonicalFolderPath(info.absolutePath()) !=
            support::paths::canonicalFolderPath(editDir))
            return false;
        chosen = info.fileName().toStdString();
    }
    std::optional<nlohmann::json> record = read(editDir);
    if (!record)
        return false;
    (*record)["chosen"] = chosen;
    return write(editDir, *record);
}

ThumbnailRecord::Inputs ThumbnailRecord::recordedInputs(const QString &editDir)
{
    const std::optional<nlohmann::json> record = read(editDir);
    if (!record)
        return {};
    Inputs inputs;
    inputs.referencePortrait = support::jsonread::stringAt(*record, portraitKey);
    // A relative path would mean another file whenever the working directory differs.
    if (inputs.referencePortrait && !QDir::isAbsolutePath(*inputs.referencePortrait))
        inputs.referencePortrait.reset();
    inputs.overlayBadge = support::jsonread::stringAt(*record, badgeKey);
    inputs.overlaySide = support::jsonread::stringAt(*record, sideKey);
    // A none compares unequal to both words and enters the branch as well, where reset() then
    // changes nothing.
    if (inputs.overlaySide != u"left"_s && inputs.overlaySide != u"right"_s)
        inputs.overlaySide.reset();
    inputs.overlayCut = support::jsonread::stringAt(*record, overlayCutKey);
    if (inputs.overlayCut && inputs.overlayCut->isEmpty())
        inputs.overlayCut.reset();
    return inputs;
}

bool ThumbnailRecord::recordInputs(const Inputs &inputs, const QString &editDir, int fields)
{
    const QString path = support::EditFolder(editDir).file(support::EditFile::thumbnailRecord);
    const QMutexLocker lock(&rewriting());
    // The file is read directly because read() folds a missing file and a refused one into the
    // same none. Here they differ: a missing file starts from the empty object, while a refused
    // one stops the write, so its content is not replaced by a few keys.
    const support::projectfile::Read read =
        support::projectfile::read(path, support::projectfile::sentRecord);
    nlohmann::json record = nlohmann::json::object();
    if (read.bytes) {
        record = support::jsonread::parseOrDiscard(*read.bytes);
        if (!record.is_object())
            return false;
    } else if (!read.isMissing()) {
        qCWarning(Log::app).noquote() << read.message(path);
        return false;
    }
    // The fields are bits: portraitInput | sideInput is 1 + 4 = 5, which sets the portrait and the
    // side and leaves the badge and its stamp alone. A selected input that is none loses its key.
    if (fields & portraitInput)
        put(record, portraitKey, inputs.referencePortrait);
    if (fields & badgeInput) {
        // Badge and stamp change under one bit, so a stamp does not stay behind for a badge it was
        // not recorded with.
        put(record, badgeKey, inputs.overlayBadge);
        put(record, overlayCutKey, inputs.overlayCut);
    }
    if (fields & sideInput)
        put(record, sideKey, inputs.overlaySide);
    return write(editDir, record);
}

// Only the file name of the picture is compared; its folder part plays no role. A picture the
// record does not describe gets none even when the record holds a stamp.
std::optional<QString> ThumbnailRecord::cutStampOf(const QString &picture, const QString &editDir)
{
    const QString name = QFileInfo(picture).fileName();
    const std::optional<nlohmann::json> record = read(editDir);
    if (!record)
        return std::nullopt;
    const auto stamp = record->find("edl_sha256");
    if (stamp == record->end() || !isNonEmptyString(*stamp))
        return std::nullopt;
    const auto file = record->find("file");
    const bool describesPicture = file != record->end() && file->is_string() &&
                                  QString::fromStdString(file->get<std::string>()) == name;
    // The composed picture carries the text over the recorded picture: the same cut.
    if (!describesPicture && name != support::EditFolder::name(support::EditFile::composedThumbnail))
        return std::nullopt;
    return QString::fromStdString(stamp->get<std::string>());
}

bool ThumbnailRecord::recordPicked(const QString &candidate, const QString &editDir)
{
    const QFileInfo info(candidate);
    if (support::paths::canonicalFolderPath(info.absolutePath()) !=
        support::paths::canonicalFolderPath(editDir))
        return false;
    const QString name = info.fileName();
    const QMutexLocker lock(&rewriting());
    std::optional<nlohmann::json> record = read(editDir);
    if (!record)
        return false;
    const auto candidates = record->find("candidates");
    // One entry that is not an object rejects the whole list, and the record on disk stays as it
    // was.
    if (candidates == record->end() || !candidates->is_array() ||
        !std::all_of(candidates->begin(), candidates->end(),
                     [](const nlohmann::json &e) { return e.is_object(); }))
        return false;
    const auto entry = std::find_if(candidates->begin(), candidates->end(), [&name](const nlohmann::json &e) {
        const auto file = e.find("file");
        return file != e.end() && file->is_string() &&
               QString::fromStdString(file->get<std::string>()) == name;
    });
    if (entry == candidates->end())
        return false;

    // The stamp of the picture the engine put at the top never passes to another picture: the
    // picked one carries its own entry's stamp or none.
    const nlohmann::json picked = *entry;
    // The entry was copied because its keys are written into the object that holds it: an entry
    // with a "candidates" key would otherwise replace the list while it is being walked. As an
    // example, a record with file a.png and stamp X, after picking b.png whose entry has no stamp,
    // names b.png and has no stamp.
    record->erase("edl_sha256");
    for (const auto &[key, value] : picked.items())
        (*record)[key] = value;
    // The entry may bring a stamp that is null, a number or empty; it is dropped, so the key is
    // either usable or absent.
    if (const auto stamp = record->find("edl_sha256"); stamp != record->end() && !isNonEmptyString(*stamp))
        record->erase(stamp);
    (*record)["file"] = name.toStdString();
    return write(editDir, *record);
}

} // namespace lumvarde::publish
