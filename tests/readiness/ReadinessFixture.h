/*
 * Runs a ReadinessModel whose surroundings are all under the control of a test: settings in a
 * temporary folder, an engine played by a shell script, and callbacks that answer from the rig's
 * fields. A test adjusts those fields, calls make() and then drives the model it returns. Three
 * gates can hold the preflight, the verification or the sign-in halfway until the test opens them
 * or, for the last two, cancels. Marker files in the fake engine's folder steer the script, and
 * its log of calls can be read back through engineCalls().
 */
#pragma once

#include "../execution/FakeEngine.h"
#include "ReadinessMetaTypes.h"
#include "TestSupport.h"

#include "assistant/BrainProvider.h"
#include "preferences/Settings.h"
#include "readiness/ReadinessModel.h"
#include "support/UserDefaults.h"

#include <QObject>
#include <QSignalSpy>
#include <functional>

#include <QCoroSignal>

#include <memory>

namespace lumvarde::test {

using namespace Qt::StringLiterals;

// The speech-model step: "--status" reports the file "cached" ("true"/"false"), fails when "fail"
// exists, hangs when "hang" exists; "--ensure" reports 12.5 MB, then the warm-up, and succeeds
// unless "fail" exists, or waits while "hold" exists.
inline QByteArray speechModelScript()
{
    // Four nested dirname calls climb from the script to the folder of the marker files, so
    // D/a/b/c/tool gives D. The arguments are logged before the case, so a run that then hangs or
    // fails is still recorded. With both "hang" and "fail" present, --status hangs, because "hang"
    // is tested first. In --ensure "fail" is looked at after "hold" is gone, so a test can choose
    // the outcome while the download waits.
    return QByteArray(R"SH(D="$(dirname "$(dirname "$(dirname "$(dirname "$0")")")")"
echo "$@" >> "$D/calls"
case "$3" in
--status)
  [ -f "$D/hang" ] && while true; do sleep 0.05; done
  if [ -f "$D/fail" ]; then
    echo '{"event":"error","step":"speech_model","fatal":true,"error":"cannot look"}'; exit 1
  fi
  printf '{"event":"done","step":"speech_model","cached":%s}\n' "$(cat "$D/cached" 2>/dev/null || echo false)"
  ;;
--ensure)
  echo '{"event":"progress","step":"speech_model","downloaded_mb":12.5}'
  while [ -f "$D/hold" ]; do sleep 0.05; done
  if [ -f "$D/fail" ]; then
    echo '{"event":"error","step":"speech_model","fatal":true,"error":"network down"}'; exit 1
  fi
  echo '{"event":"progress","step":"speech_model","msg":"warming up speech model"}'
  echo '{"event":"done","step":"speech_model","cached":true}'
  ;;
esac
)SH");
}

// What the fake assistant back end answers; changed by the test.
struct BrainSetup
{
    // The back ends hold a shared pointer to this struct and read it on every call, so a change
    // reaches those already handed out.
    assistant::BrainReadiness readiness = assistant::BrainReadiness::ready();
    assistant::AssistantDestination destination{u"claude"_s, u"claude"_s};
    assistant::BrainEgress egress = assistant::BrainEgress::cloud(u"claude"_s);
};

// Answers readiness, destination and egress from the shared setup; the calls that would do real
// assistant work finish at once with empty values. The using line keeps the other overloads of
// spar visible, which the override would otherwise hide.
class ScriptedBrain : public assistant::BrainProvider
{
public:
    using assistant::BrainProvider::spar;
    explicit ScriptedBrain(std::shared_ptr<BrainSetup> setup) : m_setup(std::move(setup)) {}

    QString displayName() const override { return u"Scripted"_s; }
    assistant::AssistantDestination consentDestination() const override { return m_setup->destination; }
    assistant::BrainEgress egress() const override { return m_setup->egress; }
    QCoro::Task<assistant::BrainReadiness> readiness() const override
    {
        assistant::BrainReadiness copy = m_setup->readiness; // co_return moves from what it is given
        co_return copy;
    }
    QCoro::Task<QString> completeJSON(assistant::AssistantSendContext, QString, QString) const override
    {
        co_return {};
    }
    QCoro::Task<assistant::BrainNarration> narrate(assistant::AssistantSendContext,
                                                   assistant::BrainNarrationInput) const override
    {
        co_return {};
    }
    QCoro::Task<QString> spar(assistant::AssistantSendContext, QString, assistant::BrainNarrationInput,
                              QList<QByteArray>) const override
    {
        co_return {};
    }
    QCoro::Task<QList<assistant::VisionVerdict>> judgePauses(assistant::AssistantSendContext,
                                                             QList<assistant::VisionPause>) const override
    {
        co_return {};
    }

private:
    std::shared_ptr<BrainSetup> m_setup;
};

// A gate the test opens: fakes that hold wait on it.
class Gate : public QObject
{
    Q_OBJECT

public:
    // Open by default: a fake runs straight through unless the test sets this before the fake
    // arrives.
    bool closed = false;
    // Counts arrivals, including those that found the gate open; nothing resets it.
    int entered = 0;
    // Setting closed to false by hand does not wake a fake that already waits; only the signal
    // does. The flag is cleared first, so a woken fake that comes back at once is not held again.
    void open()
    {
        closed = false;
        Q_EMIT opened();
    }
    // The arrival is counted and announced before closed is read, so a slot on reached() can still
    // open or close the gate for this same pass. A cancelled token ends the wait too, but the pass
    // does not say which of the two happened, so the caller has to look at the token itself.
    QCoro::Task<> pass(support::CancellationToken cancel = {})
    {
        ++entered;
        Q_EMIT reached();
        if (!closed)
            co_return;
        // Lives in the coroutine frame and so ends the connection when the pass ends. Cancelling
        // emits opened(), which wakes everything waiting on this gate, and leaves closed as it
        // was.
        QObject context;
        QObject::connect(cancel.notifier(), &support::CancellationNotifier::cancelled, &context,
                         [this] { Q_EMIT opened(); });
        co_await qCoro(this, &Gate::opened);
    }

Q_SIGNALS:
    void opened();
    void reached();
};

// A readiness model over a settings file, a fake engine, a counting preflight, a scripted back
// end, verifier and sign-in, and a disk measurement the test sets.
struct ReadinessRig
{
    FakeEngine engine{speechModelScript()};
    TempDir dir;
    std::shared_ptr<support::UserDefaults> defaults =
        support::UserDefaults::atPath(dir.filePath(u"settings.json"_s));
    preferences::Settings settings{defaults, [] { return false; }};
    // Change the fields of this object rather than the pointer: make() captures the pointer, so a
    // new one assigned later does not reach the model.
    std::shared_ptr<BrainSetup> brain = std::make_shared<BrainSetup>();
    // The back end of the chosen assistant, in place of one scripted by `brain` when set.
    std::function<std::shared_ptr<const assistant::BrainProvider>()> brainProvider;

    // Preflight.
    int preflightRuns = 0;
    execution::PreflightResult preflightResult{
        {{u"engine-repo"_s, true, {}, true}, {u"uv"_s, true, {}, true}}};
    Gate preflightGate;
    bool bundled = false;

    // Verifier.
    assistant::AssistantVerifier::Result verifyResult;
    std::optional<QString> cliVersion;
    Gate verifyGate;
    // Runs after the gate and before the cancellation check, so a test can cancel or change state
    // at the last moment of a verification.
    std::function<void()> duringVerify;

    // Sign-in.
    Gate signInGate;
    QStringList signIns;

    std::optional<readiness::ReadinessModel::DiskSpace> disk =
        readiness::ReadinessModel::DiskSpace{100'000'000'000LL, u"Home"_s};
    // The build number and both timeouts are copied by make(), so they must be set before it. The
    // disk, bundled and result fields are read on each call and may change while the model lives.
    QString build = u"118"_s;
    double probeTimeout = 10;
    double signInTimeout = 60;

    // Null until make() has run.
    std::unique_ptr<readiness::ReadinessModel> model;

    class RigSignIn : public readiness::AssistantSignIn
    {
    public:
        explicit RigSignIn(ReadinessRig *rig) : m_rig(rig) {}
        QCoro::Task<> runLogin(QString cli, support::CancellationToken cancel) override
        {
            m_rig->signIns.append(cli);
            co_await m_rig->signInGate.pass(cancel);
        }

    private:
        // Not owned. The rig's destructor drops the model before any of the rig's members go.
        ReadinessRig *m_rig;
    };

    ReadinessRig() { settings.engine()->setRepoPath(dir.path()); }
    ~ReadinessRig()
    {
        // The model goes first, since its callbacks point into this rig. Writes it started are
        // then covered by the wait below.
        model.reset();
        // The settings file is written in the background; its folder goes with the rig.
        support::UserDefaults::waitForPendingWrites();
    }

    // A static function with the rig as a parameter, because parameters are kept in the coroutine
    // frame. The captures of a coroutine lambda stay in the lambda object and would dangle if that
    // went during the wait.
    static QCoro::Task<execution::PreflightResult> runPreflight(ReadinessRig *rig)
    {
        ++rig->preflightRuns;
        // Taken before the gate: a result the test changes while this run is held counts only for
        // the next run.
        const execution::PreflightResult result = rig->preflightResult;
        co_await rig->preflightGate.pass();
        co_return result;
    }
    // Unlike the preflight, this reads its result after the gate, so a change made during the wait
    // counts for this run. Cancellation is checked after the hook and wins over verifyResult.
    static QCoro::Task<assistant::AssistantVerifier::Result> runVerify(ReadinessRig *rig,
                                                                       support::CancellationToken cancel)
    {
        co_await rig->verifyGate.pass(cancel);
        if (rig->duringVerify)
            rig->duringVerify();
        if (cancel.isCancelled())
            co_return assistant::AssistantVerifier::Result::of(
                assistant::AssistantVerifier::Result::Kind::cancelled);
        // Copies: QCoro moves out of what co_return is given.
        assistant::AssistantVerifier::Result result = rig->verifyResult;
        co_return result;
    }
    static QCoro::Task<std::optional<QString>> runCliVersion(ReadinessRig *rig)
    {
        std::optional<QString> version = rig->cliVersion;
        co_return version;
    }

    // A second call builds a new model over the same settings and defaults, then destroys the old
    // one, so references returned earlier become invalid.
    readiness::ReadinessModel &make()
    {
        readiness::ReadinessModel::Dependencies d;
        d.settings = &settings;
        d.defaults = defaults;
        d.preflight = [this](QString, QString) { return runPreflight(this); };
        d.makeEngine = [this](QString workingDirectory) {
            return execution::EngineClient(engine.runner(0.5, 0.5), std::move(workingDirectory));
        };
        // The choice is made once, here. Without a provider of its own, each request gets a new
        // ScriptedBrain over the same setup.
        d.brainProvider = brainProvider
                              ? brainProvider
                              : [setup = brain]() -> std::shared_ptr<const assistant::BrainProvider> {
            return std::make_shared<ScriptedBrain>(setup);
        };
        d.isBundledEngine = [this] { return bundled; };
        d.measureDisk = [this] { return disk; };
        d.tester.verify = [this](std::shared_ptr<const assistant::BrainProvider>, QString,
                                 support::CancellationToken cancel) {
            return runVerify(this, std::move(cancel));
        };
        d.tester.cliVersion = [this](std::shared_ptr<const assistant::BrainProvider>, double) {
            return runCliVersion(this);
        };
        d.signIn = std::make_shared<RigSignIn>(this);
        d.version = u"2.4"_s;
        d.buildNumber = build;
        d.speechProbeTimeoutSeconds = probeTimeout;
        d.signInTimeoutSeconds = signInTimeout;
        d.downloadPollSeconds = 0.02;
        model = std::make_unique<readiness::ReadinessModel>(std::move(d));
        return *model;
    }

    void setCached(bool cached) const { writeFile(engine.filePath(u"cached"_s), cached ? "true" : "false"); }
    // The script tests only that the file exists, so empty content is enough. A run held by "hold"
    // goes on once the file is removed.
    void touch(const QString &name) const { writeFile(engine.filePath(u"%1"_s.arg(name)), ""); }
    // One entry for each start of the script, with its arguments joined by spaces, in the order of
    // the starts.
    [[nodiscard]] QStringList engineCalls() const
    {
        return QString::fromUtf8(readFile(engine.filePath(u"calls"_s))).split(u'\n', Qt::SkipEmptyParts);
    }
    // Needs make() first, as it reads through the model pointer.
    [[nodiscard]] readiness::ReadinessStatus status(readiness::ReadinessCheck check) const
    {
        return model->status(check);
    }
};

} // namespace lumvarde::test
