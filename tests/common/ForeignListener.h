#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumvarde::test {

// A TCP socket listening on 127.0.0.1 that belongs to another account (nobody, 65534), in a child
// process of its own, as another user of this computer could run a server. Only root can make
// one; port() is 0 when it could not be made. It never accepts: nothing must reach it.
class ForeignListener
{
public:
    ForeignListener()
    {
        if (::geteuid() != 0)
            return;
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
                ::listen(fd, 1) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
                ::_exit(3);
            const quint16 port = ntohs(address.sin_port);
            if (::write(ready[1], &port, sizeof port) != sizeof port)
                ::_exit(4);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        if (m_child > 0 && ::read(ready[0], &m_port, sizeof m_port) != sizeof m_port)
            m_port = 0;
        ::close(ready[0]);
    }
    ~ForeignListener()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] static bool possible() { return ::geteuid() == 0; }

private:
    pid_t m_child = -1;
    quint16 m_port = 0;
};

} // namespace lumvarde::test
