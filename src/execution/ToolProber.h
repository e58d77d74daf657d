#pragma once

#include "execution/PathResolver.h"
#include "support/Cancellation.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace lumvarde::execution {

// What one probe of a tool found out: whether it ran and exited with 0, one line for the user, and
// whether the answer is open because the tool did not finish in time.
struct ProbeOutcome
{
    bool ok = false;
    QString detail;
    bool timedOut = false;

    friend bool operator==(const ProbeOutcome &, const ProbeOutcome &) = default;
};

// Runs a tool once with a short argument list (a version query, an import test) and folds
// everything that can happen into a ProbeOutcome; it never throws. The preflight holds one of
// these, so tests can put a fake in its place.
class ToolProber
{
public:
    virtual ~ToolProber() = default;
    // `launchPath` is a bare name or a full path; cancelling `cancellation` stops the tool.
    [[nodiscard]] virtual QCoro::Task<ProbeOutcome>
    probeOutcome(QString launchPath, QStringList arguments, std::optional<QString> workingDirectory,
                 support::CancellationToken cancellation = {}) const = 0;
};

// The prober that runs real processes, in the environment engine children get, so the tool a probe
// finds is the tool a later step uses.
class ProcessToolProber : public ToolProber
{
public:
    explicit ProcessToolProber(PathResolver pathResolver, double timeoutSeconds = 60,
                               double graceSeconds = 1);

    // `base` with PATH set to the effective search path, the engine child variables, and the
    // engine's library folder leading PYTHONPATH when the engine is in the resources.
    [[nodiscard]] QProcessEnvironment probeEnvironment(QProcessEnvironment base) const;

    [[nodiscard]] QCoro::Task<ProbeOutcome>
    probeOutcome(QString launchPath, QStringList arguments, std::optional<QString> workingDirectory,
                 support::CancellationToken cancellation = {}) const override;

    [[nodiscard]] const PathResolver &pathResolver() const { return m_pathResolver; }
    [[nodiscard]] double timeoutSeconds() const { return m_timeoutSeconds; }
    // Accepted for the callers' sake; the launcher's own stop sequence applies.
    [[nodiscard]] double graceSeconds() const { return m_graceSeconds; }

private:
    PathResolver m_pathResolver;
    double m_timeoutSeconds;
    double m_graceSeconds;
};

} // namespace lumvarde::execution
