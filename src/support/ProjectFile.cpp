/*
 * Reads a project file whole under a rule of size and links, or says why not. read() opens without
 * waiting, checks the opened file's type and size, then copies it up to the cap; its result holds
 * either the bytes, a refusal or an errno value. refusalByStatus() applies the same checks by name
 * alone, and both end in Read::message() for the user's wording.
 */
#include "ProjectFile.h"

#include "support/IoProbe.h"
#include "support/PosixIo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumvarde::support::projectfile {

namespace {

// Owns one descriptor, so each early return in read() closes it. Not copyable, as two owners would
// close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

Read refused(Refusal refusal)
{
    Read result;
    result.refusal = refusal;
    return result;
}

Read failed(int error)
{
    Read result;
    result.error = error;
    return result;
}

} // namespace

Read read(const QString &path, Rule rule)
{
    IoProbe::report(IoProbe::Kind::projectFileRead, path);
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe with no writer, or some devices, would otherwise wait for ever.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (rule.links == Links::refuse ? O_NOFOLLOW : 0);
    const Descriptor fd(::open(native.constData(), flags));
    if (fd.get() < 0) {
        // Under Links::refuse, O_NOFOLLOW makes a link at the name fail with ELOOP, reported as a
        // refusal; under Links::follow, ELOOP stays a plain error.
        const int error = errno;
        return error == ELOOP && rule.links == Links::refuse ? refused(Refusal::link) : failed(error);
    }
    struct stat st
    {
    };
    // Asks the descriptor, not the path, so the checks hold for the very file read below even if
    // the name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        return failed(errno);
    if (!S_ISREG(st.st_mode))
        return refused(Refusal::notRegular);
    if (st.st_size > rule.maxBytes)
        return refused(Refusal::tooLarge);
    // The file may still grow while it is read: never take more than the cap.
    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (n == 0)
            break;
        // A file of exactly the cap passes: with 4194304 bytes held under a 4 MiB cap, one more
        // byte is refused, while n == 0 ends the loop.
        if (data.size() + n > rule.maxBytes)
            return refused(Refusal::tooLarge);
        data.append(buffer, qsizetype(n));
    }
    Read result;
    // An empty file also sets bytes, to an empty array, and so counts as read.
    result.bytes = std::move(data);
    return result;
}

QString refusalByStatus(const QString &path, Rule rule)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    Read judged;
    if (::lstat(native.constData(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode)) {
        // A followed link has its target's status put in st, so the checks below judge the target;
        // a dangling link gives an empty text.
        if (rule.links == Links::refuse)
            judged.refusal = Refusal::link;
        else if (::stat(native.constData(), &st) != 0)
            return {};
    }
    if (judged.refusal == Refusal::none && !S_ISREG(st.st_mode))
        judged.refusal = Refusal::notRegular;
    else if (judged.refusal == Refusal::none && st.st_size > rule.maxBytes)
        judged.refusal = Refusal::tooLarge;
    return judged.refusal == Refusal::none ? QString() : judged.message(path);
}

QString Read::reason() const
{
    switch (refusal) {
    case Refusal::notRegular:
        return QCoreApplication::translate("ProjectFile", "it is not a regular file");
    case Refusal::link:
        return QCoreApplication::translate("ProjectFile", "it is a link, which this folder does not follow");
    case Refusal::tooLarge:
        return QCoreApplication::translate("ProjectFile", "it is larger than this kind of file can be");
    case Refusal::none:
        break;
    }
    return posixio::errnoText(error);
}

QString Read::message(const QString &path) const
{
    if (bytes)
        return {};
    //: %1 is a file name of the project folder, %2 the reason
    return QCoreApplication::translate("ProjectFile", "%1 was not read: %2.")
        .arg(QFileInfo(path).fileName(), reason());
}

} // namespace lumvarde::support::projectfile
