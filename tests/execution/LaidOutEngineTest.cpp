/*
 * Runs the engine found in the application's resources through the execution layer and checks what
 * comes back. A guard first stops the run when no bundled engine resolves. The tests then start
 * jobs through an EngineClient, or run the preflight, and wait in test::await for the outcome.
 * Each test builds its own resolver and client, so they can run in any order.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/PathResolver.h"
#include "execution/Preflight.h"
#include "execution/requests/CleanTranscriptRequest.h"
#include "execution/requests/SpeechModelRequest.h"

#include <QRegularExpression>

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

// The stand-in engine the build lays out in the application's resources, run the way the
// application runs it.
class LaidOutEngineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so a build without the
        // engine gives this one message instead of a failure from each test.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
    }

    void speechModelStatusSucceeds()
    {
        const EngineClient client(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                                  QString());
        const auto job = client.start(
            requests::SpeechModelRequest{requests::SpeechModelRequest::Action::status}.request());
        const Job::State state = test::await(job->awaitTerminal(0.05));
        QCOMPARE(state.kind(), Job::StateKind::Succeeded);
        QVERIFY(job->engineMessage().has_value());
        // Either word passes, so the result does not depend on whether the model is on the
        // machine.
        QVERIFY2(job->engineMessage()->contains(u"present"_s) || job->engineMessage()->contains(u"missing"_s),
                 qPrintable(*job->engineMessage()));
    }

    // The speech check says what it loaded here, with its version.
    void theSpeechCheckNamesPocketsphinxAndItsVersion()
    {
        const PreflightResult result =
            test::await(Preflight::standard(PathResolver::standard({})).run(QString(), u"uv"_s));
        // The check is looked up as mlx-whisper although its detail must name pocketsphinx. The
        // last two comparisons need displayName and technicalName to turn that key into the name
        // shown.
        const auto speech =
            std::find_if(result.checks.cbegin(), result.checks.cend(),
                         [](const PreflightCheck &check) { return check.name == u"mlx-whisper"_s; });
        QVERIFY(speech != result.checks.cend());
        QVERIFY2(speech->ok, qPrintable(speech->detail));
        // The version needs at least one dot and nothing after the digits: "pocketsphinx 5.0"
        // matches, "pocketsphinx 5" and "pocketsphinx 5.0rc1" do not.
        QVERIFY2(QRegularExpression(u"^pocketsphinx \\d+(\\.\\d+)+$"_s).match(speech->detail).hasMatch(),
                 qPrintable(speech->detail));
        QCOMPARE(PreflightCheck::displayName(speech->name), u"Speech recognition (pocketsphinx)"_s);
        QCOMPARE(PreflightCheck::technicalName(speech->name), u"pocketsphinx"_s);
    }

    void missingTranscriptIsRefusedByTheEngine()
    {
        // The folder starts out fresh and missing.json is never written to it, so the engine has
        // no transcript to read.
        test::TempDir dir;
        const EngineClient client(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                                  QString());
        const auto job = client.start(
            requests::CleanTranscriptRequest{dir.filePath(u"missing.json"_s), dir.filePath(u"clean.json"_s)}
                .request());
        const Job::State state = test::await(job->awaitTerminal(0.05));
        QCOMPARE(state.kind(), Job::StateKind::Failed);
        // The engine's coded fatal line, not the exit status that follows it.
        const auto *refusal = state.error()->as<EngineError::AppRefusal>();
        // The pointer is null when the job failed with another kind of error; stopping here keeps
        // the two lines below from dereferencing it.
        QVERIFY2(refusal, qPrintable(state.error()->description()));
        QCOMPARE(refusal->step, u"clean_transcript"_s);
        QCOMPARE(refusal->text, u"The transcript is missing or unreadable. Transcribe the project again."_s);
    }
};

LUMVARDE_TEST(LaidOutEngineTest)
#include "LaidOutEngineTest.moc"
