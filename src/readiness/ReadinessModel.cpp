/*
 * Works out whether the engine, speech model, disk, assistant and YouTube are ready, and tells
 * observers when a verdict changes. refresh() runs the engine's self-test, then checkRest() probes
 * the speech model and the assistant side by side and measures the disk last. Results go into
 * m_stored through setStored(), while status() lays running activities, test outcomes and current
 * settings over them. publishChanges() compares that with what was last announced. Coroutines take
 * a guard before they wait and ask it afterwards, so a check that a newer one has overtaken writes
 * nothing.
 */
#include "readiness/ReadinessModel.h"

#include "assistant/AssistantPermissions.h"
#include "assistant/ModelCatalog.h"
#include "assistant/ModelFallbackNotice.h"
#include "execution/Preflight.h"
#include "execution/ProcessRunner.h"
#include "execution/Run.h"
#include "execution/ToolProber.h"
#include "execution/requests/SpeechModelRequest.h"
#include "preferences/Settings.h"
#include "readiness/AssistantRowVerdict.h"
#include "readiness/OnboardingGateContract.h"
#include "readiness/ReadinessCopy.h"
#include "readiness/ReadinessText.h"
#include "support/Detach.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaMethod>
#include <QStorageInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

#ifndef LUMVARDE_VERSION
#define LUMVARDE_VERSION ""
#endif
#ifndef LUMVARDE_BUILD_NUMBER
#define LUMVARDE_BUILD_NUMBER ""
#endif

namespace lumvarde::readiness {

using readinesstext::assistantVerifiedKey;
using readinesstext::engineGreenKey;
using readinesstext::tr;

namespace {

// Measures the volume that holds the home folder. No value means that the volume could not be
// read, which checkDisk() shows as not applicable instead of as a shortage.
std::optional<ReadinessModel::DiskSpace> measureHome()
{
    QStorageInfo storage(QDir::homePath());
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    // Counts what the current user may write, which can be less than all free bytes. Qt reports a
    // negative number when it does not know.
    const qint64 available = storage.bytesAvailable();
    if (available < 0)
        return std::nullopt;
    // Volumes without a label are named by where they are mounted.
    return ReadinessModel::DiskSpace{available, storage.displayName()};
}

// The self-test stays alive in the frame while it runs, whatever happens to the model.
QCoro::Task<execution::PreflightResult> runPreflight(std::shared_ptr<const execution::Preflight> preflight,
                                                     QString repoPath, QString uvLaunchPath)
{
    QCoro::Task<execution::PreflightResult> running =
        preflight->run(std::move(repoPath), std::move(uvLaunchPath));
    co_return co_await std::move(running);
}

} // namespace

// Binds the model's replaceable functions to the real services. brainProvider and signIn are not
// assigned here; the model tests both for null before it uses them.
ReadinessModel::Dependencies ReadinessModel::Dependencies::standard(
    preferences::Settings *settings, std::shared_ptr<support::UserDefaults> defaults,
    const execution::PathResolver &resolver, QPointer<assistant::AssistantPermissions> permissions)
{
    Dependencies d;
    d.settings = settings;
    d.defaults = std::move(defaults);
    auto preflight = std::make_shared<const execution::Preflight>(execution::Preflight::standard(resolver));
    d.preflight = [preflight](QString repoPath, QString uvLaunchPath) {
        return runPreflight(preflight, std::move(repoPath), std::move(uvLaunchPath));
    };
    // The engine factory may be called after the settings are gone, so it holds them weakly and
    // falls back to "uv". It reads the path on each call, so a changed engine path counts from the
    // next job on.
    QPointer<preferences::Settings> guarded(settings);
    d.makeEngine = [guarded, resolver](QString workingDirectory) {
        const QString launch = guarded ? guarded->engine()->enginePath() : u"uv"_s;
        return execution::EngineClient(std::make_shared<execution::ProcessRunner>(launch, 3.0, 2.0, resolver),
                                       std::move(workingDirectory));
    };
    d.isBundledEngine = [resolver] { return resolver.bundledEngineRoot().has_value(); };
    d.measureDisk = &measureHome;
    QPointer<assistant::ModelFallbackNotice> notice(settings ? settings->assistant()->modelFallbackNotice()
                                                             : nullptr);
    d.tester.verify = [permissions, notice](std::shared_ptr<const assistant::BrainProvider> provider,
                                            QString model, support::CancellationToken cancel) {
        return assistant::AssistantVerifier::verify(std::move(provider), std::move(model), permissions,
                                                    notice, std::move(cancel));
    };
    d.tester.cliVersion = &assistant::AssistantVerifier::cliVersion;
    d.version = QStringLiteral(LUMVARDE_VERSION);
    d.buildNumber = QStringLiteral(LUMVARDE_BUILD_NUMBER);
    return d;
}

// Restores the last passed connection test, subscribes to the preferences and records the opening
// statuses. It starts no check itself; the rows that depend on one stay at checking until
// refresh() or another check runs.
ReadinessModel::ReadinessModel(Dependencies dependencies, QObject *parent)
    : ReadinessSource(parent), m_deps(std::move(dependencies)), m_settings(m_deps.settings)
{
    Q_ASSERT(m_settings);
    Q_ASSERT(m_deps.defaults);
    // The tool's version is an input of the configuration fingerprint, so it is restored together
    // with the test result. Without it, the fingerprint computed after a restart could differ from
    // the saved one. Bytes that cannot be parsed leave no test result.
    if (const std::optional<QByteArray> bytes = m_deps.defaults->data(assistantVerifiedKey)) {
        m_assistantVerification = AssistantVerification::fromJson(*bytes);
        if (m_assistantVerification)
            m_claudeCLIVersion = m_assistantVerification->cliVersion;
    }
    // The YouTube verdict and the tested-assistant rule read the settings on every ask: any change
    // of the assistant or publishing preferences may change what the rows say.
    const int slot = metaObject()->indexOfSlot("publishChanges()");
    // Walking the meta-object covers preferences added later without a change here. Several
    // properties can share one notify signal, and the unique connection keeps such a signal from
    // calling the slot more than once. The slot is looked up by its written signature, so renaming
    // publishChanges() means changing that string too.
    for (QObject *group : {static_cast<QObject *>(m_settings->assistant()),
                           static_cast<QObject *>(m_settings->publishing())}) {
        const QMetaObject *meta = group->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                QMetaObject::connect(group, property.notifySignalIndex(), this, slot, Qt::UniqueConnection);
        }
    }
    // The observer holds a plain pointer to the model, so the guard is asked before the pointer is
    // used.
    m_settings->assistant()->addAssistantPermissionObserver([this, alive = execution::RunGuard::of(this)] {
        if (alive.still())
            recheckAssistant();
    });
    // These statuses count as already announced, so the first publishChanges() signals only what
    // differs from them.
    for (ReadinessCheck check : readinesscheck::all())
        m_announced.insert(check, status(check));
}

// Cancels the activity whose token a running connection test or sign-in was given, and makes its
// guard stale.
ReadinessModel::~ReadinessModel()
{
    m_activity->cancel();
}

// --- Verdicts ----------------------------------------------------------------------------------

ReadinessStatus ReadinessModel::stored(ReadinessCheck check) const
{
    // A check without a result counts as checking, not as failed, so it neither blocks a cut nor
    // offers a fix.
    return m_stored.value(check, ReadinessStatus::checking());
}

// Derives the verdict to show. Engine, speech model and disk come straight from the store; the
// assistant's stored verdict is combined with its activity, test results and sign-in timeout;
// YouTube is computed from the settings on each call.
ReadinessStatus ReadinessModel::status(ReadinessCheck check) const
{
    switch (check) {
    case ReadinessCheck::engine:
    case ReadinessCheck::speechModel:
    case ReadinessCheck::disk:
        return stored(check);
    case ReadinessCheck::assistant:
        // A running test or sign-in hides the stored verdict until the activity is cleared.
        if (m_assistantActivity)
            return ReadinessStatus::working(*m_assistantActivity);
        if (!m_settings)
            return stored(check);
        // The fingerprint is computed from the present settings, while the saved test results
        // carry the fingerprint of the configuration they covered. Comparing the two shows whether
        // a result still applies.
        return signInOutcome(AssistantRowVerdict::tested(
            stored(check), AssistantRowVerdict::fingerprint(*m_settings, m_claudeCLIVersion),
            m_assistantVerification, m_assistantTestFailure));
    case ReadinessCheck::youTube:
        if (!m_settings)
            return ReadinessStatus::notApplicable();
        return youTubeStatus(m_settings->publishing()->publishPhaseMode(),
                             m_settings->publishing()->youtubeAccounts());
    }
    return ReadinessStatus::checking();
}

QHash<ReadinessCheck, ReadinessStatus> ReadinessModel::items() const
{
    QHash<ReadinessCheck, ReadinessStatus> all;
    for (ReadinessCheck check : readinesscheck::all())
        all.insert(check, status(check));
    return all;
}

// Finds the first check that stands in the way of a cut, in the order engine, speech model, disk.
// With a ready engine, a model being worked on and a short disk, the answer is the speech model.
// No value means either that nothing blocks or that a verdict is still awaited, so callers cannot
// tell the two apart from this alone. The assistant and YouTube do not block a cut.
std::optional<ReadinessModel::Blocker> ReadinessModel::cutBlocker() const
{
    for (ReadinessCheck check : {ReadinessCheck::engine, ReadinessCheck::speechModel, ReadinessCheck::disk}) {
        const ReadinessStatus current = status(check);
        switch (current.kind()) {
        case ReadinessStatus::Kind::needsAction:
        case ReadinessStatus::Kind::working:
            return Blocker{check, current};
        case ReadinessStatus::Kind::checking:
            // No blocker while an earlier check has no verdict yet.
            return std::nullopt;
        case ReadinessStatus::Kind::ready:
        case ReadinessStatus::Kind::notApplicable:
            break;
        }
    }
    return std::nullopt;
}

// Stops at the first check that is still open, in the fixed order of the checks. A check absent
// from the map counts as still checking. A working row, or one that needs action but has no fix,
// is passed over, so done does not mean that every row is ready.
NextStep ReadinessModel::nextStep(const QHash<ReadinessCheck, ReadinessStatus> &items)
{
    for (ReadinessCheck check : readinesscheck::all()) {
        const auto it = items.constFind(check);
        if (it == items.cend() || it->is(ReadinessStatus::Kind::checking))
            return NextStep::waiting(check);
        if (it->is(ReadinessStatus::Kind::needsAction) && it->fix())
            return NextStep::fixing(check, *it->fix());
    }
    return NextStep::done();
}

NextStep ReadinessModel::onboardingStep() const
{
    QHash<ReadinessCheck, ReadinessStatus> all = items();
    // The gate has its own engine section, and YouTube is an optional later step.
    all.insert(ReadinessCheck::engine, ReadinessStatus::notApplicable());
    all.insert(ReadinessCheck::youTube, ReadinessStatus::notApplicable());
    // nextStep() passes over working rows, so a running test or sign-in alone would read as done.
    // The activity keeps the gate waiting for the assistant.
    const NextStep step = nextStep(all);
    if (step.kind == NextStep::Kind::done && m_assistantActivity)
        return NextStep::waiting(ReadinessCheck::assistant);
    return step;
}

// Stores and announces in one step, so observers see results in the order in which they are
// stored.
void ReadinessModel::setStored(ReadinessCheck check, const ReadinessStatus &status)
{
    m_stored.insert(check, status);
    publishChanges();
}

// Emits only for rows whose derived status differs from the announced one, so it can be called
// after any change that might matter.
void ReadinessModel::publishChanges()
{
    bool any = false;
    for (ReadinessCheck check : readinesscheck::all()) {
        const ReadinessStatus current = status(check);
        if (m_announced.value(check) == current)
            continue;
        // Recorded before the signal goes out, so a slot that leads back here does not announce
        // the same status twice.
        m_announced.insert(check, current);
        any = true;
        Q_EMIT statusChanged(check);
    }
    // Follows the single signals once, however many rows have changed.
    if (any)
        Q_EMIT changed();
}

// Flattens a row into a map. An unknown check name gives an empty map, and line, fix and fixLabel
// are left out when the status has none, so readers must allow for missing keys.
QVariantMap ReadinessModel::item(const QString &check) const
{
    const std::optional<ReadinessCheck> which = readinesscheck::fromRawValue(check);
    if (!which)
        return {};
    // Indexed by the numeric value of the status kind, so the names must keep the order of that
    // enumeration and cover all of it.
    static const char *const kinds[] = {"ready", "needsAction", "working", "checking", "notApplicable"};
    const ReadinessStatus current = status(*which);
    QVariantMap map{{u"title"_s, readinesscheck::title(*which)},
                    {u"kind"_s, QString::fromLatin1(kinds[int(current.kind())])}};
    if (const std::optional<QString> line = current.line())
        map.insert(u"line"_s, *line);
    if (current.fix()) {
        map.insert(u"fix"_s, current.fix()->name());
        map.insert(u"fixLabel"_s, current.fix()->label());
    }
    return map;
}

// The text is set before the signals, since status() reads it: setting it turns the assistant row
// to working, clearing it brings the derived verdict back.
void ReadinessModel::setActivity(std::optional<QString> activity)
{
    if (m_assistantActivity == activity)
        return;
    m_assistantActivity = std::move(activity);
    Q_EMIT assistantActivityChanged();
    publishChanges();
}

// Starts a connection test or a sign-in. It drops the outcome of the previous attempt first, so an
// old failure or timeout does not come back when this one ends. Callers make sure beforehand that
// no activity is running.
execution::RunGuard ReadinessModel::beginActivity(const QString &activity)
{
    m_assistantTestFailure.reset();
    m_signInTimedOut = false;
    // Taken before the text is announced, so a slot that cancels in response cancels this very
    // activity.
    execution::RunGuard guard = m_activity->begin();
    setActivity(activity);
    return guard;
}

// --- Engine ------------------------------------------------------------------------------------

QString ReadinessModel::repoPath() const
{
    // A folder reported through noteEngine() takes precedence over the settings, so later probes
    // use the engine that was actually tested.
    if (m_engineRepoPath)
        return *m_engineRepoPath;
    return m_settings ? m_settings->engine()->repoPath() : QString();
}

// Names the setup that a passed self-test holds for. Version 1.2, build 34 and folder /opt/engine
// give "1.2(34)|/opt/engine"; without version and build it is "?(?)|/opt/engine". A new build or
// another folder changes the text, so the remembered pass no longer matches.
QString ReadinessModel::engineFingerprint(const QString &version, const QString &buildNumber,
                                          const QString &repoPath)
{
    const auto orUnknown = [](const QString &value) { return value.isEmpty() ? u"?"_s : value; };
    return orUnknown(version) + u'(' + orUnknown(buildNumber) + u")|"_s + repoPath;
}

// Runs the whole round of checks. Beginning a new guard makes an earlier round stale, so when two
// overlap only the later one writes its engine, speech-model and disk verdicts.
QCoro::Task<> ReadinessModel::refresh(Trigger trigger)
{
    const execution::RunGuard check = m_check->begin();
    const QString folder = repoPath();
    const QString fingerprint = engineFingerprint(m_deps.version, m_deps.buildNumber, folder);
    // Only a launch may skip the self-test, and only when the last pass was saved for this same
    // build and folder. The other checks still run, since they do not depend on the build alone.
    if (trigger == Trigger::launch && m_deps.defaults->string(engineGreenKey) == fingerprint) {
        setStored(ReadinessCheck::engine, ReadinessStatus::ready());
        co_await checkRest(check);
        co_return;
    }
    // Replaces an older verdict while the self-test runs, so a cut is not blocked by a failure
    // that may already be mended.
    setStored(ReadinessCheck::engine, ReadinessStatus::checking());
    const QString uvLaunchPath = m_settings ? m_settings->engine()->enginePath() : u"uv"_s;
    // The folder was read before the wait and is passed on to applyEngine(), so a pass is saved
    // for the folder it was run on even if the setting changes meanwhile.
    QCoro::Task<execution::PreflightResult> running = m_deps.preflight(folder, uvLaunchPath);
    const execution::PreflightResult result = co_await std::move(running);
    if (!check.still())
        co_return;
    applyEngine(result, folder);
    co_await checkRest(check);
}

// The retry trigger does not take the launch shortcut, so the self-test runs again even when its
// last pass is remembered.
void ReadinessModel::retry()
{
    support::detach(refresh(Trigger::retry));
}

// A pass is saved so that the next launch can skip the self-test. A failure removes the saved
// pass, so the next launch tests again.
void ReadinessModel::applyEngine(const execution::PreflightResult &result, const QString &repoPath)
{
    if (result.allRequiredOK()) {
        m_deps.defaults->setString(engineGreenKey,
                                   engineFingerprint(m_deps.version, m_deps.buildNumber, repoPath));
        setStored(ReadinessCheck::engine, ReadinessStatus::ready());
        return;
    }
    m_deps.defaults->remove(engineGreenKey);
    QString reason;
    // With the engine that ships inside the application, the missing parts are not named, because
    // the user cannot install them singly. Otherwise their names are joined behind the prefix, as
    // in "first, second".
    if (m_deps.isBundledEngine && m_deps.isBundledEngine()) {
        //: Engine row after a failed self-test of the engine that ships with the application
        reason = tr("The app is incomplete. If checking again does not help, reinstall Lumvarde.");
    } else {
        QStringList names;
        for (const execution::PreflightCheck &check : result.fatalMissing())
            names.append(execution::PreflightCheck::displayName(check.name));
        reason = OnboardingGateContract::failureTitlePrefix() + names.join(u", "_s);
    }
    setStored(ReadinessCheck::engine, ReadinessStatus::needsAction(FixAction::retry(), reason));
}

// Takes over a self-test that was run elsewhere, so it is not repeated here. The new guard makes a
// refresh() in progress stale, which keeps its result from replacing this one.
void ReadinessModel::noteEngine(const execution::PreflightResult &result, const QString &repoPath)
{
    const execution::RunGuard check = m_check->begin();
    // Kept before checkRest() starts, because the speech-model probe asks repoPath() for the
    // folder.
    m_engineRepoPath = repoPath;
    applyEngine(result, repoPath);
    // An earlier rest check still running finds its guard stale and writes nothing.
    support::detach(checkRest(check));
}

QCoro::Task<> ReadinessModel::checkRest(execution::RunGuard check)
{
    // Both start at once and run side by side; the disk waits for the speech-model verdict,
    // which sets its threshold.
    QCoro::Task<> speech = checkSpeechModel(check);
    // This check takes a guard of its own, so a permission change can restart it without making
    // the whole round stale.
    QCoro::Task<> assistant = checkAssistant();
    co_await std::move(speech);
    co_await std::move(assistant);
    if (check.still())
        checkDisk();
}

// --- Speech model and disk -----------------------------------------------------------------------

ReadinessStatus ReadinessModel::speechModelStatus(std::optional<bool> cached, bool probeSucceeded)
{
    // A failed probe says nothing about the model, so the cached value is ignored and a retry is
    // offered instead of an installation.
    if (!probeSucceeded) {
        //: Speech-model row when the engine's check failed
        return ReadinessStatus::needsAction(FixAction::retry(), tr("The speech model could not be checked."));
    }
    // A probe that succeeded without saying whether the model is there counts as a missing model.
    if (cached.value_or(false))
        //: Speech-model row: the model is present
        return ReadinessStatus::ready(tr("On this computer"));
    return ReadinessStatus::needsAction(FixAction::downloadSpeechModel(),
                                        ReadinessCopy::speechModelMissing());
}

// Waits for the job to end within the time limit. No value means that the limit passed; otherwise
// the result is the job's final state.
QCoro::Task<std::optional<execution::Job::State>>
ReadinessModel::awaitTerminal(std::shared_ptr<execution::Job> job, double timeoutSeconds)
{
    auto passed = std::make_shared<bool>(false);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The handler cannot leave the wait below by itself: it sets the flag and cancels the reader,
    // and the flag is read once the wait has ended. The weak pointer keeps the connection from
    // holding the job alive.
    QObject::connect(&watchdog, &QTimer::timeout, job.get(),
                     [passed, weak = std::weak_ptr<execution::Job>(job)] {
                         *passed = true;
                         if (const std::shared_ptr<execution::Job> running = weak.lock())
                             running->cancelReader();
                     });
    // Seconds become milliseconds, capped at 2.0e9 because an int ends at 2147483647. A limit of
    // 10 seconds gives 10000; zero or less gives 0, which fires as soon as the event loop runs.
    watchdog.start(timeoutSeconds > 0 ? int(std::min(timeoutSeconds * 1000.0, 2.0e9)) : 0);
    const execution::Job::State state = co_await job->awaitTerminal(0.02);
    watchdog.stop();
    // The flag decides, not the state: a state that follows the cancelled reader is no answer from
    // the engine.
    if (*passed)
        co_return std::nullopt;
    co_return state;
}

QCoro::Task<> ReadinessModel::checkSpeechModel(execution::RunGuard check)
{
    // A running download owns the verdict.
    if (stored(ReadinessCheck::speechModel).is(ReadinessStatus::Kind::working))
        co_return;
    // The engine itself answers the probe, so without a ready engine the row waits instead of
    // reporting a missing model.
    if (!status(ReadinessCheck::engine).is(ReadinessStatus::Kind::ready)) {
        setStored(ReadinessCheck::speechModel, ReadinessStatus::checking());
        co_return;
    }
    using SpeechModel = execution::requests::SpeechModelRequest;
    const std::shared_ptr<execution::Job> job =
        m_deps.makeEngine(repoPath()).start(SpeechModel{SpeechModel::Action::status}.request());
    const std::optional<execution::Job::State> state =
        co_await awaitTerminal(job, m_deps.speechProbeTimeoutSeconds);
    if (!check.still())
        co_return;
    // A download may have started during the wait, and the older probe must not overwrite its row.
    if (stored(ReadinessCheck::speechModel).is(ReadinessStatus::Kind::working))
        co_return;
    if (!state) {
        //: Speech-model row when the engine's check hung
        setStored(ReadinessCheck::speechModel,
                  ReadinessStatus::needsAction(FixAction::retry(),
                                               tr("The speech model check did not answer in time.")));
        co_return;
    }
    // Stays unset when the job sent no progress event, which is different from an engine that
    // reported false.
    std::optional<bool> cached;
    if (job->lastProgressEvent())
        cached = job->lastProgressEvent()->cached;
    setStored(ReadinessCheck::speechModel,
              speechModelStatus(cached, state->kind() == execution::Job::StateKind::Succeeded));
}

// Must run after the speech-model verdict, because any verdict but ready takes the higher
// threshold.
void ReadinessModel::checkDisk()
{
    // Room for the model's download as long as it is not here.
    const qint64 threshold = status(ReadinessCheck::speechModel).is(ReadinessStatus::Kind::ready)
                                 ? 1'073'741'824LL
                                 : 3'221'225'472LL;
    // 1'073'741'824 bytes are 1 GiB and 3'221'225'472 are 3 GiB. Without a measurement the row
    // becomes not applicable, so cutBlocker() passes over it.
    const std::optional<DiskSpace> disk = m_deps.measureDisk ? m_deps.measureDisk() : std::nullopt;
    if (!disk) {
        setStored(ReadinessCheck::disk, ReadinessStatus::notApplicable());
        return;
    }
    if (disk->availableBytes >= threshold) {
        setStored(ReadinessCheck::disk,
                  ReadinessStatus::ready(ReadinessCopy::freeSpace(disk->availableBytes)));
        return;
    }
    // With the model missing and 2 GiB available, 3'221'225'472 - 2'147'483'648 leaves
    // 1'073'741'824 bytes to free. Reaching the threshold exactly is enough, so this amount is at
    // least 1.
    const qint64 missing = threshold - disk->availableBytes;
    setStored(ReadinessCheck::disk,
              ReadinessStatus::needsAction(FixAction::freeDiskSpace(missing),
                                           ReadinessCopy::diskShort(disk->volumeName, missing)));
}

// The working state serves as a lock: it turns away a second call and makes checkSpeechModel()
// leave the row alone. It is therefore set before the job starts, and followDownload() ends it
// with a verdict.
void ReadinessModel::ensureSpeechModel()
{
    if (stored(ReadinessCheck::speechModel).is(ReadinessStatus::Kind::working))
        return;
    if (m_settings)
        m_settings->voice()->setSpeechModelDownloadAcknowledged(true);
    //: Speech-model row while the fix checks the installed model
    setStored(ReadinessCheck::speechModel, ReadinessStatus::working(tr("Checking the speech model…")));
    using SpeechModel = execution::requests::SpeechModelRequest;
    support::detach(followDownload(
        m_deps.makeEngine(repoPath()).start(SpeechModel{SpeechModel::Action::ensure}.request())));
}

QCoro::Task<> ReadinessModel::followDownload(std::shared_ptr<execution::Job> job)
{
    // Bound to the model's life and not to a round of checks, so a refresh() in between does not
    // stop the row from being updated.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const auto onProgress = [this, alive](execution::Job *progress) {
        if (!alive.still())
            return;
        // The engine's message is matched word for word and wins over a downloaded size when both
        // are present. Progress with neither leaves the row as it is.
        if (progress->engineMessage() == u"warming up speech model"_s) {
            //: Speech-model row while the installed model is loaded once
            setStored(ReadinessCheck::speechModel,
                      ReadinessStatus::working(tr("Loading the speech model once to check it…")));
        } else if (const std::optional<double> megabytes = progress->downloadedMB()) {
            setStored(ReadinessCheck::speechModel,
                      ReadinessStatus::working(ReadinessCopy::downloadProgress(*megabytes)));
        }
    };
    const execution::Job::State state = co_await job->awaitTerminal(m_deps.downloadPollSeconds, onProgress);
    if (!alive.still())
        co_return;
    // A job that succeeded is taken as proof that the model is there, so no second probe follows
    // and the row becomes ready.
    if (state.kind() == execution::Job::StateKind::Succeeded) {
        setStored(ReadinessCheck::speechModel, speechModelStatus(true, true));
    } else {
        // The engine's own error goes to the log only; the row shows a general text. A state
        // without an error gets a placeholder in the log.
        const QString error = state.error() ? state.error()->description() : u"no engine error"_s;
        qCCritical(Log::app).noquote() << u"speech model check failed: %1"_s.arg(Log::priv(error));
        setStored(ReadinessCheck::speechModel,
                  ReadinessStatus::needsAction(FixAction::downloadSpeechModel(),
                                               ReadinessCopy::speechModelCheckFailed()));
    }
    // The verdict may have changed the threshold: with the model in place, 1 GiB is enough where 3
    // GiB were needed before.
    checkDisk();
}

// --- The assistant's check, sign-in and connection test ---

ReadinessStatus ReadinessModel::youTubeStatus(preferences::PublishPhaseMode mode,
                                              const preferences::YouTubeAccounts &accounts)
{
    // Without publishing or without an account there is nothing to connect, so the row drops out
    // instead of asking for action.
    if (mode == preferences::PublishPhaseMode::skip || accounts.isEmpty())
        return ReadinessStatus::notApplicable();
    for (const preferences::YouTubeAccountDescriptor &account : accounts) {
        // One account marked invalid is enough to ask for a new connection. An account whose mark
        // is unset counts as connected.
        if (account.tokenInvalid.value_or(false)) {
            //: YouTube row: a channel's sign-in must be renewed
            return ReadinessStatus::needsAction(FixAction::connectYouTube(),
                                                tr("The YouTube connection has expired."));
        }
    }
    return ReadinessStatus::ready();
}

// Asks the chosen provider how ready it is and stores the verdict. Each call begins a new guard,
// so when the choice or a permission changes during a check, the answer of the latest call is the
// one that stays.
QCoro::Task<> ReadinessModel::checkAssistant()
{
    if (!m_settings)
        co_return;
    const execution::RunGuard check = m_assistantCheck->begin();
    const QString provider = m_settings->assistant()->brainProvider();
    if (!AssistantRowVerdict::isOffered(provider)) {
        //: Assistant row: the stored choice is no longer offered
        setStored(
            ReadinessCheck::assistant,
            ReadinessStatus::needsAction(FixAction::chooseSupportedAssistant(),
                                         tr("The selected assistant is not available in this version.")));
        co_return;
    }
    // Shown only before the first verdict. Later checks leave the old verdict standing until the
    // new one arrives, so the row does not flicker.
    if (!m_stored.contains(ReadinessCheck::assistant))
        setStored(ReadinessCheck::assistant, ReadinessStatus::checking());
    const std::shared_ptr<const assistant::BrainProvider> brain =
        m_deps.brainProvider ? m_deps.brainProvider() : nullptr;
    // Without a provider object there is no one to ask, and the row keeps the status it has.
    if (!brain)
        co_return;
    const assistant::BrainReadiness readiness = co_await brain->readiness();
    if (!check.still() || !m_settings)
        co_return;
    // Stored with the provider it was taken from, since the choice in the settings can change
    // afterwards.
    m_assistantReading = AssistantReading{provider, readiness};
    Q_EMIT assistantReadingChanged();
    setStored(ReadinessCheck::assistant,
              AssistantRowVerdict::fromReadiness(readiness, *brain, *m_settings, provider));
}

// Names the destination the user still has to allow before the assistant may use it. No value
// means that there is nothing to ask: no provider, an unusable address, an assistant on this
// computer, or consent already given.
std::optional<assistant::AssistantDestination> ReadinessModel::assistantConsentPending() const
{
    if (!m_settings || !m_deps.brainProvider)
        return std::nullopt;
    const std::shared_ptr<const assistant::BrainProvider> brain = m_deps.brainProvider();
    if (!brain)
        return std::nullopt;
    const assistant::AssistantDestination destination = brain->consentDestination();
    // Nothing can be allowed for an unusable address; its row asks to fix the address instead.
    if (AssistantRowVerdict::isInvalid(destination) || brain->egress().isOnDevice())
        return std::nullopt;
    // Consent is kept per destination key, so a destination with another key has to be allowed
    // anew.
    if (m_settings->assistant()->copilotCloudConsent().contains(destination.key()))
        return std::nullopt;
    return destination;
}

// Does not wait for the answer. A check already under way becomes stale as soon as the new one
// begins.
void ReadinessModel::recheckAssistant()
{
    support::detach(checkAssistant());
}

// Runs the connection test as an activity and keeps its outcome together with the fingerprint of
// the tested configuration. A call while another activity runs does nothing.
QCoro::Task<> ReadinessModel::verifyAssistant()
{
    if (m_assistantActivity || !m_settings)
        co_return;
    const QString provider = m_settings->assistant()->brainProvider();
    const std::shared_ptr<const assistant::BrainProvider> brain =
        AssistantRowVerdict::isOffered(provider) && m_deps.brainProvider ? m_deps.brainProvider() : nullptr;
    // Without a provider or a test function, a plain check at least brings the row up to date.
    if (!brain || !m_deps.tester.verify) {
        co_await checkAssistant();
        co_return;
    }
    //: Assistant row while the connection test runs
    const execution::RunGuard activity = beginActivity(tr("Testing the connection with a short question…"));
    std::optional<QString> cliVersion;
    if (m_deps.tester.cliVersion)
        cliVersion = co_await m_deps.tester.cliVersion(brain, 10);
    // A cancelled test leaves no trace; cancelAssistantActivity() has checked the row again.
    if (!activity.still() || !m_settings)
        co_return;
    // Taken after the version is known and right before the test, so fingerprint and model
    // describe what is really tested.
    const QString fingerprint = AssistantRowVerdict::fingerprint(*m_settings, cliVersion);
    const QString model = AssistantRowVerdict::model(*m_settings);
    const assistant::AssistantVerifier::Result result =
        co_await m_deps.tester.verify(brain, model, activity.token());
    if (!activity.still() || !m_settings)
        co_return;
    setActivity(std::nullopt);
    // status() builds its fingerprint with this version, so it must be the one the test used;
    // otherwise a fresh result would look as if it belonged to another configuration.
    if (provider == u"claude"_s)
        m_claudeCLIVersion = cliVersion;
    // A configuration changed during the test was not what the test covered.
    if (AssistantRowVerdict::fingerprint(*m_settings, cliVersion) == fingerprint) {
        if (result.kind == assistant::AssistantVerifier::Result::Kind::verified) {
            // A pass is also written to the defaults, so it still counts after a restart. A
            // failure is held in memory only.
            m_assistantVerification = AssistantVerification{fingerprint, result.model, cliVersion, result.at};
            m_deps.defaults->setData(assistantVerifiedKey, m_assistantVerification->toJson());
            Q_EMIT assistantVerificationChanged();
        } else if (std::optional<ReadinessStatus> failed = AssistantRowVerdict::testFailure(result)) {
            // When the account lacks the model, an outdated tool may be the reason, so a version
            // hint is added behind the message. The fix stays the same.
            if (result.kind == assistant::AssistantVerifier::Result::Kind::modelUnavailable &&
                failed->is(ReadinessStatus::Kind::needsAction) && failed->fix()) {
                if (const std::optional<QString> hint =
                        AssistantRowVerdict::cliVersionHint(cliVersion, model))
                    failed = ReadinessStatus::needsAction(*failed->fix(), failed->message() + u' ' + *hint);
            }
            m_assistantTestFailure = AssistantTestFailure{fingerprint, *failed};
        }
    }
    // Storing a test result does not announce the row by itself. The plain check afterwards renews
    // the stored verdict that the result is laid over.
    publishChanges();
    co_await checkAssistant();
}

// Runs the browser sign-in of a command-line tool as an activity with a time limit, then checks
// the assistant again to see whether it worked.
QCoro::Task<> ReadinessModel::signIn(QString cli)
{
    if (m_assistantActivity)
        co_return;
    // No value means an unknown tool, and nothing happens. An empty list means that there is no
    // sign-in command to run, so only the plain check follows.
    const std::optional<QStringList> arguments = assistantSignInArguments(cli);
    if (!arguments)
        co_return;
    const std::shared_ptr<AssistantSignIn> signIn = m_deps.signIn;
    if (arguments->isEmpty() || !signIn) {
        co_await checkAssistant();
        co_return;
    }
    const execution::RunGuard activity =
        //: Assistant row while the browser sign-in of a command-line tool runs
        beginActivity(tr("Browser sign-in in progress: switch back here when it is done…"));
    // A tool that never returns must not hold the row, the test and the gate until a restart.
    QPointer<QTimer> deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, activity] {
        // The time may run out after the sign-in has ended or another activity has begun; the
        // stale guard keeps the timer from cancelling that one.
        if (!activity.still())
            return;
        // Set before cancelling, because cancelling publishes the row and signInOutcome() reads
        // the flag then.
        m_signInTimedOut = true;
        cancelAssistantActivity();
    });
    // Negative limits become 0 and large ones stop at 2.0e9 milliseconds, which still fits an int.
    // A limit of 120 seconds gives 120000.
    deadline->start(int(std::min(std::max(m_deps.signInTimeoutSeconds, 0.0) * 1000.0, 2.0e9)));
    co_await signIn->runLogin(cli, activity.token());
    // The timer is a child of the model, which may be destroyed during the wait. The pointer is
    // null then, and the destructor has made the guard stale, so no member is touched below.
    if (deadline)
        deadline->deleteLater();
    if (!activity.still())
        co_return;
    setActivity(std::nullopt);
    co_await checkAssistant();
}

// Puts the timeout in front of the row's own reason and keeps its fix: "Not signed in." becomes
// "Sign-in timed out. Not signed in." A row that is usable or needs no action is returned
// unchanged, so the flag has no effect once the sign-in turns out to have worked.
ReadinessStatus ReadinessModel::signInOutcome(const ReadinessStatus &assistant) const
{
    if (!m_signInTimedOut || !assistant.is(ReadinessStatus::Kind::needsAction) || !assistant.fix() ||
        AssistantRowVerdict::isUsable(assistant))
        return assistant;
    //: Assistant row after the browser sign-in ran out of time; the row's reason follows
    const QString timedOut = tr("Sign-in timed out.");
    return ReadinessStatus::needsAction(
        *assistant.fix(), assistant.message().isEmpty() ? timedOut : timedOut + u' ' + assistant.message());
}

// Cancelling comes first, so the waiting coroutine finds its guard stale and writes nothing when
// it wakes. The new check then gives the row a current verdict. Without an activity nothing
// happens.
void ReadinessModel::cancelAssistantActivity()
{
    if (!m_assistantActivity)
        return;
    m_activity->cancel();
    setActivity(std::nullopt);
    recheckAssistant();
}

// Records that the endpoint's list lacks a model, as if a test had failed. The news is ignored
// during an activity, for an empty name, and for a model that is no longer the chosen one, since
// it would then say nothing about the present setup.
void ReadinessModel::noteModelNotServed(const QString &model)
{
    if (!m_settings || m_assistantActivity || model.isEmpty() ||
        model != AssistantRowVerdict::model(*m_settings))
        return;
    const QString fingerprint = AssistantRowVerdict::fingerprint(*m_settings, m_claudeCLIVersion);
    // A saved pass for this same configuration contradicts the news, so it is dropped here and in
    // the defaults. A pass for another configuration stays.
    if (m_assistantVerification && m_assistantVerification->fingerprint == fingerprint) {
        m_assistantVerification.reset();
        m_deps.defaults->remove(assistantVerifiedKey);
        Q_EMIT assistantVerificationChanged();
    }
    //: Assistant row after the endpoint's list of models lacked the set one; %1 the model
    m_assistantTestFailure = AssistantTestFailure{
        fingerprint,
        ReadinessStatus::needsAction(FixAction::setUpAssistant(),
                                     tr("The endpoint does not serve %1. Choose a model it serves, then "
                                        "test again.")
                                         .arg(assistant::ModelCatalog::displayName(model)))};
    publishChanges();
}

// Writes the model to the preference of the chosen provider. For a provider other than these two
// it changes nothing, and an earlier test failure stays.
void ReadinessModel::useModel(const QString &model)
{
    if (!m_settings)
        return;
    preferences::AssistantPreferences *prefs = m_settings->assistant();
    const QString provider = prefs->brainProvider();
    if (provider == u"claude"_s)
        prefs->setBrainClaudeModel(model);
    else if (provider == u"codex"_s)
        prefs->setBrainModel(model);
    else
        return;
    // The failure concerned the model used before. Setting the preference may already have
    // published the row with that failure, so it is published again once the failure is gone.
    m_assistantTestFailure.reset();
    publishChanges();
}

} // namespace lumvarde::readiness

#include "moc_ReadinessModel.cpp"
