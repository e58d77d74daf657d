/*
 * Checks that each kind of readiness fix takes exactly one way: a call on the readiness model, or
 * a settings tab that is requested and then opened. performReadinessFix() works only through the
 * routes it is given, and Window supplies routes that write down what happened. A test runs one or
 * two fixes and then compares the records.
 */
#include "TestMain.h"

#include "readiness/ReadinessFix.h"

#include <QTest>

using namespace lumvarde;

using namespace Qt::StringLiterals;

namespace {

// Routes that record what a fix did.
struct Window
{
    // The routes are matched by position: check the disk, retry, download, read the requested tab,
    // set it, open the window. They hold a pointer to this object, so it must stay in place while
    // they are in use.
    readiness::ReadinessFixRoutes routes()
    {
        return {[this] { calls << u"checkDisk"_s; },
                [this] { calls << u"retry"_s; },
                [this] { calls << u"download"_s; },
                [this] { return requested; },
                [this](const QString &tab) {
                    // Counts each assignment, even one of the same tab, so a needless second
                    // request would show up.
                    requested = tab;
                    ++requestChanges;
                },
                [this] { ++opened; }};
    }
    QStringList calls;
    QString requested;
    int requestChanges = 0;
    int opened = 0;
};

} // namespace

#include "ReadinessMetaTypes.h"

class ReadinessFixTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachFixGoesItsWay_data()
    {
        // In each row either call or tab is filled and the other is empty, and the test derives
        // from that what must not happen.
        QTest::addColumn<readiness::FixAction>("fix");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("tab");
        // 1 << 30 is 1,073,741,824 and still fits an int.
        QTest::newRow("free disk space")
            << readiness::FixAction::freeDiskSpace(1 << 30) << u"checkDisk"_s << QString();
        QTest::newRow("retry") << readiness::FixAction::retry() << u"retry"_s << QString();
        QTest::newRow("download") << readiness::FixAction::downloadSpeechModel() << u"download"_s
                                  << QString();
        // The fixes that concern the assistant share the tab "brain", whatever model or token they
        // carry; only YouTube goes to "accounts".
        QTest::newRow("sign in") << readiness::FixAction::signIn(u"claude"_s) << QString() << u"brain"_s;
        QTest::newRow("use model") << readiness::FixAction::useModel(u"claude-opus-5"_s) << QString()
                                   << u"brain"_s;
        QTest::newRow("set up") << readiness::FixAction::setUpAssistant() << QString() << u"brain"_s;
        QTest::newRow("allow") << readiness::FixAction::allowAssistant() << QString() << u"brain"_s;
        QTest::newRow("verify") << readiness::FixAction::verifyAssistant() << QString() << u"brain"_s;
        QTest::newRow("supported") << readiness::FixAction::chooseSupportedAssistant() << QString()
                                   << u"brain"_s;
        QTest::newRow("youtube") << readiness::FixAction::connectYouTube() << QString() << u"accounts"_s;
    }

    void eachFixGoesItsWay()
    {
        QFETCH(readiness::FixAction, fix);
        QFETCH(QString, call);
        QFETCH(QString, tab);
        Window window;
        performReadinessFix(fix, window.routes());
        // An empty call means an empty list, so a stray call on the readiness model fails the row
        // as well.
        QCOMPARE(window.calls, call.isEmpty() ? QStringList() : QStringList{call});
        QCOMPARE(window.requested, tab);
        QCOMPARE(window.opened, tab.isEmpty() ? 0 : 1); // the readiness model's own fixes open nothing
    }

    // Both calls share one Window. The first finds no requested tab, sets "accounts" and opens;
    // the second reads "accounts" back, skips the assignment and opens again, which leaves one
    // change and two openings.
    void aRepeatedRequestRaisesTheWindowAgainButIsAssignedOnce()
    {
        Window window;
        performReadinessFix(readiness::FixAction::connectYouTube(), window.routes());
        performReadinessFix(readiness::FixAction::connectYouTube(), window.routes());
        QCOMPARE(window.requestChanges, 1);
        QCOMPARE(window.opened, 2);
        QCOMPARE(window.requested, u"accounts"_s);
    }
};

LUMVARDE_TEST(ReadinessFixTest)
#include "ReadinessFixTest.moc"
