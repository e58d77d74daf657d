/*
 * Converts project state to and from its JSON sidecar, and answers a few questions about recorded
 * paths and failures. Reading goes through an object reader that knows the path of each value, so
 * an error can name the place; writing builds the same keys in reverse. A malformed required or
 * optional value fails the whole read, and an optional value that is not set is written as no key
 * at all. Reader and writer must change together, since keys, date form and padding written by one
 * are what the other accepts. Failures of the shared coding helpers are translated to the
 * sidecar's own types at the outer edge of both.
 */
#include "project/ProjectState.h"

#include "project/EDLCoding.h"
#include "support/JsonRead.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

namespace {

using Json = nlohmann::json;

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The explicit length keeps a text with an embedded null character whole.
    return std::string(utf8.constData(), size_t(utf8.size()));
}

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The coding helpers of the cut throw their own failure type; the sidecar reports its own.
template <typename F> auto rethrowing(F read)
{
    try {
        // A sidecar::DecodeFailure thrown inside, as readDate does, passes through unchanged; the
        // catch translates the coding type.
        return read();
    } catch (const coding::DecodeFailure &failure) {
        throw sidecar::DecodeFailure{failure.description};
    }
}

QDateTime readDate(const coding::ObjectReader &r, const char *key)
{
    const QString text = r.text(key);
    if (const std::optional<QDateTime> date = sidecar::parseDate(text))
        return *date;
    throw sidecar::DecodeFailure{u"\"%1\" is not an ISO 8601 date: \"%2\""_s.arg(r.path(key), text)};
}

std::optional<QDateTime> readOptionalDate(const coding::ObjectReader &r, const char *key)
{
    // An absent date is fine, but one that is present and malformed still throws.
    return r.has(key) ? std::optional<QDateTime>(readDate(r, key)) : std::nullopt;
}

RenderErrorInfo readRenderError(const Json &json, const QString &path)
{
    const coding::ObjectReader r(json, path);
    RenderErrorInfo info;
    info.step = r.text("step");
    if (const std::optional<std::int64_t> code = r.optionalInteger("exitCode")) {
        // Checked before narrowing: 2147483648 is refused here, where the cast below would turn it
        // into a negative code.
        if (*code < std::numeric_limits<std::int32_t>::min() ||
            *code > std::numeric_limits<std::int32_t>::max())
            throw sidecar::DecodeFailure{u"\"%1\" does not fit a 32-bit integer"_s.arg(r.path("exitCode"))};
        info.exitCode = std::int32_t(*code);
    }
    info.stderrTail = r.text("stderrTail");
    info.timestamp = readDate(r, "timestamp");
    // A record without this flag counts as unfiltered, so its tail is dropped below.
    info.stderrTailFiltered = r.optionalBoolean("stderrTailFiltered").value_or(false);
    // A tail nobody vouched for may hold private text; it is never shown, so it is not kept.
    if (!info.stderrTailFiltered)
        info.stderrTail.clear();
    return info;
}

PublishPrefs readPublishPrefs(const Json &json, const QString &path)
{
    const coding::ObjectReader r(json, path);
    // The flag stays optional, which keeps "not chosen" distinct from false.
    return PublishPrefs{r.optionalText("visibility"), readOptionalDate(r, "publishAt"),
                        r.optionalBoolean("useYoutubeMd")};
}

StoppedExport readStoppedExport(const Json &json, const QString &path)
{
    const coding::ObjectReader r(json, path);
    // Only quitting stops an export now; a record without a cause is an older build's, stopped
    // by leaving the project.
    const StoppedExport::Cause cause =
        r.optionalText("cause") == u"quit"_s ? StoppedExport::Cause::quit : StoppedExport::Cause::left;
    // Checks the type itself so that a wrong element is reported with its own path instead of as a
    // JSON library exception.
    const auto names = [](const Json &element, const QString &elementPath) {
        if (!element.is_string())
            throw sidecar::DecodeFailure{u"\"%1\" is not a text"_s.arg(elementPath)};
        return QString::fromStdString(element.get<std::string>());
    };
    return StoppedExport{readDate(r, "at"), r.optionalBoolean("includeMaster").value_or(false), cause,
                         r.optionalList<QString>("done", names), r.optionalList<QString>("undone", names)};
}

SourceIdentity readSourceIdentity(const Json &json, const QString &path)
{
    const coding::ObjectReader r(json, path);
    return SourceIdentity{r.text("volumeUUID"), r.integer("fileSize")};
}

QByteArray readBookmark(const coding::ObjectReader &r, const char *key)
{
    const QString text = r.text(key);
    // The abort option makes a foreign character an error; without it Qt skips such characters and
    // returns altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Qt accepts Base64 without its padding, so the length is tested as well: "QUI=" has 4
    // characters and passes, "QUI" has 3 and is refused.
    if (!decoded || text.size() % 4 != 0)
        throw sidecar::DecodeFailure{u"\"%1\" is not Base64 data"_s.arg(r.path(key))};
    return *decoded;
}

// A date the file can carry; an invalid one would make a sidecar that no longer reads.
Json dateJson(const QDateTime &date, const char *path)
{
    if (!date.isValid())
        throw sidecar::EncodeFailure{u"\"%1\" holds no valid date"_s.arg(QString::fromUtf8(path))};
    return toStd(sidecar::formatDate(date));
}

} // namespace

// --- ProjectStatus -------------------------------------------------------------------------------

const QList<ProjectStatus> &allProjectStatuses()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<ProjectStatus> all = support::allCases<ProjectStatus>();
    return all;
}

std::optional<ProjectStatus> projectStatusFromRaw(const QString &raw)
{
    return support::fromRawValue<ProjectStatus>(QStringView(raw));
}

QString displayLabel(ProjectStatus status)
{
    switch (status) {
    case ProjectStatus::ready:
        return QCoreApplication::translate("ProjectStatus", "ready to transcribe", "Project state label");
    case ProjectStatus::transcribed:
        return QCoreApplication::translate("ProjectStatus", "transcribed", "Project state label");
    case ProjectStatus::proposed:
        return QCoreApplication::translate("ProjectStatus", "cut suggested", "Project state label");
    case ProjectStatus::approved:
        return QCoreApplication::translate("ProjectStatus", "approved", "Project state label");
    case ProjectStatus::rendered:
        return QCoreApplication::translate("ProjectStatus", "rendered", "Project state label");
    }
    // Reached for a value outside the enumeration. The switch has no default, so a compiler can
    // warn when a new status lacks a label.
    return {};
}

// --- ProjectState --------------------------------------------------------------------------------

ProjectState ProjectState::imported(QString displayName, QString sourcePath, QString editDirPath,
                                    const QDateTime &now, std::optional<QByteArray> sourceBookmark,
                                    std::optional<SourceIdentity> sourceIdentity)
{
    // The values are given by position, and several neighbours share a type: swapping the two
    // times, the two flags or two of the texts would still compile. A new project starts as ready,
    // with no cut and no approval, and its creation and last opening are the same moment.
    return ProjectState{currentSchemaVersion,
                        std::move(displayName),
                        std::move(sourcePath),
                        std::move(editDirPath),
                        now,
                        now,
                        ProjectStatus::ready,
                        false,
                        false,
                        std::nullopt,
                        std::nullopt,
                        std::move(sourceBookmark),
                        std::nullopt,
                        std::nullopt,
                        std::move(sourceIdentity)};
}

QString ProjectState::edlPath() const
{
    QString folder = editDirPath;
    // "/clips/a//" becomes "/clips/a", so the joined path has a single separator. The size test
    // keeps a lone "/" from being cut to nothing.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder + u'/' + edlFileName();
}

std::optional<QString> ProjectState::recordedSourcePath() const
{
    // Only an absolute path names a source; an empty or relative text gives none.
    if (sourcePath.startsWith(u'/'))
        return sourcePath;
    return std::nullopt;
}

bool ProjectState::editDirPathNames(const QString &recorded, const QString &folder)
{
    // Without this test, two empty texts could compare as equal and pass for the same folder.
    if (recorded.isEmpty() || folder.isEmpty())
        return false;
    return support::paths::canonicalFolderPath(recorded) == support::paths::canonicalFolderPath(folder);
}

// Finds the source for a cut file by reading the sidecar beside it. It looks at two fields of the
// raw JSON instead of calling readState, so a fault in some other field, such as a bad date, does
// not hide the source. Each failure gives none.
std::optional<QString> ProjectState::recordedSourcePath(const QString &edlPath)
{
    const QString folder = QFileInfo(edlPath).absolutePath();
    const std::optional<QByteArray> bytes =
        support::projectfile::readOrNone(folder + u'/' + sidecarFileName(), support::projectfile::record);
    if (!bytes)
        return std::nullopt;
    const Json json = support::jsonread::parseOrDiscard(*bytes);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto source = json.find("sourcePath");
    if (source == json.end() || !source->is_string())
        return std::nullopt;
    const QString sourcePath = fromStd(source->get_ref<const std::string &>());
    if (!sourcePath.startsWith(u'/'))
        return std::nullopt;
    const auto editDir = json.find("editDirPath");
    // A sidecar without a usable folder entry is accepted on its source path alone.
    if (editDir == json.end() || !editDir->is_string())
        return sourcePath;
    // If a folder is copied from /a to /b, the sidecar in /b still names /a, and its source is not
    // taken as belonging to the copy.
    if (!editDirPathNames(fromStd(editDir->get_ref<const std::string &>()), folder))
        return std::nullopt;
    return sourcePath;
}

// --- JSON form -----------------------------------------------------------------------------------

namespace sidecar {

QString formatDate(const QDateTime &date)
{
    // Whole seconds: the fraction is dropped, not rounded, so a date never moves forward.
    const QDateTime utc = date.toUTC();
    // The literal Z is true because the time was converted to UTC first: 12:30:05.750 at +02:00 is
    // written as 10:30:05Z.
    return utc.addMSecs(-(utc.time().msec())).toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

std::optional<QDateTime> parseDate(const QString &text)
{
    // The zone is required. Qt would read a text without one as local time, and the same file
    // would then mean different moments on different machines.
    static const QRegularExpression shape(
        uR"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})$)"_s);
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    QString normalized = text;
    // Qt keeps milliseconds; longer fractions are cut to three digits before it reads them.
    static const QRegularExpression fraction(uR"(\.(\d{1,3})\d*)"_s);
    // ".123456" becomes ".123", while ".5" stays as it is.
    normalized.replace(fraction, u".\\1"_s);
    const QDateTime parsed = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    // The pattern checks digits, not the calendar, so a month 13 gets this far and is refused
    // here.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

ProjectState readState(const Json &json)
{
    // The whole read runs inside the wrapper, so a failure at any field leaves as
    // sidecar::DecodeFailure and no half-filled state is returned.
    return rethrowing([&] {
        const coding::ObjectReader r(json, QString());
        ProjectState s;
        s.schemaVersion = r.integer("schemaVersion");
        s.displayName = r.text("displayName");
        s.sourcePath = r.text("sourcePath");
        s.editDirPath = r.text("editDirPath");
        s.createdAt = readDate(r, "createdAt");
        s.lastOpenedAt = readDate(r, "lastOpenedAt");
        // An unknown status text is a status from elsewhere; the store derives the real one.
        s.status = projectStatusFromRaw(r.text("status")).value_or(ProjectStatus::ready);
        s.hasEDL = r.boolean("hasEDL");
        s.approved = r.boolean("approved");
        s.bedPath = r.optionalText("bedPath");
        s.bedVolume = r.optionalReal("bedVolume");
        // For this and the groups below, an absent key leaves the field unset, but a present one
        // must decode completely. The path handed on makes an inner error name its full place.
        if (r.has("sourceBookmark"))
            s.sourceBookmark = readBookmark(r, "sourceBookmark");
        if (r.has("lastRenderError"))
            s.lastRenderError = readRenderError(r.member("lastRenderError"), r.path("lastRenderError"));
        if (r.has("publishPrefs"))
            s.publishPrefs = readPublishPrefs(r.member("publishPrefs"), r.path("publishPrefs"));
        if (r.has("sourceIdentity"))
            s.sourceIdentity = readSourceIdentity(r.member("sourceIdentity"), r.path("sourceIdentity"));
        if (r.has("stoppedExport"))
            s.stoppedExport = readStoppedExport(r.member("stoppedExport"), r.path("stoppedExport"));
        return s;
    });
}

Json writeState(const ProjectState &s)
{
    try {
        Json json = Json::object();
        json["schemaVersion"] = s.schemaVersion;
        json["displayName"] = toStd(s.displayName);
        json["sourcePath"] = toStd(s.sourcePath);
        json["editDirPath"] = toStd(s.editDirPath);
        // An invalid date throws before any JSON is returned, so the caller gets no partial
        // record.
        json["createdAt"] = dateJson(s.createdAt, "createdAt");
        json["lastOpenedAt"] = dateJson(s.lastOpenedAt, "lastOpenedAt");
        json["status"] = toStd(support::rawValue(s.status));
        json["hasEDL"] = s.hasEDL;
        json["approved"] = s.approved;
        // Leaving the key out is how "not set" is stored; the reader takes a missing key the same
        // way.
        if (s.bedPath)
            json["bedPath"] = toStd(*s.bedPath);
        if (s.bedVolume)
            json["bedVolume"] = coding::real(*s.bedVolume, u"bedVolume"_s);
        // toBase64 pads by default, which readBookmark relies on: 2 bytes become 4 characters, the
        // last of them "=".
        if (s.sourceBookmark)
            json["sourceBookmark"] = toStd(QString::fromLatin1(s.sourceBookmark->toBase64()));
        if (const auto &e = s.lastRenderError) {
            Json error = Json::object();
            error["step"] = toStd(e->step);
            if (e->exitCode)
                error["exitCode"] = *e->exitCode;
            error["stderrTail"] = toStd(e->stderrTail);
            error["timestamp"] = dateJson(e->timestamp, "lastRenderError.timestamp");
            // Must be written along with the tail: readRenderError clears the tail of a record
            // that lacks this flag.
            error["stderrTailFiltered"] = e->stderrTailFiltered;
            json["lastRenderError"] = std::move(error);
        }
        if (const auto &p = s.publishPrefs) {
            Json prefs = Json::object();
            if (p->visibility)
                prefs["visibility"] = toStd(*p->visibility);
            // Each preference is written separately, so a group with nothing chosen becomes an
            // empty object and still reads back as present.
            if (p->publishAt)
                prefs["publishAt"] = dateJson(*p->publishAt, "publishPrefs.publishAt");
            if (p->useYoutubeMd)
                prefs["useYoutubeMd"] = *p->useYoutubeMd;
            json["publishPrefs"] = std::move(prefs);
        }
        if (const auto &identity = s.sourceIdentity)
            json["sourceIdentity"] =
                Json{{"fileSize", identity->fileSize}, {"volumeUUID", toStd(identity->volumeUUID)}};
        if (const auto &stopped = s.stoppedExport) {
            // This assignment replaces the whole value, so it has to come before the two lists are
            // added. The text "quit" must stay the one readStoppedExport compares with, or a quit
            // would read back as left.
            json["stoppedExport"] =
                Json{{"at", dateJson(stopped->at, "stoppedExport.at")},
                     {"includeMaster", stopped->includeMaster},
                     {"cause", stopped->cause == StoppedExport::Cause::quit ? "quit" : "left"}};
            const auto names = [](const QStringList &list) {
                Json array = Json::array();
                for (const QString &name : list)
                    array.push_back(toStd(name));
                return array;
            };
            // An empty list leaves no key.
            if (!stopped->done.isEmpty())
                json["stoppedExport"]["done"] = names(stopped->done);
            if (!stopped->undone.isEmpty())
                json["stoppedExport"]["undone"] = names(stopped->undone);
        }
        return json;
    } catch (const coding::EncodeFailure &failure) {
        // Callers of the sidecar need to catch one type; the EncodeFailure thrown by dateJson
        // already has it and is not caught here.
        throw EncodeFailure{failure.description};
    }
}

} // namespace sidecar

// Recognises the refusal by its wording, since the failure record has no field for the reason. A
// changed message would have to be changed here too. A tail that readRenderError cleared gives
// false.
bool isSourceApprovalRefusal(const RenderErrorInfo &failure)
{
    if (failure.step != u"render"_s)
        return false;
    // Covers the Unicode line breaks besides "\n" and "\r". A "\r\n" pair yields an empty part
    // between its two characters, which SkipEmptyParts removes, as it does the part after a final
    // line break.
    static const QRegularExpression lineBreaks(u"[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    const QStringList lines = failure.stderrTail.split(lineBreaks, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return false;
    // Earlier lines are ignored, so the phrase counts only where the output ended with it.
    const QString last = lines.last().trimmed();
    return last.contains(u"is not the approved clip"_s) || last.contains(u"not the clip that was approved"_s);
}

} // namespace lumvarde::project
