#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

class QLocalServer;
class QLocalSocket;

namespace lumvarde::app {

// One running application per user. The first launch listens on a local socket; a later launch
// hands its arguments to it and exits, and the running instance brings its window back and opens
// what it was given.
//
// The socket lives in the user's private runtime folder ($XDG_RUNTIME_DIR/lumvarde, 0700, owned by
// the user), is itself reachable by the owner only, and every connection is checked on both ends:
// the listening instance talks only to a peer process of its own user, and a launch hands its
// arguments only to an instance of its own user. Messages are one JSON object per connection
// ({"arguments": [...], "directory": "/launch/folder"}, at most kMaxMessageBytes and kMaxArguments
// strings; the folder may be left out); anything else is dropped. The arguments are passed on as
// given, with the folder the later launch was started in, against which a relative path among them
// is read: the receiver reads each one as strictly as any URL that another program asks us to open
// (ExternalOpenRequest).
//
// The entry calls, in this order:
//     SingleInstance instance;
//     if (instance.tryHandOver(arguments)) return 0;   // a running instance took them
//     instance.listen();                                // we are the running instance
// and connects activationRequested() and argumentsReceived() before the event loop runs.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
    static constexpr qsizetype kMaxArguments = 64;
    // How long a launch waits for the running instance to take its arguments.
    static constexpr int kHandOverTimeoutMs = 3000;

    // `socketName` is the file name of the socket inside the private runtime folder; `user` is the
    // only user whose processes are talked to (this process's effective user).
    explicit SingleInstance(QString socketName = defaultSocketName(), uid_t user = ::geteuid(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<bundle id>.instance".
    [[nodiscard]] static QString defaultSocketName();
    // The socket's full path; empty when no private runtime folder can be had.
    [[nodiscard]] QString socketPath() const;

    // Hands the arguments (possibly none: then the running instance only shows its window) to a
    // running instance of this user and waits until it has taken them. False when none runs, it
    // belongs to another user, or it did not answer in time. Blocks for at most
    // kHandOverTimeoutMs; meant for the start of the process, before the event loop.
    [[nodiscard]] bool tryHandOver(const QStringList &arguments, const QString &directory = {});

    // Makes this the running instance and starts listening; a socket file left behind by an
    // instance that is gone is replaced. False when another instance runs or is just starting (it
    // holds the instance lock): the caller may then try tryHandOver() once more.
    bool listen();
    [[nodiscard]] bool isListening() const;
    // Whether the last listen() found another instance holding the instance lock: it runs, or is
    // just starting, on the same library.
    [[nodiscard]] bool isHeldElsewhere() const { return m_heldElsewhere; }

Q_SIGNALS:
    // A later launch asked for the window (every accepted hand-over).
    void activationRequested();
    // A later launch handed over these arguments (only when there were any), started in
    // `directory` (empty when it did not say).
    void argumentsReceived(const QStringList &arguments, const QString &directory);

private:
    void accept();
    void readMessage(QLocalSocket *socket);

    [[nodiscard]] bool isPeerAllowed(qintptr descriptor) const;

    const QString m_socketName;
    const uid_t m_user;
    QPointer<QLocalServer> m_server;
    int m_lock = -1;
    // The socket's folder, opened while listening when its path is too long to bind as it is.
    int m_folder = -1;
    bool m_heldElsewhere = false;
};

} // namespace lumvarde::app
