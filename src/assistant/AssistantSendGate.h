#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "support/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace lumvarde::assistant {

// The send scope of one gated run: whose permissions count, where the feature would send right
// now, and the feature's own standing permission.
struct AssistantSendScope
{
    QPointer<AssistantPermissions> permissions;
    std::function<std::optional<AssistantDestination>()> currentDestination;
    std::function<bool()> permits;
};

// What travels with one assistant exchange, passed explicitly into every call that may send:
// the permissions to use outside a gated run, the scope of the enclosing gated run, whether the
// exchange may carry pictures, the redaction check of prepared data, and the cancellation of the
// exchange. Copies share the cancellation.
struct AssistantSendContext
{
    // The application's permissions; used when no scope is bound.
    QPointer<AssistantPermissions> permissions;
    std::optional<AssistantSendScope> scope;
    // Set around an exchange that may carry video frames or portraits.
    bool sendsImages = false;
    // Throws the application's refusal when the redaction marks of the prepared data changed
    // since it was prepared.
    std::function<void()> dumpRedactions;
    support::CancellationToken cancellation;

    [[nodiscard]] AssistantSendContext withImages(bool images) const
    {
        AssistantSendContext copy = *this;
        copy.sendsImages = images;
        return copy;
    }
};

// One gated run: where it sends and what may stop it.
struct AssistantSendRun
{
    AssistantDestination destination;
    bool onDevice = false;
    bool images = false;
    QPointer<AssistantPermissions> permissions;
    std::function<std::optional<AssistantDestination>()> current;
    std::function<bool()> permits;
    // Receives the run's cancellation handle as soon as it exists, so a feature's stop action can
    // end the exchange.
    std::function<void(const support::CancellationToken &)> onStarted;

    // A run to `destination`. The gate asks `current` before each step where sends go now; without
    // one, the assistant the permissions have selected.
    [[nodiscard]] static AssistantSendRun
    to(AssistantDestination destination, bool onDevice, bool images, AssistantPermissions *permissions,
       std::function<std::optional<AssistantDestination>()> current = {});
};

// An HTTP reply of any status, redirects included.
struct AssistantHTTPReply
{
    int statusCode = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    [[nodiscard]] QByteArray header(const QByteArray &name) const;
};

// The network's own failure of an assistant request (no connection, time-out, a reply without
// a status); carries the network layer's text, which names no secret.
class AssistantTransportError : public std::exception
{
public:
    AssistantTransportError(QNetworkReply::NetworkError code, QString message)
        : m_code(code), m_message(std::move(message)), m_what(m_message.toUtf8())
    {
    }
    [[nodiscard]] QNetworkReply::NetworkError code() const { return m_code; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
    QByteArray m_what;
};

// The one place that decides, at the moment of sending, whether assistant data may leave for a
// destination. Every refusal throws OperationCancelled without text; the calling feature words
// it. Everything here runs on the GUI thread.
namespace AssistantSendGate {

// Refuses when the context is cancelled, no permissions are known, the bound scope's current
// destination is another one or its permit is withdrawn, the origin is unusable, pictures would
// go without the frame permission, or a destination off this computer has no consent entry.
void check(const AssistantSendContext &context, const AssistantDestination &destination, bool onDevice,
           bool images);
// check(), then the redaction check of the prepared data (whose error passes through).
void checkBeforeSend(const AssistantSendContext &context, const AssistantDestination &destination,
                     bool onDevice, bool images);

// Runs `operation` as a gated run: checked before it starts and again after it ended (a result
// or an error that arrives after a permission was withdrawn is dropped for OperationCancelled),
// and cancelled the moment the permissions change so that the run no longer holds, or the
// caller's context is cancelled. The operation receives the run's own context, scope bound;
// it must pass that context down and stop when its cancellation fires.
[[nodiscard]] QCoro::Task<> runErased(AssistantSendContext caller, AssistantSendRun run,
                                      std::function<QCoro::Task<>(AssistantSendContext)> operation);

template <typename T>
[[nodiscard]] QCoro::Task<T> run(AssistantSendContext caller, AssistantSendRun request,
                                 std::function<QCoro::Task<T>(AssistantSendContext)> operation)
{
    std::optional<T> result;
    // Named, not a temporary of the co_await expression: the compiler mishandles those.
    std::function<QCoro::Task<>(AssistantSendContext)> erased =
        [&result, operation = std::move(operation)](AssistantSendContext context) -> QCoro::Task<> {
        result.emplace(co_await operation(std::move(context)));
    };
    auto task = runErased(std::move(caller), std::move(request), std::move(erased));
    co_await std::move(task);
    co_return std::move(*result);
}

// The gated run of one launch or request, with the scope taken from `caller`: inside a feature's
// run its current destination and permit count; outside any run only the selected assistant's
// destination passes. `images` also holds when the caller's context sends images.
[[nodiscard]] AssistantSendRun transportRun(const AssistantSendContext &caller,
                                            const AssistantDestination &destination, bool onDevice,
                                            bool images);

template <typename T>
[[nodiscard]] QCoro::Task<T> transport(AssistantSendContext caller, AssistantDestination destination,
                                       bool onDevice, bool images,
                                       std::function<QCoro::Task<T>(AssistantSendContext)> operation)
{
    AssistantSendRun request = transportRun(caller, destination, onDevice, images);
    return run<T>(std::move(caller), std::move(request), std::move(operation));
}

// Sends one HTTP request through a gated transport. Right before the request starts, consent and
// the redaction check are asked again, and the request's URL must map to exactly `destination`
// (scheme, host and port). Redirects are never followed: a 3xx comes back as the reply. Every
// status is a reply, not an error. A request that carries a key (an Authorization or key header)
// over plain http to a computer other than this one is refused with BrainError::insecureEndpoint.
// Throws OperationCancelled on any refusal or cancellation, AssistantTransportError when the
// network failed. Time-outs are the request's own (QNetworkRequest::setTransferTimeout).
[[nodiscard]] QCoro::Task<AssistantHTTPReply>
sendHTTP(AssistantSendContext caller, QNetworkAccessManager *manager, QNetworkRequest request,
         QByteArray verb, QByteArray body, AssistantDestination destination, bool onDevice, bool images);

} // namespace AssistantSendGate
} // namespace lumvarde::assistant
