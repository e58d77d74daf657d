#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <QCoroTask>

#include "support/Wakeups.h"

#include <memory>
#include <optional>

namespace lumvarde::project {

// The step that holds an edit folder while it rewrites the cut: `id` tells the views which control
// is the holder's own, `name` is what the user reads ("the cut level").
struct EDLWriteStep
{
    QString id;
    QString name;

    friend bool operator==(const EDLWriteStep &, const EDLWriteStep &) = default;
};

// Which run holds which edit folder, and which rewrite step holds it right now: the table behind
// EDLWriteGate. Views that enable or disable a control by the gate bind to `byEditDir` (or
// `stepsByEditDir`) and are refreshed whenever any claim or hold changes.
class EDLWriteGateClaims : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap byEditDir READ byEditDirValue NOTIFY byEditDirChanged)
    Q_PROPERTY(QVariantMap stepsByEditDir READ stepsByEditDirValue NOTIFY byEditDirChanged)

public:
    explicit EDLWriteGateClaims(QObject *parent = nullptr);

    // Folder key → run id.
    [[nodiscard]] const QHash<QString, QUuid> &byEditDir() const { return m_byEditDir; }
    [[nodiscard]] QVariantMap byEditDirValue() const;

    void set(const QString &key, const QUuid &runId);
    void remove(const QString &key);
    // The run that holds the folder key; any thread.
    [[nodiscard]] std::optional<QUuid> holder(const QString &key) const;

    // Folder key → the name of the step that rewrites its cut now.
    [[nodiscard]] QVariantMap stepsByEditDirValue() const;
    [[nodiscard]] std::optional<EDLWriteStep> step(const QString &key) const;
    // Takes the folder for the step unless another step holds it; true when taken.
    bool holdStep(const QString &key, const QUuid &hold, const EDLWriteStep &step);
    void releaseStep(const QString &key, const QUuid &hold);
    // Finishes at the next change of any claim or hold.
    [[nodiscard]] QFuture<void> nextChange() { return m_changes.next(); }

Q_SIGNALS:
    void byEditDirChanged();

private:
    struct Hold
    {
        QUuid id;
        EDLWriteStep step;
    };
    // Changed on the GUI thread only; the lock lets other threads ask holder().
    mutable QMutex m_mutex;
    QHash<QString, QUuid> m_byEditDir;
    QHash<QString, Hold> m_steps;
    support::Wakeups m_changes;
};

// Keeps interactive editors out of an edit folder while an automatic cut run rewrites its cut,
// and lets one rewrite of a folder's cut run at a time.
//
// The automatic cut queue claims a folder for a run and releases it at the run's end; every
// application writer of the cut asks refusal() first and, when refused, changes nothing and shows
// the text. Besides, every step that rewrites the cut (an engine re-run, a toggle, verdicts, the
// approval) takes the folder's writer lease with acquire() for the length of its rewrite: a
// second rewrite waits until the first has let go, so neither overwrites what the other wrote,
// and the views hold their controls with the holding step's name meanwhile. The table lives in
// memory only (a quit leaves no stale claim) and on the GUI thread.
//
// Folders are keyed by paths::canonicalFolderPath, so "/p/a/../a/edit/" and "/p/a/edit" are one
// folder.
class EDLWriteGate
{
    Q_DECLARE_TR_FUNCTIONS(EDLWriteGate)

public:
    // Who wants to write: an automatic cut run, or an interactive surface.
    class Owner
    {
    public:
        [[nodiscard]] static Owner run(const QUuid &runId) { return Owner(runId); }
        [[nodiscard]] static Owner surface() { return Owner(std::nullopt); }

        [[nodiscard]] bool isSurface() const { return !m_runId.has_value(); }
        [[nodiscard]] std::optional<QUuid> runId() const { return m_runId; }

        friend bool operator==(const Owner &, const Owner &) = default;

    private:
        explicit Owner(std::optional<QUuid> runId) : m_runId(runId) {}
        std::optional<QUuid> m_runId;
    };

    // The refusal as an error value, for writers that report it as one; its text is refusalText().
    struct Refused
    {
        [[nodiscard]] QString description() const { return refusalText(); }
    };

    // The folder held for one rewrite; letting go of the last copy releases it.
    class Lease
    {
    public:
        Lease() = default;
        [[nodiscard]] bool isHeld() const { return m_hold != nullptr; }
        void release() { m_hold.reset(); }

    private:
        friend class EDLWriteGate;
        struct Hold;
        std::shared_ptr<Hold> m_hold;
    };

    [[nodiscard]] static EDLWriteGateClaims &claims();

    // The folder's writer lease for `step`, once no other step holds it; none, at once or after
    // the wait, while a run that is not `owner` claims the folder (refusal() says why).
    [[nodiscard]] static QCoro::Task<std::optional<Lease>> acquire(QString editDir, Owner owner,
                                                                   EDLWriteStep step);
    // The step that holds the folder's lease now, if any.
    [[nodiscard]] static std::optional<EDLWriteStep> holdingStep(const QString &editDir);
    // What a control that would rewrite the cut says while the folder is held: the automatic
    // cut's refusal, else the holding step's name; none while the folder is free.
    [[nodiscard]] static std::optional<QString> busyText(const QString &editDir);
    [[nodiscard]] static QString stepBusyText(const QString &stepName);

    // The run owns the folder from now on, taking it over from any other run.
    static void claim(const QString &editDir, const QUuid &runId);
    // Gives the folder up, but only when this same run holds it.
    static void release(const QString &editDir, const QUuid &runId);
    // None when the owner may write into the folder now, else the text the user sees.
    [[nodiscard]] static std::optional<QString> refusal(const QString &editDir, const Owner &owner);

    [[nodiscard]] static QString refusalText();
    [[nodiscard]] static QString key(const QString &editDir);
};

} // namespace lumvarde::project
