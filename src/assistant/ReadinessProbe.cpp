/*
 * Runs one status command through the shared subprocess launcher and reduces the outcome to an
 * exit code and its standard output. The arguments are taken by value, so the coroutine owns them
 * while it is suspended.
 */
#include "assistant/ReadinessProbe.h"

#include "execution/Subprocess.h"

namespace lumvarde::assistant {

QCoro::Task<ReadinessProbeResult> runReadinessProbe(QString executable, QStringList arguments,
                                                    QProcessEnvironment environment, double timeoutSeconds,
                                                    support::CancellationToken cancellation)
{
    execution::SubprocessRequest request;
    request.executablePath = std::move(executable);
    request.argv = std::move(arguments);
    request.environment = std::move(environment);
    request.timeoutSeconds = timeoutSeconds;
    request.stderrMaxBytes = 4096;
    request.postExitDrainGraceSeconds = 2;
    request.cancellation = std::move(cancellation);
    // Covers both the launch and the awaited run: whatever either throws becomes the default
    // result with exit code -1.
    try {
        auto run = runSubprocess(std::move(request));
        const execution::SubprocessResult result = co_await std::move(run);
        co_return ReadinessProbeResult{result.exitCode, result.stdout};
    } catch (...) {
        co_return ReadinessProbeResult{};
    }
}

} // namespace lumvarde::assistant
