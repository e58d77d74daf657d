/*
 * Pins down what an engine client hands to its runner for each step: module, arguments,
 * environment and the paths it asks access for. A shared table pairs a callable that starts a job
 * with the request it should produce, and one data-driven test plays every row against a scripted
 * runner that records requests. The remaining tests follow the approval's search for a recorded
 * source, the feedback note that travels in a file, and the text form of numbers. Each test builds
 * its own runner and client, so recorded requests do not carry over from one row to the next.
 */
#include "FakeEngine.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/requests/CleanTranscriptRequest.h"
#include "execution/requests/CutDecisionRequest.h"
#include "execution/requests/DictationRequest.h"
#include "execution/requests/PackTranscriptsRequest.h"
#include "execution/requests/ProjectAutonomyRequest.h"
#include "execution/requests/RedactRequest.h"
#include "execution/requests/SpeechModelRequest.h"
#include "execution/requests/TranscribeRequest.h"
#include "execution/requests/YoutubeCheckRequest.h"
#include "execution/requests/YoutubeConnectRequest.h"
#include "execution/requests/YoutubeSetPublishAtRequest.h"
#include "project/ProjectState.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QTest>
#include <QTimeZone>

#include <functional>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::execution::requests;
using namespace Qt::StringLiterals;
using CutGrade = EngineClient::CutGrade;

namespace {

// One expected request. The job cannot be stored here, because the client it starts from is built
// anew for every row, so the row keeps a callable instead.
struct StepCase
{
    // A plain C string, since QTest::newRow takes one. The rows use string literals, which outlive
    // the table.
    const char *name;
    std::function<std::shared_ptr<Job>(const EngineClient &)> start;
    QString step;
    QString module;
    QStringList arguments;
    // Only what the step adds itself. The progress variable is common to all rows and is added by
    // the test before comparing.
    EngineEnvironment environment;
    // Paths expected in a single request for access. Empty means that access must not be asked for
    // at all.
    QStringList accessPaths;
};

// Both the data function and the test read this list, so an index taken in one names the same row
// in the other.
const QList<StepCase> &stepCases()
{
    // Built once, on the first call. The rows are filled by position, and the last two braces are
    // environment and access paths, so swapping them would put paths where variables belong.
    static const QList<StepCase> cases = {
        {"transcribe",
         [](const EngineClient &c) {
             // The two missing values are model and language. Their flags must then be absent, not
             // present with an empty value.
             return c.start(
                 TranscribeRequest{u"/a.mov"_s, u"/t.json"_s, std::nullopt, std::nullopt}.request());
         },
         u"transcribe"_s,
         u"helpers.transcribe"_s,
         {u"/a.mov"_s, u"-o"_s, u"/t.json"_s},
         {},
         {}},
        {"transcribe with model and language",
         [](const EngineClient &c) {
             // With both options set, the flags follow the output path, model before language.
             return c.start(TranscribeRequest{u"/a.mov"_s, u"/t.json"_s, u"tiny"_s, u"de"_s}.request());
         },
         u"transcribe"_s,
         u"helpers.transcribe"_s,
         {u"/a.mov"_s, u"-o"_s, u"/t.json"_s, u"--model"_s, u"tiny"_s, u"--language"_s, u"de"_s},
         {},
         {}},
        {"clean transcript",
         [](const EngineClient &c) {
             // The input is a bare positional argument, while the output needs its flag.
             return c.start(CleanTranscriptRequest{u"/e/t.json"_s, u"/e/c.json"_s}.request());
         },
         u"clean_transcript"_s,
         u"helpers.clean_transcript"_s,
         {u"/e/t.json"_s, u"-o"_s, u"/e/c.json"_s},
         {},
         {}},
        {"pack transcripts",
         [](const EngineClient &c) {
             // The folder alone is enough: without a threshold or output path, neither flag
             // appears.
             return c.start(PackTranscriptsRequest{u"/e"_s, std::nullopt, std::nullopt}.request());
         },
         u"pack_transcripts"_s,
         u"helpers.pack_transcripts"_s,
         {u"--edit-dir"_s, u"/e"_s},
         {},
         {}},
        {"pack transcripts with threshold and output",
         [](const EngineClient &c) {
             // The threshold keeps its decimal place and goes out as "3.0", whereas the cut
             // decision rows write whole seconds as "2".
             return c.start(PackTranscriptsRequest{u"/e"_s, 3.0, u"/e/p.json"_s}.request());
         },
         u"pack_transcripts"_s,
         u"helpers.pack_transcripts"_s,
         {u"--edit-dir"_s, u"/e"_s, u"--silence-threshold"_s, u"3.0"_s, u"-o"_s, u"/e/p.json"_s},
         {},
         {}},
        {"gentle cut decision",
         [](const EngineClient &c) {
             // The transcript and the cut list are both derived from the edit folder: "/e" gives
             // "/e/transcript.clean.json" and "/e/edit.edl.json". The gentle grade supplies the
             // numbers 1.3 and 0.45.
             return c.start(
                 CutDecisionRequest::proposal(u"/e"_s, u"/v/a.mov"_s, CutGrade::gentle()).request());
         },
         u"cut_decision"_s,
         u"helpers.cut_decision"_s,
         {u"/e/transcript.clean.json"_s, u"-o"_s, u"/e/edit.edl.json"_s, u"--policy"_s, u"standard"_s,
          u"--min-silence"_s, u"1.3"_s, u"--breathing-room"_s, u"0.45"_s, u"--cut-grade"_s, u"gentle"_s,
          u"--video"_s, u"/v/a.mov"_s, u"--content-profile"_s, u"auto"_s, u"--pause-vision"_s},
         {},
         {}},
        {"custom cut decision",
         [](const EngineClient &c) {
             // The folder ends in a slash here, yet the expected paths are the same as for "/e",
             // with no doubled slash. The custom numbers 2 and 0.25 come out as "2" and "0.25",
             // without padding.
             return c.start(
                 CutDecisionRequest::proposal(u"/e/"_s, u"/v/a.mov"_s, CutGrade::custom(2, 0.25)).request());
         },
         u"cut_decision"_s,
         u"helpers.cut_decision"_s,
         {u"/e/transcript.clean.json"_s, u"-o"_s, u"/e/edit.edl.json"_s, u"--policy"_s, u"standard"_s,
          u"--min-silence"_s, u"2"_s, u"--breathing-room"_s, u"0.25"_s, u"--cut-grade"_s, u"custom"_s,
          u"--video"_s, u"/v/a.mov"_s, u"--content-profile"_s, u"auto"_s, u"--pause-vision"_s},
         {},
         {}},
        {"autonomy",
         [](const EngineClient &c) {
             // The enum value is spelled "auto" on the command line, not by its own name.
             return c.start(ProjectAutonomyRequest{u"/p"_s, AutonomyLevel::automatic}.request());
         },
         u"project_md"_s,
         u"helpers.project_md"_s,
         {u"/p"_s, u"--set-autonomy"_s, u"auto"_s},
         {},
         {}},
        {"approve with source",
         [](const EngineClient &c) {
             // Without the final flag, the source is named in the arguments but access is asked
             // for the edit folder only.
             return c.approve(u"/e/edit.edl.json"_s, u"Anna"_s, u"/e"_s, u"/v/a.mov"_s);
         },
         u"approve"_s,
         u"helpers.approve"_s,
         {u"--edl"_s, u"/e/edit.edl.json"_s, u"--approver"_s, u"Anna"_s, u"--source"_s, u"/v/a.mov"_s},
         {},
         {u"/e"_s}},
        {"approve sandboxed",
         [](const EngineClient &c) {
             // The flag leaves the command line untouched and changes only the request for access,
             // which now holds the source as well, in the same single request.
             return c.approve(u"/e/edit.edl.json"_s, u"Anna"_s, u"/e"_s, u"/v/a.mov"_s, true);
         },
         u"approve"_s,
         u"helpers.approve"_s,
         {u"--edl"_s, u"/e/edit.edl.json"_s, u"--approver"_s, u"Anna"_s, u"--source"_s, u"/v/a.mov"_s},
         {},
         {u"/e"_s, u"/v/a.mov"_s}},
        {"approve without any source",
         [](const EngineClient &c) {
             // No source is given and none can be recorded in a folder that does not exist. The
             // step still runs, without "--source", and asks only for the folder.
             return c.approve(u"/nonexistent/edit.edl.json"_s, u"Anna"_s, u"/nonexistent"_s, std::nullopt,
                              true);
         },
         u"approve"_s,
         u"helpers.approve"_s,
         {u"--edl"_s, u"/nonexistent/edit.edl.json"_s, u"--approver"_s, u"Anna"_s},
         {},
         {u"/nonexistent"_s}},
        {"redact without ranges",
         [](const EngineClient &c) {
             // An empty range list yields no "--force-cut" at all, and the missing video and
             // output drop their flags too.
             return c.start(RedactRequest{u"/e/edit.edl.json"_s, {}, std::nullopt, std::nullopt}.request());
         },
         u"redact"_s,
         u"helpers.redact"_s,
         {u"apply"_s, u"--edl"_s, u"/e/edit.edl.json"_s},
         {},
         {}},
        {"redact with ranges",
         [](const EngineClient &c) {
             // Each range repeats the flag with its own start and end, in list order. Whole
             // numbers get a decimal place, so {1.5, 3} becomes "1.5" "3.0" and {10, 12.25}
             // becomes "10.0" "12.25".
             return c.start(RedactRequest{
                 u"/e/edit.edl.json"_s, {{1.5, 3}, {10, 12.25}}, u"/v/a.mov"_s, u"/e/out.json"_s}
                                .request());
         },
         u"redact"_s,
         u"helpers.redact"_s,
         {u"apply"_s, u"--edl"_s, u"/e/edit.edl.json"_s, u"--force-cut"_s, u"1.5"_s, u"3.0"_s,
          u"--force-cut"_s, u"10.0"_s, u"12.25"_s, u"--video"_s, u"/v/a.mov"_s, u"-o"_s, u"/e/out.json"_s},
         {},
         {}},
        {"music bed file wins over mood",
         [](const EngineClient &c) {
             // Mood and file are both given. Only the file reaches the command line; "calm" must
             // not appear next to it.
             return c.musicBed(u"/e/r.mp4"_s, u"/e/m.mp4"_s, u"calm"_s, u"/music/bed.mp3"_s, 0.2);
         },
         u"music_bed"_s,
         u"helpers.music_bed"_s,
         {u"--in"_s, u"/e/r.mp4"_s, u"--out"_s, u"/e/m.mp4"_s, u"--bed"_s, u"/music/bed.mp3"_s,
          u"--bed-volume"_s, u"0.2"_s},
         {},
         {}},
        {"music bed by mood",
         [](const EngineClient &c) { return c.musicBed(u"/e/r.mp4"_s, u"/e/m.mp4"_s, u"calm"_s); },
         u"music_bed"_s,
         u"helpers.music_bed"_s,
         {u"--in"_s, u"/e/r.mp4"_s, u"--out"_s, u"/e/m.mp4"_s, u"--mood"_s, u"calm"_s},
         {},
         {}},
        {"dictation",
         [](const EngineClient &c) {
             // There is no output flag: the request names just the recording and the model.
             return c.start(DictationRequest{u"/tmp/d.wav"_s, u"base"_s}.request());
         },
         u"dictation"_s,
         u"helpers.dictation"_s,
         {u"/tmp/d.wav"_s, u"--model"_s, u"base"_s},
         {},
         {}},
        {"speech model status",
         [](const EngineClient &c) {
             // The action alone decides the command, which is a single flag with no value.
             return c.start(SpeechModelRequest{SpeechModelRequest::Action::status}.request());
         },
         u"speech_model"_s,
         u"helpers.speech_model"_s,
         {u"--status"_s},
         {},
         {}},
        {"speech model ensure",
         [](const EngineClient &c) {
             return c.start(SpeechModelRequest{SpeechModelRequest::Action::ensure}.request());
         },
         u"speech_model"_s,
         u"helpers.speech_model"_s,
         {u"--ensure"_s},
         {},
         {}},
        {"youtube connect",
         [](const EngineClient &c) {
             // Both file paths travel in the environment, so the arguments carry nothing but the
             // action.
             return c.start(
                 requests::YoutubeConnectRequest{u"/s/client.json"_s, u"/s/token.json"_s}.request());
         },
         u"youtube_connect"_s,
         u"helpers.youtube_upload"_s,
         {u"--authenticate"_s},
         {{u"YOUTUBE_TOKEN_PATH"_s, u"/s/token.json"_s}, {u"YOUTUBE_CLIENT_SECRET"_s, u"/s/client.json"_s}},
         {}},
        {"youtube connect without client secret",
         [](const EngineClient &c) {
             // A missing client secret leaves its variable out altogether. An empty value would be
             // a different environment and fail the comparison.
             return c.start(requests::YoutubeConnectRequest{std::nullopt, u"/s/token.json"_s}.request());
         },
         u"youtube_connect"_s,
         u"helpers.youtube_upload"_s,
         {u"--authenticate"_s},
         {{u"YOUTUBE_TOKEN_PATH"_s, u"/s/token.json"_s}},
         {}},
        {"youtube check",
         [](const EngineClient &c) {
             // The check runs the same module as connecting, but under a step name of its own, and
             // needs only the token.
             return c.start(requests::YoutubeCheckRequest{u"/s/token.json"_s}.request());
         },
         u"youtube_check"_s,
         u"helpers.youtube_upload"_s,
         {u"--check"_s},
         {{u"YOUTUBE_TOKEN_PATH"_s, u"/s/token.json"_s}},
         {}},
        {"publish time of an id that looks like an option",
         [](const EngineClient &c) {
             // The id starts with a dash, so as a separate argument it could be read as an option.
             // Joining it to the flag with "=" keeps it a value. The UTC time is written in ISO
             // form with a closing "Z".
             return c.start(requests::YoutubeSetPublishAtRequest{
                 u"-x9Ab"_s, QDateTime(QDate(2026, 5, 1), QTime(10, 0), QTimeZone::utc()), u"/s/token.json"_s}
                                .request());
         },
         u"youtube_set_publish_at"_s,
         u"helpers.youtube_upload"_s,
         {u"--set-publish-at"_s, u"--video-id=-x9Ab"_s, u"--publish-at"_s, u"2026-05-01T10:00:00Z"_s},
         {{u"YOUTUBE_TOKEN_PATH"_s, u"/s/token.json"_s}},
         {}},
    };
    return cases;
}

// Stands in for the access grants and notes what was asked. The callable it hands out points back
// to this object, so it must outlive the client; the tests declare it first for that reason of
// lifetime.
struct RecordingGrants
{
    // One entry per request, in order, so the tests can tell one request with two paths from two
    // requests with one.
    QList<QStringList> asked;
    FileAccessGrants grants()
    {
        // Returns no releases, because nothing was really opened that would have to be given back.
        return FileAccessGrants{[this](const QStringList &paths) {
            asked.append(paths);
            return QList<FileAccessGrants::Release>();
        }};
    }
};

} // namespace

// Holds no state between tests; what a test needs is local to it, apart from the table above.
class EngineClientStepsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row carries just an index, which spares teaching Qt's test data about a struct that
    // holds a callable. The row name still comes from the table, so a failure names the step.
    void stepCommandLines_data()
    {
        QTest::addColumn<int>("index");
        for (qsizetype i = 0; i < stepCases().size(); ++i)
            QTest::newRow(stepCases().at(i).name) << int(i);
    }

    // Starts the job, lets it run to its end and only then compares the recorded request with the
    // row.
    void stepCommandLines()
    {
        QFETCH(int, index);
        const StepCase &expected = stepCases().at(index);
        auto runner = std::make_shared<test::ScriptedRunner>();
        RecordingGrants grants;
        const EngineClient client(runner, QString(), grants.grants());

        const auto job = expected.start(client);
        QCOMPARE(job->step(), expected.step);
        // The step name is known at once, but the request is read only after the job has ended,
        // when the runner has surely been called.
        QCOMPARE(test::await(job->awaitTerminal(0.05)).kind(), Job::StateKind::Succeeded);
        // Also guards the next line: a failing comparison returns from the test, so first() is not
        // reached on an empty list.
        QCOMPARE(runner->state->requests.size(), 1);
        const EngineRunRequest &request = runner->state->requests.first();
        QCOMPARE(request.module, expected.module);
        QCOMPARE(request.arguments, expected.arguments);
        // Works on a copy, since the table is shared by all rows. The whole environment is
        // compared, so an unexpected extra variable fails as well.
        EngineEnvironment environment = expected.environment;
        environment.insert(u"LUMVARDE_PROGRESS"_s, u"1"_s);
        QCOMPARE(request.environment, environment);
        // An empty expectation means that nobody was asked. One request with an empty path list
        // would fail here.
        if (expected.accessPaths.isEmpty())
            QVERIFY(grants.asked.isEmpty());
        else
            QCOMPARE(grants.asked, QList<QStringList>{expected.accessPaths});
    }

    // The rows vary the record that lies beside the cut list and say whether its source may be
    // used.
    void approveFindsTheRecordedSource_data()
    {
        QTest::addColumn<QByteArray>("sidecar");
        QTest::addColumn<bool>("found");
        QTest::newRow("recorded") << QByteArray(R"({"sourcePath": "/v/a.mov"})") << true;
        // "EDIT" is replaced by the real folder when the test runs. The added "/./" shows that the
        // folders are matched by meaning and not by their exact spelling.
        QTest::newRow("recorded for this folder")
            << QByteArray(R"({"sourcePath": "/v/a.mov", "editDirPath": "EDIT/./"})") << true;
        // A record that names a different folder does not count, even though its source path is
        // well formed.
        QTest::newRow("another folder")
            << QByteArray(R"({"sourcePath": "/v/a.mov", "editDirPath": "/elsewhere"})") << false;
        // Only an absolute source path is taken; this row differs from the first by the leading
        // slash alone.
        QTest::newRow("relative") << QByteArray(R"({"sourcePath": "v/a.mov"})") << false;
        QTest::newRow("not an object") << QByteArray(R"(["/v/a.mov"])") << false;
        QTest::newRow("unreadable") << QByteArray("{") << false;
    }

    // Approves without a source but with a lookup, and reads from the request whether the lookup's
    // answer was used. A rejected record does not stop the approval; it merely leaves the source
    // out.
    void approveFindsTheRecordedSource()
    {
        QFETCH(QByteArray, sidecar);
        QFETCH(bool, found);
        test::TempDir edit;
        // The temporary folder is known only now, so the placeholder has to be filled before the
        // file is written.
        sidecar.replace("EDIT", edit.path().toUtf8());
        QVERIFY(test::writeFile(edit.filePath(u"project.app.json"_s), sidecar));
        auto runner = std::make_shared<test::ScriptedRunner>();
        RecordingGrants grants;
        const EngineClient client(runner, QString(), grants.grants());
        const QString edl = edit.filePath(u"edit.edl.json"_s);
        // The job is a temporary that lives until the end of this whole expression, and so through
        // the wait.
        test::await(
            client
                .approve(edl, u"Anna"_s, edit.path(), std::nullopt, true,
                         [](const QString &path) { return project::ProjectState::recordedSourcePath(path); })
                ->awaitTerminal(0.05));
        QStringList arguments{u"--edl"_s, edl, u"--approver"_s, u"Anna"_s};
        QStringList access{edit.path()};
        // A source that was found must show up in both places, as an argument and as a path to ask
        // access for.
        if (found) {
            arguments << u"--source"_s << u"/v/a.mov"_s;
            access << u"/v/a.mov"_s;
        }
        QCOMPARE(runner->state->requests.first().arguments, arguments);
        QCOMPARE(grants.asked, QList<QStringList>{access});
    }

    // Runs a real child process, because the scripted runner would not open the payload.
    void feedbackTravelsInAPrivateFile()
    {
        test::TempDir scratch;
        // A copy is needed, since the payload itself is gone once the job has ended.
        const QString copy = scratch.filePath(u"payload"_s);
        // The fake keeps a copy of the payload it was handed, then the payload goes with the job.
        const test::FakeEngine engine("cp \"$5\" '" + copy.toUtf8() + "'\n");
        const EngineClient client(engine.runner(), QString());
        const auto job = client.projectMdFeedback(u"/e"_s, u"Keep the intro."_s, u"approved"_s);
        QCOMPARE(test::await(job->awaitTerminal(0.05)).kind(), Job::StateKind::Succeeded);
        // The bytes are compared exactly: compact JSON with sorted keys, so "outcome" comes before
        // "text" although the note is passed first.
        QCOMPARE(test::readFile(copy), QByteArray(R"({"outcome":"approved","text":"Keep the intro."})"));
    }

    // When the payload cannot be written, the caller still gets a job, one that has already
    // failed, and the runner is never reached.
    void feedbackThatCannotBePreparedStartsNothing()
    {
        test::TempDir scratch;
        // Where the private folder belongs there is a file: no payload can be written.
        QVERIFY(test::writeFile(scratch.filePath(u"lumvarde"_s), ""));
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", scratch.path().toUtf8());
        auto runner = std::make_shared<test::ScriptedRunner>();
        const EngineClient client(runner, QString());
        const auto job = client.projectMdFeedback(u"/e"_s, u"note"_s, std::nullopt);
        // Put back before the first check, because a failing check returns at once and would leave
        // the scratch folder set for later tests. This works because the payload is prepared
        // during the call above.
        qputenv("XDG_RUNTIME_DIR", runtime);
        // Read without waiting: the failure is already there when the call returns.
        QCOMPARE(job->stateKind(), Job::StateKind::Failed);
        // Gives null for an error of another kind, hence the check before it is used.
        const auto *refusal = job->state().error()->as<EngineError::AppRefusal>();
        QVERIFY(refusal);
        QCOMPARE(refusal->step, u"project_md"_s);
        QCOMPARE(
            refusal->text,
            u"The note could not be saved because it could not be prepared. Nothing was written. Try again."_s);
        // Only the presence of a detail is checked, not its wording.
        QVERIFY(refusal->detail && !refusal->detail->isEmpty());
        // Gives queued work a chance to run, so that a start that was merely delayed would be
        // caught by the last check.
        QCoreApplication::processEvents();
        QVERIFY(runner->state->requests.isEmpty());
    }

    // Numbers keep at least one decimal place and otherwise use their short form: 3.0 gives "3.0",
    // 0.1 gives "0.1" and not a longer binary expansion.
    void numberArguments_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << u"3.0"_s;
        QTest::newRow("half") << 0.5 << u"0.5"_s;
        QTest::newRow("tenth") << 0.1 << u"0.1"_s;
        QTest::newRow("long") << 1.2345 << u"1.2345"_s;
        QTest::newRow("negative") << -2.0 << u"-2.0"_s;
    }

    void numberArguments()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(EngineClient::numberArgument(value), text);
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
LUMVARDE_TEST(EngineClientStepsTest)
#include "EngineClientStepsTest.moc"
