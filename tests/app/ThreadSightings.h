#pragma once

#include "support/IoProbe.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>

namespace lumvarde::test {

using ProbeKind = support::IoProbe::Kind;

// What the probe saw: the kind of work, its subject, and whether the GUI thread did it.
struct Sighting
{
    ProbeKind kind;
    QString subject;
    bool onGuiThread;
};

// Listens to the probe for its own life, from any thread.
class Sightings
{
public:
    Sightings()
    {
        QThread *gui = QCoreApplication::instance()->thread();
        support::IoProbe::setListener([this, gui](ProbeKind kind, const QString &subject) {
            const QMutexLocker lock(&m_mutex);
            m_seen.append({kind, subject, QThread::currentThread() == gui});
        });
    }
    ~Sightings() { support::IoProbe::setListener({}); }
    Sightings(const Sightings &) = delete;
    Sightings &operator=(const Sightings &) = delete;

    [[nodiscard]] QList<Sighting> seen() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_seen;
    }

    // The subjects of the work of that kind the GUI thread did, each once, in the order first seen.
    [[nodiscard]] QStringList onGuiThread(ProbeKind kind) const
    {
        QStringList subjects;
        for (const Sighting &sighting : seen()) {
            if (sighting.onGuiThread && sighting.kind == kind && !subjects.contains(sighting.subject))
                subjects.append(sighting.subject);
        }
        return subjects;
    }

private:
    mutable QMutex m_mutex;
    QList<Sighting> m_seen;
};

// How a failure names the kind of work.
inline QString describe(ProbeKind kind)
{
    switch (kind) {
    case ProbeKind::mountTableRead:
        return QStringLiteral("a mount-table read");
    case ProbeKind::processStart:
        return QStringLiteral("a process start");
    case ProbeKind::projectFileRead:
        return QStringLiteral("a project-file read");
    }
    return {};
}

} // namespace lumvarde::test
