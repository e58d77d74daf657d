/*
 * Finds the series manifest, reads it and takes an episode number from a project folder with its
 * help. load() passes the path chosen by resolve() to loadFrom(), which answers every failure with
 * neutral values, so callers have no error to handle. The environment and home folder used in the
 * search come in through Lookup, while a "~user" path asks the system's user database directly.
 * episodeNumber() loads a manifest itself only when the caller gives none and the folder's own
 * files name no number.
 */
#include "publish/SeriesManifest.h"

#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProcessEnvironment.h"
#include "support/ProjectFile.h"
#include "thumbnails/EpisodeNumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// Home folder from the user database: a null name means the user this process runs as, any other
// name is looked up as given. The reentrant calls are used because this code may run on any
// thread.
std::optional<QString> passwdHome(const QByteArray &name)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system states no size; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    const int status = name.isNull()
                           ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                           : ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found);
    // An unknown user is not an error status: the call returns 0 and leaves `found` null, so both
    // are tested.
    if (status != 0 || !found || !found->pw_dir)
        return std::nullopt;
    // pw_dir points into `buffer`, so the path has to be copied into a QString before returning.
    return QFile::decodeName(found->pw_dir);
}

// A blank $HOME counts as missing, since trimmedValue() gives none for it.
QString homeFolder(const SeriesManifest::Lookup &lookup)
{
    if (const auto home = SeriesManifest::trimmedValue(u"HOME"_s, lookup.environment))
        return *home;
    return lookup.accountHome;
}

// A folder that happens to bear the manifest's name must not end the search in resolve().
bool isFileNotFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString stringOr(const nlohmann::json &object, const char *key, const QString &fallback)
{
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string())
        return fallback;
    return QString::fromStdString(value->get<std::string>());
}

} // namespace

std::optional<QString> SeriesManifest::bundledTemplatePath()
{
    const QString resources = support::paths::resourcesDir();
    if (resources.isEmpty())
        return std::nullopt;
    return resources + u"/engine/docs/brand/series.template.json"_s;
}

SeriesManifest::Lookup SeriesManifest::standardLookup()
{
    return {support::environment::whole(), accountHomeDirectory(), bundledTemplatePath()};
}

// Falls back to the root folder, so the result is never empty.
QString SeriesManifest::accountHomeDirectory()
{
    return passwdHome(QByteArray()).value_or(QDir::rootPath());
}

std::optional<QString> SeriesManifest::trimmedValue(const QString &name,
                                                    const QProcessEnvironment &environment)
{
    if (!environment.contains(name))
        return std::nullopt;
    const QString value = environment.value(name).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Only a leading "~" is expanded; a path without one, or one naming an unknown user, comes back
// unchanged.
QString SeriesManifest::expandingTilde(const QString &path, const Lookup &lookup)
{
    if (path == u"~")
        return homeFolder(lookup);
    // mid(1) drops the "~" but keeps the slash: with the home /home/ann, "~/a.json" becomes
    // "/home/ann/a.json".
    if (path.startsWith(u"~/"))
        return homeFolder(lookup) + path.mid(1);
    if (path.startsWith(u'~')) {
        const qsizetype slash = path.indexOf(u'/');
        // For "~bob/a.json" the slash is at 4, so mid(1, 3) gives "bob" and "/a.json" is added to
        // that home. Without a slash the length -1 takes everything after the "~".
        const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
        if (const auto home = passwdHome(QFile::encodeName(user)))
            return *home + (slash < 0 ? QString() : path.mid(slash));
    }
    return path;
}

QString SeriesManifest::userConfigPath(const Lookup &lookup)
{
    const auto xdg = trimmedValue(u"XDG_CONFIG_HOME"_s, lookup.environment);
    // A relative $XDG_CONFIG_HOME is ignored, so the path does not depend on the current folder.
    if (xdg && xdg->startsWith(u'/'))
        return QDir::cleanPath(*xdg + u"/lumvarde/series.json"_s);
    return QDir::cleanPath(homeFolder(lookup) + u"/.config/lumvarde/series.json"_s);
}

std::optional<SeriesManifest::Resolution> SeriesManifest::resolve(const std::optional<QString> &explicitPath,
                                                                  const Lookup &lookup)
{
    // The caller's path is taken as it stands, with no "~" expansion and no existence test.
    if (explicitPath)
        return Resolution{*explicitPath, Source::explicitPath};
    // A path named here ends the search even when no file is there; the user's own manifest is not
    // tried after it. A relative path is taken from the process's current folder.
    if (const auto named = trimmedValue(u"LUMVARDE_SERIES"_s, lookup.environment))
        return Resolution{QDir(QDir::currentPath()).absoluteFilePath(expandingTilde(*named, lookup)),
                          Source::environment};
    const QString user = userConfigPath(lookup);
    if (isFileNotFolder(user))
        return Resolution{user, Source::userConfig};
    if (lookup.bundledTemplate && isFileNotFolder(*lookup.bundledTemplate))
        return Resolution{*lookup.bundledTemplate, Source::bundledTemplate};
    return std::nullopt;
}

SeriesManifest SeriesManifest::load(const std::optional<QString> &explicitPath, const Lookup &lookup)
{
    const std::optional<Resolution> found = resolve(explicitPath, lookup);
    return loadFrom(found ? std::optional<QString>(found->path) : std::nullopt);
}

SeriesManifest SeriesManifest::loadFrom(const std::optional<QString> &path)
{
    if (!path)
        return neutral();
    const support::projectfile::Read file = support::projectfile::read(*path, support::projectfile::record);
    QString failure;
    nlohmann::json document;
    if (!file.bytes) {
        failure = file.reason();
    } else {
        // The parser reports malformed JSON by throwing; catching it here keeps the promise that
        // loading never fails.
        try {
            document = support::jsonread::parse(*file.bytes);
        } catch (const nlohmann::json::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        // A bare string or number is no manifest; the reader wants an object or an array.
        if (failure.isEmpty() && !document.is_object() && !document.is_array())
            failure = u"the top level is neither an object nor an array"_s;
    }
    if (!failure.isEmpty()) {
        qCCritical(Log::app).noquote()
            << "series manifest unreadable, using neutral defaults:" << Log::priv(failure);
        return neutral();
    }
    // An array gets past the test above and is turned away here, with its own log line.
    if (!document.is_object()) {
        qCCritical(Log::app) << "series manifest is not a JSON object, using neutral defaults";
        return neutral();
    }

    const auto seriesValue = document.find("series");
    // A missing or wrongly typed "series" becomes an empty object, so the lookups below need no
    // special case and each field keeps its default.
    const nlohmann::json series =
        seriesValue != document.end() && seriesValue->is_object() ? *seriesValue : nlohmann::json::object();
    SeriesManifest manifest;
    // An empty badge counts as missing, which keeps the default "#{nr}" and the rule that the
    // template is never empty.
    const QString badge = stringOr(series, "episode_badge", QString());
    if (!badge.isEmpty())
        manifest.episodeBadge = badge;
    manifest.nameLocked = stringOr(series, "name_locked", QString());
    manifest.channel = stringOr(series, "channel", QString());
    const auto prefixes = series.find("episode_prefixes");
    if (prefixes != series.end() && prefixes->is_array()) {
        QStringList all;
        bool allStrings = true;
        for (const nlohmann::json &prefix : *prefixes) {
            if (!prefix.is_string()) {
                allStrings = false;
                break;
            }
            all.append(QString::fromStdString(prefix.get<std::string>()));
        }
        // The prefixes are taken all or none: ["ep", 3] leaves the list empty instead of keeping
        // "ep".
        if (allStrings)
            manifest.episodePrefixes = all;
    }
    return manifest;
}

std::optional<int> SeriesManifest::episodeNumber(const QString &editDir,
                                                 const std::optional<SeriesManifest> &manifest)
{
    if (manifest)
        return thumbnails::EpisodeNumber::resolve(editDir, manifest->episodePrefixes);
    // The manifest is read only when the folder's own files name no number.
    const support::EditFolder folder(editDir);
    // The order decides: a number in the episode file wins over one in the thumbnail record, and
    // either wins over the folder's name.
    for (const support::EditFile file : {support::EditFile::episode, support::EditFile::thumbnailRecord}) {
        if (const auto number = thumbnails::EpisodeNumber::numberForKey("episode_nr", folder.file(file)))
            return number;
    }
    // Nothing is cached, so each call that gets this far searches for the manifest and reads it
    // again.
    return thumbnails::EpisodeNumber::fromStem(QFileInfo(editDir).fileName(), load().episodePrefixes);
}

} // namespace lumvarde::publish
