/*
 * Lets assistant data leave only while the permissions, the feature's current destination and the
 * run's cancellation allow it. sendHTTP() wraps a request in transport(), which goes through
 * runErased(); that binds a scope, watches for changes and calls the operation, here startHTTP(),
 * which checks once more just before the network call. A nested run takes its current destination
 * and permit from the enclosing scope. Cancellation passes from the caller's token to the run's,
 * not back. Refusal and cancellation share one exception, so a caller has to look at its own token
 * to tell them apart.
 */
#include "assistant/AssistantSendGate.h"

#include "assistant/BrainError.h"
#include "assistant/OwnedReply.h"

#include <QNetworkAccessManager>

#include <QCoroNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

QByteArray AssistantHTTPReply::header(const QByteArray &name) const
{
    // The first match wins, and a missing header gives the same empty array as an empty value.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

AssistantSendRun AssistantSendRun::to(AssistantDestination destination, bool onDevice, bool images,
                                      AssistantPermissions *permissions,
                                      std::function<std::optional<AssistantDestination>()> current)
{
    AssistantSendRun run;
    run.destination = std::move(destination);
    run.onDevice = onDevice;
    run.images = images;
    run.permissions = permissions;
    if (current) {
        run.current = std::move(current);
    } else {
        // Asked anew at each check, so a switch of the selected assistant during the run is
        // noticed. Once the permissions object is gone the guarded pointer is null and no
        // destination is given, which isCurrent() answers with false.
        run.current = [selected = run.permissions]() -> std::optional<AssistantDestination> {
            if (!selected)
                return std::nullopt;
            return selected->selectedDestination();
        };
    }
    return run;
}

namespace AssistantSendGate {

namespace {

[[noreturn]] void refuse()
{
    throw support::OperationCancelled();
}

bool isCurrent(const std::function<std::optional<AssistantDestination>()> &current,
               const AssistantDestination &destination)
{
    if (!current)
        return false;
    const auto now = current();
    return now && *now == destination;
}

// Whether a run still holds after a change of the permissions; the consent entry counts only off
// this computer.
bool runStillHolds(const AssistantSendRun &run)
{
    // Mirrors the conditions of check() but returns a result instead of throwing, because it runs
    // inside a slot and Qt does not support exceptions passing through signal delivery. A
    // condition added to one belongs in the other too.
    if (!isCurrent(run.current, run.destination))
        return false;
    if ((run.permits && !run.permits()) || !run.destination.isUsable())
        return false;
    if (!run.permissions)
        return false;
    if (run.images && !run.permissions->sendsFrames())
        return false;
    if (run.onDevice)
        return true;
    return run.permissions->hasConsent(run.destination);
}

// Any header that carries a credential.
bool carriesKey(const QNetworkRequest &request)
{
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "authorization" || lower == "proxy-authorization" || lower.contains("key") ||
            lower.contains("token"))
            return true;
    }
    return false;
}

} // namespace

void check(const AssistantSendContext &context, const AssistantDestination &destination, bool onDevice,
           bool images)
{
    if (context.cancellation.isCancelled())
        refuse();
    // A bound scope replaces the context's permissions even when its pointer has become null; that
    // case refuses instead of falling back.
    AssistantPermissions *permissions =
        context.scope ? context.scope->permissions.data() : context.permissions.data();
    if (!permissions)
        refuse();
    if (context.scope) {
        if (!isCurrent(context.scope->currentDestination, destination))
            refuse();
        if (context.scope->permits && !context.scope->permits())
            refuse();
    }
    if (!destination.isUsable())
        refuse();
    // Either flag is enough, so a call that passes false cannot drop the picture rule set on the
    // context.
    if ((images || context.sendsImages) && !permissions->sendsFrames())
        refuse();
    if (!onDevice && !permissions->hasConsent(destination))
        refuse();
}

void checkBeforeSend(const AssistantSendContext &context, const AssistantDestination &destination,
                     bool onDevice, bool images)
{
    check(context, destination, onDevice, images);
    if (context.dumpRedactions)
        context.dumpRedactions();
}

QCoro::Task<> runErased(AssistantSendContext caller, AssistantSendRun run,
                        std::function<QCoro::Task<>(AssistantSendContext)> operation)
{
    AssistantSendContext context = caller;
    // Copies share their cancellation, so the run needs a fresh token; otherwise a permission
    // change would cancel the caller's whole exchange. The picture flag and the redaction check
    // stay as copied.
    context.cancellation = support::CancellationToken();
    context.scope = AssistantSendScope{run.permissions, run.current, run.permits};
    const support::CancellationToken token = context.cancellation;

    // Ends every connection of this run when the run ends, however it ends.
    auto connections = std::make_unique<QObject>();
    QObject::connect(caller.cancellation.notifier(), &support::CancellationNotifier::cancelled,
                     connections.get(), [token] { token.cancel(); });
    // Covers a caller that was cancelled before the connection was made.
    if (caller.cancellation.isCancelled())
        token.cancel();
    if (run.permissions) {
        QObject::connect(run.permissions.data(), &AssistantPermissions::changed, connections.get(),
                         [run, token] {
                             if (!runStillHolds(run))
                                 token.cancel();
                         });
    }
    // Handed out before the first check, so a stop action that fires inside the callback already
    // makes that check refuse.
    if (run.onStarted)
        run.onStarted(token);

    check(context, run.destination, run.onDevice, run.images);
    try {
        co_await operation(context);
    } catch (...) {
        // If the run no longer holds, this throws and its OperationCancelled replaces the
        // operation's error; otherwise the original error goes on.
        check(context, run.destination, run.onDevice, run.images);
        throw;
    }
    check(context, run.destination, run.onDevice, run.images);
}

AssistantSendRun transportRun(const AssistantSendContext &caller, const AssistantDestination &destination,
                              bool onDevice, bool images)
{
    images = images || caller.sendsImages;
    if (!caller.scope)
        return AssistantSendRun::to(destination, onDevice, images, caller.permissions);
    // Inside a gated run the enclosing scope decides; one that names no destination refuses.
    AssistantSendRun run = AssistantSendRun::to(destination, onDevice, images, caller.scope->permissions);
    // The enclosing run's destination stays the current one, so a feature running against
    // "openrouter" is refused when it tries a transport to "openai" from inside that run.
    run.current = caller.scope->currentDestination;
    run.permits = caller.scope->permits;
    return run;
}

namespace {

QCoro::Task<AssistantHTTPReply> startHTTP(AssistantSendContext context,
                                          QPointer<QNetworkAccessManager> manager, QNetworkRequest request,
                                          QByteArray verb, QByteArray body, AssistantDestination destination,
                                          bool onDevice, bool images)
{
    checkBeforeSend(context, destination, onDevice, images);
    const QUrl url = request.url();
    if (!url.isValid() ||
        AssistantDestination::endpoint(url.toString(QUrl::FullyEncoded), destination.provider) != destination)
        refuse();
    // Plain http to this computer may carry a key. Elsewhere the caller gets a named error instead
    // of the wordless refusal.
    if (url.scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0 &&
        !AssistantDestination::isThisMacURL(url.toString(QUrl::FullyEncoded)) && carriesKey(request))
        throw BrainError::insecureEndpoint(destination.origin);
    if (!manager)
        refuse();

    // Following a redirect could carry the request to an origin that was not compared with the
    // destination above.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const OwnedReply reply(manager->sendCustomRequest(request, verb, body));
    QObject::connect(context.cancellation.notifier(), &support::CancellationNotifier::cancelled, reply.get(),
                     [pointer = reply.pointer()] {
                         if (pointer)
                             pointer->abort();
                     });
    if (context.cancellation.isCancelled())
        reply->abort();
    auto finishing = reply.finished();
    co_await std::move(finishing);
    // Tested before the status, so a reply that arrives after the run was cancelled is dropped.
    if (!reply.get() || context.cancellation.isCancelled() ||
        reply->error() == QNetworkReply::OperationCanceledError)
        refuse();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also sets error() for statuses such as 404, so the status has to be looked at first for
    // these to count as replies.
    if (status.isValid()) {
        AssistantHTTPReply result;
        result.statusCode = status.toInt();
        result.body = reply->readAll();
        result.headers = reply->rawHeaderPairs();
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError)
        throw AssistantTransportError(reply->error(), reply->errorString());
    throw AssistantTransportError(QNetworkReply::ProtocolFailure, u"The server sent no usable reply."_s);
}

} // namespace

QCoro::Task<AssistantHTTPReply> sendHTTP(AssistantSendContext caller, QNetworkAccessManager *manager,
                                         QNetworkRequest request, QByteArray verb, QByteArray body,
                                         AssistantDestination destination, bool onDevice, bool images)
{
    QPointer<QNetworkAccessManager> guardedManager = manager;
    // Named, not temporaries of the co_await expression: the compiler mishandles those.
    std::function<QCoro::Task<AssistantHTTPReply>(AssistantSendContext)> operation =
        [=](AssistantSendContext context) -> QCoro::Task<AssistantHTTPReply> {
        // The captures are passed by value, so the coroutine frame of startHTTP() owns its copies
        // and does not depend on this closure while suspended.
        return startHTTP(std::move(context), guardedManager, request, verb, body, destination, onDevice,
                         images);
    };
    auto task =
        transport<AssistantHTTPReply>(std::move(caller), destination, onDevice, images, std::move(operation));
    co_return co_await std::move(task);
}

} // namespace AssistantSendGate
} // namespace lumvarde::assistant
