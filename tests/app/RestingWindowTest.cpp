#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "HeldToolResources.h"
#include "TestMain.h"
#include "TwoSilencesReview.h"

#include "ui/InViewWatch.h"

#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using lumvarde::test::findShownItem;
using lumvarde::test::press;
using lumvarde::test::saveScreenshot;
using lumvarde::test::TestApp;
using lumvarde::test::turnWheel;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;

namespace {

// A page that follows a running render scrolls and settles slower on a busy machine than the usual
// few seconds allow. A wait that fails looks twice as long again before it says how long it would
// have needed: three times this stays inside the class's bound, so a failure names its line.
constexpr int kBusyMs = 40000;
// A run's step (the proposal and the render's start, the render's end) on a busy machine.
constexpr int kRunMs = 120000;

// The item an animation or a timer belongs to: the nearest item among the objects that hold it.
QQuickItem *ownerItem(QObject *object)
{
    for (QObject *at = object->parent(); at; at = at->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(at))
            return item;
    }
    return nullptr;
}

// What a user turning the wheel over the page met, for a failure's report: the page's scroll
// state and the items stacked under the spot the turn lands on, topmost first.
QString wheelSpotOf(QQuickItem *page)
{
    QString text = u"contentY %1 originY %2 contentHeight %3 height %4 moving %5 interactive %6"_s
                       .arg(page->property("contentY").toDouble())
                       .arg(page->property("originY").toDouble())
                       .arg(page->property("contentHeight").toDouble())
                       .arg(page->height())
                       .arg(page->property("moving").toBool())
                       .arg(page->property("interactive").toBool());
    const QPointF spot = page->mapToScene(QPointF(2, page->height() / 2));
    QStringList stack;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        const QPointF at = item->mapFromScene(spot);
        if (item->contains(at) || !item->clip()) {
            QList<QQuickItem *> children = item->childItems();
            for (auto it = children.crbegin(); it != children.crend(); ++it)
                visit(*it);
        }
        if (item->contains(at) &&
            (item->acceptedMouseButtons() != Qt::NoButton || item->inherits("QQuickFlickable") ||
             item->inherits("QQuickPopupItem") || !item->objectName().isEmpty()))
            stack << u"%1 \"%2\""_s.arg(QString::fromLatin1(item->metaObject()->className()),
                                        item->objectName());
    };
    visit(page->window()->contentItem());
    return text + u"; under the turn: "_s + stack.join(u", "_s);
}

// Reports, when a step of the journey fails, what the window showed and, once the page is known,
// where the wheel landed on it.
class FailureReport
{
public:
    explicit FailureReport(QQuickWindow *window) : m_window(window) {}
    ~FailureReport()
    {
        if (!QTest::currentTestFailed() || !m_window)
            return;
        qInfo().noquote() << "the window at the failure:"
                          << lumvarde::test::visibleTexts(m_window->contentItem()).join(u" | "_s);
        if (m_page)
            qInfo().noquote() << "the page at the failure:" << wheelSpotOf(m_page);
    }
    FailureReport(const FailureReport &) = delete;
    FailureReport &operator=(const FailureReport &) = delete;

    void setPage(QQuickItem *page) { m_page = page; }

private:
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_page;
};

// Why the animation or timer keeps the window drawing, or nothing when it does not: an endless
// animation or a repeating timer of an item that is hidden, an endless animation of an item
// scrolled or clipped out of the window, or of a busy indicator that is idle (the style's wheel
// keeps turning, unseen, while the indicator stands visible).
QString wasteOf(QObject *object)
{
    const bool animation = object->inherits("QQuickAbstractAnimation");
    const bool timer = object->inherits("QQmlTimer");
    if (!animation && !timer)
        return {};
    if (!object->property("running").toBool())
        return {};
    // Animation.Infinite is negative; a timer that does not repeat ends by itself.
    if (animation && object->property("loops").toInt() >= 0)
        return {};
    if (timer && !object->property("repeat").toBool())
        return {};
    QQuickItem *owner = ownerItem(object);
    if (!owner)
        return {};
    QString path;
    for (QQuickItem *at = owner; at; at = at->parentItem()) {
        if (!at->objectName().isEmpty()) {
            path = at->objectName();
            break;
        }
    }
    const QString what =
        u"%1 of %2 (in %3)"_s.arg(QString::fromLatin1(object->metaObject()->className()),
                                  QString::fromLatin1(owner->metaObject()->className()), path);
    if (!owner->isVisible())
        return what + u" runs while hidden"_s;
    if (animation && !lumvarde::ui::InViewWatch::isInView(owner))
        return what + u" runs out of view"_s;
    for (QQuickItem *at = owner; at; at = at->parentItem()) {
        if (at->inherits("QQuickBusyIndicator") && !at->property("running").toBool())
            return what + u" turns an idle busy indicator"_s;
    }
    return {};
}

// Every object the window holds, through the items and the objects each of them holds.
void collectWaste(QObject *object, QSet<QObject *> &seen, QStringList &waste)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    if (const QString found = wasteOf(object); !found.isEmpty())
        waste.append(found);
    for (QObject *child : object->children())
        collectWaste(child, seen, waste);
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems())
            collectWaste(child, seen, waste);
    }
}

QStringList wasteIn(QQuickWindow *window)
{
    QSet<QObject *> seen;
    QStringList waste;
    collectWaste(window, seen, waste);
    collectWaste(window->contentItem(), seen, waste);
    return waste;
}

} // namespace

// A window at rest draws nothing: no endless animation or repeating timer runs for what is hidden
// or idle, which would have the window drawn again many times a second (a core's worth of CPU
// with a software renderer) while nothing on screen changes.
class RestingWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingAnimatesUnseenInTheLibraryTheReviewOrThePauseSheet()
    {
        lumvarde::test::TempDir home;
        TestApp::Options options = TestApp::configured();
        options.home = home.path();
        TestApp app(options);
        app.settings()->autoCut()->setAutoCutOnImport(false);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);

        // The library, with no project yet.
        QStringList waste = wasteIn(window);
        QVERIFY2(waste.isEmpty(), qPrintable(u"the library: "_s + waste.join(u"; "_s)));

        // A project with a proposed cut: its review, with every step listed.
        QVERIFY(!lumvarde::test::openTwoSilencesReview(app, window, home.path()).isEmpty());
        waste = wasteIn(window);
        QVERIFY2(waste.isEmpty(), qPrintable(u"all steps: "_s + waste.join(u"; "_s)));

        // The pause sheet over it.
        QVERIFY(lumvarde::test::openSheet(window, 2));
        QTRY_VERIFY(findShownItem(window, u"row_1000-2000"_s) != nullptr);
        waste = wasteIn(window);
        QVERIFY2(waste.isEmpty(), qPrintable(u"the pause sheet: "_s + waste.join(u"; "_s)));
    }

    // An automatic run that goes through to the export, rendering while its review is shown: the
    // wheel on the run's card at the review's top turns while the user has the card in view, and
    // stands still, with nothing else animating, once the page is scrolled past it.
    void theRunningCardsWheelTurnsOnlyInView()
    {
        // The render's first ffmpeg (measuring the kept stretches' loudness) waits for the test.
        lumvarde::test::HeldToolResources resources("*filter_complex_script*");
        lumvarde::test::TempDir home;
        TestApp::Options options = TestApp::configured();
        options.home = home.path();
        options.preflight = lumvarde::test::preflightResult(true);
        TestApp app(options);
        app.settings()->autoCut()->setAutoCutAutoApprove(true);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        FailureReport report(window);
        window->resize(1100, 720);
        const QString clip = lumvarde::test::makeSpeechClip(
            home.path(), u"Talk.mov"_s,
            {u"Hello and welcome to this short recording."_s, u"Thanks for watching."_s}, {1.2, 0.5});
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(
            app.store()->readiness()->refresh(lumvarde::readiness::ReadinessModel::Trigger::retry));
        lumvarde::test::await(app.store()->importForCutting({clip}));
        QTRY_VERIFY_WITH_TIMEOUT(resources.held(), kRunMs);

        QQuickItem *wheel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((wheel = findShownItem(window, u"autoCutBanner.wheel"_s)), kBusyMs);
        QQuickItem *page = findShownItem(window, u"reviewStack.scroll"_s);
        QVERIFY(page);
        report.setPage(page);
        // Up to the page's top: the card stands in view, its wheel turning.
        QTRY_VERIFY_WITH_TIMEOUT((turnWheel(page, 3), lumvarde::ui::InViewWatch::isInView(wheel)), kBusyMs);
        QTRY_VERIFY_WITH_TIMEOUT(wheel->property("turning").toBool(), kBusyMs);
        saveScreenshot(window, u"review-run-card-in-view.png"_s);

        // Down past the card: nothing turns where it cannot be seen.
        // Until the card is out of view: a page turned by the wheel on and on while the render runs can
        // stand a pixel short of its end.
        QTRY_VERIFY_WITH_TIMEOUT((turnWheel(page, -3), !lumvarde::ui::InViewWatch::isInView(wheel)), kBusyMs);
        QTRY_VERIFY_WITH_TIMEOUT(!wheel->property("turning").toBool(), kBusyMs);
        const QStringList waste = wasteIn(window);
        QVERIFY2(waste.isEmpty(), qPrintable(waste.join(u"; "_s)));
        saveScreenshot(window, u"review-run-card-scrolled-away.png"_s);

        // Back up while the run still renders: it turns again.
        QTRY_VERIFY_WITH_TIMEOUT((turnWheel(page, 3), lumvarde::ui::InViewWatch::isInView(wheel)), kBusyMs);
        QTRY_VERIFY_WITH_TIMEOUT(wheel->property("turning").toBool(), kBusyMs);
        QVERIFY(findShownItem(window, u"autoCutBanner.running"_s));

        resources.release();
        QTRY_VERIFY_WITH_TIMEOUT(findShownItem(window, u"autoCutBanner.landed"_s), kRunMs);
    }
};

LUMVARDE_TEST(RestingWindowTest)
#include "RestingWindowTest.moc"
