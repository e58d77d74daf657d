/*
 * Drives the export's English subtitle step from end to end, with a scripted assistant in place of
 * a real one and a shell script in place of the engine's translator. On the app-generated route
 * the translator runs twice: first to dump its prompts, then, once the assistant has answered them
 * batch by batch, to apply the answers file. On the endpoint route it runs once and does the
 * sending itself. The tests read the outcome from the model's state, warning and subtitle path,
 * and from the recorded runs and prompts. Apart from a cancel, trouble with the subtitles leaves
 * the export done and shows up only as a warning.
 */
#include "ExportFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "export/EnglishSubtitleAssistant.h"
#include "export/ExportModel.h"
#include "export/ExportSubtitles.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;

namespace {

const AssistantDestination claude{u"claude"_s, u"claude"_s};
// Expected both when the step fails and when it claims success without writing a file.
const QString couldNot = u"English subtitles could not be generated."_s;

// The assistant layer as the export sees it, answering from a script.
class FakeSubtitleAssistant : public EnglishSubtitleAssistant
{
public:
    // By default the app asks the selected assistant, which is not on this computer and so needs
    // consent.
    SubtitleRoute route{SubtitleRoute::Kind::AppGenerated, claude, false, {}, {}};
    bool allowed = true;
    bool fallbackChooser = false;
    std::optional<SubtitleFallback> fallback;
    // Answers handed out in turn; the last one repeats.
    QStringList answers;
    // Every request is recorded before it is answered, so a repeated prompt shows a retry.
    QStringList prompts;
    // Runs in the middle of a request, after the prompt is recorded and before the answer is
    // returned. Tests use it to change the cut or to cancel at that moment.
    std::function<void()> onAsk;
    int sendChecks = 0;

    AssistantDestination selectedDestination() const override { return claude; }
    bool selectedIsOnDevice() const override { return false; }
    QString displayLabel(const AssistantDestination &destination) const override
    {
        return u"Label of "_s + destination.provider;
    }
    SubtitleRoute selectedRoute() const override { return route; }
    bool hasFallbackChooser() const override { return fallbackChooser; }
    QCoro::Task<std::optional<SubtitleFallback>> resolveFallback() override
    {
        co_return std::optional<SubtitleFallback>(fallback); // a copy: co_return moves from lvalues
    }
    std::optional<AssistantDestination>
    liveDestination(const std::optional<SubtitleFallback> &chosen) const override
    {
        // A chosen fallback decides the destination; without one it is the selected assistant.
        return chosen ? chosen->destination : claude;
    }
    // An assistant on this computer needs no consent.
    bool permits(const AssistantDestination &, bool onDevice) const override { return onDevice || allowed; }
    void checkBeforeSend(const AssistantDestination &, bool onDevice) override
    {
        ++sendChecks;
        // Refusal is signalled by an exception and not by a return value, so a caller cannot go on
        // by overlooking it.
        if (!onDevice && !allowed)
            throw OperationCancelled();
    }
    void checkAfterAnswer(const AssistantDestination &destination, bool onDevice) override
    {
        // The answer is held to the same consent as the request, so one that arrives after consent
        // is gone is refused as well.
        checkBeforeSend(destination, onDevice);
    }
    QCoro::Task<QString> completeJSON(const SubtitleRoute &, QString prompt, QString,
                                      CancellationToken) override
    {
        prompts << prompt;
        if (onAsk)
            onAsk();
        // Takes from the front while more than one answer is left. With two answers x and y, three
        // calls give x, y, y; an empty list gives an empty string.
        co_return answers.size() > 1 ? answers.takeFirst() : QString(answers.value(0));
    }
};

// The dump the fake translator prints: one language with two batches of two and one lines, and
// an empty second language.
const QByteArray dump = R"({"source_digest":"abc","languages":[{"code":"en","batches":[)"
                        R"({"count":2,"prompt":"p1","schema":{}},{"count":1,"prompt":"p2","schema":{}}]},)"
                        R"({"code":"fr","batches":[]}]})";

// A translator that prints the dump, or copies the answers file and its modes next to the cut
// and writes the English subtitles.
QByteArray translator()
{
    // Works in two modes. With --dump-requests it prints the dump and exits at once. Otherwise it
    // looks for the argument after --translations-json and, if there is one, copies that file and
    // records the octal modes of the file and then of its folder, because the test cannot look at
    // them after the export.
    return "case \" $* \" in *' --dump-requests '*) echo '" + dump +
           "'; exit 0;; esac\n"
           "answers=''; prev=''\n"
           "for a in \"$@\"; do [ \"$prev\" = --translations-json ] && answers=\"$a\"; prev=\"$a\"; done\n"
           "if [ -n \"$answers\" ]; then cp \"$answers\" \"$ROOT/answers.json\"; "
           "stat -c '%a' \"$answers\" \"$(dirname \"$answers\")\" > \"$ROOT/modes\"; fi\n"
           "printf 'x' > \"$(dirname \"$1\")/final.en.srt\"\n"
           "echo '{\"event\":\"done\",\"step\":\"translate_captions\"}'\n";
}

} // namespace

// Each test builds a fixture, a scripted assistant and a model, runs an export to its end and then
// checks what was left behind. The fixture is declared first, so it outlives the model that uses
// its client and folders.
class EnglishSubtitlesTest : public QObject
{
    Q_OBJECT

private:
    // The switch is already on when the model is returned, so every test starts with subtitles
    // requested. A null assistant stands for none being set up.
    std::unique_ptr<ExportModel> model(test::ExportFixture &f,
                                       std::shared_ptr<FakeSubtitleAssistant> assistant)
    {
        ExportModel::Setup setup = f.setup();
        setup.subtitles = std::move(assistant);
        auto made = std::make_unique<ExportModel>(f.client(), setup);
        made->setMusicBed(false);
        made->setTranslateEnglish(true);
        return made;
    }

private Q_SLOTS:
    void assistantAnswersGoToTheEngineInAPrivateFile()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.translate_captions"_s, translator());
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        // One line too many for the first batch, then right; then the second batch.
        assistant->answers = {uR"({"translations":["a","b","c"]})"_s, uR"({"translations":["a","b"]})"_s,
                              uR"({"translations":["c"]})"_s};
        auto m = model(f, assistant);
        test::await(m->exportCut(false));

        QCOMPARE(m->stateKind(), ExportModel::StateKind::Done);
        QVERIFY2(!m->translateWarning(), qPrintable(m->translateWarning().value_or(QString())));
        QCOMPARE(m->enSrtURL(), std::optional(f.file(u"final.en.srt"_s)));
        // The first answer has three lines for a batch of two, so p1 is asked again before p2 is
        // sent.
        QCOMPARE(assistant->prompts, (QStringList{u"p1"_s, u"p1"_s, u"p2"_s}));
        // A language without batches still gets its own empty list, and the rejected answer leaves
        // no trace.
        QCOMPARE(test::readFile(f.root() + u"/answers.json"_s),
                 QByteArray(R"({"source_digest":"abc","translations":{"en":[["a","b"],["c"]],"fr":[]}})"));
        // The file can be read and written by its owner only, and its folder is closed to
        // everybody else.
        QCOMPARE(test::readFile(f.root() + u"/modes"_s), QByteArray("600\n700\n"));

        const QList<QStringList> runs = f.runsOf(u"helpers.translate_captions"_s);
        // The first run is the dump and the second applies the answers.
        QCOMPARE(runs.size(), 2);
        const QStringList apply = runs[1];
        // If the flag were missing, indexOf() would give -1 and this would pick the captions file,
        // whose folder then fails the name check below.
        const QString answers = apply.value(apply.indexOf(u"--translations-json"_s) + 1);
        QVERIFY(QFileInfo(answers).absolutePath().section(u'/', -1).startsWith(u"lumvarde-translate-"_s));
        // The temporary folder is gone once the export has ended, which is why the script kept a
        // copy.
        QVERIFY(!QFileInfo::exists(QFileInfo(answers).absolutePath()));
        QCOMPARE(apply.mid(0, 6), (QStringList{f.file(u"final.srt"_s), u"--to"_s, u"en"_s, u"--glossary"_s,
                                               u"--format"_s, u"both"_s}));
        // Entry 6, between the two compared parts, is the --translations-json flag, and entry 7 is
        // its file.
        QCOMPARE(apply.mid(7), (QStringList{answers, u"--source-edl"_s, f.edl(), u"--source-transcript"_s,
                                            f.file(u"transcript.json"_s)}));
    }

    void threeWrongAnswersStopBeforeTheEngine()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.translate_captions"_s, translator());
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        // One line for a batch of two is wrong, and being the only answer it repeats on each try.
        // After the third the step gives up, and p2 is never sent.
        assistant->answers = {uR"({"translations":["a"]})"_s};
        auto m = model(f, assistant);
        test::await(m->exportCut(false));
        QCOMPARE(m->stateKind(), ExportModel::StateKind::Done);
        QCOMPARE(m->translateWarning(),
                 std::optional(
                     u"The assistant's answer could not be read: the assistant did not return one line per "
                     "subtitle"_s));
        QCOMPARE(assistant->prompts.size(), 3);
        QCOMPARE(f.runsOf(u"helpers.translate_captions"_s).size(), 1); // the dump only
        QCOMPARE(m->enSrtURL(), std::nullopt);
    }

    void changedRedactionsStopTheNextSend()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.translate_captions"_s, translator());
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        assistant->answers = {uR"({"translations":["a","b"]})"_s, uR"({"translations":["c"]})"_s};
        const QString edl = f.edl();
        // Moves the end of a redaction from 7.0 to 7.5 while the first batch is being answered.
        // replace() does nothing if the text is not found, so the search string has to match the
        // fixture's cut to the last space.
        assistant->onAsk = [edl] {
            QByteArray cut = test::readFile(edl);
            cut.replace(R"("redact_spans": [{"start": 6.5, "end": 7.0}])",
                        R"("redact_spans": [{"start": 6.5, "end": 7.5}])");
            test::writeFile(edl, cut);
        };
        auto m = model(f, assistant);
        test::await(m->exportCut(false));
        QCOMPARE(m->translateWarning(),
                 std::optional(
                     u"The captions belong to an earlier cut. Export the captions again from the current "
                     "cut, then translate them."_s));
        // The first answer was well formed, so what holds back the second batch is the changed cut
        // alone.
        QCOMPARE(assistant->prompts.size(), 1);
        QCOMPARE(f.runsOf(u"helpers.translate_captions"_s).size(), 1); // the dump only
    }

    void withoutConsentTheSwitchTurnsOff()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        assistant->allowed = false;
        auto m = model(f, assistant);
        // A destination to ask about is given only for switching on; switching off sends nothing
        // and needs no consent.
        QCOMPARE(m->translateConsentToAsk(true), std::optional(claude));
        QCOMPARE(m->translateConsentToAsk(false), std::nullopt);
        QCOMPARE(m->translateToggleLabel(), u"Generate English subtitles (via Label of claude)"_s);
        test::await(m->exportCut(false));
        QCOMPARE(m->stateKind(), ExportModel::StateKind::Done);
        QVERIFY(!m->translateEnglish());
        QCOMPARE(m->translateWarning(), std::optional(ExportSubtitles::translateConsentHint(claude)));
        // Not even the dump runs without consent.
        QVERIFY(f.runsOf(u"helpers.translate_captions"_s).isEmpty());
    }

    void withAFallbackTheSwitchStaysAndTheNoteTells()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.translate_captions"_s, translator());
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        assistant->fallbackChooser = true;
        const AssistantDestination codex{u"codex"_s, u"codex"_s};
        // The fallback leads to a different destination from the selected one, so the hint checked
        // below shows which of the two the model went by.
        assistant->fallback = SubtitleFallback{
            {SubtitleRoute::Kind::AppGenerated, codex, false, {}, {}}, codex, u"ran"_s, u"tried"_s, 1};
        assistant->answers = {uR"({"translations":["a","b"]})"_s, uR"({"translations":["c"]})"_s};
        auto m = model(f, assistant);
        test::await(m->exportCut(false));
        QCOMPARE(m->translateRunNote(), std::optional(u"ran"_s));
        QVERIFY(m->enSrtURL());

        // The same model exports again, now without consent. Unlike the case without a chooser,
        // the switch stays on, and the hint names the fallback's destination.
        assistant->allowed = false;
        test::await(m->exportCut(false));
        QVERIFY(m->translateEnglish());
        QVERIFY2(m->translateWarning() == ExportSubtitles::translateConsentHint(codex),
                 qPrintable(m->translateWarning().value_or(u"none"_s)));
    }

    void noAssistantSetUp()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto m = model(f, nullptr);
        test::await(m->exportCut(false));
        QCOMPARE(m->stateKind(), ExportModel::StateKind::Done);
        QCOMPARE(
            m->translateWarning(),
            std::optional(u"English subtitles not generated: no assistant is set up. Choose one in Settings "
                          "\u203a Assistant."_s));
    }

    void switchOffClearsTheLastOutcome()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto m = model(f, nullptr);
        test::await(m->exportCut(false));
        // Makes sure there is an old warning; otherwise the check after the second export would
        // prove nothing.
        QVERIFY(m->translateWarning());
        m->setTranslateEnglish(false);
        test::await(m->exportCut(false));
        QCOMPARE(m->translateWarning(), std::nullopt);
        QVERIFY(f.runsOf(u"helpers.translate_captions"_s).isEmpty());
    }

    void endpointRouteLetsTheEngineSend_data()
    {
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QStringList>("middle");
        // Both rows use the same loopback address, so --zero-cloud has to follow from the onDevice
        // flag and not from the address. The empty model name leaves --model out.
        QTest::newRow("on this computer")
            << true << QString()
            << QStringList{u"--base-url"_s, u"http://127.0.0.1:1234/v1"_s, u"--zero-cloud"_s};
        QTest::newRow("remote") << false << u"m1"_s
                                << QStringList{u"--base-url"_s, u"http://127.0.0.1:1234/v1"_s, u"--model"_s,
                                               u"m1"_s};
    }

    void endpointRouteLetsTheEngineSend()
    {
        QFETCH(bool, onDevice);
        QFETCH(QString, modelName);
        QFETCH(QStringList, middle);
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        assistant->route = {SubtitleRoute::Kind::EngineEndpoint, claude, onDevice,
                            u"http://127.0.0.1:1234/v1"_s, modelName};
        auto m = model(f, assistant);
        test::await(m->exportCut(false));
        QCOMPARE(m->enSrtURL(), std::optional(f.file(u"final.en.srt"_s)));
        QStringList expected{f.file(u"final.srt"_s), u"--to"_s,     u"en"_s,
                             u"--glossary"_s,        u"--format"_s, u"both"_s};
        expected << middle << u"--source-edl"_s << f.edl() << u"--source-transcript"_s
                 << f.file(u"transcript.json"_s);
        // Exactly one run: with this route there is no dump beforehand.
        QCOMPARE(f.runsOf(u"helpers.translate_captions"_s), QList<QStringList>{expected});
        // The app itself asks the assistant nothing.
        QVERIFY(assistant->prompts.isEmpty());
    }

    void onlyANewFileCountsAsEnglishSubtitles()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // A file from an earlier export is already there, and the step below reports success
        // without touching it. Its mere existence must not count as a result.
        QVERIFY(test::writeFile(f.file(u"final.en.srt"_s), "from an earlier cut"));
        f.setStep(u"helpers.translate_captions"_s,
                  "echo '{\"event\":\"done\",\"step\":\"translate_captions\"}'\n");
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        // The route is on this computer, so consent plays no part in the outcome.
        assistant->route = {
            SubtitleRoute::Kind::EngineEndpoint, claude, true, u"http://127.0.0.1:1/v1"_s, {}};
        auto m = model(f, assistant);
        test::await(m->exportCut(false));
        QCOMPARE(m->stateKind(), ExportModel::StateKind::Done);
        QCOMPARE(m->enSrtURL(), std::nullopt);
        QCOMPARE(m->translateWarning(), std::optional(couldNot));
    }

    void aFailedStepGivesTheSafeSentence()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The step's error output must not reach the user; the warning is compared whole, so no
        // piece of it can slip in.
        f.setStep(u"helpers.translate_captions"_s, "echo 'Traceback: secret stuff' >&2; exit 1\n");
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        assistant->route = {
            SubtitleRoute::Kind::EngineEndpoint, claude, true, u"http://127.0.0.1:1/v1"_s, {}};
        auto m = model(f, assistant);
        test::await(m->exportCut(false));
        QCOMPARE(m->stateKind(), ExportModel::StateKind::Done);
        QCOMPARE(m->translateWarning(), std::optional(couldNot));
    }

    void cancelWhileTheAssistantAnswers()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.translate_captions"_s, translator());
        auto assistant = std::make_shared<FakeSubtitleAssistant>();
        assistant->answers = {uR"({"translations":["a","b"]})"_s, uR"({"translations":["c"]})"_s};
        auto m = model(f, assistant);
        ExportModel *raw = m.get();
        // Cancels from inside the running request. The raw pointer stays valid because m lives
        // until the end of the test.
        assistant->onAsk = [raw] { raw->cancel(); };
        test::await(m->exportCut(false));
        // A cancel is not a failure: the model goes back to idle without a warning.
        QCOMPARE(m->stateKind(), ExportModel::StateKind::Idle);
        QCOMPARE(m->translateWarning(), std::nullopt);
        // The answer to p1 still comes back after the cancel, but p2 is no longer sent.
        QCOMPARE(assistant->prompts.size(), 1);
        QCOMPARE(f.runsOf(u"helpers.translate_captions"_s).size(), 1); // the dump only
    }
};

LUMVARDE_TEST(EnglishSubtitlesTest)
#include "EnglishSubtitlesTest.moc"
