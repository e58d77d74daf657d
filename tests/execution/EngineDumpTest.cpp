/*
 * Checks the runs whose printed output is itself the answer: the translation requests, printed as
 * JSON, and the prompt for the YouTube texts. A scripted runner prints chosen lines, the client
 * gathers them until the stream ends, and the whole is parsed or trimmed. Output that is unusable
 * and runs that fail must both surface as one readable refusal, while a stopped run must surface
 * as a cancellation and never as a partial answer. The last test reads the answers to such
 * requests, where the number of lines has to match.
 */
#include "FakeEngine.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/TranslationRequestDump.h"

#include <QTest>
#include <QTimer>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Spread over three lines on purpose: other tests take the first one or two to get a dump that
// breaks off in the middle.
constexpr auto kDump = R"({"source_digest": "abc123",
 "languages": [{"code": "en", "batches": [
   {"count": 2, "prompt": "Translate these.", "schema": {"type": "object", "required": ["translations"]}}]}]})";

// Makes a runner that prints the given text line by line. Empty text splits into one empty line,
// which is skipped, so that run prints nothing.
std::shared_ptr<test::ScriptedRunner> printing(const QString &output)
{
    auto runner = std::make_shared<test::ScriptedRunner>();
    // The runner hands on no blank lines.
    for (const QString &line : output.split(u'\n')) {
        if (!line.isEmpty())
            runner->state->lines.append(line);
    }
    return runner;
}

// Runs the task to its end and turns a thrown engine error into a value that can be compared. A
// task that succeeds gives no value, and exceptions of other kinds pass through to the caller.
std::optional<EngineError> refusalOf(QCoro::Task<TranslationRequestDump> &&task)
{
    try {
        test::await(std::move(task));
    } catch (const EngineError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class EngineDumpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows one dump from the printed lines to the parsed structure, then checks the request
    // that asked for it.
    void translationRequestsAreParsed()
    {
        auto runner = printing(QString::fromUtf8(kDump));
        const EngineClient client(runner, u"/checkout"_s);
        const TranslationRequestDump dump = test::await(
            client.translationRequests(u"/e/final.srt"_s, {u"en"_s}, true, u"/e/edit.edl.json"_s));
        QCOMPARE(dump.sourceDigest, u"abc123"_s);
        QCOMPARE(dump.languages.size(), 1);
        QCOMPARE(dump.languages[0].code, u"en"_s);
        // The schema is kept as compact JSON text with sorted keys, so "required" comes before
        // "type" although the dump prints them the other way round.
        const TranslationRequestDump::Batch batch{2, u"Translate these."_s,
                                                  uR"({"required":["translations"],"type":"object"})"_s};
        QCOMPARE(dump.languages[0].batches, QList<TranslationRequestDump::Batch>{batch});

        const EngineRunRequest &request = runner->state->requests.first();
        QCOMPARE(request.module, u"helpers.translate_captions"_s);
        QCOMPARE(request.arguments,
                 (QStringList{u"/e/final.srt"_s, u"--to"_s, u"en"_s, u"--glossary"_s, u"--source-edl"_s,
                              u"/e/edit.edl.json"_s, u"--dump-requests"_s}));
        QCOMPARE(request.workingDirectory, u"/checkout"_s);
        // Unlike the steps run as jobs, a dump does not switch on progress output; an event line
        // in between would spoil the JSON.
        QVERIFY(request.environment.isEmpty());
        QVERIFY(!request.lifetime);
    }

    void translationArguments_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QStringList>("arguments");
        // Several languages go into one argument, joined by a comma.
        QTest::newRow("two") << QStringList{u"en"_s, u"fr"_s}
                             << QStringList{u"/c.srt"_s,  u"--to"_s,
                                            u"en,fr"_s,   u"--source-transcript"_s,
                                            u"/t.json"_s, u"--dump-requests"_s};
        // With no language the value is an empty argument, but it is still there. Without it the
        // next flag would stand in the place of the value after "--to".
        QTest::newRow("none") << QStringList{} << QStringList{u"/c.srt"_s,  u"--to"_s,
                                                              QString(),    u"--source-transcript"_s,
                                                              u"/t.json"_s, u"--dump-requests"_s};
    }

    void translationArguments()
    {
        QFETCH(QStringList, languages);
        QFETCH(QStringList, arguments);
        QCOMPARE(EngineClient::translationRequestArguments(u"/c.srt"_s, languages, false, std::nullopt,
                                                           u"/t.json"_s),
                 arguments);
    }

    // Most rows are valid JSON with a single fault, so each one shows that a particular rule is
    // enforced.
    void unusableDumpsAreRefused_data()
    {
        QTest::addColumn<QString>("output");
        // A batch has to hold at least one line; zero is refused although its type is right.
        QTest::newRow("batch of no lines")
            << uR"({"source_digest": "d", "languages": [{"code": "en", "batches": [{"count": 0, "prompt": "p", "schema": {}}]}]})"_s;
        QTest::newRow("empty digest") << uR"({"source_digest": "", "languages": []})"_s;
        QTest::newRow("count as text")
            << uR"({"source_digest": "d", "languages": [{"code": "en", "batches": [{"count": "2", "prompt": "p", "schema": {}}]}]})"_s;
        // The schema here is a string that contains JSON, which does not pass for an object.
        QTest::newRow("schema not an object")
            << uR"({"source_digest": "d", "languages": [{"code": "en", "batches": [{"count": 1, "prompt": "p", "schema": "{}"}]}]})"_s;
        // The dump after the event line is valid by itself. The output is read as a whole, so one
        // foreign line is enough to refuse it.
        QTest::newRow("with a progress line")
            << u"{\"event\":\"start\",\"step\":\"translate_captions\"}\n"_s + QString::fromUtf8(kDump);
        QTest::newRow("nothing printed") << QString();
    }

    // The caller gets the same refusal for every row, whatever was wrong with the output.
    void unusableDumpsAreRefused()
    {
        QFETCH(QString, output);
        const EngineClient client(printing(output), QString());
        const auto error = refusalOf(client.translationRequests(u"/c.srt"_s, {u"en"_s}, false));
        QVERIFY(error);
        QCOMPARE(*error, EngineError::appRefusal(u"translate_captions"_s,
                                                 u"English subtitles could not be generated."_s));
    }

    // An empty language list is a valid answer, unlike an empty digest, and unknown keys such as
    // "x" are ignored.
    void dumpWithoutLanguagesIsValid()
    {
        const auto dump =
            TranslationRequestDump::fromJson(R"({"source_digest": "d", "languages": [], "x": 1})");
        QVERIFY(dump);
        QVERIFY(dump->languages.isEmpty());
    }

    // Exit codes above 128 follow the shell convention of 128 plus the signal number: 130 is an
    // interrupt (2) and 137 a kill (9). Both count as a stop and not as a failure.
    void failedRunsAndStops_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("failure") << 1 << false;
        QTest::newRow("interrupted") << 130 << true;
        QTest::newRow("killed") << 137 << true;
    }

    void failedRunsAndStops()
    {
        QFETCH(int, code);
        QFETCH(bool, cancelled);
        // Only the first line of the dump is printed before the run fails, so there is partial
        // output that must not be returned.
        auto runner = printing(QString::fromUtf8(kDump).section(u'\n', 0, 0));
        runner->state->failure =
            std::make_exception_ptr(EngineError::nonZeroExit(u"helpers.copy_gen"_s, code, u"Traceback"_s));
        const EngineClient client(runner, QString());
        try {
            test::await(client.copyPrompt(u"/e/t.json"_s, u"/e/edit.edl.json"_s));
            QFAIL("a failed dump must not return");
        } catch (const OperationCancelled &) {
            // Each handler checks that the row expected it, so a stop reported as an error fails
            // the test, and so does the reverse.
            QVERIFY(cancelled);
        } catch (const EngineError &error) {
            QVERIFY(!cancelled);
            // The exit code and the "Traceback" text are replaced by a message meant for the user.
            QCOMPARE(error,
                     EngineError::appRefusal(u"copy_gen"_s, u"The YouTube texts could not be generated."_s));
        }
    }

    // A cancelled run must throw, not hand its first lines to the parser and report them as an
    // unusable dump.
    void cancelledDumpIsNeverCutShort()
    {
        auto runner = printing(QString::fromUtf8(kDump).section(u'\n', 0, 1));
        // The stream does not end by itself, so only the cancellation can finish the wait below.
        runner->state->staysOpen = true;
        const EngineClient client(runner, QString());
        CancellationToken cancel;
        // Fires from the event loop while the await below is running. The lambda holds a copy of
        // the token, and cancelling the copy reaches the client's one too.
        QTimer::singleShot(20, [cancel] { cancel.cancel(); });
        try {
            test::await(client.translationRequests(u"/c.srt"_s, {u"en"_s}, false, std::nullopt, std::nullopt,
                                                   cancel));
            QFAIL("a cancelled dump must not return");
        } catch (const OperationCancelled &) {
        }
        // The stream itself has to be cancelled; merely giving up the wait would leave the run
        // going.
        QVERIFY(runner->state->lastStream->isCancelled());
    }

    // Blanks around the prompt go, while the line break inside it stays.
    void copyPromptIsTrimmed()
    {
        auto runner = printing(u"  Write the copy.\nUse the chapters.  "_s);
        const EngineClient client(runner, QString());
        const QString prompt = test::await(
            client.copyPrompt(u"/e/t.json"_s, u"/e/edit.edl.json"_s, u"/s/series.json"_s, 12, u"de"_s));
        QCOMPARE(prompt, u"Write the copy.\nUse the chapters."_s);
        QCOMPARE(runner->state->requests.first().module, u"helpers.copy_gen"_s);
        QCOMPARE(runner->state->requests.first().arguments,
                 (QStringList{u"--transcript"_s, u"/e/t.json"_s, u"--edl"_s, u"/e/edit.edl.json"_s,
                              u"--series"_s, u"/s/series.json"_s, u"--dump-prompt"_s, u"--episode"_s, u"12"_s,
                              u"--output-language"_s, u"de"_s}));
        // An empty output language is treated like a missing one: neither leaves a flag behind.
        QCOMPARE(EngineClient::copyPromptArguments(u"/t"_s, u"/e"_s, std::nullopt, std::nullopt, QString()),
                 (QStringList{u"--transcript"_s, u"/t"_s, u"--edl"_s, u"/e"_s, u"--dump-prompt"_s}));
    }

    void blankPromptIsRefused()
    {
        // Both lines hold only blanks, but neither is empty, so they do reach the client. Nothing
        // remains after trimming, and that is refused like a failed run.
        auto runner = printing(u"   \n\t"_s);
        const EngineClient client(runner, QString());
        try {
            test::await(client.copyPrompt(u"/e/t.json"_s, u"/e/edit.edl.json"_s));
            QFAIL("a blank prompt must not return");
        } catch (const EngineError &error) {
            QCOMPARE(error,
                     EngineError::appRefusal(u"copy_gen"_s, u"The YouTube texts could not be generated."_s));
        }
    }

    // Uses a real process to show that output over several lines is put together again before it
    // is parsed.
    void dumpThroughARealChild()
    {
        // Printed over several lines, with a blank one the runner drops.
        const test::FakeEngine engine(
            "cat <<'EOF'\n{\"source_digest\": \"d\",\n\n \"languages\": []}\nEOF\n");
        const EngineClient client(engine.runner(), QString());
        const TranslationRequestDump dump =
            test::await(client.translationRequests(u"/c.srt"_s, {u"en"_s}, false));
        QCOMPARE(dump.sourceDigest, u"d"_s);
    }

    // An answer is accepted whole or not at all; one bad entry leaves no lines.
    void answerLines_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<std::optional<QStringList>>("lines");
        QTest::newRow("exact") << uR"({"translations": ["a", "b"]})"_s << qint64(2)
                               << std::optional<QStringList>(QStringList{u"a"_s, u"b"_s});
        QTest::newRow("extra keys") << uR"({"translations": ["a"], "note": "x"})"_s << qint64(1)
                                    << std::optional<QStringList>(QStringList{u"a"_s});
        // Two lines where three were asked for could not be matched to their originals, so the
        // answer is refused.
        QTest::newRow("too few") << uR"({"translations": ["a", "b"]})"_s << qint64(3)
                                 << std::optional<QStringList>();
        QTest::newRow("not strings") << uR"({"translations": ["a", 2]})"_s << qint64(2)
                                     << std::optional<QStringList>();
        // The JSON inside the fence would be valid, but the fence is not stripped.
        QTest::newRow("fenced") << u"```json\n{\"translations\": [\"a\"]}\n```"_s << qint64(1)
                                << std::optional<QStringList>();
        QTest::newRow("array") << uR"(["a"])"_s << qint64(1) << std::optional<QStringList>();
    }

    void answerLines()
    {
        QFETCH(QString, answer);
        QFETCH(qint64, count);
        QFETCH(std::optional<QStringList>, lines);
        QCOMPARE(TranslationRequestDump::linesFromAnswer(answer, count), lines);
    }
};

LUMVARDE_TEST(EngineDumpTest)
#include "EngineDumpTest.moc"
