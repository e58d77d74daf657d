/*
 * Serialises user texts to JSON, writes them to private temporary files that helpers read, and
 * removes those files again. A file normally goes once the job that reads it has ended; a sweep
 * over the folder picks up those left behind. The sweep recognises files by name, so the prefixes
 * and suffix used for writing must match those it checks.
 */
#include "execution/EngineClient.h"

#include "execution/Job.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QFile>
#include <QPointer>

#include <QCoroTask>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// The sweep looks for these prefixes only. A new payload prefix must be added here, or its
// leftover files are never collected.
constexpr EngineClient::PayloadPrefix kPrefixes[] = {EngineClient::PayloadPrefix::YtFields,
                                                     EngineClient::PayloadPrefix::Feedback,
                                                     EngineClient::PayloadPrefix::ThumbTexts};

bool isHex(QChar ch)
{
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

// The canonical 8-4-4-4-12 form, in either letter case.
bool isUuidText(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these indexes: digits fill 0 to 7,
        // the dash is at 8, digits fill 9 to 12, the next dash is at 13.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHex(text[i]))
            return false;
    }
    return true;
}

// Accepts exactly prefix, dash, UUID and ".json", so other files in the folder are left alone.
bool isPayloadName(const QString &name)
{
    static const QString suffix = u".json"_s;
    if (!name.endsWith(suffix))
        return false;
    const QStringView stem = QStringView(name).chopped(suffix.size());
    for (const auto prefix : kPrefixes) {
        const QString lead = EngineClient::rawValue(prefix) + u'-';
        if (stem.startsWith(lead) && isUuidText(stem.mid(lead.size())))
            return true;
    }
    return false;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Path and job pointer are held by value because the caller returns while this still waits. With
// no job, the file is removed at once.
QCoro::Task<> removeAfter(QString path, QPointer<Job> job)
{
    if (job)
        co_await job->awaitTerminal(0.02);
    QFile::remove(path);
}

} // namespace

QString EngineClient::rawValue(PayloadPrefix prefix)
{
    return lumvarde::support::rawValue(prefix);
}

nlohmann::json EngineClient::ProjectMdFeedback::toJson() const
{
    nlohmann::json object = {{"text", utf8(text)}};
    // The key is left out, not set to null, when there is no outcome.
    if (outcome)
        object["outcome"] = utf8(*outcome);
    return object;
}

nlohmann::json EngineClient::ThumbnailTexts::toJson() const
{
    return {{"main", utf8(main)}, {"accent", utf8(accent)}, {"badge", utf8(badge)}};
}

nlohmann::json EngineClient::UploadFields::toJson() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const QString &tag : tags)
        list.push_back(utf8(tag));
    return {{"title", utf8(title)}, {"description", utf8(description)}, {"tags", std::move(list)}};
}

std::optional<QString> EngineClient::writePrivateJSONFile(const nlohmann::json &payload, PayloadPrefix prefix,
                                                          QString *error)
{
    auto failWith = [error](const QString &text) -> std::optional<QString> {
        if (error)
            *error = text;
        return std::nullopt;
    };

    std::string bytes;
    try {
        // dump() throws on text that is not valid UTF-8; the exception becomes an ordinary failure
        // with a message.
        bytes = payload.dump();
    } catch (const nlohmann::json::exception &e) {
        return failWith(tr("The text could not be encoded: %1").arg(QString::fromUtf8(e.what())));
    }
    // Shared /tmp would let another user see the file's name or place a link in its way; the
    // per-user private folder does not.
    const auto folder = support::paths::privateTempDir();
    if (!folder)
        return failWith(tr("The private temporary folder is not available."));
    const auto path = support::paths::createPrivateFile(*folder, support::rawValue(prefix) + u'-', u".json"_s,
                                                        QByteArray::fromStdString(bytes));
    if (!path)
        return failWith(tr("A private file could not be written in %1.").arg(*folder));
    return path;
}

void EngineClient::removeWhenTerminal(const QString &path, Job *job)
{
    // A QCoro task starts at once and keeps running after its returned object is dropped, so this
    // call does not block.
    removeAfter(path, QPointer<Job>(job));
}

int EngineClient::removeLeftoverPrivatePayloads(const QString &folder, double minimumAgeSeconds,
                                                const QDateTime &now)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    DIR *dir = ::opendir(nativeFolder.constData());
    if (!dir)
        return 0;
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    const uid_t me = ::getuid();
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isPayloadName(name))
            continue;
        const QString path = folder + u'/' + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat st
        {
        };
        // lstat does not follow links, so a symbolic link fails the regular-file test and is
        // skipped, as are files of other users.
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        // With a minimum of 3600 and a current time of 10000, a file modified at 6400 is removed
        // and one modified at 6401 stays.
        if (nowSeconds - double(st.st_mtim.tv_sec) < minimumAgeSeconds)
            continue;
        if (::unlink(native.constData()) == 0) {
            ++removed;
        } else {
            // Copied before logging, which may overwrite errno.
            const int error = errno;
            qCCritical(Log::engine, "leftover payload %s not removed: errno %d",
                       qUtf8Printable(Log::priv(path)), error);
        }
    }
    ::closedir(dir);
    if (removed > 0)
        qCInfo(Log::engine, "removed %d leftover private payload file(s)", removed);
    return removed;
}

} // namespace lumvarde::execution
