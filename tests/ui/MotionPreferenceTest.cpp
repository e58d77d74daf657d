/*
 * Checks how the wish for reduced motion is worked out from an environment variable and from the
 * desktop portal's answer. The static reduceMotionFromPortal unpacks an answer, applyPortalValue
 * feeds one into a live object, and the environment variable outranks both. The last test passes
 * its own connection function to see on which thread the bus is reached.
 */
#include "TestMain.h"

#include "ui/MotionPreference.h"

#include <QDBusVariant>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;
using lumvarde::ui::MotionPreference;

class MotionPreferenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portalAnswers_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("reduce"); // -1: no answer
        // The answer says whether animations are on, so the result is the reverse: true gives 0,
        // false gives 1.
        QTest::newRow("animations on") << QVariant(true) << 0;
        QTest::newRow("animations off") << QVariant(false) << 1;
        QTest::newRow("one variant") << QVariant::fromValue(QDBusVariant(false)) << 1;
        QTest::newRow("variant in a variant")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(true)))) << 0;
        // QVariant would convert the text "yes" to true, so the type has to be checked before the
        // value counts as an answer.
        QTest::newRow("not a boolean") << QVariant::fromValue(QDBusVariant(u"yes"_s)) << -1;
    }

    void portalAnswers()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, reduce);
        const auto value = MotionPreference::reduceMotionFromPortal(answer);
        QCOMPARE(value.has_value(), reduce >= 0);
        if (value)
            QCOMPARE(*value, reduce == 1);
    }

    void theEnvironmentOverridesTheDesktop()
    {
        qputenv("LUMVARDE_REDUCE_MOTION", "1");
        // Runs on an early return from a failed check too, so the variable does not leak into
        // later tests.
        const auto restore = qScopeGuard([] { qunsetenv("LUMVARDE_REDUCE_MOTION"); });
        MotionPreference forced(false);
        QVERIFY(forced.reduceMotion());
        // True means that animations are on and would switch reduced motion off if the variable
        // did not win.
        forced.applyPortalValue(QVariant(true));
        QVERIFY(forced.reduceMotion());

        qunsetenv("LUMVARDE_REDUCE_MOTION");
        MotionPreference desktop(false);
        QVERIFY(!desktop.reduceMotion()); // animations stay on until the desktop says otherwise
        QSignalSpy changed(&desktop, &MotionPreference::reduceMotionChanged);
        desktop.applyPortalValue(QVariant(false));
        QVERIFY(desktop.reduceMotion());
        // An unreadable answer keeps the last good value instead of falling back to the default,
        // and announces nothing: the one signal counted below is from the change before it.
        desktop.applyPortalValue(QVariant(u"junk"_s));
        QVERIFY(desktop.reduceMotion());
        QCOMPARE(changed.size(), 1);
    }

    // Reaching the session bus can wait, for a busy bus or one started for a session that had
    // none: the window's thread does not.
    void theBusIsReachedOffTheWindowsThread()
    {
        // Written on the thread that reaches the bus and polled on this one, hence atomic. It is
        // declared before the preference, so it outlives the object whose function refers to it.
        std::atomic<QThread *> reachedOn = nullptr;
        MotionPreference preference([&reachedOn] {
            reachedOn = QThread::currentThread();
            // Names a connection that was not set up, so no desktop answer arrives and the default
            // of false stays.
            return QDBusConnection(u"no bus"_s);
        });
        QTRY_VERIFY_WITH_TIMEOUT(reachedOn.load() != nullptr, 60000);
        QVERIFY(reachedOn.load() != QThread::currentThread());
        QVERIFY(!preference.reduceMotion());
    }
};

LUMVARDE_TEST(MotionPreferenceTest)
#include "MotionPreferenceTest.moc"
