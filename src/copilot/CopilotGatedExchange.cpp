/*
 * Wraps one provider call in the send gate and turns whatever is thrown into a value. send()
 * creates a shared flag and awaits gatedSpar(), which hands the gate an operation that sets the
 * flag and calls the provider. The flag is shared because it must be readable after an exception
 * has ended the inner coroutine.
 */
#include "copilot/CopilotGatedExchange.h"

#include "assistant/AssistantSendGate.h"

using namespace Qt::StringLiterals;

namespace lumvarde::copilot::CopilotGatedExchange {

namespace {

// The gated send itself; throws as the provider and the gate do. `started` turns true the
// moment the provider is called.
QCoro::Task<QString> gatedSpar(Request request, std::shared_ptr<bool> started)
{
    const std::shared_ptr<const assistant::BrainProvider> provider = request.provider;
    const bool images = !request.images.isEmpty();
    assistant::AssistantSendContext caller;
    caller.permissions = request.permissions;
    caller.sendsImages = images;
    caller.cancellation = request.cancel;
    // `caller` and `run` are locals of this coroutine, so they stay valid until the gated exchange
    // has been awaited below.
    assistant::AssistantSendRun run =
        assistant::AssistantSendRun::to(provider->consentDestination(), provider->egress().isOnDevice(),
                                        images, request.permissions, request.expectedDestination);
    // The gate decides when this is invoked. Flag and provider call sit in the same step, so a
    // refusal before it leaves `started` false.
    std::function<QCoro::Task<QString>(assistant::AssistantSendContext)> operation =
        [started, provider, prompt = request.prompt, input = request.input,
         pictures = request.images](assistant::AssistantSendContext context) -> QCoro::Task<QString> {
        *started = true;
        return provider->spar(std::move(context), prompt, input, pictures);
    };
    QCoro::Task<QString> exchange =
        assistant::AssistantSendGate::run<QString>(caller, run, std::move(operation));
    QString answer = co_await std::move(exchange);
    co_return answer;
}

} // namespace

assistant::BrainError Outcome::error() const
{
    // A gate stop fills neither brainError nor otherText, so only `failure` tells it apart from
    // the other kinds.
    return brainError ? *brainError : assistant::BrainError::launchFailed(otherText);
}

QString Outcome::diagnostic() const
{
    return brainError ? brainError->diagnosticDescription() : otherText;
}

QCoro::Task<Outcome> send(Request request)
{
    Outcome outcome;
    auto started = std::make_shared<bool>(false);
    // The first matching handler wins, so the specific types stand before std::exception, and the
    // catch-all comes last.
    try {
        QCoro::Task<QString> exchange = gatedSpar(std::move(request), started);
        outcome.answer = co_await std::move(exchange);
    } catch (const assistant::BrainError &error) {
        outcome.failure = Outcome::Failure::assistant;
        outcome.brainError = error;
    } catch (const support::OperationCancelled &) {
        outcome.failure = Outcome::Failure::gate;
    } catch (const std::exception &error) {
        outcome.failure = Outcome::Failure::other;
        outcome.otherText = QString::fromUtf8(error.what());
    } catch (...) {
        outcome.failure = Outcome::Failure::other;
        outcome.otherText = u"unknown error"_s;
    }
    // Read after the try block, so it holds for answers and failures alike: a provider that throws
    // midway still reports true.
    outcome.started = *started;
    co_return outcome;
}

} // namespace lumvarde::copilot::CopilotGatedExchange
