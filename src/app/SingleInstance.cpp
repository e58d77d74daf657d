#include "app/SingleInstance.h"

#include "support/AppInfo.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

using Json = nlohmann::json;

constexpr QByteArrayView kAcknowledgement = "ok\n";
// A connection that says nothing is dropped after this long.
constexpr int kIdleConnectionMs = 5000;

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    struct ucred credentials
    {
    };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return std::nullopt;
    return credentials.uid;
}

QByteArray encodeMessage(const QStringList &arguments, const QString &directory)
{
    Json list = Json::array();
    for (const QString &argument : arguments)
        list.push_back(argument.toStdString());
    Json message{{"arguments", list}};
    // A launch that does not know its folder leaves it out.
    if (!directory.isEmpty())
        message["directory"] = directory.toStdString();
    const std::string text = message.dump() + '\n';
    return QByteArray(text.data(), qsizetype(text.size()));
}

struct Message
{
    QStringList arguments;
    QString directory;
};

// The arguments and the launch's working folder of one message line, or none when it is anything
// but the expected object. The folder is optional, and only an absolute one is taken.
std::optional<Message> decodeMessage(const QByteArray &line)
{
    const Json message = support::jsonread::parseOrDiscard(line);
    if (!message.is_object() || !message.contains("arguments"))
        return std::nullopt;
    QString directory;
    if (message.contains("directory")) {
        const Json &folder = message["directory"];
        if (!folder.is_string() || message.size() != 2)
            return std::nullopt;
        directory = QString::fromStdString(folder.get<std::string>());
        if (!directory.startsWith(u'/') || directory.contains(QChar(0)))
            return std::nullopt;
    } else if (message.size() != 1) {
        return std::nullopt;
    }
    const Json &list = message["arguments"];
    if (!list.is_array() || qsizetype(list.size()) > SingleInstance::kMaxArguments)
        return std::nullopt;
    QStringList arguments;
    for (const Json &item : list) {
        if (!item.is_string())
            return std::nullopt;
        arguments.append(QString::fromStdString(item.get<std::string>()));
    }
    return Message{arguments, directory};
}

// The longest socket path that is bound as it is: a socket address holds 107 bytes, and the server
// binds first in a temporary folder beside the socket ("<folder>/<6 characters>/s") and then
// renames it into place.
constexpr qsizetype kLongestBoundPath = 80;

// The folder of `path`, opened to name it through /proc/self/fd: a runtime folder that is too deep
// for a socket address is then reached through a short path that leads to the same socket. -1
// when the path is short enough as it is (or the folder cannot be opened).
int openFolderOfLongPath(const QString &path)
{
    if (QFile::encodeName(path).size() <= kLongestBoundPath)
        return -1;
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        qCWarning(Log::app) << "cannot open the private runtime folder:" << qt_error_string(errno);
    return folder;
}

// The address that reaches the socket at `path`: the path itself, or through `folder` when it was
// opened for a path too long to bind.
QString socketAddress(const QString &path, int folder)
{
    if (folder < 0)
        return path;
    return u"/proc/self/fd/%1/%2"_s.arg(folder).arg(QFileInfo(path).fileName());
}

} // namespace

SingleInstance::SingleInstance(QString socketName, uid_t user, QObject *parent)
    : QObject(parent), m_socketName(std::move(socketName)), m_user(user)
{
}

bool SingleInstance::isPeerAllowed(qintptr descriptor) const
{
    const auto user = peerUser(descriptor);
    return user && *user == m_user;
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_folder >= 0)
        ::close(m_folder);
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::defaultSocketName()
{
    return support::bundleIdentifier() + u".instance"_s;
}

QString SingleInstance::socketPath() const
{
    const auto folder = support::paths::privateTempDir();
    if (!folder)
        return {};
    return *folder + u'/' + m_socketName;
}

bool SingleInstance::tryHandOver(const QStringList &arguments, const QString &directory)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    const QByteArray message = encodeMessage(arguments, directory);
    if (message.size() > kMaxMessageBytes || arguments.size() > kMaxArguments) {
        qCWarning(Log::app) << "launch arguments too large to hand over:" << arguments.size();
        return false;
    }

    const QDeadlineTimer deadline(kHandOverTimeoutMs);
    QLocalSocket socket;
    const int folder = openFolderOfLongPath(path);
    socket.connectToServer(socketAddress(path, folder));
    const bool connected = socket.waitForConnected(int(deadline.remainingTime()));
    // A connected socket no longer needs its address.
    if (folder >= 0)
        ::close(folder);
    if (!connected)
        return false;
    if (!isPeerAllowed(socket.socketDescriptor())) {
        qCWarning(Log::app) << "the instance socket belongs to another user; not handing over";
        socket.abort();
        return false;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += socket.read(kAcknowledgement.size() - reply.size());
        if (reply.size() >= kAcknowledgement.size())
            break;
    }
    const bool taken = reply == kAcknowledgement;
    if (taken)
        qCInfo(Log::app) << "handed" << arguments.size() << "launch arguments to the running instance";
    socket.abort();
    return taken;
}

bool SingleInstance::listen()
{
    if (m_server && m_server->isListening())
        return true;
    const QString path = socketPath();
    if (path.isEmpty()) {
        qCWarning(Log::app) << "no private runtime folder; later launches start their own instance";
        return false;
    }
    // The lock decides who is the running instance; the server would quietly take over the socket
    // path of another one.
    if (m_lock < 0) {
        const int lock = ::open(QFile::encodeName(path + u".lock"_s).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            qCWarning(Log::app) << "cannot open the instance lock:" << qt_error_string(errno);
            return false;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            m_heldElsewhere = true;
            qCInfo(Log::app) << "another instance is running";
            return false;
        }
        m_lock = lock;
        m_heldElsewhere = false;
    }
    // A path too long for a socket address is bound through its opened folder, held while the
    // server listens (its close removes the socket through it).
    if (m_folder < 0)
        m_folder = openFolderOfLongPath(path);
    const QString address = socketAddress(path, m_folder);
    // A socket file stays behind when an instance is killed.
    QLocalServer::removeServer(address);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(address)) {
        qCWarning(Log::app) << "cannot listen for later launches:" << server->errorString();
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    m_server = server;
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::accept()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!isPeerAllowed(socket->socketDescriptor())) {
            qCWarning(Log::app) << "refused a connection of another user on the instance socket";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    QByteArray buffer = socket->property("lumvardeBuffer").toByteArray();
    buffer += socket->read(kMaxMessageBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > kMaxMessageBytes) {
            qCWarning(Log::app) << "dropped an oversized message on the instance socket";
            socket->abort();
            return;
        }
        socket->setProperty("lumvardeBuffer", buffer);
        return;
    }
    socket->setProperty("lumvardeBuffer", QVariant());
    const auto message = end + 1 == buffer.size() ? decodeMessage(buffer.left(end)) : std::nullopt;
    if (!message) {
        qCWarning(Log::app) << "dropped a malformed message on the instance socket";
        socket->abort();
        return;
    }
    socket->write(kAcknowledgement.toByteArray());
    socket->flush();
    socket->disconnectFromServer();
    qCInfo(Log::app) << "a later launch handed over" << message->arguments.size() << "arguments";
    Q_EMIT activationRequested();
    if (!message->arguments.isEmpty())
        Q_EMIT argumentsReceived(message->arguments, message->directory);
}

} // namespace lumvarde::app

#include "moc_SingleInstance.cpp"
