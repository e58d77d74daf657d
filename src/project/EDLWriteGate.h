#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace lumvarde {

// Which run holds which edit folder: the table behind EDLWriteGate. Views that enable or disable
// a control by the gate bind to `byEditDir` and are refreshed whenever any claim changes.
class EDLWriteGateClaims : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap byEditDir READ byEditDirValue NOTIFY byEditDirChanged)

public:
    using QObject::QObject;

    // Folder key → run id.
    [[nodiscard]] const QHash<QString, QUuid> &byEditDir() const { return m_byEditDir; }
    [[nodiscard]] QVariantMap byEditDirValue() const;

    void set(const QString &key, const QUuid &runId);
    void remove(const QString &key);
    // The run that holds the folder key; any thread.
    [[nodiscard]] std::optional<QUuid> holder(const QString &key) const;

Q_SIGNALS:
    void byEditDirChanged();

private:
    // Changed on the GUI thread only; the lock lets other threads ask holder().
    mutable QMutex m_mutex;
    QHash<QString, QUuid> m_byEditDir;
};

// Keeps interactive editors out of an edit folder while an automatic cut run rewrites its cut.
// The automatic cut queue claims a folder for a run and releases it at the run's end; every
// application writer of the cut asks refusal() first and, when refused, changes nothing and shows
// the text. The table lives in memory only (a quit leaves no stale claim) and on the GUI thread.
// The engine's own steps never consult it.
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

    [[nodiscard]] static EDLWriteGateClaims &claims();

    // The run owns the folder from now on, taking it over from any other run.
    static void claim(const QString &editDir, const QUuid &runId);
    // Gives the folder up, but only when this same run holds it.
    static void release(const QString &editDir, const QUuid &runId);
    // None when the owner may write into the folder now, else the text the user sees.
    [[nodiscard]] static std::optional<QString> refusal(const QString &editDir, const Owner &owner);

    [[nodiscard]] static QString refusalText();
    [[nodiscard]] static QString key(const QString &editDir);
};

} // namespace lumvarde
