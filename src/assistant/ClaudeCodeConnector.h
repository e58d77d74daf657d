#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

namespace lumvarde::assistant {

namespace claudecode {
Q_NAMESPACE
QML_NAMED_ELEMENT(ClaudeCodeStatusKind)

// Whether Claude Code is connected: an item we did not create blocks it, it is not, or it is.
enum class StatusKind { Blocked, NotConnected, Connected };
Q_ENUM_NS(StatusKind)
} // namespace claudecode

// Why connecting, disconnecting or rewriting did not happen: an item we did not create stands in
// the way (nothing was written), or a file operation failed (what came before it stays done).
class ClaudeCodeConnectorError : public std::exception
{
public:
    enum class Kind { foreignItem, fileSystem };

    [[nodiscard]] static ClaudeCodeConnectorError foreignItem(QString path, QString message)
    {
        return {Kind::foreignItem, std::move(path), std::move(message)};
    }
    [[nodiscard]] static ClaudeCodeConnectorError fileSystem(QString message)
    {
        return {Kind::fileSystem, {}, std::move(message)};
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // foreignItem: the blocking item's path.
    [[nodiscard]] QString path() const { return m_path; }
    // For the user: the foreign-item message, or what failed and why.
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return "ClaudeCodeConnectorError"; }

private:
    ClaudeCodeConnectorError(Kind kind, QString path, QString message)
        : m_kind(kind), m_path(std::move(path)), m_message(std::move(message))
    {
    }
    Kind m_kind;
    QString m_path;
    QString m_message;
};

// Lets the Claude Code command-line tool hand videos to Lumvarde. Connecting installs a skill file
// (~/.claude/skills/lumvarde/SKILL.md) that tells Claude Code when to use the `lumvarde` command,
// the command itself (~/.local/bin/lumvarde), and a private support folder with a token and a
// folder of one-shot requests. The command writes a request (the video's path and the token) named
// after a fresh nonce and gives the application "lumvarde://cut?nonce=<nonce>"; takeRequest()
// consumes and checks it.
//
// A plain value that reads the disk afresh on every call. In the user's own folders it writes,
// rewrites or removes only files that carry its ownership marker; anything else at one of its paths
// blocks connecting until the user moves it. The support folder is the connector's alone. Every
// file is replaced atomically, so the command, which runs in other processes at any time, never
// reads half a token.
class ClaudeCodeConnector
{
public:
    struct Locations
    {
        // The folder that stands for the user's home: the skill and the command go below it.
        QString home;
        // The application's executable, which the command calls with "--hand-over <url>".
        QString appExecutable;
        // The engine in the application's resources, which runs the command's read-only verbs.
        QString engineFolder;
        // The token and the requests folder live here ($XDG_DATA_HOME/Lumvarde/ClaudeCode).
        QString supportFolder;
        // The engine's numba cache for the command's verbs.
        QString cacheFolder;
    };

    using StatusKind = claudecode::StatusKind;
    struct Status
    {
        StatusKind kind = StatusKind::NotConnected;
        // blocked: the item that stands in the way.
        QString path;

        friend bool operator==(const Status &, const Status &) = default;
    };

    // What a nonce request handed over: the video's path, whether every check passed, and whether
    // its age was the only check that failed.
    struct Request
    {
        QString path;
        bool confirmed = false;
        bool expired = false;

        friend bool operator==(const Request &, const Request &) = default;
    };

    static constexpr int kCommandVersion = 2;
    static constexpr qint64 kRequestMaxBytes = 16384;
    static constexpr qint64 kRequestAgeLimitSeconds = 60;
    static constexpr qint64 kRequestClockSkewSeconds = 2;

    explicit ClaudeCodeConnector(Locations locations);
    // The support folder at $XDG_DATA_HOME's default below `home` (.local/share/Lumvarde/ClaudeCode)
    // and the cache at .cache/Lumvarde/numba: for a home of its own (tests, interface fixtures).
    [[nodiscard]] static ClaudeCodeConnector inHome(const QString &home, const QString &appExecutable,
                                                    const QString &engineFolder);

    [[nodiscard]] const Locations &locations() const { return m_locations; }
    [[nodiscard]] QString skillFolderPath() const;
    [[nodiscard]] QString skillFilePath() const;
    [[nodiscard]] QString commandFolderPath() const;
    [[nodiscard]] QString commandPath() const;
    [[nodiscard]] QString tokenPath() const;
    [[nodiscard]] QString requestsPath() const;

    // Installs the token, the skill and the command (replacing earlier ones and the token). Throws
    // ClaudeCodeConnectorError: foreignItem before any write, else the failing step's error.
    void connect() const;
    // Removes what carries our marker and the whole support folder; a foreign file stays. Throws
    // ClaudeCodeConnectorError (fileSystem) for the first removal that fails.
    void disconnect() const;
    // blocked by a foreign item, connected when both installed files equal this build's texts and a
    // valid token is stored, notConnected otherwise. Never fails.
    [[nodiscard]] Status status() const;
    // Whether anything of ours is installed.
    [[nodiscard]] bool hasOwnFiles() const;
    // At start-up: rewrites a command of an older command version installed by this executable.
    // True when it rewrote. Throws ClaudeCodeConnectorError (fileSystem) when the write failed.
    bool refreshOutdatedCommand() const;
    // The stored token when it is valid: 64 lowercase hex digits, no line end, a regular file
    // owned by this user with mode 0600.
    [[nodiscard]] std::optional<QString> storedToken() const;
    // 32 bytes of the system's secure random source as 64 lowercase hex digits.
    [[nodiscard]] static QString makeToken();

    // Consumes the request file of `nonce` (32 lowercase hex digits) and checks it: deleted at
    // once, owned by `requestOwner`, mode 0600, written between 2 s after and 60 s before `now`,
    // carrying the stored token. A request that fails a check still yields its path, unconfirmed,
    // and the failed checks are logged by name; a malformed nonce, a missing, linked, oversized or
    // unreadable file, bad JSON or a bad percent-encoding yields none. Never throws.
    [[nodiscard]] std::optional<Request> takeRequest(const QString &nonce, const QDateTime &now,
                                                     uid_t requestOwner) const;

    // The installed texts, byte for byte the same on every call.
    [[nodiscard]] QString skillText() const;
    [[nodiscard]] QString commandText() const;

    // "A file or folder Lumvarde did not create is at <path>. …", with `home` written as "~".
    [[nodiscard]] static QString foreignItemMessage(const QString &path, const QString &home);

    // Plumbing, public for the tests.
    enum class ItemKind { missing, regularFile, folder, other };
    [[nodiscard]] static ItemKind kind(const QString &path);
    // The lines of the first 4096 bytes of a regular file (no link followed), empty lines kept.
    [[nodiscard]] static std::optional<QStringList> headLines(const QString &path);
    using HeaderTable = QList<std::pair<int, QString>>;
    [[nodiscard]] static bool isOurs(const QString &path, const HeaderTable &header);
    [[nodiscard]] static const HeaderTable &skillHeader();
    [[nodiscard]] static const HeaderTable &commandHeader();
    [[nodiscard]] static bool isHex(const QByteArray &text, qsizetype length);
    // The path between single quotes, each single quote inside written as '\''.
    [[nodiscard]] static QString singleQuoted(const QString &path);
    // The path bare when it holds only ASCII letters, digits and "/._-", else singleQuoted().
    [[nodiscard]] static QString shellWord(const QString &path);

    struct RegularFile
    {
        QByteArray bytes;
        struct stat info;
    };
    // The whole file when it is a regular file, not a link, of at most `maxBytes`.
    [[nodiscard]] static std::optional<RegularFile> readRegularFile(const QString &path, qint64 maxBytes);

private:
    [[nodiscard]] QStringList foldersOnTheWay() const;
    [[nodiscard]] std::optional<QString> firstForeignItem() const;
    [[nodiscard]] bool ownsSkillFile() const;
    [[nodiscard]] QString foreignItemMessage(const QString &path) const;

    Locations m_locations;
};

} // namespace lumvarde::assistant
