#pragma once

#include "project/ProjectState.h"
#include "project/SourceRelinkService.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

class QFileSystemWatcher;

namespace lumvarde::execution {
class Run;
}

namespace lumvarde::review {

class MountWatcher;
class ReviewSession;

// Whether the project's source video is where the project says, and relinking it: the bar at the
// top of the review that names the problem and offers "Relink source…", the one automatic relink
// of a moved file per review surface (from the stored bookmark), the re-check of the file's
// identity whenever the recorded source changes, a volume comes or goes or the folder that holds
// the source changes (a file removed or put back is told within kFolderSettleMs), the relink of a file
// the user picks, and the reason export and enhance stay locked meanwhile.
//
// Every look at the file system runs off the GUI thread; of overlapping checks only the latest
// one's result is kept. A relink goes through the session's project store. GUI thread only; properties
// notify only on a real change.
class SourceStatusModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("review/ReviewSession.h")
    Q_PROPERTY(lumvarde::review::ReviewSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool barVisible READ barVisible NOTIFY changed)
    LUMVARDE_COMPUTED(bool, sourceAvailable)
    LUMVARDE_COMPUTED(QString, title)
    LUMVARDE_COMPUTED(QString, statusText)
    Q_PROPERTY(QString relinkErrorText READ relinkErrorText NOTIFY changed)
    Q_PROPERTY(bool isAutoHealing READ isAutoHealing NOTIFY changed)
    Q_PROPERTY(bool isRelinking READ isRelinking NOTIFY changed)
    LUMVARDE_COMPUTED(QString, relinkButtonTitle)
    // Why a relink withdrew the cut's approval; empty when none did, and again once the cut is
    // approved anew.
    Q_PROPERTY(QString approvalNotice READ approvalNotice NOTIFY changed)
    // The bar offers "Relink source…": the file is missing, another one, or refused.
    Q_PROPERTY(bool needsRelink READ barVisible NOTIFY changed)
    // Why export and enhance are locked; empty while the source is available.
    LUMVARDE_COMPUTED(QString, sourceBlockReason)

public:
    // How long a change in the source's folder settles before the file is looked at again.
    static constexpr int kFolderSettleMs = 300;

    // How the model looks at files; tests replace them.
    struct Probes
    {
        std::function<bool(const QString &path)> fileExists;
        project::SourceRelinkService::Resolve resolve;
        project::SourceRelinkService::CurrentIdentity currentIdentity;
        // The mount table to watch.
        QString mountTable;
        // How long a change in the source's folder settles; none: standardFolderSettleMs().
        std::optional<int> folderSettleMs;
    };
    [[nodiscard]] static Probes standardProbes();
    // The settle of the models the views make themselves, kFolderSettleMs unless a journey that
    // removes and restores files set another.
    [[nodiscard]] static int standardFolderSettleMs();
    static void setStandardFolderSettleMs(int milliseconds);

    // The facts the bar is decided from.
    struct Facts
    {
        QString sourcePath;
        bool fileExists = true;
        bool sourceIsOtherFile = false;
        bool isAutoHealing = false;
        bool isRelinking = false;
        std::optional<QString> relinkErrorText;
        bool relinkedSinceSourceRejection = false;
        // The next step of the export failure notice, and the refusal text of a failed enhance.
        std::optional<QString> exportNoticeNextStep;
        std::optional<QString> enhanceRefusal;
        std::optional<QString> approvalNotice;
        friend bool operator==(const Facts &, const Facts &) = default;
    };

    explicit SourceStatusModel(QObject *parent = nullptr);
    explicit SourceStatusModel(Probes probes, QObject *parent = nullptr);
    ~SourceStatusModel() override;

    [[nodiscard]] ReviewSession *session() const { return m_session; }
    // Starts the identity check and the one automatic relink of this surface.
    void setSession(ReviewSession *session);
    void setFacts(const Facts &facts);
    [[nodiscard]] const Facts &facts() const { return m_facts; }

    [[nodiscard]] static QString refusalText();
    [[nodiscard]] static QString lockSentence();

    [[nodiscard]] bool sourceRejectedByEngine() const;
    // Whether the file needs relinking; the bar also stands while a relink's approval notice does.
    [[nodiscard]] bool barVisible() const { return !sourceAvailable() || sourceRejectedByEngine(); }
    [[nodiscard]] QString approvalNotice() const { return m_facts.approvalNotice.value_or(QString()); }
    [[nodiscard]] static QString approvalWithdrawnText();
    [[nodiscard]] QString relinkErrorText() const { return m_facts.relinkErrorText.value_or(QString()); }
    [[nodiscard]] bool isAutoHealing() const { return m_facts.isAutoHealing; }
    [[nodiscard]] bool isRelinking() const { return m_facts.isRelinking; }

    // Compares the file at the recorded path with the stored identity; ends when the result is in.
    QCoro::Task<> refreshSourceIdentityCheck();
    // The one automatic relink of this surface; ends when it is done or was not needed.
    QCoro::Task<> attemptAutoHeal();
    // Points the project at the file the user picked (a path or a file URL); ends when done.
    QCoro::Task<> relink(QString chosen);
    Q_INVOKABLE void relinkTo(const QString &chosen);
    // Looks at the file again, whatever was checked before: the export and enhance sheets ask
    // when they are drawn, as the file may have been renamed or deleted since.
    Q_INVOKABLE void recheck();

Q_SIGNALS:
    void sessionChanged();
    void changed();
    // An identity check or a relink has finished.
    void checked();

private:
    void update(const std::function<void(Facts &)> &change);
    void readSessionFacts();
    QCoro::Task<> runRelink(QString path, bool automatic);
    // Watches the folder that holds the recorded source (nothing for a relative or empty path).
    void watchSourceFolder();

    Probes m_probes;
    QPointer<ReviewSession> m_session;
    Facts m_facts;
    MountWatcher *m_mounts = nullptr;
    QFileSystemWatcher *m_folderWatch = nullptr;
    QString m_watchedFolder;
    QTimer m_folderSettle;
    bool m_autoHealAttempted = false;
    // Of overlapping identity checks only the latest one's result is kept.
    execution::Run *m_identityCheck = nullptr;
    // The recorded path and identity the last check was started for.
    std::optional<std::pair<QString, std::optional<project::SourceIdentity>>> m_checkKey;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace lumvarde::review
