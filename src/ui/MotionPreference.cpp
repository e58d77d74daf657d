/*
 * Settles one boolean from either an environment variable or the desktop's settings portal. When
 * the variable is set, it decides in the constructor and no bus is touched. Otherwise a worker
 * opens the connection, control returns to this object for an asynchronous Read call, and the
 * unwrapped reply ends in set(), which signals only a real change. Until a usable answer arrives
 * the value stays false.
 */
#include "ui/MotionPreference.h"
#include "support/ProgramWorker.h"
#include "support/Property.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace lumvarde::ui {

namespace {

const QString kPortalService = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kSettingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString kNamespace = u"org.gnome.desktop.interface"_s;
const QString kKey = u"enable-animations"_s;

support::ProgramWorker &busWorker()
{
    // Built on the first call, so a process whose environment forces the choice never creates it.
    static support::ProgramWorker worker(support::ProgramWorker::AtEnd::dropQueued);
    return worker;
}

} // namespace

MotionPreference::MotionPreference(bool askDesktop, QObject *parent)
    : MotionPreference(
          askDesktop ? BusConnector([] { return QDBusConnection::sessionBus(); }) : BusConnector(), parent)
{
}

MotionPreference::MotionPreference(BusConnector connectToBus, QObject *parent) : QObject(parent)
{
    // Being set is enough to force: text that is no number reads as 0, so "yes" turns reduced
    // motion off and the portal is still not asked.
    if (qEnvironmentVariableIsSet("LUMVARDE_REDUCE_MOTION")) {
        m_forced = true;
        m_reduceMotion = qEnvironmentVariableIntValue("LUMVARDE_REDUCE_MOTION") == 1;
        return;
    }
    if (connectToBus)
        askPortal(std::move(connectToBus));
}

std::optional<bool> MotionPreference::reduceMotionFromPortal(const QVariant &value)
{
    // A reply of variant(variant(false)) takes two passes to reach the plain false, which then
    // gives true: animations disabled means motion reduced.
    QVariant inner = value;
    // Read() answers a variant inside a variant (older portals) or one variant (ReadOne).
    for (int depth = 0; depth < 3 && inner.canConvert<QDBusVariant>() && inner.typeId() != QMetaType::Bool;
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    if (inner.typeId() != QMetaType::Bool)
        return std::nullopt;
    return !inner.toBool();
}

void MotionPreference::applyPortalValue(const QVariant &value)
{
    if (m_forced)
        return;
    if (const auto reduce = reduceMotionFromPortal(value))
        set(*reduce);
}

void MotionPreference::set(bool reduce)
{
    if (support::assignIfChanged(m_reduceMotion, reduce))
        Q_EMIT reduceMotionChanged();
}

void MotionPreference::askPortal(BusConnector connectToBus)
{
    // Passing `this` as context brings the continuation back to this object's thread, where the
    // watcher and the signal belong.
    busWorker().run(std::move(connectToBus)).then(this, [this](const QDBusConnection &bus) {
        readFromPortal(bus);
    });
}

void MotionPreference::readFromPortal(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    QDBusMessage read =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, u"Read"_s);
    read << kNamespace << kKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // Deferred, because the watcher is still emitting the signal that called this and is read
        // on the next line.
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            applyPortalValue(QVariant::fromValue(reply.value()));
    });
}

} // namespace lumvarde::ui

#include "moc_MotionPreference.cpp"
