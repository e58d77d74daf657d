#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/PublishCopyRoute.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Run.h"
#include "execution/requests/YoutubeAssetsRequest.h"
#include "publish/PublishStepState.h"
#include "readiness/AssistantFallback.h"
#include "support/ActiveJobRegistry.h"
#include "support/Cancellation.h"
#include "support/EditFolder.h"
#include "support/Property.h"

#include <QFileSystemWatcher>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace assistant {
class AssistantPermissions;
}
namespace execution {
class Job;
}
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::publish {

// Writes a project's youtube.md (title, description, tags, chapters) with the engine step
// "youtube_assets" over the approved cut. Before the step, the assistant the user chose (or the
// one the provider fallback picks instead) may write the copy: the engine prints the prompt, the
// assistant answers under the consent gate and the redaction guard, and the answer goes to the
// step as copy.json, stamped with the digest of the cut it was written for. Without usable copy
// the step writes placeholders, and the model says so in `warnings`.
//
// A caller starts a run with generate() (or startGenerate() from QML) and awaits it; every
// outcome is in the observable properties. cancel() stops the run at once; a run that was
// cancelled or superseded changes nothing afterwards and never writes copy.json. The model joins
// the registry of running jobs when it is made.
//
// Apart from its runs it follows the folder: `folderFile` is the youtube.md the edit folder holds
// now (readable and not empty), whoever wrote it and whenever (an earlier launch, the Copilot, the
// user), read on a worker when the model is made and again whenever the folder's entries change,
// and `folderFileStale` whether it is older than the cut (a new cut changes the folder's entries).
// GUI thread only.
class YouTubeAssetsModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review screen makes the YouTube texts model")
    Q_PROPERTY(StateKind state READ stateKind NOTIFY stateChanged)
    LUMVARDE_COMPUTED_ON(QString, failureText, stateChanged)
    LUMVARDE_READONLY_PROPERTY(YouTubeAssetsModel, double, pct, setPct)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString producedFile READ producedFileText NOTIFY producedFileChanged)
    LUMVARDE_READONLY_PROPERTY(YouTubeAssetsModel, QStringList, warnings, setWarnings)
    Q_PROPERTY(QString runNote READ runNoteText NOTIFY runNoteChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(QString folderFile READ folderFileText NOTIFY folderFileChanged)
    // The youtube.md the folder holds is older than the cut: its chapters and texts were made for
    // an earlier one.
    LUMVARDE_READONLY_PROPERTY(YouTubeAssetsModel, bool, folderFileStale, setFolderFileStale)

public:
    enum class StateKind { Failed, Idle, Generating, Done, NotApproved };
    Q_ENUM(StateKind)

    using State = PublishStepState<StateKind>;

    using RouteFactory = std::function<assistant::PublishCopyRoute()>;

    // What the model works with; fixed for its life.
    struct Setup
    {
        // The edit folder (its cut, and where youtube.md and copy.json go) and the transcript
        // handed to the step.
        support::EditFolder folder;
        QString transcript;
        // The channel's series manifest, when one was found.
        std::optional<QString> seriesPath;
        // Whether the cut on disk is approved now.
        std::function<bool()> isApproved;
        // The publishing-copy route as configured at the moment of asking.
        RouteFactory copyRoute;
        // Picks another assistant when the selected one is not usable; none uses the route as is.
        std::optional<readiness::AssistantFallback> copyFallback;
        // Seconds between progress polls of the step.
        double pollInterval = 0.25;
        // The consent list and the permission observers of the copy request.
        QPointer<preferences::Settings> settings;
        // Handed to the adapter of an endpoint route; none makes its own.
        QPointer<QNetworkAccessManager> copyHTTPSession;
        // Answers the project's episode number; default: the series manifest's prefixes.
        std::function<std::optional<int>(const QString &editDir)> episodeNumber;
        // The registry to join; none joins no registry.
        support::ActiveJobRegistry *registry = nullptr;
    };

    YouTubeAssetsModel(execution::EngineClient engine, Setup setup, QObject *parent = nullptr);
    ~YouTubeAssetsModel() override;

    // One run; returns when it has ended. Ignored while a run is generating. When `cancel` fires
    // (the caller gave up), the copy request and the step are stopped and the run ends idle.
    QCoro::Task<> generate(support::CancellationToken cancel = {});
    // generate() for a button: nothing keeps the task; cancel() stops it.
    Q_INVOKABLE void startGenerate();
    // Stops the run: the step is interrupted, the run goes stale and, while generating, the
    // state returns to idle with message, warnings and run note cleared. A copy request in flight
    // runs to its end unheard.
    Q_INVOKABLE void cancel() override;
    [[nodiscard]] bool isRunning() const override { return m_state.kind() == StateKind::Generating; }

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] const std::optional<QString> &producedFile() const { return m_producedFile; }
    [[nodiscard]] QString producedFileText() const { return m_producedFile.value_or(QString()); }
    [[nodiscard]] const std::optional<QString> &folderFile() const { return m_folderFile; }
    [[nodiscard]] QString folderFileText() const { return m_folderFile.value_or(QString()); }
    [[nodiscard]] const std::optional<QString> &runNote() const { return m_runNote; }
    [[nodiscard]] QString runNoteText() const { return m_runNote.value_or(QString()); }
    [[nodiscard]] const std::shared_ptr<execution::Job> &activeJob() const { return m_activeJob; }
    [[nodiscard]] const Setup &setup() const { return m_setup; }

    // The JSON Schema every copy request is sent with.
    [[nodiscard]] static QString copySchema();
    // The notice for copy the engine left as placeholders.
    [[nodiscard]] static QString placeholderCopyWarning();
    // The warning of a failed copy request by the assistant named `name`.
    [[nodiscard]] static QString copyBrainWarning(const QString &name, const std::exception_ptr &error);
    // copy.json for an answer: a JSON object with "edl_sha256" set to the digest, compact with
    // sorted keys; the answer's text unchanged without a digest or when it is no JSON object.
    [[nodiscard]] static QByteArray copyJSONData(const QString &answer,
                                                 const std::optional<QString> &edlSHA256);
    // The step's request. `copyJSON` is the copy file of this run, when the request made one.
    [[nodiscard]] static execution::requests::YoutubeAssetsRequest
    assetsRequest(const QString &edl, const QString &transcript, const std::optional<QString> &source,
                  const std::optional<QString> &series, std::optional<int> episode,
                  const std::optional<QString> &copyJSON, const QString &outputLanguage);
    // The text the refusal of a cut that changed during the run carries.
    [[nodiscard]] static QString cutChangedText();

Q_SIGNALS:
    void stateChanged();
    void messageChanged();
    void producedFileChanged();
    void runNoteChanged();
    void folderFileChanged();
    // A look at the folder has ended (tests await it).
    void folderLooked();

private:
    // What a run took at its start.
    struct RunInputs
    {
        // The run's generation: a cancel or a newer run makes it stale.
        execution::RunGuard guard;
        std::optional<int> episode;
        std::optional<QString> digest;
        std::optional<QString> source;
        QString language;
        assistant::PublishCopyRoute route;
        std::optional<readiness::AssistantFallback::Resolution> resolution;
        support::CancellationToken cancel;
    };

    QCoro::Task<> doGenerate(support::CancellationToken cancel);
    // Writes copy.json through the consent gate and returns its path; throws what the request
    // ended with.
    QCoro::Task<QString> generateCopyJSON(std::shared_ptr<const assistant::StructuredCopyBrain> brain,
                                          RunInputs run);
    // Handles a failed copy request (or fallback resolution); true when the run goes on to the
    // step without copy.
    bool copyRequestFailed(const RunInputs &run, const std::exception_ptr &error);
    QCoro::Task<> runAssetsStep(RunInputs run, std::optional<QString> copyJSON);

    [[nodiscard]] std::optional<assistant::AssistantDestination>
    currentDestination(const std::optional<readiness::AssistantFallback::Resolution> &resolution) const;
    [[nodiscard]] bool hasConsentEntry(const assistant::AssistantDestination &destination) const;
    [[nodiscard]] bool
    copyPermissionHolds(const assistant::PublishCopyRoute &route,
                        const std::optional<readiness::AssistantFallback::Resolution> &resolution) const;
    void warnIfCopyPermissionDenied(const assistant::PublishCopyRoute &route);
    [[nodiscard]] std::shared_ptr<const assistant::StructuredCopyBrain>
    brainFor(const assistant::PublishCopyRoute &route, const QString &language) const;
    [[nodiscard]] QString copyJSONPath() const;

    void setState(const State &state);
    void setMessage(const std::optional<QString> &message);
    void setProducedFile(const std::optional<QString> &file);
    void setRunNote(const std::optional<QString> &note);
    void setFolderFile(const std::optional<QString> &file);
    // Looks at the folder's youtube.md again; a look under way is followed by one more.
    void lookAtFolder();
    QCoro::Task<> doLookAtFolder();

    execution::EngineClient m_engine;
    Setup m_setup;
    QPointer<assistant::AssistantPermissions> m_permissions;
    State m_state;
    std::optional<QString> m_message;
    std::optional<QString> m_producedFile;
    std::optional<QString> m_runNote;
    std::optional<QString> m_folderFile;
    QFileSystemWatcher *m_folderWatcher = nullptr;
    bool m_looking = false;
    bool m_lookAgain = false;
    std::shared_ptr<execution::Job> m_activeJob;
    // The generations of the runs; what is shown is the model's own state.
    execution::Run *m_runs;
};

} // namespace lumvarde::publish
