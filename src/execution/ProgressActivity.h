#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

namespace lumvarde::execution {

// Whether a running stage still shows signs of life. Its owner decides (by its own thresholds);
// this value only carries the verdict to the views.
class ProgressActivity
{
public:
    [[nodiscard]] static ProgressActivity active() { return ProgressActivity(std::nullopt); }
    [[nodiscard]] static ProgressActivity stalled(double silentForSeconds)
    {
        return ProgressActivity(silentForSeconds);
    }

    [[nodiscard]] bool isStalled() const { return m_silentFor.has_value(); }
    // Seconds without progress; none while active.
    [[nodiscard]] std::optional<double> silentFor() const { return m_silentFor; }

    friend bool operator==(const ProgressActivity &, const ProgressActivity &) = default;

private:
    explicit ProgressActivity(std::optional<double> silentFor) : m_silentFor(silentFor) {}
    std::optional<double> m_silentFor;
};

// The two texts of a quiet stage: the stall warning, and the engine's last message framed as
// stale rather than current.
class ProgressStallDetector
{
    Q_DECLARE_TR_FUNCTIONS(ProgressStallDetector)

public:
    [[nodiscard]] static std::optional<QString> warning(const ProgressActivity &activity);
    [[nodiscard]] static std::optional<QString> engineMessageLine(const std::optional<QString> &message,
                                                                  const ProgressActivity &activity);
};

} // namespace lumvarde::execution
