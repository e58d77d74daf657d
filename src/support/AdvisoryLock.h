#pragma once

#include <QString>

#include <optional>

namespace lumvarde::support {

// An exclusive flock(2) on a lock file, held from a successful acquire() until the object is
// destroyed. The lock file is created (0644) when missing and never read, written or removed; a
// link or anything but a regular file at its name is refused (Failure::system), never followed.
class AdvisoryLock
{
public:
    enum class Failure { none, busy, system };

    AdvisoryLock() = default;
    AdvisoryLock(AdvisoryLock &&other) noexcept;
    AdvisoryLock &operator=(AdvisoryLock &&other) noexcept;
    AdvisoryLock(const AdvisoryLock &) = delete;
    AdvisoryLock &operator=(const AdvisoryLock &) = delete;
    ~AdvisoryLock();

    // Tries a non-blocking lock up to `tries` times, sleeping `waitMs` between tries; a lock
    // that stays busy gives Failure::busy, an open or lock error Failure::system at once.
    // Blocks the calling thread for the waits: call off the GUI thread.
    [[nodiscard]] static AdvisoryLock acquire(const QString &path, int tries, int waitMs);

    [[nodiscard]] bool isHeld() const { return m_fd >= 0; }
    [[nodiscard]] Failure failure() const { return m_failure; }
    // Why the lock was not taken, for the log.
    [[nodiscard]] QString errorText() const;

private:
    int m_fd = -1;
    Failure m_failure = Failure::none;
    int m_error = 0;
};

} // namespace lumvarde::support
