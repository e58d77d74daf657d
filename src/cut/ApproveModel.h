#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineFailurePresentation.h"
#include "execution/FailureCard.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "execution/RunState.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "project/SourceRelinkService.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde {
namespace support {
class SerialWorker;
}
} // namespace lumvarde

namespace lumvarde::project {
class RedactionWarningLedger;
} // namespace lumvarde::project

namespace lumvarde::cut {

// Approves the cut of one edit folder, which is what unlocks rendering: the engine's approve step
// stamps the approval into edit.edl.json, the model reads the file back to prove the stamp
// landed, and then has the engine append "Cut approved by <name>." to the project notes
// (project.md). It also appends the user's free-text feedback on the cut to the same notes. Text
// for the notes travels in a private payload file, never on a command line.
//
// Before a step starts, the model refuses (with nothing started and the file untouched) while an
// automatic run holds the folder, while the redaction-warning ledger it was given has open
// warnings, when the cut on disk cannot be read, when the cut comes from a newer contract, and
// when the recorded source file is now another file.
//
// approve() and submitFeedback() are coroutines: await them, or watch `state`. The two never
// overlap; a call while the other runs returns at once. Every file is read on a worker thread.
// Registered with the job registry it is given, which holds it weakly.
class ApproveModel : public QObject, public support::JobBearingSurfaceModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An ApproveModel is built for a project's edit folder")
    Q_PROPERTY(StateKind state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString approvedBy READ approvedBy NOTIFY edlChanged)
    // The ledger's open warnings as the review shows them; empty without a ledger.
    LUMVARDE_COMPUTED_ON(QStringList, blockingWarnings, blockingWarningsChanged)
    // What the approve bar shows, derived from the state above.
    LUMVARDE_COMPUTED_ON(bool, approveEnabled, controlsChanged)
    LUMVARDE_COMPUTED_ON(bool, feedbackEnabled, controlsChanged)
    LUMVARDE_COMPUTED_ON(bool, sendEnabled, controlsChanged)
    LUMVARDE_COMPUTED_ON(QString, approveLabel, approvedOnDiskChanged)
    LUMVARDE_COMPUTED_ON(QString, progressText, controlsChanged)
    Q_PROPERTY(lumvarde::execution::FailureCard failure READ failureValue NOTIFY controlsChanged)

public:
    enum class StateKind { Failed, Idle, Approving, SubmittingFeedback };
    Q_ENUM(StateKind)

    using State = execution::RunState<StateKind>;

    // `ledger`, when given, keeps Approve closed while it holds open redaction warnings; it must
    // live on the GUI thread and is held weakly.
    ApproveModel(execution::EngineClient engine, project::EDL edl, support::EditFolder folder,
                 QString approver, double pollInterval, support::ActiveJobRegistry &registry,
                 project::RedactionWarningLedger *ledger = nullptr, QObject *parent = nullptr);
    ~ApproveModel() override;

    // The login name of this process's user, or "app" when it has none.
    [[nodiscard]] static QString defaultApprover();
    // The "approved_by" name when the folder's cut carries in its audit an approval bound to its
    // source (a non-empty name and a non-empty "source_fingerprint" list), else none. The cut's
    // schema is not checked. Reads the file: call off the GUI thread.
    [[nodiscard]] static std::optional<QString> approvedByOnDisk(const support::EditFolder &folder);
    // The same of a cut's bytes.
    [[nodiscard]] static std::optional<QString> approvedBy(const QByteArray &bytes);

    [[nodiscard]] const support::EditFolder &folder() const { return m_folder; }
    [[nodiscard]] const QString &approver() const { return m_approver; }
    [[nodiscard]] const project::EDLWriteGate::Owner &editOwner() const { return m_editOwner; }
    void setEditOwner(const project::EDLWriteGate::Owner &owner);
    [[nodiscard]] const project::EDL &edl() const { return m_edl; }
    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] QString approvedBy() const { return m_edl.audit.approvedBy.value_or(QString()); }
    [[nodiscard]] execution::EngineFailureContext failureContext() const { return m_failureContext; }

    // The card of a failed state for the failure note; not shown otherwise.
    [[nodiscard]] execution::FailureCard failureValue() const;

    // Runs the approve step unless the cut on disk already carries an approval and `force` is
    // false. `approverName` none means approver(). The outcome is left in state, edl,
    // approvedOnDisk, failureContext and the file.
    QCoro::Task<> approve(std::optional<QString> approverName, bool force);
    // Appends the trimmed text to the project notes; a successful send empties feedbackDraft.
    QCoro::Task<> submitFeedback(QString text);
    // Re-reads the cut and whether it carries an approval (after an outside reload).
    QCoro::Task<> reload();

    // The approve bar's buttons; each starts the coroutine and returns.
    Q_INVOKABLE void approveFromBar();
    Q_INVOKABLE void sendFeedbackFromBar();

    // Stops the running step and returns to idle; a failed state stays.
    Q_INVOKABLE void cancel();

    [[nodiscard]] bool hasRunningJob() const override;
    void cancelRunningJobs() override { cancel(); }

    // How the source file's present identity is read; the volume UUID and size by default.
    void setCurrentIdentity(project::SourceRelinkService::CurrentIdentity read);

    // The refusal while the ledger holds open warnings.
    [[nodiscard]] static QString ledgerRefusalText(const QStringList &warnings);

Q_SIGNALS:
    void stateChanged();
    void messageChanged();
    void edlChanged();
    void failureContextChanged();
    void editOwnerChanged();
    void blockingWarningsChanged();
    void controlsChanged();
    void hasRunningJobChanged();

private:
    // Whether the cut on disk carries an approval bound to its source; set from the file.
    LUMVARDE_READONLY_PROPERTY(ApproveModel, bool, approvedOnDisk, setApprovedOnDisk)
    // The user's feedback on the cut, as typed in the bar.
    LUMVARDE_PROPERTY(ApproveModel, QString, feedbackDraft, setFeedbackDraft)

    struct DiskCut;
    struct SourceCheck;

    // Reads and checks the folder's cut and whether it carries an approval. Call it off the GUI
    // thread.
    [[nodiscard]] static DiskCut readDiskCut(const support::EditFolder &folder);

    [[nodiscard]] bool isBusy() const;
    void setState(State state);
    void setMessage(std::optional<QString> message);
    void setEdl(project::EDL edl);
    void setFailureContext(execution::EngineFailureContext context);
    void setActiveJob(std::shared_ptr<execution::Job> job);
    void setStoppingJob(std::shared_ptr<execution::Job> job);
    void setPreparing(bool preparing);
    // The job's end, or none once the guard's approval or note was cancelled or superseded.
    QCoro::Task<std::optional<execution::Job::State>> awaitJob(std::shared_ptr<execution::Job> job,
                                                               execution::RunGuard guard);
    QCoro::Task<> refreshApprovedOnDisk();

    execution::EngineClient m_engine;
    support::EditFolder m_folder;
    project::EDLWriteGate::Owner m_editOwner = project::EDLWriteGate::Owner::surface();
    QString m_approver;
    double m_pollInterval;
    project::EDL m_edl;
    State m_state = State::idle();
    std::optional<QString> m_message;
    std::shared_ptr<execution::Job> m_activeJob;
    std::shared_ptr<execution::Job> m_stoppingJob;
    // The checks before a step have begun but no step runs yet: a second call must wait its turn.
    bool m_preparing = false;
    execution::EngineFailureContext m_failureContext = execution::EngineFailureContext::Approve;
    QPointer<project::RedactionWarningLedger> m_ledger;
    project::SourceRelinkService::CurrentIdentity m_currentIdentity;
    std::shared_ptr<support::SerialWorker> m_worker;
    // The approval or feedback note of the moment; cancel() makes its guards stale.
    execution::Run *m_approval;
};

} // namespace lumvarde::cut
