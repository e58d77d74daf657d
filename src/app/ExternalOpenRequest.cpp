#include "app/ExternalOpenRequest.h"

#include "app/AppStore.h"
#include "projects/ImportService.h"
#include "support/Log.h"
#include "support/UrlComponents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

constexpr QStringView kScheme = u"lumvarde";
constexpr QStringView kCutHost = u"cut";

// Percent-decoding that refuses a "%" without two hex digits and bytes that are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const std::optional<QByteArray> bytes = support::percentDecodedBytes(text.toLatin1());
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

struct QueryItem
{
    QString name;
    std::optional<QString> value;
};

// Items are separated by "&", a name from its value by the first "="; "+" is not a space.
std::optional<QList<QueryItem>> queryItems(const QString &query)
{
    QList<QueryItem> items;
    const QStringList pieces = query.split(u'&');
    for (const QString &piece : pieces) {
        const qsizetype equals = piece.indexOf(u'=');
        const auto name = percentDecoded(equals < 0 ? piece : piece.left(equals));
        if (!name)
            return std::nullopt;
        QueryItem item{*name, std::nullopt};
        if (equals >= 0) {
            item.value = percentDecoded(piece.mid(equals + 1));
            if (!item.value)
                return std::nullopt;
        }
        items.append(item);
    }
    return items;
}

// The path of a local movie: absolute, without NUL, naming an existing regular file (after
// links) whose name and whose resolved name are both movie names. Gives the path with "." and
// ".." removed but links kept.
std::optional<QString> localMovie(const QString &path)
{
    if (!path.startsWith(u'/') || path.contains(QChar(u'\0')) || path.endsWith(u'/'))
        return std::nullopt;
    QString standardized = QDir::cleanPath(path);
    // Above the root is the root: "/../x" names "/x", and the stored path must say so.
    while (standardized.startsWith(u"/../"_s))
        standardized.remove(0, 3);
    if (standardized == u"/.."_s)
        standardized = u"/"_s;
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(standardized).constData(), &info) != 0)
        return std::nullopt;
    // Only a regular file: a folder, a pipe or a device named like a movie is never opened.
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    const QString resolved = QFileInfo(standardized).canonicalFilePath();
    if (resolved.isEmpty() || !projects::ImportService::isMovie(standardized) ||
        !projects::ImportService::isMovie(resolved))
        return std::nullopt;
    return standardized;
}

std::optional<ExternalOpenRequest> parseFileUrl(const support::UrlComponents &parts)
{
    if (parts.host && !parts.host->isEmpty() && *parts.host != u"localhost"_s)
        return std::nullopt;
    if (parts.query)
        return std::nullopt;
    const auto path = percentDecoded(parts.path);
    if (!path)
        return std::nullopt;
    const auto movie = localMovie(*path);
    if (!movie)
        return std::nullopt;
    return ExternalOpenRequest{ExternalOpenRequest::Kind::importMovie, *movie, false};
}

std::optional<ExternalOpenRequest> parseCutUrl(const support::UrlComponents &parts,
                                               ClaudeCodeRequestSource *connector)
{
    if (!parts.host || *parts.host != kCutHost)
        return std::nullopt;
    if (!parts.path.isEmpty() || !parts.query)
        return std::nullopt;
    const auto items = queryItems(*parts.query);
    if (!items || items->size() != 1 || !items->front().value)
        return std::nullopt;
    const QueryItem &item = items->front();

    if (item.name == u"path"_s) {
        const auto movie = localMovie(*item.value);
        if (!movie)
            return std::nullopt;
        return ExternalOpenRequest{ExternalOpenRequest::Kind::importMovie, *movie, false};
    }
    if (item.name == u"nonce"_s) {
        if (!connector)
            return std::nullopt;
        const auto handOver =
            connector->takeRequest(*item.value, QDateTime::currentDateTimeUtc(), ::getuid());
        if (!handOver)
            return std::nullopt;
        const auto movie = localMovie(handOver->path);
        if (!movie)
            return std::nullopt;
        if (handOver->confirmed)
            return ExternalOpenRequest{ExternalOpenRequest::Kind::proposeCut, *movie, false};
        return ExternalOpenRequest{ExternalOpenRequest::Kind::importWithoutCut, *movie, handOver->expired};
    }
    return std::nullopt;
}

} // namespace

std::optional<ExternalOpenRequest> ExternalOpenRequest::parse(const QString &url,
                                                              ClaudeCodeRequestSource *connector)
{
    const auto parts = support::UrlComponents::parse(url);
    if (!parts)
        return std::nullopt;
    if (parts->userInfo || parts->port || parts->fragment)
        return std::nullopt;
    const QString scheme = parts->scheme.value_or(QString()).toLower();
    if (scheme == u"file"_s)
        return parseFileUrl(*parts);
    if (scheme == kScheme)
        return parseCutUrl(*parts, connector);
    return std::nullopt;
}

std::optional<ClaudeCodeHandOver>
ConnectorRequestSource::takeRequest(const QString &nonce, const QDateTime &now, uid_t requestOwner)
{
    const std::optional<assistant::ClaudeCodeConnector::Request> request =
        m_connector.takeRequest(nonce, now, requestOwner);
    if (!request)
        return std::nullopt;
    return ClaudeCodeHandOver{request->path, request->confirmed, request->expired};
}

QCoro::Task<> ExternalOpenRequest::handle(QString url, AppStore *store, ClaudeCodeRequestSource *connector)
{
    if (!store)
        co_return;
    const QPointer<AppStore> self(store);
    const std::optional<ExternalOpenRequest> request = parse(url, connector);
    if (!request) {
        if (const std::optional<projects::ImportError> problem = fileProblem(url)) {
            // A file that cannot be opened is told like a failed import: what was wrong with it.
            store->state()->setImportErrorTexts(AppStore::readableImportError(*problem),
                                                projects::describe(projects::ImportServiceFailure(*problem)),
                                                QString());
            qCInfo(Log::app).noquote() << "external open request names no movie file";
            co_return;
        }
        const Banner banner = refusal(url);
        store->state()->setImportErrorTexts(banner.message, QString(), banner.title);
        qCInfo(Log::app).noquote() << "external open request refused (scheme" << schemeForLog(url) + u')';
        co_return;
    }

    // A video opened with the application, and the connector's hand-over, are on their way into
    // the automatic cut's line while they are imported.
    const auto parts = support::UrlComponents::parse(url);
    const bool openedFile = parts && parts->scheme && parts->scheme->toLower() == u"file"_s;
    const bool arriving = request->kind == Kind::proposeCut || (openedFile && store->cutsNewVideos());
    if (arriving)
        store->markArriving(request->path);
    QCoro::Task<std::optional<project::Project>> importing = store->importMedia(request->path, true);
    const std::optional<project::Project> project = co_await std::move(importing);
    if (self && arriving)
        self->unmarkArriving(request->path);
    if (!self || !project || project->edl || project->loadError)
        co_return;
    if (request->kind == Kind::proposeCut) {
        // The connector's hand-over may not approve by itself: a person looks first.
        self->autoCut()->enqueue(*project, autocut::AutoCutQueue::Mode::autoCut, false, false);
        co_return;
    }
    if (request->kind == Kind::importWithoutCut) {
        const Banner banner = importedWithoutCut(request->expired);
        self->state()->setImportErrorTexts(banner.message, QString(), banner.title);
        co_return;
    }
    // A video file opened with the application (a command-line argument, also one a later launch
    // handed over) is a new video like a dropped one: it is cut when new videos are. A path request
    // of another program asks for the import alone.
    if (openedFile)
        self->queueCutIfNew(*project);
}

bool ExternalOpenRequest::isClaudeCodeRequest(const QString &url)
{
    const auto parts = support::UrlComponents::parse(url);
    if (!parts || parts->scheme.value_or(QString()).toLower() != kScheme)
        return false;
    if (!parts->host || *parts->host != kCutHost || !parts->query)
        return false;
    const auto items = queryItems(*parts->query);
    if (!items)
        return false;
    for (const QueryItem &item : *items) {
        if (item.name == u"nonce"_s)
            return true;
    }
    return false;
}

ExternalOpenRequest::Banner ExternalOpenRequest::refusal(const QString &url)
{
    if (isClaudeCodeRequest(url)) {
        return Banner{
            //: Import banner title: Lumvarde refused a cut request from Claude Code
            QCoreApplication::translate("ExternalOpenRequest", "Claude Code request refused"),
            //: Import banner: a cut request from Claude Code was refused before any import
            QCoreApplication::translate(
                "ExternalOpenRequest",
                "Lumvarde could not use this request from Claude Code: it was already "
                "used, could not be read, or names no video file. Nothing was imported. "
                "Ask Claude Code again."),
        };
    }
    return Banner{
        //: Import banner title: another program asked Lumvarde for something it refuses
        QCoreApplication::translate("ExternalOpenRequest", "Request refused"),
        //: Import banner: another program asked Lumvarde for something other than importing a local video
        QCoreApplication::translate("ExternalOpenRequest", "Unknown request ignored."),
    };
}

std::optional<projects::ImportError> ExternalOpenRequest::fileProblem(const QString &url)
{
    const auto parts = support::UrlComponents::parse(url);
    if (!parts || parts->userInfo || parts->port || parts->fragment)
        return std::nullopt;
    const QString scheme = parts->scheme.value_or(QString()).toLower();
    std::optional<QString> path;
    if (scheme == u"file"_s) {
        if (parts->query || (parts->host && !parts->host->isEmpty() && *parts->host != u"localhost"_s))
            return std::nullopt;
        path = percentDecoded(parts->path);
    } else if (scheme == kScheme && parts->host && *parts->host == kCutHost && parts->path.isEmpty() &&
               parts->query) {
        const auto items = queryItems(*parts->query);
        if (!items || items->size() != 1 || items->front().name != u"path"_s || !items->front().value)
            return std::nullopt;
        path = items->front().value;
    }
    if (!path || !path->startsWith(u'/') || path->contains(QChar(u'\0')))
        return std::nullopt;
    QString cleaned = QDir::cleanPath(*path);
    while (cleaned.startsWith(u"/../"_s))
        cleaned.remove(0, 3);
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(cleaned).constData(), &info) != 0)
        return projects::ImportError::sourceMissing(cleaned);
    return projects::ImportError::notAMovie(cleaned);
}

ExternalOpenRequest::Banner ExternalOpenRequest::importedWithoutCut(bool expired)
{
    if (expired) {
        return Banner{
            //: Import banner title: a cut request from Claude Code arrived too late, the video was only
            //: imported
            QCoreApplication::translate("ExternalOpenRequest", "Claude Code request expired"),
            //: Import banner: a cut request from Claude Code expired (e.g. slow app start); %1 is the age
            //: limit in seconds
            QCoreApplication::translate(
                "ExternalOpenRequest",
                "Lumvarde received the request from Claude Code only after more than %1 "
                "seconds, so it imported the video without starting a cut. Ask Claude "
                "Code again: now that Lumvarde is open, the request arrives in time.")
                .arg(kRequestAgeLimitSeconds),
        };
    }
    return Banner{
        //: Import banner title: a cut request from Claude Code failed its checks, the video was only imported
        QCoreApplication::translate("ExternalOpenRequest", "Claude Code request not confirmed"),
        //: Import banner: a cut request from Claude Code failed its token, owner or mode check
        QCoreApplication::translate(
            "ExternalOpenRequest",
            "Lumvarde could not confirm that this request came from the connected Claude "
            "Code command, so it imported the video without starting a cut. Connect "
            "Claude Code again in Settings › Assistant, then ask again."),
    };
}

QString ExternalOpenRequest::urlForArgument(const QString &argument, const QString &directory)
{
    if (argument.startsWith(u'/'))
        return QString::fromUtf8(QUrl::fromLocalFile(argument).toEncoded());
    static const QRegularExpression schemeLike(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    if (argument.isEmpty() || argument.startsWith(u'-') || argument.contains(QChar(0)) ||
        schemeLike.match(argument).hasMatch() || !directory.startsWith(u'/'))
        return argument;
    return QString::fromUtf8(QUrl::fromLocalFile(QDir(directory).absoluteFilePath(argument)).toEncoded());
}

QString ExternalOpenRequest::schemeForLog(const QString &url)
{
    const auto parts = support::UrlComponents::parse(url);
    if (parts && parts->scheme && !parts->scheme->isEmpty())
        return parts->scheme->toLower();
    // A text that is no URL at all may still start like one.
    const qsizetype colon = url.indexOf(u':');
    if (colon > 0) {
        const QString head = url.left(colon);
        bool plain = head.front().isLetter();
        for (const QChar c : head)
            plain =
                plain && c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.');
        if (plain)
            return head.toLower();
    }
    return u"-"_s;
}

} // namespace lumvarde::app
