#pragma once

#include "copilot/CopilotPublishModel.h"
#include "execution/EngineClient.h"
#include "execution/Run.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::copilot {

// The Copilot's publish phase: its model, made on first use over the engine, the cut and the
// transcript and dropped when its card closes, and the run of the phase a proposal started.
// Whether the phase may start or go on is the chat's question (its consent card); the hooks ask
// it, and tell the chat when the phase begins.
//
// The Copilot model owns one; its work lives as long as the owner does. GUI thread only.
class CopilotPublishPhase : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        // Without the engine, the cut or the transcript there is no phase model.
        std::optional<execution::EngineClient> engineClient;
        std::optional<QString> edlPath;
        std::optional<QString> transcriptPath;
        // The phase model's setup but for its transcript, which is `transcriptPath`.
        CopilotPublishModel::Setup model;
        // Whether the chat keeps the phase from starting or going on now; it says why itself.
        std::function<bool()> refusedByGate;
        // Adds a note to the chat.
        std::function<void(const QString &)> note;
        // The phase is starting.
        std::function<void()> entered;
    };

    CopilotPublishPhase(Setup setup, QObject *owner);

    [[nodiscard]] CopilotPublishModel *model() const { return m_model; }
    // The phase model is working.
    [[nodiscard]] bool isBusy() const { return m_model && m_model->isBusy(); }

    // From a proposal: true when it started the phase (it then runs as this object's run).
    bool startFromProposal();
    // From the panel header or the review screen: runs the phase to its end.
    QCoro::Task<> run();
    // Ends the run a proposal started.
    void stopRun() { m_run->cancel(); }
    // Stops whatever the phase model is doing.
    void cancelModel();
    // The card closed: drops the phase model, ending what it was doing.
    void close() { setModel(nullptr); }

Q_SIGNALS:
    void modelChanged();
    // The phase model moved on (it may have become busy or idle).
    void modelPhaseChanged();

private:
    CopilotPublishModel *ensureModel();
    // The model a new phase runs on; none when the phase may not start now: the gate refused it,
    // there is nothing to publish with (noted in the chat) or a run is still going.
    CopilotPublishModel *modelToStart();
    QCoro::Task<> runFromProposal(execution::RunGuard guard);
    void setModel(CopilotPublishModel *model);

    Setup m_setup;
    QPointer<CopilotPublishModel> m_model;
    execution::Run *m_run;
};

} // namespace lumvarde::copilot
