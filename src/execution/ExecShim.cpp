// lumvarde-exec <parent pid> <program> <argv0> [arguments…]
//
// Runs between the application's spawn and the program it starts, only to set what the spawn
// call cannot: the parent-death signal, so a child dies with the application even when the
// application crashes. Descriptor 3 is a close-on-exec pipe on which a failed exec reports errno.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 127;
    const long parent = std::strtol(argv[1], nullptr, 10);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The application may have gone before the signal was armed.
    if (::getppid() != pid_t(parent))
        _exit(127);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::execv(argv[2], argv + 3);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(3, &error, sizeof error);
    _exit(127);
}
