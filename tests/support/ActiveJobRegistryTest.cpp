/*
 * Checks that the registry finds running jobs among the registered models, cancels those alone and
 * forgets models that are destroyed. Two fakes cover the two interfaces a model can offer:
 * FakeCancellable has a single running flag, and FakeSurface answers for its jobs as a whole. Both
 * count the stop calls they get, so the tests can compare cancelAll()'s return value with what
 * reached the models.
 */
#include "TestMain.h"

#include "support/ActiveJobRegistry.h"

#include <QTest>

#include <memory>

using lumvarde::support::ActiveJobRegistry;
using lumvarde::support::CancellableJobModel;
using lumvarde::support::JobBearingSurfaceModel;

namespace {

// A model with one running flag that counts how often it was told to stop.
class FakeCancellable : public QObject, public CancellableJobModel
{
public:
    explicit FakeCancellable(bool running) : running(running) {}
    [[nodiscard]] bool isRunning() const override { return running; }
    void cancel() override
    {
        ++cancels;
        // Lowers the flag as a real stop would, so the model no longer reports itself as running
        // afterwards.
        running = false;
    }

    bool running;
    int cancels = 0;
};

// A model that answers the two surface questions itself.
class FakeSurface : public QObject, public JobBearingSurfaceModel
{
public:
    [[nodiscard]] bool hasRunningJob() const override { return running; }
    // Leaves running set, so the counter is the one trace of the call.
    void cancelRunningJobs() override { ++cancels; }

    bool running = true;
    int cancels = 0;
};

} // namespace

class ActiveJobRegistryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyRegistryHasNothingToCancel()
    {
        ActiveJobRegistry registry;
        QVERIFY(!registry.hasActiveJobs());
        QCOMPARE(registry.cancelAll(), 0);

        FakeCancellable idle(false);
        registry.registerModel(&idle);
        QVERIFY(!registry.hasActiveJobs());
        QCOMPARE(registry.cancelAll(), 0);
        QCOMPARE(idle.cancels, 0);
    }

    void cancelAllTellsExactlyTheRunningModels()
    {
        ActiveJobRegistry registry;
        FakeCancellable running(true);
        FakeCancellable idle(false);
        FakeSurface surface;
        registry.registerModel(&running);
        registry.registerModel(&idle);
        registry.registerModel(&surface);

        QVERIFY(registry.hasActiveJobs());
        // The result is the number of models told to stop: the running one and the surface make 2,
        // and the idle one is not counted.
        QCOMPARE(registry.cancelAll(), 2);
        QCOMPARE(running.cancels, 1);
        QCOMPARE(surface.cancels, 1);
        QCOMPARE(idle.cancels, 0);
    }

    void aReleasedModelLeavesByItself()
    {
        ActiveJobRegistry registry;
        FakeCancellable stays(false);
        auto goes = std::make_unique<FakeCancellable>(true);
        registry.registerModel(&stays);
        registry.registerModel(goes.get());
        // Idle models are listed too; being registered does not depend on having a job.
        QCOMPARE(registry.models().size(), 2);
        QVERIFY(registry.hasActiveJobs());

        // Destroying the object is all that happens here, with no call to unregister it. An entry
        // left behind would be a dangling pointer for the calls below.
        goes.reset();
        QCOMPARE(registry.models().size(), 1);
        QVERIFY(!registry.hasActiveJobs());
        QCOMPARE(registry.cancelAll(), 0);
    }

    void registeringTwiceKeepsOneEntry()
    {
        ActiveJobRegistry registry;
        FakeCancellable model(true);
        registry.registerModel(&model);
        // The second registration is ignored. With two entries the model would be told to stop
        // twice, or be counted twice in the result.
        registry.registerModel(&model);
        QCOMPARE(registry.models().size(), 1);
        QCOMPARE(registry.cancelAll(), 1);
        QCOMPARE(model.cancels, 1);
    }

    void anObjectWithoutTheSurfaceIsNeverAsked()
    {
        ActiveJobRegistry registry;
        QObject plain;
        FakeCancellable model(true);
        // A plain QObject may be passed in, but it offers neither interface, so it gets no entry
        // and cancelAll() counts the other model alone.
        registry.registerModel(&plain);
        registry.registerModel(&model);
        QCOMPARE(registry.models().size(), 1);
        QCOMPARE(registry.cancelAll(), 1);
    }

    // Compares addresses: both calls have to return a reference to the same object.
    void theSharedRegistryIsOne() { QCOMPARE(&ActiveJobRegistry::shared(), &ActiveJobRegistry::shared()); }
};

LUMVARDE_TEST(ActiveJobRegistryTest)
#include "ActiveJobRegistryTest.moc"
