// lumvarde-exec <parent pid> <nice increment> <program> <argv0> [arguments…]
//
// Runs between the application's spawn and the program it starts, only to set what the spawn
// call cannot: the parent-death signal, so a child dies with the application even when the
// application crashes, and a lower scheduling priority for background work, which the program
// and everything it starts inherit. Descriptor 3 is a close-on-exec pipe on which a failed exec
// reports errno.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 5)
        return 127;
    const long parent = std::strtol(argv[1], nullptr, 10);
    const long increment = std::strtol(argv[2], nullptr, 10);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The application may have gone before the signal was armed.
    if (::getppid() != pid_t(parent))
        _exit(127);
    // Only ever lowered: an unprivileged process cannot raise its priority anyway.
    if (increment > 0 && increment <= 19) {
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, 0, own + int(increment));
    }
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::execv(argv[3], argv + 4);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(3, &error, sizeof error);
    _exit(127);
}
