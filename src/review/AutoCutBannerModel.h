#pragma once

#include "autocut/AutoCutCoordinator.h"
#include "autocut/AutoCutQueue.h"
#include "preferences/PreferenceChoices.h"
#include "readiness/ReadinessTypes.h"
#include "review/SessionFactsModel.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumvarde::review {

class ReviewSession;

// The one card about the open project's automatic cut at the top of the review: the waiting card
// while the run is queued or blocked, and otherwise a boxed card with what the run does now (running,
// landed with its warnings, failed with what to do, or the offer to start one) and a row about
// its vision check. Every text is decided here from the queue, the run, its coordinator, the
// settings and the review's warnings; the view only binds.
//
// The buttons start a run through the session, cancel the project's run, or carry out a
// readiness fix through the route the application installs, after which the queue re-checks
// its gates at once. GUI thread only; notifies only on a real change.
class AutoCutBannerModel : public lumvarde::review::SessionFactsModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("review/ReviewSession.h")
    Q_PROPERTY(Card card READ card NOTIFY changed)
    // The waiting card's value, as the jobs panel's card takes it.
    LUMVARDE_COMPUTED(QVariantMap, waitingCard)
    Q_PROPERTY(Content content READ content NOTIFY changed)
    LUMVARDE_COMPUTED(QString, runningText)
    LUMVARDE_COMPUTED(QString, landedHeadline)
    LUMVARDE_COMPUTED(bool, landedPointsAbove)
    LUMVARDE_COMPUTED(QStringList, landedLines)
    LUMVARDE_COMPUTED(QString, rerunTitle)
    LUMVARDE_COMPUTED(QString, failedTitle)
    LUMVARDE_COMPUTED(QString, failedNextStep)
    LUMVARDE_COMPUTED(QString, failedDetail)
    Q_PROPERTY(bool skipJudge READ skipJudge WRITE setSkipJudge NOTIFY changed)
    Q_PROPERTY(VisionRow visionRow READ visionRow NOTIFY changed)
    LUMVARDE_COMPUTED(QString, visionText)
    LUMVARDE_COMPUTED(QString, visionFixLabel)

public:
    using CoordinatorState = autocut::AutoCutCoordinator::State;
    using Phase = autocut::AutoCutRun::Phase;

    struct Facts
    {
        preferences::AutonomyLevel autonomy = preferences::AutonomyLevel::standard;
        bool autoApprove = false;
        bool skipJudge = false;
        // The project's run, if any.
        std::optional<Phase> phase;
        // The run's coordinator, if any, and its message.
        std::optional<CoordinatorState> coordinator;
        std::optional<QString> coordinatorMessage;
        // The run note of the run's vision judge.
        std::optional<QString> visionReceipt;
        std::optional<autocut::VisionCheckNotice> visionNotice;
        // The ledger's texts and the held sticky warnings, merged: what stands above the approve
        // button first.
        QStringList stickyAbove;
        // The warnings of the latest cut run.
        QStringList runWarningsAbove;
        // The cut is approved on disk now.
        bool approved = false;
        friend bool operator==(const Facts &, const Facts &) = default;
    };

    enum class Card { None, Waiting, Boxed };
    Q_ENUM(Card)
    enum class Content { None, Running, Landed, Failed, Idle };
    Q_ENUM(Content)
    enum class VisionRow { None, Receipt, Notice };
    Q_ENUM(VisionRow)

    struct LandedLines
    {
        QStringList own;
        bool pointsAbove = false;
        friend bool operator==(const LandedLines &, const LandedLines &) = default;
    };

    explicit AutoCutBannerModel(QObject *parent = nullptr);
    ~AutoCutBannerModel() override;

    void setFacts(const Facts &facts) { updateFacts(m_facts, facts); }
    [[nodiscard]] const Facts &facts() const { return m_facts; }
    // Carries out a readiness fix in place of the session's host.
    void setFixRoute(std::function<void(const readiness::FixAction &)> route)
    {
        m_fixRoute = std::move(route);
    }

    [[nodiscard]] static bool showsAutoCutBanner(preferences::AutonomyLevel autonomy,
                                                 const std::optional<Phase> &phase,
                                                 const std::optional<CoordinatorState> &coordinator,
                                                 const std::optional<QString> &visionReceipt);
    // `approved`: the cut is approved on disk now, as after the user's own approval.
    [[nodiscard]] static QString autoCutHeadline(const CoordinatorState &state, bool approved = false);
    [[nodiscard]] static LandedLines landedBannerLines(const QStringList &landed,
                                                       const QStringList &stickyAbove,
                                                       const QStringList &runWarningsAbove);
    [[nodiscard]] static QString rerunButtonTitle(bool exportsWithoutStopping,
                                                  const QStringList &holdingWarnings);

    [[nodiscard]] Card card() const;
    [[nodiscard]] Content content() const;
    [[nodiscard]] VisionRow visionRow() const;
    [[nodiscard]] bool skipJudge() const { return m_facts.skipJudge; }
    void setSkipJudge(bool skip);

    Q_INVOKABLE void startAutoCut();
    Q_INVOKABLE void cancelRun();
    // The fix of the waiting card, then the queue's re-check.
    Q_INVOKABLE void performWaitingFix();
    // The fix of the vision-check notice, then the queue's re-check.
    Q_INVOKABLE void performVisionFix();

private:
    void refresh() override;
    [[nodiscard]] Facts factsFromSession() const;
    [[nodiscard]] QStringList landedWarnings() const;
    [[nodiscard]] std::optional<execution::EngineFailurePresentation> failure() const;
    void fixThenPump(const std::optional<readiness::FixAction> &fix);

    Facts m_facts;
    std::function<void(const readiness::FixAction &)> m_fixRoute;
};

} // namespace lumvarde::review
