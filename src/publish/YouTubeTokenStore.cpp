/*
 * Carries a YouTube token from the keyring into a short-lived private file and back again.
 * materialize() writes the file, persist() reads it back and deletes it, and the Later variants
 * run the same two functions through onKeyringThread(). Problems with the file surface as
 * YouTubeTokenFileError, while keyring errors pass through unchanged. The name prefix ties
 * creation to removeLeftoverFiles(), which finds abandoned files by it.
 */
#include "publish/YouTubeTokenStore.h"
#include "support/PosixIo.h"

#include "support/KeychainHelper.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <QCoroFuture>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

RealYouTubeTokenKeychain::RealYouTubeTokenKeychain(bool keyringLeftAlone) : m_leftAlone(keyringLeftAlone) {}

std::optional<QString> RealYouTubeTokenKeychain::get(const QString &account)
{
    // The answer is the same as for an account without a token, so materialize() then returns a
    // path and creates no file.
    if (m_leftAlone)
        return std::nullopt;
    return support::KeychainHelper::get(account);
}

void RealYouTubeTokenKeychain::set(const QString &token, const QString &account)
{
    if (m_leftAlone)
        return;
    support::KeychainHelper::set(token, account);
}

namespace YouTubeTokenStore {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("YouTubeTokenStore", text);
}

[[noreturn]] void fail(const QString &what, int error)
{
    throw YouTubeTokenFileError{what + u": "_s + support::posixio::errnoText(error)};
}

// Deletes the file when it goes out of scope, whatever way persist() leaves.
struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit() { cleanup(path); }
};

} // namespace

QString materialize(const QString &keychainAccount, YouTubeTokenKeychain &keychain)
{
    const std::optional<QString> folder = support::paths::privateTempDir();
    if (!folder)
        throw YouTubeTokenFileError{tr("The private folder for the token could not be prepared.")};
    // A fresh UUID per call keeps two steps from sharing a file.
    const QString path = *folder + u'/' + filePrefix.toString() +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;

    // The keyring is read before anything is created, so an error thrown here leaves no file to
    // remove.
    const std::optional<QString> token = keychain.get(keychainAccount);
    if (!token)
        return path;

    const QByteArray native = QFile::encodeName(path);
    // With O_EXCL a name already taken makes the open fail instead of overwriting what is there;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(tr("The token file could not be created"), errno);
    // Each failure below copies errno first, because close() and unlink() may overwrite it before
    // the message is built. For the mode, a umask of 0277 would turn the requested 0600 into 0400.
    int error = 0;
    // The mode asked at creation is narrowed by the umask; set it exactly before the first byte.
    if (::fchmod(fd, 0600) != 0) {
        error = errno;
        ::close(fd);
        ::unlink(native.constData());
        fail(tr("The token file could not be made private"), error);
    }
    if (!support::posixio::writeAll(fd, token->toUtf8())) {
        error = errno;
        ::close(fd);
        ::unlink(native.constData());
        fail(tr("The token could not be written"), error);
    }
    // close() can report a write error that was held back until now, so its result counts as part
    // of the write. After a failure the descriptor is not closed again, as its number may already
    // belong to another file.
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(native.constData());
        fail(tr("The token could not be written"), error);
    }
    return path;
}

void persist(const QString &path, const QString &keychainAccount, YouTubeTokenKeychain &keychain)
{
    // Declared first and so destroyed last, after the QFile below has closed its descriptor. It
    // covers the early returns and the throws, including one from the keyring.
    const RemoveOnExit remove{path};
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No file means the step left no token to take back, so the stored one stays as it is.
        if (errno == ENOENT)
            return;
        fail(tr("The token file could not be read"), errno);
    }
    QFile file;
    // Once this open succeeds the QFile owns the descriptor and closes it; until then it has to be
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw YouTubeTokenFileError{tr("The token file could not be read")};
    }
    const QByteArray bytes = file.readAll();
    // readAll() reports a failure only through error(); without this check a partly read token
    // could replace the stored one.
    if (file.error() != QFileDevice::NoError)
        throw YouTubeTokenFileError{tr("The token file could not be read")};
    // Stateless makes an incomplete sequence at the end an error instead of holding it for a next
    // call: a file cut off after a lone 0xC3 byte is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw YouTubeTokenFileError{tr("The token file is not UTF-8 text")};
    // Trimming serves only this test; the text is stored with its whitespace intact.
    if (text.trimmed().isEmpty())
        return;
    keychain.set(text, keychainAccount);
}

void cleanup(const QString &path)
{
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

int removeLeftoverFiles(const QString &folder)
{
    // lstat() looks at the entry itself, so a symbolic link counts as neither file nor folder and
    // is left alone, as is an entry owned by another user.
    const auto ours = [](const QByteArray &native, bool folderEntry) {
        struct stat info
        {
        };
        return ::lstat(native.constData(), &info) == 0 && info.st_uid == ::getuid() &&
               (folderEntry ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
    };
    int removed = 0;
    const QStringList names =
        QDir(folder).entryList({filePrefix.toString() + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QByteArray native = QFile::encodeName(folder + u'/' + name);
        if (ours(native, false) && ::unlink(native.constData()) == 0)
            ++removed;
    }
    // The engine rewrites a token through a folder of its own beside the file; a step that was
    // killed half-way leaves it with the token inside.
    const QStringList workFolders =
        QDir(folder).entryList({u".lumvarde-token.*"_s}, QDir::Dirs | QDir::Hidden);
    for (const QString &name : workFolders) {
        const QString work = folder + u'/' + name;
        if (!ours(QFile::encodeName(work), true))
            continue;
        // Only files directly inside are deleted, and rmdir() removes only an empty folder, so
        // whatever was kept stays with its folder. Folders are not counted: one token file plus a
        // work folder with two files gives 3.
        const QStringList inside = QDir(work).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &file : inside) {
            const QByteArray native = QFile::encodeName(work + u'/' + file);
            if (ours(native, false) && ::unlink(native.constData()) == 0)
                ++removed;
        }
        ::rmdir(QFile::encodeName(work).constData());
    }
    return removed;
}

QCoro::Task<> onKeyringThread(std::function<void()> work)
{
    // Shared with the worker, so the slot outlives this coroutine's frame if the task is dropped
    // while the work still runs.
    auto thrown = std::make_shared<std::exception_ptr>();
    QFuture<std::optional<support::KeychainError>> running =
        support::KeychainHelper::runLater([work = std::move(work), thrown] {
            // Keeping the exception as a pointer preserves its type, so YouTubeTokenFileError
            // reaches the caller as well as KeychainError.
            try {
                work();
            } catch (...) {
                *thrown = std::current_exception();
            }
        });
    co_await running;
    // Read only after the await, when the worker has finished writing it.
    if (*thrown)
        std::rethrow_exception(*thrown);
}

// Parameters are taken by value because a coroutine can outlast its caller's arguments; the lambda
// copies them again, which also keeps the keychain alive on the worker.
QCoro::Task<QString> materializeLater(QString keychainAccount, std::shared_ptr<YouTubeTokenKeychain> keychain)
{
    auto path = std::make_shared<QString>();
    QCoro::Task<> running = onKeyringThread(
        [path, keychainAccount, keychain] { *path = materialize(keychainAccount, *keychain); });
    co_await std::move(running);
    co_return *path;
}

QCoro::Task<> persistLater(QString path, QString keychainAccount,
                           std::shared_ptr<YouTubeTokenKeychain> keychain)
{
    // persist() deletes the file on the worker as well, so a later cleanup() of the same path
    // normally finds nothing.
    QCoro::Task<> running =
        onKeyringThread([path, keychainAccount, keychain] { persist(path, keychainAccount, *keychain); });
    co_await std::move(running);
}

} // namespace YouTubeTokenStore

} // namespace lumvarde::publish
