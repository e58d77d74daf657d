#include "support/ProgramWorker.h"

#include <QCoreApplication>
#include <QMutex>

#include <algorithm>
#include <vector>

namespace lumvarde::support {

namespace {

// The workers to stop when the application ends. Never destroyed: a worker that is a static may
// go after it.
struct Ending
{
    QMutex mutex;
    std::vector<ProgramWorker *> workers;
    bool routineAdded = false;
    // The application whose aboutToQuit stops them, once connected.
    QCoreApplication *connectedTo = nullptr;
};

Ending &ending()
{
    static Ending *const list = new Ending;
    return *list;
}

void stopEveryWorker()
{
    std::vector<ProgramWorker *> workers;
    {
        const QMutexLocker lock(&ending().mutex);
        workers = ending().workers;
    }
    for (ProgramWorker *worker : workers)
        worker->stop();
}

} // namespace

ProgramWorker::ProgramWorker(AtEnd atEnd) : m_atEnd(atEnd)
{
    Ending &list = ending();
    const QMutexLocker lock(&list.mutex);
    list.workers.push_back(this);
    // Called from the application's destructor, before the statics go; also when it never ran an
    // event loop.
    if (!list.routineAdded) {
        qAddPostRoutine(&stopEveryWorker);
        list.routineAdded = true;
    }
    QCoreApplication *application = QCoreApplication::instance();
    if (application && list.connectedTo != application) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, &stopEveryWorker);
        list.connectedTo = application;
    }
}

ProgramWorker::~ProgramWorker()
{
    Ending &list = ending();
    const QMutexLocker lock(&list.mutex);
    std::erase(list.workers, this);
}

void ProgramWorker::stop()
{
    if (m_atEnd == AtEnd::dropQueued)
        m_dropping = true;
    // Behind every job handed in so far: once it has run, none of them runs any more.
    m_worker.run([] {}).waitForFinished();
    m_dropping = false;
}

} // namespace lumvarde::support
