/*
 * Runs a guided tour: it builds the step lists, keeps the current step, and works out where the
 * highlighted item and the callout card lie. A controller stores itself on its window; anchors
 * attached to items look it up there, register their item and report geometry changes, which raise
 * a revision number. Step changes go through setStepIndex(), which scrolls the anchor into view
 * before it announces the step. The overlay's geometry comes from spotlightRect(), whose result
 * calloutCenter() can take to place the card.
 */
#include "tour/TourController.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::tour {

namespace {

// The window property that links a window to its controller. It is written and read as a plain
// QObject pointer, so both sides must keep that type.
constexpr const char *kWindowProperty = "_lumvarde_tour_controller";

// Tells anchors that reached their window before its overlay did that a controller is there now.
class WindowNotifier : public QObject
{
    Q_OBJECT
public:
    // One notifier for the process, since an anchor may exist before any controller it could
    // connect to.
    static WindowNotifier &instance()
    {
        static WindowNotifier notifier;
        return notifier;
    }
Q_SIGNALS:
    void attached(QQuickWindow *window);
};

QString trTitle(const char *text)
{
    //: Tour step title
    return QCoreApplication::translate("TourController", text);
}

QString trBody(const char *text)
{
    //: Tour step body
    return QCoreApplication::translate("TourController", text);
}

TourStep spotlight(int id, TourAnchorID anchor, QString title, QString body)
{
    return {id, TourStep::Kind::Spotlight, anchor, std::move(title), std::move(body)};
}

TourStep card(int id, TourStep::Kind kind, QString title, QString body)
{
    return {id, kind, TourAnchorID::None, std::move(title), std::move(body)};
}

} // namespace

// Returns the centre of the card, not its corner. It tries the right of the spotlight, then the
// left, then above, and falls back to below; without a spotlight the card sits in the middle of
// the overlay.
QPointF TourPlacement::calloutPosition(const std::optional<QRectF> &spotlight, QSizeF overlay)
{
    const qreal W = overlay.width();
    const qreal H = overlay.height();
    if (!spotlight)
        return {W * 0.5, H * 0.5};
    const QRectF S = *spotlight;
    const qreal c = cardWidth;
    const qreal m = margin;
    const qreal need = c + 2 * m;
    const qreal lowY = m + assumedCardHalfHeight;
    const qreal highY = H - assumedCardHalfHeight - m;
    // The minimum last: in a window too low (or narrow) for both bounds, the far one wins.
    const auto clampY = [&](qreal y) { return std::min(highY, std::max(lowY, y)); };
    const auto clampX = [&](qreal x) { return std::min(W - c * 0.5 - m, std::max(x, c * 0.5 + m)); };

    // A side is used only when it holds the card and a margin on both of its edges. With a card of
    // 300 and a margin of 20, for instance, 340 are needed: a spotlight ending at 600 in an
    // overlay of 1000 leaves 400, and the card's centre goes to 600 + 20 + 150 = 770.
    if (need < W - S.right())
        return {clampX(S.right() + m + c * 0.5), clampY(S.center().y())};
    if (need < S.left())
        return {clampX(S.left() - m - c * 0.5), clampY(S.center().y())};
    const qreal x = clampX(S.center().x());
    // Above needs the assumed card height plus two margins over the spotlight. Otherwise the card
    // goes below, where the clamp may push it back up over the spotlight in a low window.
    const qreal y = S.top() > 2 * m + 2 * assumedCardHalfHeight ? S.top() - m - assumedCardHalfHeight
                                                                : S.bottom() + m + assumedCardHalfHeight;
    return {x, clampY(y)};
}

TourController::TourController(QList<TourStep> steps, QObject *parent)
    : QObject(parent), m_steps(std::move(steps))
{
}

// Starts from the standard steps and replaces only the body of the one that points at GetStarted.
// That step is found by its anchor, so its position in the list does not matter. An empty fixLabel
// leaves the standard text.
QList<TourStep> TourController::onboardingSteps(bool isBundled, const QString &fixLabel,
                                                const QString &finishLabel)
{
    QList<TourStep> steps = onboardingSteps(isBundled);
    if (fixLabel.isEmpty())
        return steps;
    // The card's main button sets up what is still missing; "Get started" is not on screen yet.
    for (TourStep &step : steps) {
        if (step.anchor != TourAnchorID::GetStarted)
            continue;
        // With two labels, both go in through a single arg() call, which replaces them in one
        // pass; chained calls would also replace a "%2" that happened to be part of the first
        // label.
        step.instruction =
            finishLabel.isEmpty()
                ? QCoreApplication::translate("TourController",
                                              "“%1” sets up what is still missing; then “Get started” saves "
                                              "your setup. You can add optional assistants and integrations "
                                              "later.",
                                              "Tour step body: %1 is the label of the first-run card's main "
                                              "button")
                      .arg(fixLabel)
                : QCoreApplication::translate("TourController",
                                              "“%1” sets up what is still missing. “%2” saves your setup "
                                              "as it is; you can add optional assistants and integrations "
                                              "later.",
                                              "Tour step body: %1 is the label of the first-run card's main "
                                              "button, %2 that of the button that finishes at once")
                      .arg(fixLabel, finishLabel);
    }
    return steps;
}

// The ids equal the positions in the list, and only step 1 depends on isBundled. The welcome text
// speaks of three steps, which are the three spotlights between the two cards, so a change in
// their number must be matched there.
QList<TourStep> TourController::onboardingSteps(bool isBundled)
{
    return {
        card(0, TourStep::Kind::Intro, trTitle("Welcome to Lumvarde"),
             trBody("In three short steps you check the local engine, privacy and readiness.")),
        isBundled
            ? spotlight(1, TourAnchorID::RepoPicker, trTitle("Everything on board"),
                        trBody("The cut engine and video tools ship with the app. Where the box names a "
                               "system package that is still missing, install it and check again. You "
                               "import your videos later; your source footage stays untouched."))
            : spotlight(1, TourAnchorID::RepoPicker, trTitle("Choose the local engine"),
                        trBody("Choose the folder with the Lumvarde source code. You import your videos "
                               "separately later; your source footage stays untouched.")),
        spotlight(2, TourAnchorID::Preflight, trTitle("Self-test & privacy"),
                  trBody("We check the tools the cut really needs. Your videos stay on this computer; you "
                         "turn cloud services on later, deliberately, in Settings.")),
        spotlight(3, TourAnchorID::GetStarted, trTitle("Finish setup"),
                  trBody("“Get started” saves your setup. You can add optional assistants and integrations "
                         "later.")),
        card(4, TourStep::Kind::Outro, trTitle("Ready for your first cut"),
             trBody("Next up: import a video, let the cut be suggested, review the decisions and export.")),
    };
}

// Without an open EDL the tour is just the intro, the import button and the outro; the three
// workspace spotlights come in only with one.
QList<TourStep> TourController::mainShellTour(bool hasOpenEDL)
{
    QList<TourStep> steps{
        card(0, TourStep::Kind::Intro, trTitle("Your cut in four tasks"),
             trBody("Import, review the suggestion, approve and export. You stay in control at every step.")),
        spotlight(0, TourAnchorID::ImportButton, trTitle("Library & import"),
                  trBody("Import a video by click or drag and drop. Your projects show up in the library; "
                         "your source footage stays unchanged.")),
    };
    if (hasOpenEDL) {
        steps << spotlight(0, TourAnchorID::PauseMap, trTitle("Suggest cut"),
                           trBody("Let a first cut be suggested and walk through the steps in the workspace. "
                                  "Review the decisions before you approve."))
              << spotlight(
                     0, TourAnchorID::ApproveBar, trTitle("Review: Copilot optional"),
                     trBody("Review keep and cut and approve the cut deliberately. The Copilot helps on "
                            "request; the decision stays yours."))
              << spotlight(
                     0, TourAnchorID::ExportSection, trTitle("Export & publish"),
                     trBody("Export the approved cut. Publishing and upload are separate, optional steps."));
    }
    steps << card(0, TourStep::Kind::Outro, trTitle("Ready"),
                  trBody("The core stays simple: import, review the suggestion, approve, export. You use the "
                         "other tools only when you need them."));
    // The ids above are placeholders, because the length varies: they run from 0 to 2 without an
    // open EDL and from 0 to 5 with one.
    for (int i = 0; i < steps.size(); ++i)
        steps[i].id = i;
    return steps;
}

// An unset index means that no tour is running. The range check also covers an index that does not
// fit the list, so callers need only test the optional.
std::optional<TourStep> TourController::currentStep() const
{
    if (!m_stepIndex || *m_stepIndex < 0 || *m_stepIndex >= m_steps.size())
        return std::nullopt;
    return m_steps.at(*m_stepIndex);
}

// The step in a form QML can read, with the kind as a number. The anchor is left out, and an empty
// map stands for no step.
QVariantMap TourController::currentStepMap() const
{
    const auto step = currentStep();
    if (!step)
        return {};
    return {{u"id"_s, step->id},
            {u"kind"_s, int(step->kind)},
            {u"title"_s, step->title},
            {u"instruction"_s, step->instruction}};
}

int TourController::spotlightCount() const
{
    return int(std::count_if(m_steps.cbegin(), m_steps.cend(),
                             [](const TourStep &s) { return s.kind == TourStep::Kind::Spotlight; }));
}

// Counts the spotlights up to and including the current step, so cards do not raise the number. In
// the onboarding list, indexes 0 to 4 give 0, 1, 2, 3 and 3.
int TourController::spotlightNumber() const
{
    // This also proves the index lies within the list, which the iterator arithmetic below relies
    // on.
    if (!currentStep())
        return 0;
    return int(std::count_if(m_steps.cbegin(), m_steps.cbegin() + *m_stepIndex + 1,
                             [](const TourStep &s) { return s.kind == TourStep::Kind::Spotlight; }));
}

QString TourController::progressText() const
{
    return tr("Step %1 of %2").arg(spotlightNumber()).arg(spotlightCount());
}

// Titles in tour order, without the intro and outro cards, so the list is as long as
// spotlightCount().
QStringList TourController::spotlightTitles() const
{
    QStringList titles;
    for (const TourStep &step : m_steps) {
        if (step.kind == TourStep::Kind::Spotlight)
            titles << step.title;
    }
    return titles;
}

// The index is stored first because the reveal reads it through currentStep(). The signal comes
// last, so listeners that ask for the spotlight find the scroll areas already moved.
void TourController::setStepIndex(std::optional<int> index)
{
    m_stepIndex = index;
    revealCurrentAnchor();
    // Always told: a restart at 0 over a tour at 0 shows another tour.
    Q_EMIT stepChanged();
}

// Scrolls the scroll areas around the current anchor so that it shows. Cards have no anchor, and
// an item that is not registered or already destroyed leaves everything as it is.
void TourController::revealCurrentAnchor() const
{
    const auto step = currentStep();
    if (!step || step->kind != TourStep::Kind::Spotlight)
        return;
    QQuickItem *anchor = anchorItem(step->anchor);
    if (!anchor)
        return;
    constexpr qreal margin = 16;
    // Innermost first: each scroll area brings the anchor into its own view.
    for (QQuickItem *at = anchor->parentItem(); at; at = at->parentItem()) {
        // Matched by class name because the Flickable class is not part of Qt's public C++
        // headers; types derived from it, such as ListView, match as well.
        if (!at->inherits("QQuickFlickable"))
            continue;
        auto *content = at->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        // Mapped into the content item, so the frame uses the same coordinates as contentY and the
        // two can be compared directly.
        const QRectF frame = anchor->mapRectToItem(content, QRectF(0, 0, anchor->width(), anchor->height()));
        const qreal top = at->property("contentY").toReal();
        const qreal height = at->height();
        // Not always zero: a ListView can move the origin of its content, and the scroll range
        // shifts with it.
        const qreal origin = at->property("originY").toReal();
        const qreal contentHeight = at->property("contentHeight").toReal();
        // Stays at the present position if the anchor already shows with its margin. Take a view
        // 600 high at contentY 0 and an anchor 60 high at 900: its bottom edge plus margin, 976,
        // lies below the view, and 76 is within two thirds of the height, so 900 - 200 = 700 is
        // wanted. An anchor too tall for the view, or above it, is aligned by its top.
        qreal wanted = top;
        if (frame.height() + 2 * margin > height || frame.top() - margin < top)
            wanted = frame.top() - margin;
        else if (frame.bottom() + margin > top + height)
            // From below the anchor comes up to a third of the view, so what follows it (the other
            // way forward under a main button) shows too.
            wanted = frame.height() + margin <= height * 2 / 3 ? frame.top() - height / 3
                                                               : frame.bottom() + margin - height;
        // Keeps the position within the scrollable range. With a content height of 1200 and a view
        // of 600 the 700 from above becomes 600; content shorter than the view gives the origin.
        wanted = std::max(origin, std::min(wanted, origin + std::max<qreal>(0, contentHeight - height)));
        if (wanted != top)
            at->setProperty("contentY", wanted);
    }
}

// Replaces the list before the index is set, so the reveal and the signal already see the new
// steps. An empty list is ignored, and a running tour goes on.
void TourController::restart(const QList<TourStep> &steps)
{
    if (steps.isEmpty())
        return;
    m_steps = steps;
    setStepIndex(0);
}

void TourController::restartMainShellTour(bool hasOpenEDL)
{
    restart(mainShellTour(hasOpenEDL));
}

void TourController::restartOnboardingTour(bool isBundled)
{
    restart(onboardingSteps(isBundled));
}

// Begins the list already held again at its first step, or does nothing when there is none.
void TourController::start()
{
    if (!m_steps.isEmpty())
        setStepIndex(0);
}

// Moving on from the last step clears the index: with three steps, index 2 leads to 3, which is
// outside the list. The tour then ends without finished(), which only finish() emits.
void TourController::advance()
{
    if (!m_stepIndex)
        return;
    const int next = *m_stepIndex + 1;
    setStepIndex(next >= 0 && next < m_steps.size() ? std::optional<int>(next) : std::nullopt);
}

// Stops at the first step; going back never ends the tour.
void TourController::back()
{
    if (m_stepIndex && *m_stepIndex > 0)
        setStepIndex(*m_stepIndex - 1);
}

// Ends the tour without reporting it as finished. When none is running, no signal is sent.
void TourController::end()
{
    if (m_stepIndex)
        setStepIndex(std::nullopt);
}

void TourController::finish()
{
    if (!m_stepIndex)
        return;
    setStepIndex(std::nullopt);
    // Sent after the index is cleared, so a slot that starts another tour is not undone
    // afterwards. A second call emits nothing, because the index is already unset.
    Q_EMIT finished();
}

// One item per id, and the latest one wins, so a page created anew takes over from its
// predecessor. The QPointer turns null when its item is destroyed, which anchorItem() then returns
// like an id nobody registered.
void TourController::registerAnchor(TourAnchorID id, QQuickItem *item)
{
    if (id == TourAnchorID::None)
        return;
    auto it = m_anchors.find(id);
    if (it != m_anchors.end() && it->data() == item)
        return;
    m_anchors.insert(id, QPointer<QQuickItem>(item));
}

QQuickItem *TourController::anchorItem(TourAnchorID id) const
{
    return m_anchors.value(id).data();
}

// Queued, so the revision rises only after the code that changed the geometry has returned to the
// event loop. Each call queues its own increase; they are not merged. With the controller as
// context, a pending call is dropped if it is destroyed first.
void TourController::noteAnchorLayout()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Wraps like the unsigned counter it stands for.
            m_anchorRevision = int(unsigned(m_anchorRevision) + 1U);
            Q_EMIT anchorRevisionChanged();
        },
        Qt::QueuedConnection);
}

// The frame of the current anchor in the overlay's coordinates, or none when there is nothing to
// highlight.
std::optional<QRectF> TourController::spotlightFrame(const QQuickItem *overlay) const
{
    const auto step = currentStep();
    if (!step || step->kind != TourStep::Kind::Spotlight || !overlay)
        return std::nullopt;
    const QQuickItem *item = anchorItem(step->anchor);
    // The mapping goes through the scene, which both items share only within one window.
    if (!item || !item->window() || item->window() != overlay->window())
        return std::nullopt;
    // An item of at most one pixel in either direction is treated as not laid out yet.
    if (item->width() <= 1 || item->height() <= 1)
        return std::nullopt;
    const QRectF inScene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // The frame is widened first and clipped afterwards, so a ring that would reach past the
    // overlay is cut at its edge.
    const qreal out = TourPlacement::spotlightOutset;
    const QRectF around = overlay->mapRectFromScene(inScene).adjusted(-out, -out, out, out);
    // An anchor at the window's edge keeps its ring in view.
    return around.intersected(QRectF(0, 0, overlay->width(), overlay->height()));
}

// An empty rectangle stands for no spotlight, which suits callers that cannot read an optional.
QRectF TourController::spotlightRect(QQuickItem *overlay) const
{
    return spotlightFrame(overlay).value_or(QRectF());
}

// The counterpart of spotlightRect(): an invalid rectangle, as returned without a spotlight or for
// an anchor entirely outside the overlay, puts the card in the centre.
QPointF TourController::calloutCenter(QRectF spotlight, qreal width, qreal height)
{
    return TourPlacement::calloutPosition(
        spotlight.isValid() ? std::optional<QRectF>(spotlight) : std::nullopt, QSizeF(width, height));
}

// Gives null for a null window, for one without the property, and for a value that is not a
// TourController.
TourController *TourController::forWindow(const QQuickWindow *window)
{
    return window ? qobject_cast<TourController *>(window->property(kWindowProperty).value<QObject *>())
                  : nullptr;
}

void TourController::attachToWindow(QQuickWindow *window)
{
    if (!window || forWindow(window) == this)
        return;
    // The property must be in place before the signal, since anchors answer it by looking the
    // controller up on the window. A controller that was there before is replaced.
    window->setProperty(kWindowProperty, QVariant::fromValue<QObject *>(this));
    Q_EMIT WindowNotifier::instance().attached(window);
}

// The parent is the object this one is attached to; if it is not an item, no connection is made
// and update() does nothing. An item may reach its window before or after the controller does, so
// both events are watched and either leads to update().
TourAnchorAttached::TourAnchorAttached(QObject *parent)
    : QObject(parent), m_item(qobject_cast<QQuickItem *>(parent))
{
    if (!m_item)
        return;
    connect(m_item, &QQuickItem::windowChanged, this, &TourAnchorAttached::update);
    connect(&WindowNotifier::instance(), &WindowNotifier::attached, this, [this](QQuickWindow *window) {
        if (m_item && m_item->window() == window)
            update();
    });
}

void TourAnchorAttached::setAnchor(TourAnchorID anchor)
{
    if (m_anchor == anchor)
        return;
    m_anchor = anchor;
    Q_EMIT anchorChanged();
    update();
}

// Runs again whenever the window, the controller, the anchor id or a parent changes. Repeating it
// does no harm: registering the same item again changes nothing, and the geometry watch is rebuilt
// from scratch.
void TourAnchorAttached::update()
{
    if (!m_item || m_anchor == TourAnchorID::None)
        return;
    TourController *controller = TourController::forWindow(m_item->window());
    if (!controller)
        return;
    // Set before the watch is built, because the geometry handlers report to this controller.
    m_controller = controller;
    controller->registerAnchor(m_anchor, m_item);
    watchGeometry();
    controller->noteAnchorLayout();
}

void TourAnchorAttached::watchGeometry()
{
    // The old connections go first; otherwise each update would add another set, and items that
    // are no longer above the anchor would still report.
    for (const auto &connection : std::as_const(m_watch))
        disconnect(connection);
    m_watch.clear();
    // The anchor moves in the window when any item above it moves or resizes.
    const auto moved = [this] {
        if (m_controller)
            m_controller->noteAnchorLayout();
    };
    // Starts with the item itself and climbs to the root, with five connections per item, so a
    // chain of four items holds twenty. The parent change is queued because update() drops these
    // very connections, and that should wait until the signal has been delivered.
    for (QQuickItem *item = m_item; item; item = item->parentItem()) {
        m_watch << connect(item, &QQuickItem::xChanged, this, moved)
                << connect(item, &QQuickItem::yChanged, this, moved)
                << connect(item, &QQuickItem::widthChanged, this, moved)
                << connect(item, &QQuickItem::heightChanged, this, moved);
        // A new parent means a new chain to watch, and a new chance to take the entry over.
        m_watch << connect(item, &QQuickItem::parentChanged, this, &TourAnchorAttached::update,
                           Qt::QueuedConnection);
    }
}

} // namespace lumvarde::tour

#include "TourController.moc"

#include "moc_TourController.cpp"
