/*
 * Drives YouTubeAssetsModel through whole runs: an engine step prints a prompt, an assistant
 * answers it with copy, and a second engine step writes youtube.md. Tests that need a project
 * build a Run, which ties together a project folder, settings, a shell script posing as the engine
 * and a scripted assistant. They set route and consent, call generate(), then read state,
 * warnings, files and the log of step arguments. Both assistant fakes answer through a shared
 * CopyScript, so a test can hold, change or fail a request while it is under way. Two tests swap
 * the script for an engine started through uv and a loopback HTTP server.
 */
#include "../assistant/LoopbackHttpServer.h"
#include "../execution/FakeEngine.h"
#include "PublishFixture.h"
#include "TestMain.h"

#include "assistant/BrainError.h"
#include "assistant/BrainProvider.h"
#include "execution/Job.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAssetsModel.h"
#include "support/EditFolder.h"
#include "support/UserDefaults.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// What the fake assistant answers, what it was asked, and a hold until the test releases it.
class CopyScript : public QObject
{
    Q_OBJECT

public:
    // A JSON object by default, so the model can stamp it with the cut; other shapes would reach
    // copy.json unstamped.
    QString answer = u"{\"title\":\"A\",\"tags\":[\"t\"],\"description\":\"B\"}"_s;
    // Thrown after the hold ends, so a test may set it while a request is still waiting.
    std::optional<BrainError> error;
    // Looked at once, when a request arrives. Clearing it lets later requests through but does not
    // wake one that already waits.
    bool hold = false;
    // Goes up before any wait, failure or cancellation, so those requests count too. A request
    // refused by the consent gate does not.
    int asked = 0;
    QString prompt;
    QString schema;

    // Wakes every request waiting at that moment, since they all wait on the same signal.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    // Emitted after the count and prompt are recorded and before the wait, so a slot can act in
    // the middle of a request.
    void called();
    void released();
};

// A command-line assistant off this computer: it needs a consent entry.
class FakeCopyBrain : public StructuredCopyBrain
{
public:
    explicit FakeCopyBrain(std::shared_ptr<CopyScript> script) : m_script(std::move(script)) {}

    QString displayName() const override { return u"Claude Code"_s; }
    AssistantDestination consentDestination() const override { return {u"claude"_s, u"claude"_s}; }
    // A plain function, not a coroutine: the gate runs at the call itself, and a refusal leaves
    // before the script counts or records anything.
    QCoro::Task<QString> completeJSON(AssistantSendContext context, QString prompt,
                                      QString schema) const override
    {
        AssistantSendGate::checkBeforeSend(context, consentDestination(), false, false);
        return answer(m_script, std::move(context), std::move(prompt), std::move(schema));
    }

    // Static, with the script passed by value: a suspended request holds its own reference to the
    // script and does not depend on the brain object that started it.
    static QCoro::Task<QString> answer(std::shared_ptr<CopyScript> script, AssistantSendContext context,
                                       QString prompt, QString schema)
    {
        ++script->asked;
        script->prompt = prompt;
        script->schema = schema;
        Q_EMIT script->called();
        // A slot on called() may have cancelled the request already. Starting to wait after that
        // could hang, because the cancellation signal has gone by.
        if (script->hold && !context.cancellation.isCancelled()) {
            // The gate's cancellation ends the wait as a real back end's would.
            QObject waiter;
            // The connection ends with waiter, as soon as the wait is over. It emits on the shared
            // script, so a cancellation also wakes other held requests.
            QObject::connect(context.cancellation.notifier(), &CancellationNotifier::cancelled, &waiter,
                             [script] { Q_EMIT script->released(); });
            co_await qCoro(script.get(), &CopyScript::released);
        }
        // Checked before error, so a cancelled request ends as cancelled even when the script also
        // holds a failure.
        if (context.cancellation.isCancelled())
            throw OperationCancelled();
        if (script->error)
            throw *script->error;
        // Read after the wait: a test that changes the answer during a hold decides what the held
        // request returns.
        QString answer = script->answer;
        co_return answer;
    }

private:
    std::shared_ptr<CopyScript> m_script;
};

// An assistant the provider fallback can probe: ready or not, answering through the same script.
class FakeCopyProvider : public BrainProvider
{
public:
    using BrainProvider::spar;

    FakeCopyProvider(std::shared_ptr<CopyScript> script, AssistantDestination destination,
                     BrainReadiness readiness)
        : m_script(std::move(script)), m_destination(std::move(destination)),
          m_readiness(std::move(readiness))
    {
    }

    QString displayName() const override { return m_destination.provider; }
    AssistantDestination consentDestination() const override { return m_destination; }
    BrainEgress egress() const override { return BrainEgress::cloud(m_destination.provider); }
    // Fixed at construction, so the fallback's probe gets the same verdict however often it asks.
    QCoro::Task<BrainReadiness> readiness() const override
    {
        BrainReadiness readiness = m_readiness;
        co_return readiness;
    }
    // The gate checks this provider's own destination, so consent for one assistant does not open
    // another.
    QCoro::Task<QString> completeJSON(AssistantSendContext context, QString prompt,
                                      QString schema) const override
    {
        AssistantSendGate::checkBeforeSend(context, m_destination, false, false);
        return FakeCopyBrain::answer(m_script, std::move(context), std::move(prompt), std::move(schema));
    }
    // Narration, like the two calls after it, returns an empty value at once; the tests here ask
    // for copy.
    QCoro::Task<BrainNarration> narrate(AssistantSendContext, BrainNarrationInput) const override
    {
        co_return {};
    }
    QCoro::Task<QString> spar(AssistantSendContext, QString, BrainNarrationInput,
                              QList<QByteArray>) const override
    {
        co_return {};
    }
    QCoro::Task<QList<VisionVerdict>> judgePauses(AssistantSendContext, QList<VisionPause>) const override
    {
        co_return {};
    }

private:
    std::shared_ptr<CopyScript> m_script;
    AssistantDestination m_destination;
    BrainReadiness m_readiness;
};

// The stored form of the consent for FakeCopyBrain. It must match consentDestination() there,
// whose two parts are both claude, or allowCopy() would no longer cover that brain.
const QByteArray consentEntry = "v4|claude|claude";

} // namespace

// Qt Test calls each private slot as a test, once per row where a twin with the suffix _data
// exists. Projects are built inside the test function, so each row starts from fresh files and
// settings.
class YouTubeAssetsTest : public QObject
{
    Q_OBJECT

    // One project with its cut, transcript and a fake engine. The engine prints "PROMPT" for the
    // copy prompt; the assets step records its arguments and runs `assets` (by default: writes
    // youtube.md and reports it).
    struct Run
    {
        // The order of these members matters. They are initialised from top to bottom, brain is
        // made from script and route from brain, so moving one above its source would use an unset
        // pointer.
        PublishFixture fixture;
        // Holds the settings file and the argument log, apart from the project folder that the
        // model works on.
        TempDir scratch;
        std::unique_ptr<preferences::Settings> settings;
        std::shared_ptr<CopyScript> script = std::make_shared<CopyScript>();
        std::shared_ptr<FakeCopyBrain> brain = std::make_shared<FakeCopyBrain>(script);
        std::unique_ptr<FakeEngine> engine;
        std::unique_ptr<YouTubeAssetsModel> model;
        PublishCopyRoute route = PublishCopyRoute::appGenerated(brain);

        QString argsLog() const { return scratch.filePath(u"assets-args"_s); }
        QString md() const { return fixture.file(u"youtube.md"_s); }

        // A line of shell that prints the step's closing event. The flag in it decides whether the
        // model adds its notice about placeholders.
        static QByteArray done(bool degraded)
        {
            return "echo '{\"event\":\"done\",\"step\":\"youtube_assets\",\"copy_degraded\":" +
                   QByteArray(degraded ? "true" : "false") + "}'\n";
        }

        // Both parameters are shell fragments pasted into the fake engine. An empty assets
        // fragment means the default body, which writes youtube.md and reports success.
        explicit Run(const QByteArray &assets = {}, const QByteArray &copyGen = "echo PROMPT\n")
        {
            fixture.putCut(PublishFixture::t());
            fixture.put(u"transcript.json"_s, "{\"words\":[]}");
            settings = std::make_unique<preferences::Settings>(
                UserDefaults::atPath(scratch.filePath(u"settings.json"_s)), [] { return false; });
            const QByteArray body =
                assets.isEmpty() ? "printf '# T\\n' > '" + md().toUtf8() + "'\n" + done(false) : assets;
            // The script takes the module name from $2 and shifts by two, so a fragment sees the
            // module's own arguments. For the assets step $1 is then --edl and $2 the path of the
            // cut, which is why fragments write youtube.md to the directory of $2. Arguments are
            // logged one per line before the body runs, so a step that fails is logged as well.
            engine = std::make_unique<FakeEngine>("module=$2\nshift 2\ncase $module in\n"
                                                  "helpers.copy_gen) " +
                                                  copyGen +
                                                  ";;\nhelpers.youtube_assets)\nprintf '%s\\n' \"$@\" > '" +
                                                  argsLog().toUtf8() + "'\n" + body + ";;\nesac\n");
            // Comes last because setup() takes the settings pointer and the project paths, which
            // must exist by then.
            model =
                std::make_unique<YouTubeAssetsModel>(EngineClient(engine->runner(0.3), QString()), setup());
        }
        // The model goes first: it was given a bare pointer to settings and callbacks that capture
        // this Run. The wait comes before the members are destroyed, so a settings write still
        // under way finishes while the scratch folder exists.
        ~Run()
        {
            model.reset();
            settings.reset();
            UserDefaults::waitForPendingWrites();
        }

        // Builds a fresh Setup each time. A test that needs another approval, registry or fallback
        // changes its copy and constructs a new model from it.
        YouTubeAssetsModel::Setup setup()
        {
            YouTubeAssetsModel::Setup s;
            s.folder = support::EditFolder(fixture.edit());
            s.transcript = fixture.file(u"transcript.json"_s);
            s.isApproved = [] { return true; };
            // Reads the member at the time of the call, so a test can assign route after
            // construction and keep the same model.
            s.copyRoute = [this] { return route; };
            s.pollInterval = 0.02;
            s.settings = settings.get();
            s.episodeNumber = [](const QString &) { return std::optional<int>(); };
            return s;
        }

        // Replaces the whole consent list with this one entry. Call it before generate(); setting
        // an empty list later withdraws the consent.
        void allowCopy()
        {
            settings->assistant()->setCopilotCloudConsent({QString::fromLatin1(consentEntry)});
        }
        // Returns when the run has ended. Tests that must act during a run call the model directly
        // and keep the task.
        void generate() { await(model->generate()); }
        // Empty when the step did not run, so a check that a flag is absent means something only
        // beside a check that the step ran or the run is done.
        [[nodiscard]] QStringList stepArguments() const
        {
            QFile file(argsLog());
            if (!file.open(QIODevice::ReadOnly))
                return {};
            return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        }
        // The log's existence is the evidence, as the fake engine creates it before the step's
        // body.
        [[nodiscard]] bool stepRan() const { return QFileInfo::exists(argsLog()); }
    };

    // A run over the stand-in engine with a transcript of 20 words, whose copy the loopback
    // assistant answers with `content`.
    static bool standInRun(Run &run, LoopbackHttpServer &server, const std::string &content)
    {
        // The nested braces matter: nlohmann makes an object of a list whose elements are all
        // pairs starting with a string, and an array otherwise. Here choices becomes an array
        // holding one object, whose message carries the copy as a string.
        const nlohmann::json answer{
            {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
        server.body = QByteArray::fromStdString(answer.dump());
        nlohmann::json words = nlohmann::json::array();
        for (int i = 0; i < 20; ++i) {
            // Leaves a gap in the speech: w0 to w9 start at 0 to 9, w10 to w19 at 20 to 29. So w9
            // ends at 9.5, nothing is said until 20, and w19 runs from 29 to 29.5.
            const double start = i < 10 ? i : 10 + i;
            words.push_back(
                {{"word", u"w%1"_s.arg(i).toStdString()}, {"start", start}, {"end", start + 0.5}});
        }
        const std::string transcript = nlohmann::json{{"language", "en"}, {"words", words}}.dump();
        // Overwrites the empty transcript from the constructor. A failed write is reported to the
        // caller, or the run would go on with no words.
        if (!run.fixture.put(u"transcript.json"_s, QByteArray::fromStdString(transcript)))
            return false;
        // Needs no consent entry because the address is on this computer; the same kind of route
        // to another host is refused in withoutConsentNothingIsSent.
        run.route =
            PublishCopyRoute::engineEndpoint(QString::fromLatin1(server.url("/v1")), u"m"_s, std::nullopt);
        // The model from the constructor is bound to the shell script, so it is replaced by one
        // whose runner starts uv.
        run.model = std::make_unique<YouTubeAssetsModel>(
            EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                         QString()),
            run.setup());
        return true;
    }

private Q_SLOTS:
    void copyJSONIsTheAnswerStampedWithTheCut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QByteArray>("expected");
        // A parsed object is written anew: keys sorted, spaces gone, the unknown key x kept. That
        // puts edl_sha256 between description and tags.
        QTest::newRow("object")
            << u"{\"title\":\"A\",\"tags\":[\"t\"],\"description\":\"B\",\"x\":1}"_s << u"d"_s
            << QByteArray(R"({"description":"B","edl_sha256":"d","tags":["t"],"title":"A","x":1})");
        QTest::newRow("a stamp of another cut is replaced")
            << u"{\"edl_sha256\":\"old\",\"title\":\"A\"}"_s << u"d"_s
            << QByteArray(R"({"edl_sha256":"d","title":"A"})");
        // What is not a JSON object passes through byte for byte, and so does an answer without a
        // digest: the space after the colon in that row shows that nothing was rewritten.
        QTest::newRow("no JSON") << u"nope"_s << u"d"_s << QByteArray("nope");
        QTest::newRow("no object") << u"[1, 2]"_s << u"d"_s << QByteArray("[1, 2]");
        QTest::newRow("no digest") << u"{\"title\": \"A\"}"_s << QString()
                                   << QByteArray("{\"title\": \"A\"}");
        // Valid JSON of 160,000 bytes, but an array, so it must come back unchanged. Code that
        // recursed once per level could run out of stack here.
        const QByteArray deep = QByteArray(80000, '[') + QByteArray(80000, ']');
        QTest::newRow("nested 80,000 levels deep") << QString::fromLatin1(deep) << u"d"_s << deep;
    }
    void copyJSONIsTheAnswerStampedWithTheCut()
    {
        QFETCH(QString, answer);
        QFETCH(QString, digest);
        QFETCH(QByteArray, expected);
        // A null string stands for no digest at all, which is different from an empty one.
        QCOMPARE(YouTubeAssetsModel::copyJSONData(answer, digest.isNull() ? std::nullopt
                                                                          : std::optional<QString>(digest)),
                 expected);
    }

    void theStepIsAskedForExactlyWhatTheRunHas_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QStringList>("expected");
        // The lists are compared in order, so moving a flag in the request breaks this row.
        // --no-model-calls appears in both rows: the step takes finished copy through --copy-json
        // and is told not to ask a model itself.
        QTest::newRow("everything") << true
                                    << QStringList{u"--edl"_s,
                                                   u"E"_s,
                                                   u"--transcript"_s,
                                                   u"T"_s,
                                                   u"--source"_s,
                                                   u"S"_s,
                                                   u"--series"_s,
                                                   u"M"_s,
                                                   u"--episode"_s,
                                                   u"7"_s,
                                                   u"--copy-json"_s,
                                                   u"C"_s,
                                                   u"--no-model-calls"_s,
                                                   u"--output-language"_s,
                                                   u"de"_s};
        QTest::newRow("nothing optional")
            << false << QStringList{u"--edl"_s, u"E"_s, u"--transcript"_s, u"T"_s, u"--no-model-calls"_s};
    }
    void theStepIsAskedForExactlyWhatTheRunHas()
    {
        QFETCH(bool, full);
        QFETCH(QStringList, expected);
        // Turns a value into nothing when full is false, so a single switch covers the optional
        // arguments.
        const auto some = [full](const QString &value) {
            return full ? std::optional<QString>(value) : std::nullopt;
        };
        // The language is a plain string, not an optional: an empty one makes the whole
        // --output-language pair disappear.
        QCOMPARE(YouTubeAssetsModel::assetsRequest(u"E"_s, u"T"_s, some(u"S"_s), some(u"M"_s),
                                                   full ? std::optional<int>(7) : std::nullopt, some(u"C"_s),
                                                   full ? u"de"_s : QString())
                     .request()
                     .arguments,
                 expected);
    }

    // Without a route the engine writes placeholders; its notice stands only when nothing else
    // was said.
    void withoutARouteTheEngineWritesPlaceholders_data()
    {
        QTest::addColumn<bool>("degraded");
        QTest::addColumn<QByteArray>("notice");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("degraded")
            << true << QByteArray()
            << QStringList{u"Title/description/tags are placeholders: no assistant could be reached."_s};
        QTest::newRow("not degraded") << false << QByteArray() << QStringList();
        QTest::newRow("a step warning wins")
            << true << QByteArray("Series manifest ignored") << QStringList{u"Series manifest ignored"_s};
    }
    void withoutARouteTheEngineWritesPlaceholders()
    {
        QFETCH(bool, degraded);
        QFETCH(QByteArray, notice);
        QFETCH(QStringList, warnings);
        QByteArray assets;
        // With fatal set to false the event becomes a warning and the step goes on to its done
        // event.
        if (!notice.isEmpty())
            assets += "echo '{\"event\":\"error\",\"step\":\"youtube_assets\",\"fatal\":false,\"msg\":\"" +
                      notice + "\"}'\n";
        // A custom fragment replaces the default body, so it has to write youtube.md itself. It
        // finds the folder through $2 because md() belongs to the Run being constructed here.
        Run run("printf '# T\\n' > \"$(dirname \"$2\")/youtube.md\"\n" + assets + Run::done(degraded));
        run.route = PublishCopyRoute::none();
        run.generate();
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Done);
        QCOMPARE(run.model->warnings(), warnings);
        QCOMPARE(run.model->producedFile(), std::optional(run.md()));
        QCOMPARE(run.model->pct(), 100.0);
        const QStringList arguments = run.stepArguments();
        QVERIFY(arguments.contains(u"--no-model-calls"_s));
        QVERIFY(!arguments.contains(u"--copy-json"_s));
        QCOMPARE(run.script->asked, 0);
    }

    void consentedCopyGoesToTheStepStampedWithTheCut()
    {
        Run run;
        run.allowCopy();
        run.generate();
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Done);
        QCOMPARE(run.script->asked, 1);
        QCOMPARE(run.script->prompt, u"PROMPT"_s);
        QCOMPARE(run.script->schema, YouTubeAssetsModel::copySchema());
        const QString copy = run.fixture.file(u"copy.json"_s);
        const QStringList arguments = run.stepArguments();
        // If the flag were missing, indexOf would give -1 and value(0) would be --edl, so the
        // comparison still fails.
        QCOMPARE(arguments.value(arguments.indexOf(u"--copy-json"_s) + 1), copy);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto json = nlohmann::json::parse(file.readAll().toStdString());
        // The expected stamp comes from PublishModel, so the test also fails if the two models
        // stop computing the same stamp for a cut.
        QCOMPARE(QString::fromStdString(json.at("edl_sha256").get<std::string>()),
                 PublishModel::cutStamp(support::EditFolder::holding(run.fixture.file(u"edit.edl.json"_s)))
                     .value());
        QVERIFY(run.model->warnings().isEmpty());
    }

    // Where consent is missing or goes, nobody is asked and no step runs.
    void withoutConsentNothingIsSent_data()
    {
        // The second column is the name the warning must show. For an endpoint that is the host
        // and the model, as in llm.example.org · q.
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("name");
        QTest::newRow("never given") << u"never"_s << u"Claude Code"_s;
        QTest::newRow("withdrawn while the assistant answers") << u"during"_s << u"Claude Code"_s;
        QTest::newRow("an endpoint on another computer") << u"endpoint"_s << u"llm.example.org · q"_s;
    }
    void withoutConsentNothingIsSent()
    {
        QFETCH(QString, when);
        QFETCH(QString, name);
        Run run;
        if (when == u"endpoint"_s)
            run.route =
                PublishCopyRoute::engineEndpoint(u"https://llm.example.org/v1"_s, u"q"_s, std::nullopt);
        // The hold keeps the answer back, so it is the withdrawal that ends the request. called()
        // fires after the count goes up, which is why this row expects one request and the others
        // none.
        if (when == u"during"_s) {
            run.allowCopy();
            run.script->hold = true;
            QObject::connect(run.script.get(), &CopyScript::called, run.settings.get(),
                             [&run] { run.settings->assistant()->setCopilotCloudConsent({}); });
        }
        run.generate();
        // A send that is not allowed is no failure: the model returns to Idle and the reason
        // stands as a warning.
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Idle);
        QCOMPARE(run.model->warnings(), QStringList{u"Copy request not sent to "_s + name +
                                                    u": allow it in Settings › Assistant."_s});
        QVERIFY(!run.stepRan());
        QVERIFY(!QFileInfo::exists(run.fixture.file(u"copy.json"_s)));
        QCOMPARE(run.script->asked, when == u"during"_s ? 1 : 0);
    }

    void aFailedAssistantLeavesPlaceholdersAndSaysWhy()
    {
        Run run;
        run.allowCopy();
        // Unlike missing consent, a failing assistant does not stop the run: the assets step still
        // runs, without --copy-json, and the state ends as Done.
        run.script->error = BrainError::timedOut(90);
        run.generate();
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Done);
        QCOMPARE(run.model->warnings(), QStringList{u"Copy generation via Claude Code failed: "_s +
                                                    BrainError::timedOut(90).description() +
                                                    u". Title/description/tags stay placeholders."_s});
        QVERIFY(!run.stepArguments().contains(u"--copy-json"_s));
    }

    // The application's own refusals of the copy request end the run before anyone is asked.
    void aRefusedCopyRequestStopsTheRun_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("failure");
        QTest::newRow("redaction made while the prompt is written")
            << u"redaction"_s
            << u"The cut changed while the texts were generated. Generate the texts again."_s;
        QTest::newRow("the prompt step fails")
            << u"prompt"_s << u"The YouTube texts could not be generated."_s;
    }
    void aRefusedCopyRequestStopsTheRun()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, failure);
        TempDir changed;
        const QString redacted = changed.filePath(u"redacted.edl.json"_s);
        // The redacted cut, with a span from 12 to 14, is prepared outside the project. The
        // project keeps its first cut until the prompt step copies this one over it.
        QVERIFY(cuts::write(redacted, cuts::document(cuts::threeSegments(), cuts::Json::array(),
                                                     cuts::Json::array({cuts::span(12, 14)}))));
        // The first fragment overwrites the file named by the step's fourth argument and still
        // prints a prompt with success, so it is the changed cut that ends the run. The second
        // prints a trace and fails; its text must not show up in the failure.
        const QByteArray copyGen = refusal == u"redaction"_s
                                       ? "cp '" + redacted.toUtf8() + "' \"$4\"\necho PROMPT\n"
                                       : QByteArray("echo 'Traceback: boom' >&2\nexit 1\n");
        Run run({}, copyGen);
        run.allowCopy();
        run.generate();
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Failed);
        QCOMPARE(run.model->failureText(), failure);
        QCOMPARE(run.script->asked, 0);
        QVERIFY(!run.stepRan());
        QVERIFY(run.model->warnings().isEmpty());
    }

    void theStepsOutcomeDecidesTheState_data()
    {
        QTest::addColumn<QByteArray>("assets");
        QTest::addColumn<QString>("failure"); // empty: done
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("success without a new youtube.md")
            << Run::done(false) << u"without a usable new file"_s << true;
        // This message on the error output is recognised and replaced by advice to generate again,
        // and copy.json, stamped with the cut as it was, is removed. For other failures the copy
        // stays.
        QTest::newRow("the cut changed")
            << QByteArray("echo 'The cut changed after it was read.' >&2\nexit 1\n")
            << u"The cut changed while the texts were generated. Generate the texts again."_s << false;
        QTest::newRow("another failure")
            << QByteArray("echo 'disk full' >&2\nexit 1\n") << u"disk full"_s << true;
    }
    void theStepsOutcomeDecidesTheState()
    {
        QFETCH(QByteArray, assets);
        QFETCH(QString, failure);
        QFETCH(bool, copyKept);
        Run run(assets);
        // An older file is in place before the run. In the first row the step reports success
        // without touching it, and the model must not pass it off as the new result.
        QVERIFY(run.fixture.put(u"youtube.md"_s, "# old"));
        run.allowCopy();
        run.generate();
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Failed);
        QVERIFY2(run.model->failureText().contains(failure), qPrintable(run.model->failureText()));
        QCOMPARE(QFileInfo::exists(run.fixture.file(u"copy.json"_s)), copyKept);
        QCOMPARE(run.model->producedFile(), std::nullopt);
        QVERIFY(!run.model->activeJob());
    }

    // However the run is stopped while the step writes, what the step leaves is not taken.
    void aStoppedStepLeavesNoResult_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("cancel") << u"cancel"_s;
        QTest::newRow("consent withdrawn") << u"consent"_s;
        QTest::newRow("caller gone") << u"caller"_s;
    }
    void aStoppedStepLeavesNoResult()
    {
        QFETCH(QString, stop);
        TempDir gates;
        // Two files act as signals: the step creates started to show it is running, then waits
        // until the test creates gate.
        const QByteArray started = gates.filePath(u"started"_s).toUtf8();
        const QByteArray gate = gates.filePath(u"gate"_s).toUtf8();
        // Deaf to the interrupt, so the late file really appears.
        Run run("trap '' INT\ntouch '" + started + "'\nwhile [ ! -f '" + gate + "' ]; do sleep 0.02; done\n" +
                "printf '# late\\n' > \"$(dirname \"$2\")/youtube.md\"\n" + Run::done(false));
        run.allowCopy();
        CancellationToken caller;
        // The task starts at once and runs as the event loop turns; it is kept here so the test
        // can stop the run before awaiting it.
        QCoro::Task<> running = run.model->generate(caller);
        QTRY_VERIFY(QFileInfo::exists(QString::fromUtf8(started)));
        // Fetched before the stop, since the model lets go of the job and the test must still wait
        // for its exit.
        const std::shared_ptr<Job> job = run.model->activeJob();
        QVERIFY(job);
        // cancel() has to take effect before it returns. The other two ways of stopping are
        // checked after the run has ended.
        if (stop == u"cancel"_s) {
            run.model->cancel();
            QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Idle);
            QVERIFY(!run.model->activeJob());
        } else if (stop == u"consent"_s) {
            run.settings->assistant()->setCopilotCloudConsent({});
        } else {
            caller.cancel();
        }
        // Opened after the stop. Earlier, the step could finish as an ordinary success and the
        // test would prove nothing.
        writeFile(QString::fromUtf8(gate), "");
        await(std::move(running));
        // The run may end before the process does, so the checks wait until the step can write
        // nothing more.
        await(job->awaitExit());
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Idle);
        QCOMPARE(run.model->producedFile(), std::nullopt);
        QVERIFY(!run.model->activeJob());
    }

    // A copy request that outlives its run never writes copy.json, and its answer does not touch
    // the run after it.
    void aSupersededCopyRequestWritesNothing_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("late answer") << false;
        QTest::newRow("late failure") << true;
    }
    void aSupersededCopyRequestWritesNothing()
    {
        QFETCH(bool, fails);
        Run run;
        run.allowCopy();
        run.script->hold = true;
        QCoro::Task<> first = run.model->generate();
        // Makes sure the first request has reached the assistant before it is cancelled; otherwise
        // no late answer could exist.
        QTRY_COMPARE(run.script->asked, 1);
        run.model->cancel();
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Idle);
        // Lets the second run's request through at once. A request that already waits is not
        // affected.
        run.script->hold = false;
        run.script->answer = u"{\"title\":\"second\"}"_s;
        await(run.model->generate());
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Done);
        const QString copy = run.fixture.file(u"copy.json"_s);
        QFile second(copy);
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QByteArray written = second.readAll();
        QVERIFY(written.contains("second"));

        // A held request reads answer and error after its wait, so these values are meant for the
        // first request, not for the finished second run.
        run.script->answer = u"{\"title\":\"first\"}"_s;
        if (fails)
            run.script->error = BrainError::timedOut(90);
        run.script->release();
        // Lets the first run finish completely, so a late write or warning would have happened
        // before the checks below.
        await(std::move(first));
        QFile after(copy);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), written);
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Done);
        QVERIFY(run.model->warnings().isEmpty());
    }

    void anUnapprovedCutIsNotWorkedOn()
    {
        Run run;
        auto setup = run.setup();
        // The model got its Setup at construction, so another approval needs another model.
        setup.isApproved = [] { return false; };
        run.model =
            std::make_unique<YouTubeAssetsModel>(EngineClient(run.engine->runner(), QString()), setup);
        run.generate();
        // No consent was given either, yet the state is not Idle with a warning: approval is
        // checked before the copy request.
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::NotApproved);
        QVERIFY(!run.stepRan());
        QCOMPARE(run.script->asked, 0);
    }

    void theRegistrySeesARunningGeneration()
    {
        TempDir gates;
        const QByteArray gate = gates.filePath(u"gate"_s).toUtf8();
        // The gate file is never created, so the step cannot finish by itself and cancelAll() has
        // to end it.
        Run run("while [ ! -f '" + gate + "' ]; do sleep 0.02; done\n" + Run::done(false));
        ActiveJobRegistry registry;
        auto setup = run.setup();
        setup.registry = &registry;
        // Without a route the run reaches the waiting step with no assistant and no consent.
        run.route = PublishCopyRoute::none();
        run.model =
            std::make_unique<YouTubeAssetsModel>(EngineClient(run.engine->runner(0.3), QString()), setup);
        QCoro::Task<> running = run.model->generate();
        QTRY_VERIFY(run.model->activeJob());
        QVERIFY(registry.hasActiveJobs());
        QCOMPARE(registry.cancelAll(), 1);
        // The state must be Idle as soon as cancelAll() returns; the job's removal from the
        // registry is checked after the run has ended.
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Idle);
        await(std::move(running));
        QVERIFY(!registry.hasActiveJobs());
    }
    // The selected assistant is not signed in: another one that is allowed writes the copy, and
    // the run note says so.
    void theFallbackAssistantWritesTheCopy_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("it answers") << false;
        QTest::newRow("it fails too") << true;
    }
    void theFallbackAssistantWritesTheCopy()
    {
        QFETCH(bool, fails);
        Run run;
        preferences::Settings *settings = run.settings.get();
        settings->assistant()->setBrainProvider(u"claude"_s);
        const AssistantDestination codex = settings->assistant()->assistantDestination(u"codex"_s);
        // Consent goes to codex alone, so the fallback has one candidate that is both ready and
        // allowed.
        settings->assistant()->setCopilotCloudConsent({codex.key()});
        const std::shared_ptr<CopyScript> script = run.script;
        // Builds the assistant for a token: codex is ready, any other needs a login. Both share
        // one script, so a count of 1 at the end means a single assistant was asked.
        auto make = [settings,
                     script](const QString &token) -> std::optional<readiness::AssistantFallback::Candidate> {
            const auto provider = std::make_shared<FakeCopyProvider>(
                script, settings->assistant()->assistantDestination(token),
                token == u"codex"_s ? BrainReadiness::ready() : BrainReadiness::needsLogin(token));
            return readiness::AssistantFallback::Candidate{provider,
                                                           PublishCopyRoute::appGenerated(provider)};
        };
        // The run starts on the route of the selected assistant, claude, and has to leave it by
        // way of the fallback.
        run.route = make(u"claude"_s)->route;
        auto setup = run.setup();
        setup.copyFallback = readiness::AssistantFallback(
            settings, [](std::shared_ptr<const BrainProvider> provider) { return provider->readiness(); },
            make);
        run.model =
            std::make_unique<YouTubeAssetsModel>(EngineClient(run.engine->runner(), QString()), setup);
        if (fails)
            run.script->error = BrainError::notLoggedIn(u"codex"_s);

        run.generate();
        QCOMPARE(run.model->stateKind(), YouTubeAssetsModel::StateKind::Done);
        QCOMPARE(run.script->asked, 1);
        // The note names the fallback in both rows: Ran via when it wrote the copy, Tried via when
        // it failed. A success adds no warning, a failure adds one.
        QVERIFY2(run.model->runNote().value_or(QString()).startsWith(fails ? u"Tried via "_s : u"Ran via "_s),
                 qPrintable(run.model->runNoteText()));
        QCOMPARE(run.stepArguments().contains(u"--copy-json"_s), !fails);
        QCOMPARE(run.model->warnings().size(), fails ? 1 : 0);
    }

    // The whole road with the stand-in engine: the engine prints the prompt, the loopback
    // assistant on this computer answers, the engine writes youtube.md from that copy, and the
    // publish form takes it.
    void theStandInEngineWritesTheAssistantsCopy()
    {
        LoopbackHttpServer server;
        const nlohmann::json copy{{"title", "Fake Title"},
                                  {"description", "Made by the fake."},
                                  {"tags", {"a", "b", "c", "d", "e", "f", "g", "h"}}};
        Run run;
        QVERIFY(standInRun(run, server, copy.dump()));
        const std::unique_ptr<PublishModel> publish = run.fixture.model();
        // The listener is tied to publish, which is destroyed before the run, so no later state
        // change can reach a dead form.
        QObject::connect(run.model.get(), &YouTubeAssetsModel::stateChanged, publish.get(), [&] {
            if (run.model->stateKind() == YouTubeAssetsModel::StateKind::Done)
                publish->reloadCopyFromYoutubeMD();
        });

        run.generate();
        QVERIFY2(run.model->stateKind() == YouTubeAssetsModel::StateKind::Done,
                 qPrintable(run.model->failureText()));
        QCOMPARE(server.requests().size(), 1);
        // w19 is the last word of the transcript, so its presence shows that the prompt reaches to
        // the end of the speech.
        QVERIFY(server.requests().first().body.contains("w19"));
        QFile md(run.md());
        QVERIFY(md.open(QIODevice::ReadOnly));
        QVERIFY(md.readAll().contains("Fake Title"));
        QVERIFY(run.model->warnings().isEmpty());
        // Waits instead of comparing at once, so the form may take the title after generate() has
        // returned.
        QTRY_COMPARE(publish->title(), u"Fake Title"_s);
    }

    // The same road when the assistant answers with copy nested 80,000 levels deep: the window
    // neither crashes nor stalls, the engine refuses the copy as malformed and the texts stay
    // placeholders.
    void aCopyNestedBeyondReasonLeavesPlaceholders()
    {
        LoopbackHttpServer server;
        // The nesting sits inside the content string, so the server's reply itself stays shallow
        // and parses normally; the depth appears when the copy is read.
        const std::string deep = std::string(80000, '[') + std::string(80000, ']');
        Run run;
        QVERIFY(standInRun(run, server, deep));

        run.generate();
        QVERIFY2(run.model->stateKind() == YouTubeAssetsModel::StateKind::Done,
                 qPrintable(run.model->failureText()));
        // The malformed copy is not asked for a second time.
        QCOMPARE(server.requests().size(), 1);
        QFile md(run.md());
        QVERIFY(md.open(QIODevice::ReadOnly));
        QVERIFY(md.readAll().contains("[BRAIN ENDPOINT NEEDED"));
    }
};

// The moc include below is needed because classes with Q_OBJECT are defined in this .cpp; without
// it their signals and slots would have no generated code and linking would fail.
LUMVARDE_TEST(YouTubeAssetsTest)
#include "YouTubeAssetsTest.moc"
