#pragma once

#include "assistant/AssistantPermissions.h"
#include "assistant/BrainError.h"
#include "assistant/BrainProvider.h"
#include "support/Cancellation.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::assistant {

class ModelFallbackNotice;

// The connection test of an assistant: one tiny structured question whose only right answer is
// {"ok": true}, asked through the same consent gate and back end as every real request and turned
// into one verdict; and the version of the Claude Code tool with a comparison of version numbers.
namespace AssistantVerifier {

struct Result
{
    enum class Kind {
        verified,
        notInstalled,
        needsLogin,
        modelUnavailable,
        badFormat,
        network,
        notAllowed,
        needsKey,
        timeout,
        cancelled,
    };

    Kind kind = Kind::cancelled;
    // verified: the model named by the caller; modelUnavailable: the model asked for.
    QString model;
    // verified: when the test ran.
    QDateTime at;
    // notInstalled, needsLogin, badFormat, network: the text the verdict carries.
    QString text;
    // modelUnavailable: the model that answered instead, if any.
    std::optional<QString> substitute;

    [[nodiscard]] static Result of(Kind kind, QString text = {})
    {
        Result result;
        result.kind = kind;
        result.text = std::move(text);
        return result;
    }

    friend bool operator==(const Result &, const Result &) = default;
};

// "Verbindungstest der App Lumvarde. …" and its one-field schema.
[[nodiscard]] const QString &prompt();
[[nodiscard]] const QString &schema();

// Never throws. Asks the back end's readiness first (needsInstall, needsLogin, needsKey and
// unreachable end the test there), then one gated exchange to the back end's destination under
// `permissions`, refused when the user switches the assistant meanwhile. A model substitution
// recorded in `notice` during the test makes it modelUnavailable. `cancel` ends it as cancelled.
[[nodiscard]] QCoro::Task<Result> verify(std::shared_ptr<const BrainProvider> provider, QString model,
                                         QPointer<AssistantPermissions> permissions,
                                         QPointer<ModelFallbackNotice> notice,
                                         support::CancellationToken cancel = {},
                                         std::function<QDateTime()> now = {});

// The Claude Code tool's version ("2.1.5" of "2.1.5 (Claude Code)"); none for any other back end
// (nothing is started) or when the tool fails.
[[nodiscard]] QCoro::Task<std::optional<QString>> cliVersion(std::shared_ptr<const BrainProvider> provider,
                                                             double timeoutSeconds);
// Whether `version` is older than `other`, compared number by number; a piece that is not a
// number counts as 0 and a missing one as 0.
[[nodiscard]] bool isVersion(const QString &version, const QString &other);
// The first run of at least two dot-separated numbers.
[[nodiscard]] std::optional<QString> parseVersion(const QString &output);
// Whether the answer is exactly a JSON object whose "ok" is true (blank around it allowed).
[[nodiscard]] bool isExpectedAnswer(const QString &answer);
[[nodiscard]] Result map(const BrainError &error, const QString &model);

} // namespace AssistantVerifier
} // namespace lumvarde::assistant
