#pragma once

#include "cut/ApproveModel.h"
#include "cut/JudgeModel.h"
#include "cut/TrackedJobModel.h"
#include "execution/EngineError.h"
#include "execution/EngineFailurePresentation.h"
#include "review/SessionFactsModel.h"
#include "review/SourceStatusModel.h"
#include "support/Cancellation.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::review {

class ReviewSession;

// The one status line of a failed assistant step and its tooltip: the context's headline and the
// short reason when there is a technical detail (which goes to the tooltip only), else the
// headline and the next step. A stop the application asked for has no detail.
namespace BarFailure {
[[nodiscard]] QString line(const execution::EngineError &error, execution::EngineFailureContext context);
[[nodiscard]] std::optional<QString> detail(const std::optional<execution::EngineError> &error,
                                            execution::EngineFailureContext context);
} // namespace BarFailure

// The pause judge's card at the head of the pauses step: starts the judge and shows its progress,
// result or failure, and the judge's warnings. Without a session the facts may be set directly.
// GUI thread only; notifies only on a real change.
class JudgeBarModel : public lumvarde::review::SessionFactsModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("review/ReviewSession.h")
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    LUMVARDE_COMPUTED(QString, tooltip)
    LUMVARDE_COMPUTED(QStringList, warnings)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // The review has a pause judge (it may have none without an assistant).
    LUMVARDE_COMPUTED_ON(bool, available, sessionChanged)
    // Another step rewrites the cut: the judge waits for it (the status line names it).
    Q_PROPERTY(bool held READ held NOTIFY changed)

public:
    struct Facts
    {
        cut::JudgeModel::State state;
        std::optional<QString> message;
        // What the verdicts of a succeeded run changed, when it had verdicts.
        std::optional<QString> resultLine;
        std::optional<QString> runNote;
        QStringList sticky;
        std::optional<QString> lastError;
        // What the status line says while another step holds the cut.
        std::optional<QString> heldBy;
        friend bool operator==(const Facts &, const Facts &) = default;
    };

    explicit JudgeBarModel(QObject *parent = nullptr);
    ~JudgeBarModel() override;

    void setFacts(const Facts &facts) { updateFacts(m_facts, facts); }

    [[nodiscard]] static QString statusText(const Facts &facts);
    [[nodiscard]] QString statusText() const { return statusText(m_facts); }
    [[nodiscard]] bool running() const { return m_facts.state.kind() == cut::JudgeModel::StateKind::Running; }
    [[nodiscard]] bool held() const { return m_facts.heldBy.has_value() && !running(); }

    // Cancels the previous request, then runs the judge; the session holds the request so the
    // review's teardown stops it.
    Q_INVOKABLE void getSuggestions();

Q_SIGNALS:
    // Frames may not go to the chosen assistant: the settings window was asked to open on the
    // assistant tab (through the session's host).
    void assistantSettingsRequested();

private:
    void refresh() override;
    QCoro::Task<> runJudge(support::CancellationToken token);

    Facts m_facts;
    std::optional<support::CancellationToken> m_request;
};

// The anomaly judge's card, once the cut carries an anomaly analysis (`scan` false), or the scan
// that makes the first analysis (`scan` true). Both drive the anomaly judge; the card adds the
// hint for the assistant, the scan needs the source file. GUI thread only.
class AnomalyBarModel : public lumvarde::review::SessionFactsModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("review/ReviewSession.h")
    Q_PROPERTY(lumvarde::review::SourceStatusModel *sourceStatus READ sourceStatus WRITE setSourceStatus
                   NOTIFY sessionChanged)
    // Whether the cut has no anomaly analysis yet: the scan bar stands in place of the card.
    Q_PROPERTY(bool showsScan READ showsScan NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    LUMVARDE_COMPUTED(QString, tooltip)
    Q_PROPERTY(QString scanStatusText READ scanStatusText NOTIFY changed)
    LUMVARDE_COMPUTED(QString, scanTooltip)
    Q_PROPERTY(bool scanEnabled READ scanEnabled NOTIFY changed)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString hint READ hint WRITE setHint NOTIFY changed)
    LUMVARDE_COMPUTED(bool, hintEnabled)
    LUMVARDE_COMPUTED(bool, sendEnabled)
    Q_PROPERTY(bool held READ held NOTIFY changed)

public:
    // The noise judge's run, or the scan's, as the bar shows it.
    using JudgeState = cut::TrackedJobModel::StateKind;
    // The approval bar's state, which the hint and its send button wait for.
    using ApproveState = cut::ApproveModel::StateKind;

    struct Facts
    {
        JudgeState state = JudgeState::Idle;
        std::optional<execution::EngineError> error;
        std::optional<QString> message;
        QStringList sticky;
        bool hasAnalysis = false;
        bool sourceAvailable = true;
        ApproveState approveState = ApproveState::Idle;
        QString hint;
        // What the status lines say while another step holds the cut.
        std::optional<QString> heldBy;
        friend bool operator==(const Facts &a, const Facts &b)
        {
            return a.state == b.state && a.error.has_value() == b.error.has_value() &&
                   (!a.error || a.error->value() == b.error->value()) && a.message == b.message &&
                   a.sticky == b.sticky && a.hasAnalysis == b.hasAnalysis &&
                   a.sourceAvailable == b.sourceAvailable && a.approveState == b.approveState &&
                   a.hint == b.hint && a.heldBy == b.heldBy;
        }
    };

    explicit AnomalyBarModel(QObject *parent = nullptr);
    ~AnomalyBarModel() override;

    [[nodiscard]] SourceStatusModel *sourceStatus() const { return m_sourceStatus; }
    void setSourceStatus(SourceStatusModel *status);
    void setFacts(const Facts &facts) { updateFacts(m_facts, facts); }

    [[nodiscard]] static QString statusText(const Facts &facts);
    [[nodiscard]] static QString scanStatusText(const Facts &facts);
    [[nodiscard]] bool showsScan() const { return !m_facts.hasAnalysis; }
    [[nodiscard]] QString statusText() const { return statusText(m_facts); }
    [[nodiscard]] QString scanStatusText() const { return scanStatusText(m_facts); }
    [[nodiscard]] bool scanEnabled() const { return m_facts.sourceAvailable && !running() && !held(); }
    [[nodiscard]] QStringList warnings() const { return m_facts.sticky; }
    [[nodiscard]] bool running() const { return m_facts.state == JudgeState::Running; }
    [[nodiscard]] bool held() const { return m_facts.heldBy.has_value() && !running(); }
    [[nodiscard]] QString hint() const { return m_facts.hint; }
    // The approval's free-text feedback draft: the hint is that same draft.
    void setHint(const QString &hint);

    Q_INVOKABLE void check();
    // Stores the hint as feedback, then checks, whether or not the feedback was stored.
    Q_INVOKABLE void sendAndCheck();

private:
    void refresh() override;

    QPointer<SourceStatusModel> m_sourceStatus;
    QMetaObject::Connection m_sourceConnection;
    Facts m_facts;
};

} // namespace lumvarde::review
