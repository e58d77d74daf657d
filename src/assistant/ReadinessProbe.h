#pragma once

#include "support/Cancellation.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace lumvarde::assistant {

// What a status command printed and how it ended; exit code -1 with no output means the tool
// could not be run at all (missing, not startable, too slow, or cancelled).
struct ReadinessProbeResult
{
    qint32 exitCode = -1;
    QString stdout;

    friend bool operator==(const ReadinessProbeResult &, const ReadinessProbeResult &) = default;
};

// Runs a tool's status or version command once through the shared launcher: its own process
// group, standard input from /dev/null, exactly `environment` (the caller builds it), standard
// error kept to 4096 bytes and dropped, two seconds of draining after the exit. A time-out or a
// cancellation stops the tool's whole group before the call returns, so no child is left behind.
// Never throws.
[[nodiscard]] QCoro::Task<ReadinessProbeResult>
runReadinessProbe(QString executable, QStringList arguments, QProcessEnvironment environment,
                  double timeoutSeconds, support::CancellationToken cancellation = {});

} // namespace lumvarde::assistant
