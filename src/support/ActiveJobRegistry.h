#pragma once

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

// In the lowest library: models of every subsystem register here.
namespace lumvarde::support {

// A model that owns engine or assistant work which quitting would interrupt. Implemented by
// QObject models that register with ActiveJobRegistry.
class JobBearingSurfaceModel
{
public:
    virtual ~JobBearingSurfaceModel() = default;

    // True while work is in flight.
    [[nodiscard]] virtual bool hasRunningJob() const = 0;
    // Asks the model to stop that work; it stops asynchronously.
    virtual void cancelRunningJobs() = 0;
};

// A model with one running state and one way to stop it. Supplies the surface requirements:
// hasRunningJob() is isRunning(), cancelRunningJobs() calls cancel().
class CancellableJobModel : public JobBearingSurfaceModel
{
public:
    [[nodiscard]] virtual bool isRunning() const = 0;
    virtual void cancel() = 0;

    [[nodiscard]] bool hasRunningJob() const override { return isRunning(); }
    void cancelRunningJobs() override { cancel(); }
};

// Tells, without knowing which screens are open, whether any engine or assistant work runs (asked
// before quitting and before installing an update), and stops all of it at once.
//
// Every model that owns such work registers itself at the end of its constructor, with the
// registry its caller hands it:
//
//     registry.registerModel(this);
//
// The registry holds models weakly: a registration never keeps a model alive, and a destroyed
// model leaves by itself; nobody deregisters by hand. Registering twice keeps one entry. GUI thread
// only, like the models.
class ActiveJobRegistry
{
public:
    ActiveJobRegistry() = default;
    ActiveJobRegistry(const ActiveJobRegistry &) = delete;
    ActiveJobRegistry &operator=(const ActiveJobRegistry &) = delete;

    // The registry of the running application; lives for the process. Only the application's
    // wiring asks for it, and hands it to everything it makes.
    [[nodiscard]] static ActiveJobRegistry &shared()
    {
        static ActiveJobRegistry registry;
        return registry;
    }

    // `model` should implement JobBearingSurfaceModel; an object that does not is kept but never
    // asked.
    void registerModel(QObject *model)
    {
        assertGuiThread();
        prune();
        if (!model || m_table.contains(QPointer<QObject>(model)))
            return;
        m_table.append(QPointer<QObject>(model));
    }

    // The registered models that are still alive, in registration order.
    [[nodiscard]] QList<JobBearingSurfaceModel *> models() const
    {
        assertGuiThread();
        QList<JobBearingSurfaceModel *> alive;
        for (const QPointer<QObject> &entry : m_table) {
            if (auto *model = dynamic_cast<JobBearingSurfaceModel *>(entry.data()))
                alive.append(model);
        }
        return alive;
    }

    // Whether any registered model reports a running job; stops asking at the first one.
    [[nodiscard]] bool hasActiveJobs() const
    {
        const QList<JobBearingSurfaceModel *> all = models();
        for (JobBearingSurfaceModel *model : all) {
            if (model->hasRunningJob())
                return true;
        }
        return false;
    }

    // Tells every model that runs a job at this moment to cancel it, and returns how many it told.
    // Idle models are not touched. Only asks: the work ends later, in each model's own time.
    int cancelAll()
    {
        const QList<QPointer<QObject>> snapshot = m_table;
        int told = 0;
        for (const QPointer<QObject> &entry : snapshot) {
            // A model cancelled earlier in this loop may have taken others down with it.
            auto *model = dynamic_cast<JobBearingSurfaceModel *>(entry.data());
            if (model && model->hasRunningJob()) {
                model->cancelRunningJobs();
                ++told;
            }
        }
        return told;
    }

private:
    void prune()
    {
        m_table.removeIf([](const QPointer<QObject> &entry) { return entry.isNull(); });
    }

    static void assertGuiThread()
    {
        Q_ASSERT(!QCoreApplication::instance() ||
                 QThread::currentThread() == QCoreApplication::instance()->thread());
    }

    QList<QPointer<QObject>> m_table;
};

} // namespace lumvarde::support
