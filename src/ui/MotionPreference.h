#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

namespace lumvarde::ui {

// Whether the desktop asks for less motion. LUMVARDE_REDUCE_MOTION=1 forces it on (=0 off);
// otherwise it follows the desktop's "enable-animations" setting as the settings portal reports
// it, asked once at start without waiting: the session bus is reached on a worker, since that can
// wait (for a busy bus, or for one started for a session that had none). Where no portal
// answers, animations stay on.
class MotionPreference : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    // With `askDesktop` false only the environment counts (tests, headless tools).
    explicit MotionPreference(bool askDesktop = true, QObject *parent = nullptr);
    // Asks the desktop over the bus `connectToBus` gives, called on a worker; none asks nothing.
    using BusConnector = std::function<QDBusConnection()>;
    explicit MotionPreference(BusConnector connectToBus, QObject *parent = nullptr);

    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    [[nodiscard]] bool forcedByEnvironment() const { return m_forced; }

    // The portal's answer for "enable-animations" (a boolean, possibly wrapped in D-Bus variants)
    // as a reduce-motion value; none when the answer holds no boolean.
    [[nodiscard]] static std::optional<bool> reduceMotionFromPortal(const QVariant &value);
    // Takes a value the desktop reported; ignored while the environment forces the choice.
    void applyPortalValue(const QVariant &value);

Q_SIGNALS:
    void reduceMotionChanged();

private:
    void askPortal(BusConnector connectToBus);
    void readFromPortal(QDBusConnection bus);
    void set(bool reduce);

    bool m_reduceMotion = false;
    bool m_forced = false;
};

} // namespace lumvarde::ui
