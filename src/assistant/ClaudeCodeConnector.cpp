/*
 * Installs, checks and removes a skill file and a command in the user's home, and takes in request
 * files that prove themselves with a stored token. The object holds only paths; the state is on
 * disk and is read afresh by each call. Installed files are recognised by marker lines near their
 * top, and connect(), disconnect() and refreshOutdatedCommand() rely on this to leave other
 * people's files alone. takeRequest() can confirm a request only after connect() has written the
 * token that the request must repeat.
 */
#include "assistant/ClaudeCodeConnector.h"
#include "support/PosixIo.h"
#include "support/UrlComponents.h"

#include "support/JsonRead.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

// headLines() sees no further than this, so the marker, version and APP lines of the installed
// files have to lie within these first bytes.
constexpr qint64 kHeadBytes = 4096;
// Only an upper bound for reading; storedToken() checks the exact length afterwards.
constexpr qint64 kTokenMaxBytes = 256;
// The 32 random bytes of makeToken() as two hex digits each.
constexpr int kTokenLength = 64;
constexpr int kNonceLength = 32;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The error number comes in as a value, so callers can save errno before cleanup calls that may
// change it.
ClaudeCodeConnectorError fileError(const QString &what, const QString &path, int error)
{
    return ClaudeCodeConnectorError::fileSystem(
        QCoreApplication::translate("ClaudeCodeConnector", "Could not %1 %2: %3",
                                    "Claude Code connector: file operation (verb, path, reason)")
            .arg(what, QDir::toNativeSeparators(path), support::posixio::errnoText(error)));
}

// The text's bytes into a new temporary file beside the target, made with `permissions` from the
// start (a token is never readable by others, not even for a moment), then renamed over the
// target, then `permissions` set on the target.
void writeFile(const QString &text, const QString &path, mode_t permissions)
{
    const QFileInfo target(path);
    // The temporary file shares the target's folder because rename() replaces a file in one step
    // only within a file system. For "token" the name is ".token.<uuid>.tmp".
    const QString temporary = target.absolutePath() + u"/."_s + target.fileName() + u'.' +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) + u".tmp"_s;
    const QByteArray bytes = text.toUtf8();
    // O_EXCL makes an existing file or link of that name an error rather than something to write
    // through. The umask may drop bits from the requested mode, for example 0755 becomes 0700
    // under umask 077, which the fchmod() below restores.
    const int fd = ::open(native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          permissions);
    if (fd < 0)
        throw fileError(u"write"_s, path, errno);
    ::fchmod(fd, permissions);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write() may take fewer bytes than offered, so the loop goes on from `written`; an
        // interrupted call is repeated.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, because close() and unlink() may overwrite errno.
            const int error = errno;
            ::close(fd);
            ::unlink(native(temporary).constData());
            throw fileError(u"write"_s, path, error);
        }
        written += n;
    }
    // The bytes are flushed before the rename, so that after a crash the target name does not
    // stand for content that never reached the disk.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(native(temporary).constData());
        throw fileError(u"write"_s, path, error);
    }
    ::close(fd);
    if (::rename(native(temporary).constData(), native(path).constData()) != 0) {
        const int error = errno;
        ::unlink(native(temporary).constData());
        throw fileError(u"write"_s, path, error);
    }
    // The new content is already in place at this point, so a failure here reports the permissions
    // but does not bring back the old file.
    if (::chmod(native(path).constData(), permissions) != 0)
        throw fileError(u"set the permissions of"_s, path, errno);
}

void makeFolders(const QString &path)
{
    if (!QDir().mkpath(path))
        throw fileError(u"create"_s, path, errno ? errno : EIO);
}

void setPermissions(const QString &path, mode_t permissions)
{
    if (::chmod(native(path).constData(), permissions) != 0)
        throw fileError(u"set the permissions of"_s, path, errno);
}

void removeFile(const QString &path)
{
    // A file that is already gone counts as removed, which lets disconnect() be repeated.
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        throw fileError(u"remove"_s, path, errno);
}

// Removes an item and, for a folder, everything in it, without following links.
void removeTree(const QString &path)
{
    struct stat info
    {
    };
    // lstat() describes a link itself, so a link to a folder is not a folder here and only the
    // link is unlinked. A path that cannot be examined ends the call quietly.
    if (::lstat(native(path).constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        // Hidden and System bring in dot files, broken links and special files; any entry left out
        // would make the rmdir() below fail on a folder that is not empty.
        const QStringList entries =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            removeTree(path + u'/' + entry);
        if (::rmdir(native(path).constData()) != 0)
            throw fileError(u"remove"_s, path, errno);
        return;
    }
    removeFile(path);
}

bool isLowerHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether two tokens are equal, in a time that does not depend on where they first differ.
bool sameToken(const QByteArray &a, const QByteArray &b)
{
    // Two empty tokens are unequal on purpose, so a missing token cannot match another missing
    // one.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    // Collects the differing bits of every position without leaving early: 'a' against 'b' adds 3,
    // and no later byte can clear it.
    unsigned char accumulator = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        accumulator |= static_cast<unsigned char>(a[i] ^ b[i]);
    return accumulator == 0;
}

} // namespace

ClaudeCodeConnector::ClaudeCodeConnector(Locations locations) : m_locations(std::move(locations)) {}

ClaudeCodeConnector ClaudeCodeConnector::inHome(const QString &home, const QString &appExecutable,
                                                const QString &engineFolder)
{
    return ClaudeCodeConnector(Locations{home, appExecutable, engineFolder,
                                         home + u"/.local/share/Lumvarde/ClaudeCode"_s,
                                         home + u"/.cache/Lumvarde/numba"_s});
}

QString ClaudeCodeConnector::skillFolderPath() const
{
    return m_locations.home + u"/.claude/skills/lumvarde"_s;
}

QString ClaudeCodeConnector::skillFilePath() const
{
    return skillFolderPath() + u"/SKILL.md"_s;
}

QString ClaudeCodeConnector::commandFolderPath() const
{
    return m_locations.home + u"/.local/bin"_s;
}

QString ClaudeCodeConnector::commandPath() const
{
    return commandFolderPath() + u"/lumvarde"_s;
}

QString ClaudeCodeConnector::tokenPath() const
{
    return m_locations.supportFolder + u"/token"_s;
}

QString ClaudeCodeConnector::requestsPath() const
{
    return m_locations.supportFolder + u"/requests"_s;
}

// Listed from the outside in for each target, so firstForeignItem() names the outermost obstacle
// on that way.
QStringList ClaudeCodeConnector::foldersOnTheWay() const
{
    const QString &home = m_locations.home;
    return {home + u"/.claude"_s, home + u"/.claude/skills"_s, skillFolderPath(), home + u"/.local"_s,
            commandFolderPath()};
}

// Links are not followed: a link counts as `other` even when it leads to a folder, and
// firstForeignItem() then treats it as foreign.
ClaudeCodeConnector::ItemKind ClaudeCodeConnector::kind(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(native(path).constData(), &info) != 0)
        return ItemKind::missing;
    if (S_ISREG(info.st_mode))
        return ItemKind::regularFile;
    if (S_ISDIR(info.st_mode))
        return ItemKind::folder;
    return ItemKind::other;
}

std::optional<ClaudeCodeConnector::RegularFile> ClaudeCodeConnector::readRegularFile(const QString &path,
                                                                                     qint64 maxBytes)
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOFOLLOW refuses a
    // link as the last part of the path. The type, owner and mode are then taken from the open
    // descriptor, so they belong to the very file that is read.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    RegularFile file{};
    const auto result = [&]() -> std::optional<RegularFile> {
        // The size is checked before the buffer is made, so a huge file costs no memory. A read
        // that returns less than that size gives no result rather than half a file.
        if (::fstat(fd, &file.info) != 0 || !S_ISREG(file.info.st_mode) || file.info.st_size > maxBytes)
            return std::nullopt;
        file.bytes.resize(qsizetype(file.info.st_size));
        if (file.info.st_size > 0) {
            const ssize_t n = ::read(fd, file.bytes.data(), size_t(file.info.st_size));
            if (n != ssize_t(file.info.st_size))
                return std::nullopt;
        }
        return file;
    }();
    ::close(fd);
    return result;
}

std::optional<QStringList> ClaudeCodeConnector::headLines(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    QByteArray head;
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        head.resize(kHeadBytes);
        qsizetype filled = 0;
        while (filled < kHeadBytes) {
            const ssize_t n = ::read(fd, head.data() + filled, size_t(kHeadBytes - filled));
            if (n < 0 && errno == EINTR)
                continue;
            // A read error discards what was read so far, while the end of the file just ends the
            // loop.
            if (n < 0)
                regular = false;
            if (n <= 0)
                break;
            filled += n;
        }
        head.truncate(filled);
    }
    ::close(fd);
    if (!regular)
        return std::nullopt;
    // A trailing newline yields a last empty line, and a longer file may end in a line cut short:
    // "a\nb\n" gives "a", "b" and "".
    return QString::fromUtf8(head).split(u'\n');
}

bool ClaudeCodeConnector::isOurs(const QString &path, const HeaderTable &header)
{
    const std::optional<QStringList> lines = headLines(path);
    if (!lines)
        return false;
    // Line numbers count from 0 and only the beginnings are compared, so a file whose later
    // content differs is still recognised. A file too short for a listed line is not ours.
    for (const auto &[index, prefix] : header) {
        if (index >= lines->size() || !lines->at(index).startsWith(prefix))
            return false;
    }
    return true;
}

const ClaudeCodeConnector::HeaderTable &ClaudeCodeConnector::skillHeader()
{
    static const HeaderTable table{{0, u"---"_s}, {1, u"managed-by: Lumvarde."_s}};
    return table;
}

const ClaudeCodeConnector::HeaderTable &ClaudeCodeConnector::commandHeader()
{
    static const HeaderTable table{{1, u"# managed-by: Lumvarde."_s}};
    return table;
}

// Accepts lower-case digits only, so "AB" is refused where "ab" passes.
bool ClaudeCodeConnector::isHex(const QByteArray &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const char c : text) {
        if (!isLowerHexDigit(c))
            return false;
    }
    return true;
}

std::optional<QString> ClaudeCodeConnector::firstForeignItem() const
{
    // A missing folder is no obstacle, since connect() creates it.
    for (const QString &folder : foldersOnTheWay()) {
        const ItemKind itemKind = kind(folder);
        if (itemKind != ItemKind::missing && itemKind != ItemKind::folder)
            return folder;
    }
    if (kind(skillFilePath()) != ItemKind::missing && !isOurs(skillFilePath(), skillHeader()))
        return skillFilePath();
    if (kind(commandPath()) == ItemKind::missing || isOurs(commandPath(), commandHeader()))
        return std::nullopt;
    return commandPath();
}

// The folder is checked as well because opening the file refuses a link only in the last part of
// the path; a linked skill folder would be followed.
bool ClaudeCodeConnector::ownsSkillFile() const
{
    return kind(skillFolderPath()) == ItemKind::folder && isOurs(skillFilePath(), skillHeader());
}

QString ClaudeCodeConnector::foreignItemMessage(const QString &path, const QString &home)
{
    QString shown = path;
    const QString cleanHome = QDir::cleanPath(home);
    // Shortens the home folder to "~": with /home/u, "/home/u/.claude" becomes "~/.claude". The
    // added slash keeps "/home/u2" whole, and a home of "/" is left out because every absolute
    // path starts with it.
    if (!cleanHome.isEmpty() && cleanHome != u"/"_s) {
        if (shown == cleanHome)
            shown = u"~"_s;
        else if (shown.startsWith(cleanHome + u'/'))
            shown = u"~"_s + shown.mid(cleanHome.size());
    }
    return QCoreApplication::translate(
               "ClaudeCodeConnector",
               "A file or folder Lumvarde did not create is at %1. Lumvarde will not overwrite it: move or "
               "rename it, then connect again.",
               "Connect Claude Code: a foreign file blocks the skill or the command (path)")
        .arg(shown);
}

QString ClaudeCodeConnector::foreignItemMessage(const QString &path) const
{
    return foreignItemMessage(path, m_locations.home);
}

std::optional<QString> ClaudeCodeConnector::storedToken() const
{
    const std::optional<RegularFile> file = readRegularFile(tokenPath(), kTokenMaxBytes);
    // A token counts only while the file belongs to this user and its mode is exactly 0600; looser
    // or tighter permissions make it as good as absent.
    if (!file || file->info.st_uid != ::getuid() || (file->info.st_mode & 0777) != 0600)
        return std::nullopt;
    // Bytes that are not valid UTF-8 become replacement characters here and fail the hex check. So
    // does a trailing newline, which makes 65 characters.
    const QByteArray utf8 = QString::fromUtf8(file->bytes).toUtf8();
    if (!isHex(utf8, kTokenLength))
        return std::nullopt;
    return QString::fromLatin1(utf8);
}

QString ClaudeCodeConnector::makeToken()
{
    unsigned char bytes[32];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // The call may deliver fewer bytes than asked for, so the loop fills the rest.
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The kernel's random source does not fail once it is seeded; without it there is no
        // token worth having.
        if (n < 0)
            qFatal("no secure random source for the Claude Code token");
        filled += size_t(n);
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

void ClaudeCodeConnector::connect() const
{
    // Checked before the first change, so a foreign item leaves the disk as it was.
    if (const std::optional<QString> foreign = firstForeignItem())
        throw ClaudeCodeConnectorError::foreignItem(*foreign, foreignItemMessage(*foreign));
    makeFolders(requestsPath());
    // Folders are created with the default permissions and closed to others before the token is
    // written into them.
    setPermissions(m_locations.supportFolder, 0700);
    setPermissions(requestsPath(), 0700);
    // Every connect makes a new token, so requests written with an earlier one are no longer
    // confirmed.
    writeFile(makeToken(), tokenPath(), 0600);
    makeFolders(skillFolderPath());
    makeFolders(commandFolderPath());
    writeFile(skillText(), skillFilePath(), 0644);
    writeFile(commandText(), commandPath(), 0755);
}

void ClaudeCodeConnector::disconnect() const
{
    if (ownsSkillFile())
        removeFile(skillFilePath());
    if (isOurs(commandPath(), commandHeader()))
        removeFile(commandPath());
    // The folder goes only when it is empty, so files the user added beside the skill keep it
    // alive.
    if (kind(skillFolderPath()) == ItemKind::folder) {
        QDir folder(skillFolderPath());
        if (folder.isReadable() &&
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty()) {
            if (::rmdir(native(skillFolderPath()).constData()) != 0)
                throw fileError(u"remove"_s, skillFolderPath(), errno);
        }
    }
    // Takes the token and any waiting requests along, without a marker check, because this whole
    // folder belongs to the connector.
    removeTree(m_locations.supportFolder);
}

ClaudeCodeConnector::Status ClaudeCodeConnector::status() const
{
    if (const std::optional<QString> foreign = firstForeignItem())
        return {StatusKind::Blocked, *foreign};
    const auto sameBytes = [](const QString &path, const QString &text) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return file.readAll() == text.toUtf8();
    };
    // Being ours is not enough here: both files must equal the current texts byte for byte. A
    // command in an older format therefore reads as not connected until it is rewritten.
    const bool connected = ownsSkillFile() && isOurs(commandPath(), commandHeader()) && storedToken() &&
                           sameBytes(skillFilePath(), skillText()) && sameBytes(commandPath(), commandText());
    return {connected ? StatusKind::Connected : StatusKind::NotConnected, {}};
}

// True for any single remnant, unlike status(), so an incomplete installation still shows up as
// something to remove.
bool ClaudeCodeConnector::hasOwnFiles() const
{
    return ownsSkillFile() || isOurs(commandPath(), commandHeader()) ||
           kind(m_locations.supportFolder) != ItemKind::missing;
}

bool ClaudeCodeConnector::refreshOutdatedCommand() const
{
    if (firstForeignItem())
        return false;
    const std::optional<QStringList> lines = headLines(commandPath());
    if (!lines || lines->isEmpty())
        return false;
    static const QString versionPrefix = u"# command-version: "_s;
    // The first version line decides. If there is none, the loop runs out and the command is
    // treated as outdated.
    for (const QString &line : *lines) {
        if (!line.startsWith(versionPrefix))
            continue;
        QString rest = line.mid(versionPrefix.size());
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
            rest.remove(0, 1);
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
            rest.chop(1);
        bool parsed = false;
        const qlonglong version = rest.toLongLong(&parsed, 10);
        // A version that is no number, or is current or newer, leaves the file untouched, so an
        // older application does not overwrite a newer command.
        if (!parsed || version >= kCommandVersion)
            return false;
        break;
    }
    // A command installed by a copy of the application elsewhere is that copy's to keep.
    if (!lines->contains(u"APP="_s + singleQuoted(m_locations.appExecutable)))
        return false;
    writeFile(commandText(), commandPath(), 0755);
    qCInfo(Log::app).noquote() << u"Claude Code command rewritten in the current format (%1)"_s.arg(
        kCommandVersion);
    return true;
}

std::optional<ClaudeCodeConnector::Request>
ClaudeCodeConnector::takeRequest(const QString &nonce, const QDateTime &now, uid_t requestOwner) const
{
    // Also what keeps the nonce from naming any other path.
    if (!isHex(nonce.toUtf8(), kNonceLength))
        return std::nullopt;
    // The hex check above means no slash or dot can enter the name, so it stays inside the
    // requests folder.
    const QString path = requestsPath() + u'/' + nonce + u".json"_s;
    const std::optional<RegularFile> file = readRegularFile(path, kRequestMaxBytes);
    // Deleted before anything is decided, so a request is usable once whatever it holds.
    const bool deleted = ::unlink(native(path).constData()) == 0;
    if (!file)
        return std::nullopt;

    const nlohmann::json fields = support::jsonread::parseOrDiscard(file->bytes.toStdString());
    // A request that cannot be understood gives nothing at all, whereas one that is readable but
    // fails a check below is still returned, only unconfirmed.
    if (!fields.is_object() || !fields.contains("path") || !fields["path"].is_string() ||
        !fields.contains("token") || !fields["token"].is_string())
        return std::nullopt;
    // The path is percent-encoded, so file names whose bytes are not valid UTF-8 can still travel
    // inside JSON; "%20" becomes a space.
    const std::optional<QByteArray> decoded =
        support::percentDecodedBytes(QByteArray::fromStdString(fields["path"].get<std::string>()));
    if (!decoded)
        return std::nullopt;
    const QByteArray token = QByteArray::fromStdString(fields["token"].get<std::string>());

    // All checks run and collect their names, so the log line shows each reason and not just the
    // first.
    QStringList failed;
    // A file that is still there could be taken a second time, so it does not count as confirmed.
    if (!deleted)
        failed << u"not deleted"_s;
    if (file->info.st_uid != requestOwner)
        failed << u"owner"_s;
    if ((file->info.st_mode & 0777) != 0600)
        failed << u"mode"_s;
    const double written = double(file->info.st_mtim.tv_sec) + double(file->info.st_mtim.tv_nsec) / 1e9;
    // In seconds, with fractions: written at 100.5 and read at 103.0 gives 2.5. A file time ahead
    // of `now` gives a negative age, which passes only within the permitted clock skew.
    const double age = double(now.toMSecsSinceEpoch()) / 1000.0 - written;
    const bool tooOld = age > double(kRequestAgeLimitSeconds);
    if (age < -double(kRequestClockSkewSeconds) || tooOld)
        failed << u"age"_s;
    const std::optional<QString> stored = storedToken();
    // Without a valid stored token, no request can be confirmed.
    if (!stored || !sameToken(token, stored->toUtf8()))
        failed << u"token"_s;

    if (!failed.isEmpty())
        qCInfo(Log::app).noquote() << u"Claude Code request not confirmed (%1): import only, no cut"_s.arg(
            failed.join(u", "_s));
    // The last value is true only when being too old is the sole failure. A file time too far in
    // the future also records "age", but leaves it false.
    return Request{QFile::decodeName(*decoded), failed.isEmpty(), tooOld && failed == QStringList{u"age"_s}};
}

} // namespace lumvarde::assistant

#include "moc_ClaudeCodeConnector.cpp"
