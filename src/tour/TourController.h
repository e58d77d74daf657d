#pragma once

#include "support/Property.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::tour {

Q_NAMESPACE
QML_NAMED_ELEMENT(TourAnchorID)

// The named places a tour step can point at.
enum class TourAnchorID {
    RepoPicker,
    Preflight,
    BrainCLI,
    LlmSetup,
    GetStarted,
    ProjectSidebar,
    ImportButton,
    VisualSearch,
    PauseMap,
    ApproveBar,
    ExportSection,
    None, // the value of an item that marks no place
};
Q_ENUM_NS(TourAnchorID)

namespace stepkind {

Q_NAMESPACE
QML_NAMED_ELEMENT(TourStepKind)

// What a tour step draws: a ring round a place with a callout beside it, or the larger centred
// card that opens or closes the tour.
enum class TourStepKind { Spotlight, Intro, Outro };
Q_ENUM_NS(TourStepKind)

} // namespace stepkind

struct TourStep
{
    using Kind = stepkind::TourStepKind;

    int id = 0;
    Kind kind = Kind::Intro;
    TourAnchorID anchor = TourAnchorID::None; // meaningful on a spotlight step
    QString title;
    QString instruction;

    friend bool operator==(const TourStep &, const TourStep &) = default;
};

// Where the callout card of a spotlight step goes, and where an anchor lies on the overlay.
struct TourPlacement
{
    static constexpr qreal cardWidth = 320;
    static constexpr qreal bookendWidth = 560;
    static constexpr qreal margin = 40;
    // Placement assumes a card this tall, whatever its real height.
    static constexpr qreal assumedCardHalfHeight = 110;
    // How far the spotlight reaches beyond its anchor on every side: the ring (2 wide, drawn inside
    // the spotlight's edge) then keeps 6 clear of the anchor's own first and last lines, such as a
    // label at its top or a link at its bottom.
    static constexpr qreal spotlightOutset = 8;

    // The centre of the callout card for a spotlight rectangle (none: the overlay's centre) in an
    // overlay of the given size. Beside the spotlight first (right before left), else above or
    // below it. The centre is kept between 150 and H − 150 vertically and, so that its buttons stay
    // reachable, never further out than 40 from either side horizontally.
    [[nodiscard]] static QPointF calloutPosition(const std::optional<QRectF> &spotlight, QSizeF overlay);
};

// The observable state of the coach-mark tour: its steps, the step on screen and the registry of
// the items that stand for each named place. One per application; it never starts by itself.
// Views mark themselves with the attached `Tour.anchor`; each geometry change of a marked item (or
// of one of its ancestors) raises `anchorRevision` by one, after the change, so the overlay redraws.
class TourController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY stepChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY stepChanged)
    Q_PROPERTY(QVariantMap currentStep READ currentStepMap NOTIFY stepChanged)
    LUMVARDE_COMPUTED_ON(int, spotlightCount, stepChanged)
    // The place of the current step among the spotlight steps, counting it; 0 without a step.
    LUMVARDE_COMPUTED_ON(int, spotlightNumber, stepChanged)
    LUMVARDE_COMPUTED_ON(QString, progressText, stepChanged)
    Q_PROPERTY(int anchorRevision READ anchorRevision NOTIFY anchorRevisionChanged)
    // The titles of the tour's spotlight steps in order: what the opening card lists.
    LUMVARDE_COMPUTED_ON(QStringList, spotlightTitles, stepChanged)
public:
    explicit TourController(QList<TourStep> steps = {}, QObject *parent = nullptr);

    [[nodiscard]] static QList<TourStep> onboardingSteps(bool isBundled);
    // The same, with the finishing step worded for the buttons the first-run card shows now: its
    // main button's label while that button sets something up rather than finishing (empty when
    // it reads "Get started" or is still checking), and the label of the button that finishes at
    // once (empty when there is none).
    [[nodiscard]] static QList<TourStep> onboardingSteps(bool isBundled, const QString &fixLabel,
                                                         const QString &finishLabel);
    [[nodiscard]] static QList<TourStep> mainShellTour(bool hasOpenEDL);

    [[nodiscard]] const QList<TourStep> &steps() const { return m_steps; }
    // -1 while no tour shows.
    [[nodiscard]] int stepIndex() const { return m_stepIndex ? *m_stepIndex : -1; }
    [[nodiscard]] bool isActive() const { return m_stepIndex.has_value(); }
    [[nodiscard]] int stepCount() const { return int(m_steps.size()); }
    [[nodiscard]] std::optional<TourStep> currentStep() const;
    [[nodiscard]] QVariantMap currentStepMap() const;
    [[nodiscard]] int anchorRevision() const { return m_anchorRevision; }

    void restart(const QList<TourStep> &steps);
    Q_INVOKABLE void restartMainShellTour(bool hasOpenEDL);
    Q_INVOKABLE void restartOnboardingTour(bool isBundled);
    Q_INVOKABLE void start();
    Q_INVOKABLE void advance();
    Q_INVOKABLE void back();
    Q_INVOKABLE void end();
    // The closing card's "Let’s go": ends the tour like end() and says so with finished(), so the
    // window can lead on to what the card announced.
    Q_INVOKABLE void finish();

    // The registry: the last item to register (or to update) under an id holds it; nothing is
    // removed, a freed item simply reads as absent.
    void registerAnchor(TourAnchorID id, QQuickItem *item);
    [[nodiscard]] QQuickItem *anchorItem(TourAnchorID id) const;
    [[nodiscard]] bool hasAnchorEntry(TourAnchorID id) const { return m_anchors.contains(id); }
    // Queues one increment of anchorRevision, to run after the current layout work.
    void noteAnchorLayout();

    // The current step's anchor in the overlay's coordinates; none on a card step, for a missing
    // or freed anchor, one in no window, or one 1 point or less wide or tall.
    [[nodiscard]] std::optional<QRectF> spotlightFrame(const QQuickItem *overlay) const;
    // For QML: the spotlight frame, or an invalid rect when there is none.
    Q_INVOKABLE QRectF spotlightRect(QQuickItem *overlay) const;
    // For QML: the callout centre for a spotlight rect (an invalid rect means none).
    Q_INVOKABLE QPointF calloutCenter(QRectF spotlight, qreal width, qreal height);

    // The controller the overlay of this window draws; anchors find theirs this way.
    [[nodiscard]] static TourController *forWindow(const QQuickWindow *window);
    Q_INVOKABLE void attachToWindow(QQuickWindow *window);

Q_SIGNALS:
    void stepChanged();
    void finished();
    void anchorRevisionChanged();
    // A window began to be drawn by this controller's overlay; pending anchors register then.
    void attachedToWindow(QQuickWindow *window);

private:
    void setStepIndex(std::optional<int> index);
    // Scrolls the current spotlight's anchor into the view of the scroll areas around it, so the
    // ring never points at a control out of sight.
    void revealCurrentAnchor() const;

    QList<TourStep> m_steps;
    std::optional<int> m_stepIndex;
    QHash<TourAnchorID, QPointer<QQuickItem>> m_anchors;
    int m_anchorRevision = 0;
};

// The attached `Tour.anchor` that marks an item as a named place of the tour. The item registers
// with the controller of its window's overlay when it has both an id and a window.
class TourAnchorAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(lumvarde::tour::TourAnchorID anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
public:
    explicit TourAnchorAttached(QObject *parent);

    [[nodiscard]] TourAnchorID anchor() const { return m_anchor; }
    void setAnchor(TourAnchorID anchor);

Q_SIGNALS:
    void anchorChanged();

private:
    void update();
    void watchGeometry();

    QPointer<QQuickItem> m_item;
    TourAnchorID m_anchor = TourAnchorID::None;
    QPointer<TourController> m_controller;
    QList<QMetaObject::Connection> m_watch;
};

class Tour : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Only the attached Tour.anchor")
    // Named in full: the type data QML tools read keep the attached type's name as written here.
    QML_ATTACHED(lumvarde::tour::TourAnchorAttached)
public:
    static TourAnchorAttached *qmlAttachedProperties(QObject *object)
    {
        return new TourAnchorAttached(object);
    }
};

} // namespace lumvarde::tour
