/*
 * Tests a provider with one tiny exchange and turns the way it ends into a Result. verify() asks
 * for readiness first, then sends prompt() and schema() through a gated run and judges the answer
 * with isExpectedAnswer(); a BrainError goes through map() unless a model fallback was noted. The
 * fallback notice is cleared before the exchange and read after it. Apart from that, cliVersion()
 * reads a tool's version with parseVersion(), and isVersion() orders two versions.
 */
#include "assistant/AssistantVerifier.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/ClaudeAdapter.h"
#include "assistant/CommandLineTool.h"
#include "assistant/ModelCatalog.h"
#include "assistant/ModelFallbackNotice.h"
#include "assistant/ReadinessProbe.h"
#include "support/JsonRead.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant::AssistantVerifier {

namespace {

using Kind = Result::Kind;

Result verified(QString model, QDateTime at)
{
    Result result = Result::of(Kind::verified);
    result.model = std::move(model);
    result.at = std::move(at);
    return result;
}

Result modelUnavailable(QString requested, std::optional<QString> substitute)
{
    Result result = Result::of(Kind::modelUnavailable);
    result.model = std::move(requested);
    result.substitute = std::move(substitute);
    return result;
}

// A piece that is not a whole number, or that overflows, counts as 0: "3-beta" gives 0, not 3.
qint64 versionPiece(const QString &piece)
{
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace

const QString &prompt()
{
    // The prompt, the schema and isExpectedAnswer() describe the same object and must change
    // together.
    static const QString text =
        u"Verbindungstest der App Lumvarde. Antworte ausschließlich mit diesem JSON-Objekt "
        u"und ohne weiteren Text: {\"ok\": true}"_s;
    return text;
}

const QString &schema()
{
    static const QString text = u"{\"type\": \"object\", \"properties\": {\"ok\": {\"type\": \"boolean\"}}, "
                                u"\"required\": [\"ok\"], \"additionalProperties\": false}"_s;
    return text;
}

bool isExpectedAnswer(const QString &answer)
{
    const auto json = support::jsonread::parseOrDiscard(answer.trimmed().toStdString());
    if (!json.is_object())
        return false;
    // The value must be the JSON boolean true; 1 or "true" fails. Further members are not looked
    // at, although the schema forbids them.
    const auto ok = json.find("ok");
    return ok != json.end() && ok->is_boolean() && ok->get<bool>();
}

Result map(const BrainError &error, const QString &model)
{
    switch (error.kind()) {
    case BrainError::Kind::notInstalled:
        return Result::of(Kind::notInstalled, error.text());
    case BrainError::Kind::nonZeroExit:
        // Tested before the code, so a model-not-found text wins even when the code is 401 or 403.
        if (ModelCatalog::isModelNotFound(error.stderrTail()))
            return modelUnavailable(model, std::nullopt);
        // These are the HTTP statuses for missing and refused authorization, so they point to the
        // key and not to the connection.
        if (error.code() == 401 || error.code() == 403)
            return Result::of(Kind::needsKey);
        qCCritical(Log::engine()).noquote()
            << "assistant test failed:" << Log::priv(error.diagnosticDescription());
        return Result::of(Kind::network, error.description());
    case BrainError::Kind::timedOut:
        return Result::of(Kind::timeout);
    case BrainError::Kind::decodeFailed:
        return Result::of(Kind::badFormat, error.text());
    case BrainError::Kind::notLoggedIn:
        return Result::of(Kind::needsLogin, error.text());
    case BrainError::Kind::missingAPIKey:
        return Result::of(Kind::needsKey);
    // These kinds have no result of their own; the description is what tells them apart in the
    // network result.
    case BrainError::Kind::launchFailed:
    case BrainError::Kind::frameEgressNotPermitted:
    case BrainError::Kind::notImplemented:
    case BrainError::Kind::insecureEndpoint:
        break;
    }
    return Result::of(Kind::network, error.description());
}

QCoro::Task<Result> verify(std::shared_ptr<const BrainProvider> provider, QString model,
                           QPointer<AssistantPermissions> permissions, QPointer<ModelFallbackNotice> notice,
                           support::CancellationToken cancel, std::function<QDateTime()> now)
{
    if (!provider)
        co_return Result::of(Kind::network,
                             QCoreApplication::translate("AssistantVerifier", "Not reachable"));
    // readiness() is given no token, so a cancellation during it takes effect only after it has
    // returned.
    const BrainReadiness readiness = co_await provider->readiness();
    if (cancel.isCancelled())
        co_return Result::of(Kind::cancelled);
    switch (readiness.kind()) {
    case BrainReadiness::Kind::needsInstall:
        co_return Result::of(Kind::notInstalled, readiness.tool());
    case BrainReadiness::Kind::needsLogin:
        co_return Result::of(Kind::needsLogin, readiness.tool());
    case BrainReadiness::Kind::needsKey:
        co_return Result::of(Kind::needsKey);
    case BrainReadiness::Kind::unreachable:
        co_return Result::of(Kind::network, QCoreApplication::translate("AssistantVerifier", "Not reachable",
                                                                        "Connection test"));
    case BrainReadiness::Kind::ready:
    // An unknown readiness is no verdict; the exchange itself decides.
    case BrainReadiness::Kind::unknown:
        break;
    }
    // A fallback left by an earlier exchange would otherwise make this test report a substituted
    // model.
    if (notice)
        notice->setLastFallback(std::nullopt);

    // No current destination is given, so the run holds only while the provider's destination is
    // the one selected in the permissions; testing another provider ends as notAllowed. No
    // pictures are sent, so the frame permission plays no part.
    const AssistantSendRun run = AssistantSendRun::to(provider->consentDestination(),
                                                      provider->egress().isOnDevice(), false, permissions);
    AssistantSendContext caller;
    caller.permissions = permissions;
    caller.cancellation = cancel;
    std::function<QCoro::Task<QString>(AssistantSendContext)> operation =
        [provider](AssistantSendContext context) -> QCoro::Task<QString> {
        return provider->completeJSON(std::move(context), prompt(), schema());
    };

    const auto substitution = [&notice]() -> std::optional<ModelFallback> {
        return notice ? notice->lastFallback() : std::nullopt;
    };
    try {
        auto exchange = AssistantSendGate::run<QString>(caller, run, std::move(operation));
        const QString answer = co_await std::move(exchange);
        // Looked at before the answer, because a correct reply from a substitute says nothing
        // about the requested model.
        if (const auto fallback = substitution())
            co_return modelUnavailable(fallback->from, fallback->to);
        if (isExpectedAnswer(answer))
            co_return verified(model, now ? now() : QDateTime::currentDateTimeUtc());
        co_return Result::of(Kind::badFormat, answer.left(160));
    } catch (const support::OperationCancelled &) {
        // The gate throws the same exception for a refusal, so the caller's token decides between
        // cancelled and notAllowed.
        if (cancel.isCancelled())
            co_return Result::of(Kind::cancelled);
        co_return Result::of(Kind::notAllowed);
    } catch (const BrainError &error) {
        // The exchange failed despite the fallback, so the requested model is reported without a
        // usable substitute.
        if (const auto fallback = substitution())
            co_return modelUnavailable(fallback->from, std::nullopt);
        co_return map(error, model);
    } catch (const std::exception &error) {
        co_return Result::of(Kind::network, QString::fromUtf8(error.what()));
    } catch (...) {
        co_return Result::of(Kind::network, QCoreApplication::translate("AssistantVerifier", "Not reachable",
                                                                        "Connection test"));
    }
}

QCoro::Task<std::optional<QString>> cliVersion(std::shared_ptr<const BrainProvider> provider,
                                               double timeoutSeconds)
{
    // A null provider and one of another type both give a null pointer here, and so no version.
    const auto *claude = dynamic_cast<const ClaudeAdapter *>(provider.get());
    if (!claude)
        co_return std::nullopt;
    const QProcessEnvironment environment = CommandLineTool::toolEnvironment(claude->pathResolver());
    auto probe =
        runReadinessProbe(claude->options().claudePath, {u"--version"_s}, environment, timeoutSeconds);
    const auto [code, output] = co_await std::move(probe);
    if (code != 0)
        co_return std::nullopt;
    co_return parseVersion(output);
}

std::optional<QString> parseVersion(const QString &output)
{
    // At least one dot is required and the first match wins: "v2.1.4 (build 7)" gives "2.1.4",
    // while "build 7" gives none.
    static const QRegularExpression pattern(u"\\d+(?:\\.\\d+)+"_s);
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

// True when `version` comes before `other`. Pieces are compared as numbers, so "1.9" precedes
// "1.10" because 9 is less than 10. The shorter one is filled up with 0, so "1.2" and "1.2.0" are
// equal and give false.
bool isVersion(const QString &version, const QString &other)
{
    const QStringList mine = version.split(u'.', Qt::SkipEmptyParts);
    const QStringList theirs = other.split(u'.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const qint64 a = i < mine.size() ? versionPiece(mine[i]) : 0;
        const qint64 b = i < theirs.size() ? versionPiece(theirs[i]) : 0;
        if (a != b)
            return a < b;
    }
    return false;
}

} // namespace lumvarde::assistant::AssistantVerifier
