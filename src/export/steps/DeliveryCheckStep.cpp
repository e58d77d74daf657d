/*
 * Compares the cut's digest at the end with the one from the start, and only then marks the export
 * done. It relies on the earlier steps having filled the context with the start digest and the
 * delivered file.
 */
#include "export/steps/DeliveryCheckStep.h"

#include "export/ExportContext.h"
#include "export/ExportOutcome.h"

namespace lumvarde {

DeliveryCheckStep::DeliveryCheckStep(ExportContext &context)
    : ExportStep(tr("Delivery check", "Export step label"), std::nullopt, context)
{
}

QCoro::Task<> DeliveryCheckStep::work(execution::RunGuard guard)
{
    ExportContext &c = context();
    if (c.fallbackFailure) {
        QCoro::Task<> clearing = clearPersistedRenderError();
        co_await std::move(clearing);
        if (!guard.still())
            co_return;
    }
    QCoro::Task<std::optional<QString>> rereading = ExportContext::rereadCut(c.cut);
    const std::optional<QString> endDigest = co_await std::move(rereading);
    if (!guard.still())
        co_return;
    // A digest missing on either side counts as a change, since two unreadable cuts would
    // otherwise compare as equal.
    if (!c.startDigest || !endDigest || *c.startDigest != *endDigest) {
        QCoro::Task<> refusing = refuseChangedCut(guard, c.includeMaster || c.fallbackFailure.has_value());
        co_await std::move(refusing);
        co_return;
    }
    // The video is set before the state turns to Done, so whoever reacts to Done finds it in
    // place.
    outcome().setRenderedMP4(c.delivered);
    setPercent(100);
    setMessage({});
    outcome().setState(StateKind::Done);
    // The run succeeds before the reload, so its result does not wait for that.
    guard.succeed();
    if (c.onReloaded) {
        QCoro::Task<> reloading = c.onReloaded();
        co_await std::move(reloading);
    }
}

} // namespace lumvarde

#include "moc_DeliveryCheckStep.cpp"
