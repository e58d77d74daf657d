/*
 * Runs the publish model's thumbnail and text overlay steps against shell scripts that stand in
 * for the engine, and checks which command line goes out and what the model makes of the answer.
 * Most tests build a ThumbRun, set the image service and the frame permission in its settings,
 * start a step and wait until its kind is no longer Running. The scripts leave pictures in the
 * edit folder and notes in a scratch folder, and the tests compare both with the model's state.
 * The series variable and the config folder are process-wide, so they are replaced before the
 * first test and put back after the last.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "../execution/FakeEngine.h"
#include "support/EditFolder.h"

#include "execution/Job.h"
#include "preferences/Settings.h"
#include "support/JsonRead.h"
#include "support/UserDefaults.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QProcess>
#include <QTest>

#include <functional>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// A real photo of a face, because the face check runs on it. The scripts also copy it into place
// as the generated picture, so a candidate made that way matches the reference exactly.
const QString portrait = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/astronaut.png");
const QString sourceEngine = QStringLiteral(LUMVARDE_SOURCE_DIR "/engine");

// Wraps a path for use as one shell word, so blanks in a temporary folder's name do no harm.
// Nothing inside is escaped: the path must not hold a single quote itself.
QByteArray quoted(const QString &path)
{
    return "'" + path.toUtf8() + "'";
}

// One edit folder with its own settings and a fake engine whose script may name the folder.
struct ThumbRun
{
    // Member order matters here: the folders come first, so they exist when the script is built
    // and are removed last, after the engine and the model that use them are gone.
    PublishFixture fixture;
    TempDir scratch;
    std::unique_ptr<preferences::Settings> settings;
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<PublishModel> model;

    using Script = std::function<QByteArray(const PublishFixture &, const TempDir &)>;

    // The script function is called once, right here, so lambdas that capture a test's local
    // variables by reference need them only during construction. The image key is what the keyring
    // will answer; nullopt would stand for none.
    explicit ThumbRun(const Script &script, std::optional<QString> imageKey = u"sk-or-from-keyring"_s)
    {
        // The settings live in a file of the scratch folder, so what a test switches on never
        // reaches another test's run.
        settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(scratch.filePath(u"settings.json"_s)), [] { return false; });
        engine = std::make_unique<FakeEngine>(script(fixture, scratch));
        PublishModel::Setup setup = fixture.setup();
        // Only a plain pointer is handed over: the settings object must outlive the model, which
        // the destructor takes care of.
        setup.settings = settings.get();
        // Answers every keyring read with the same key, whatever account name is asked for.
        setup.keychainRead = [imageKey](const QString &) { return imageKey; };
        model = std::make_unique<PublishModel>(EngineClient(engine->runner(), QString()), setup);
    }
    // The order is fixed: the model goes first because it holds a plain pointer to the settings,
    // then the settings, and then pending writes are awaited while the scratch folder they go to
    // still exists.
    ~ThumbRun()
    {
        model.reset();
        settings.reset();
        UserDefaults::waitForPendingWrites();
    }

    [[nodiscard]] QString log(const QString &name) const { return scratch.filePath(name); }
    // Reads a scratch file as a list of lines. Skipping empty parts drops the piece after the last
    // newline, but also an empty argument, so a comparison with the recorded arguments can't show
    // that one was passed.
    [[nodiscard]] QStringList lines(const QString &name) const
    {
        return QString::fromUtf8(readFile(log(name))).split(u'\n', Qt::SkipEmptyParts);
    }
    // Returns at once if the step is not Running yet, so call it after a start that sets the kind
    // directly, as startFaceGateRun does. On a timeout the macro marks the test failed and leaves
    // only this helper; the caller goes on with its own checks.
    void waitWhileThumbnailRuns() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(model->thumbnails()->kind() != PublishModel::ThumbnailStepKind::Running,
                                 120000);
    }
    // The same wait for the text overlay, with the same condition: the step must already have
    // begun, or an earlier round's end is taken for this one's.
    void waitWhileComposing() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(model->overlay()->kind() != PublishModel::StepKind::Running, 60000);
    }
};

// Records the arguments one a line, then runs the step's script.
QByteArray recording(const TempDir &scratch, const QByteArray &body)
{
    // The file is overwritten by each start, so it holds the latest command line. Since it is
    // written before the body runs, its existence also tells a test that the engine has started,
    // and its absence that nothing was started.
    return "printf '%s\\n' \"$@\" > " + quoted(scratch.filePath(u"argv"_s)) + "\n" + body;
}

// Gives an empty text when there is no error, so it can be used in a failure message without
// checking first.
QString errorText(const std::optional<EngineError> &error)
{
    return error ? error->description() : QString();
}

} // namespace

class ThumbnailRunTest : public QObject
{
    Q_OBJECT

    TempDir m_config;
    // Both the value and the flag are kept, because qgetenv returns an empty array for an unset
    // variable as well as for an empty one. Without the flag, cleanup would turn an unset variable
    // into an empty one.
    QByteArray m_savedSeries;
    QByteArray m_savedConfigHome;
    bool m_hadSeries = false;

private Q_SLOTS:
    // No series file anywhere: the user's folder is empty and $LUMVARDE_SERIES unset.
    void initTestCase()
    {
        m_hadSeries = qEnvironmentVariableIsSet("LUMVARDE_SERIES");
        m_savedSeries = qgetenv("LUMVARDE_SERIES");
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("LUMVARDE_SERIES");
        // Points the user's config folder at an empty temporary one, so a series file on the
        // developer's machine can't add arguments to the command lines compared below.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    void cleanupTestCase()
    {
        if (m_hadSeries)
            qputenv("LUMVARDE_SERIES", m_savedSeries);
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    }

    // The stand-in engine against the loopback image service: the exact command line, no image key
    // for a service that is not OpenRouter (not even the application's own), candidates ranked here.
    void aiRunAgainstTheImageFake()
    {
        QProcess fake;
        // Debian's interpreter: its packages hold Pillow, which the fake draws with.
        fake.setProgram(u"/usr/bin/python3"_s);
        fake.setArguments({sourceEngine + u"/tests/fake_images.py"_s});
        fake.start();
        QVERIFY(fake.waitForStarted(60000));
        // The fake prints its port as its first line. Waiting for a whole line keeps readLine from
        // returning half a number, and toInt gives 0 for anything that is not a number, which the
        // check after it catches.
        QTRY_VERIFY_WITH_TIMEOUT(fake.canReadLine(), 60000);
        const int port = fake.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        // Declared after the process and before the run, so on leaving the test the run is torn
        // down first, then the service is killed, then the process object goes. An early return
        // from a failed check takes the same path.
        const auto stopFake = qScopeGuard([&fake] {
            fake.kill();
            fake.waitForFinished(30000);
        });
        // Puts a key into the test's own environment, which a child process would normally
        // inherit. The script below must still find the variable absent.
        EnvironmentOverride inherited("OPENROUTER_API_KEY", "sk-or-from-the-environment");

        // Notes the arguments, then whether the key variable is set at all: "+x" tells an unset
        // variable from an empty one. Then it changes into the engine's folder, so that "-m
        // helpers.thumbnail" is found there, and replaces itself with Python, passing the same
        // arguments on.
        ThumbRun run([](const PublishFixture &, const TempDir &scratch) {
            return recording(
                scratch, "if [ -n \"${OPENROUTER_API_KEY+x}\" ]; then echo present; else echo absent; fi > " +
                             quoted(scratch.filePath(u"key"_s)) + "\ncd " + quoted(sourceEngine) +
                             " && PYTHONPATH=" + quoted(sourceEngine + u"/site-packages"_s) +
                             " exec /usr/bin/python3 \"$@\"\n");
        });
        const QString base = u"http://127.0.0.1:%1"_s.arg(port);
        run.settings->assistant()->setImageGenBaseURL(base);
        run.settings->assistant()->setImageGenModel(QString());
        // Without this permission the run would be refused before it starts, even for a service on
        // this computer.
        run.settings->assistant()->setCopilotSendsFrames(true);
        QVERIFY(run.fixture.putCut(PublishFixture::t()));
        // Works out the stamp from the cut just written, as the value expected after
        // "--edl-sha256". The optional may be dereferenced only because putCut succeeded one line
        // earlier.
        const QString stamp =
            *PublishModel::cutStamp(support::EditFolder::holding(run.fixture.file(u"edit.edl.json"_s)));

        run.model->startFaceGateRun(portrait, 7);
        // The kind is Running as soon as the start call returns. The wait below relies on that, or
        // it would end before the run began.
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Running);
        run.waitWhileThumbnailRuns();
        QVERIFY2(run.model->thumbnails()->kind() == PublishModel::ThumbnailStepKind::Ready,
                 qPrintable(errorText(run.model->thumbnailState().error())));

        // The complete list in its exact order. It has no "--series", since no user file exists,
        // and no model, since the model setting was left empty.
        const QStringList expected{u"-m"_s,
                                   u"helpers.thumbnail"_s,
                                   u"--generate"_s,
                                   u"--face-gate"_s,
                                   u"--reference-portrait"_s,
                                   portrait,
                                   u"--out"_s,
                                   run.fixture.edit(),
                                   u"--episode"_s,
                                   u"7"_s,
                                   u"--base-url"_s,
                                   base,
                                   u"--edl-sha256"_s,
                                   stamp};
        QCOMPARE(run.lines(u"argv"_s), expected);
        QCOMPARE(run.lines(u"key"_s), QStringList{u"absent"_s});
        QCOMPARE(run.model->thumbnailCandidates().size(), 3);
        QCOMPARE(run.model->thumbnailScores().size(), 3);
        // Read backwards the scores must rise, so read forwards they fall: 0.9, 0.7, 0.7 would
        // pass and 0.7, 0.9 would not. Equal scores are allowed.
        QVERIFY(std::is_sorted(run.model->thumbnailScores().crbegin(), run.model->thumbnailScores().crend()));
        // The stand-in answers with the portrait itself (mirrored, tinted, grey): every copy passes
        // the face check, and no notice says otherwise.
        for (const double score : run.model->thumbnailScores())
            QVERIFY2(score >= 0.6, qPrintable(QString::number(score)));
        QCOMPARE(run.model->thumbnailWarnings(), QStringList());
        QCOMPARE(run.model->thumbnails()->quality(), thumbnails::ThumbnailQuality::series);
        QVERIFY(!run.model->thumbnails()->noKeyHint());
        // The job is let go once the run has ended, so a finished run doesn't look like one that
        // can still be cancelled.
        QVERIFY(!run.model->thumbnails()->job());
    }

    // The keyring's image key goes to OpenRouter only; another service never sees one.
    void imageKeyGoesOnlyToOpenRouter_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QStringList>("seen"); // the key, then the base URL, as the step sees them

        // An empty base URL means OpenRouter. The engine then gets the key from the keyring and no
        // base URL variable; the other row is the reverse, with the URL passed on and the key
        // withheld.
        QTest::newRow("OpenRouter") << QString() << QStringList{u"sk-or-from-keyring"_s, u"none"_s};
        QTest::newRow("another service")
            << u"https://images.example/v1"_s << QStringList{u"none"_s, u"https://images.example/v1"_s};
    }
    void imageKeyGoesOnlyToOpenRouter()
    {
        QFETCH(QString, baseURL);
        QFETCH(QStringList, seen);
        // This inherited key must turn up in neither row: the first expects the keyring's key in
        // its place, the second none at all.
        EnvironmentOverride inherited("OPENROUTER_API_KEY", "sk-or-from-the-environment");
        ThumbRun run([](const PublishFixture &, const TempDir &scratch) {
            // The first echo overwrites and the second appends, so the key is line one and the URL
            // line two. The word "none" is printed only for an unset variable; an empty one would
            // give an empty line, which lines() drops, and the comparison would fail.
            return "echo \"${OPENROUTER_API_KEY-none}\" > " + quoted(scratch.filePath(u"key"_s)) +
                   "\necho \"${OPENROUTER_BASE_URL-none}\" >> " + quoted(scratch.filePath(u"key"_s)) +
                   "\nexit 1\n";
        });
        preferences::AssistantPreferences *assistant = run.settings->assistant();
        assistant->setImageGenBaseURL(baseURL);
        assistant->setCopilotSendsFrames(true);
        // Both rows name a service outside this computer, which needs consent as well as the frame
        // permission. The destination follows the base URL, so consent is given after the URL is
        // set.
        QVERIFY(assistant->grantAssistantConsent(assistant->imageGenDestination()));
        run.model->startFaceGateRun(portrait);
        run.waitWhileThumbnailRuns();
        // The script ends with 1 on purpose, as only the variables it saw matter here. Failed
        // shows that it ran and was not refused.
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Failed);
        QCOMPARE(run.lines(u"key"_s), seen);
    }

    // Engine scores are taken as they are only when there is one per candidate.
    void engineScoresOrOnDeviceRanking_data()
    {
        QTest::addColumn<QByteArray>("scores");
        QTest::addColumn<bool>("engineOrder");

        QTest::newRow("three scores for three candidates") << QByteArray("[0.2, 0.9, 0.5]") << true;
        // With two scores for three candidates nothing tells which candidate lacks one, so the
        // engine's list is dropped as a whole and the pictures are ranked on this computer.
        QTest::newRow("two scores for three candidates") << QByteArray("[0.2, 0.9]") << false;
    }
    void engineScoresOrOnDeviceRanking()
    {
        QFETCH(QByteArray, scores);
        QFETCH(bool, engineOrder);
        ThumbRun run([&scores](const PublishFixture &f, const TempDir &) {
            QByteArray s;
            // Makes three copies of the same portrait under the candidate names. The done line
            // after them carries the row's scores, for example "scores":[0.2, 0.9, 0.5].
            for (int i = 1; i <= 3; ++i)
                s += "cp " + quoted(portrait) + " " + quoted(f.file(u"candidate_%1.png"_s.arg(i))) + "\n";
            s += "echo '{\"event\":\"done\",\"step\":\"thumbnail\",\"scores\":" + scores +
                 ",\"quality_tier\":\"safe\"}'\n";
            return s;
        });
        // A loopback address needs no consent, and nothing has to listen there because the script
        // makes no request. Several tests below use the same address for that reason.
        run.settings->assistant()->setImageGenBaseURL(u"http://127.0.0.1:9"_s);
        run.settings->assistant()->setCopilotSendsFrames(true);

        run.model->startFaceGateRun(portrait);
        run.waitWhileThumbnailRuns();
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Ready);
        QCOMPARE(run.model->thumbnails()->quality(), thumbnails::ThumbnailQuality::safe);
        const QStringList inNameOrder{run.fixture.file(u"candidate_1.png"_s),
                                      run.fixture.file(u"candidate_2.png"_s),
                                      run.fixture.file(u"candidate_3.png"_s)};
        if (engineOrder) {
            // The scores 0.2, 0.9, 0.5 are not in falling order, so this shows that engine scores
            // leave the candidates in name order and are not sorted.
            QCOMPARE(run.model->thumbnailCandidates(), inNameOrder);
            QCOMPARE(run.model->thumbnailScores(), (QList<double>{0.2, 0.9, 0.5}));
        } else {
            // The three pictures are identical, so no order among them can be expected. The list
            // is sorted before comparing, which checks only that each candidate is still there
            // once.
            QStringList ranked = run.model->thumbnailCandidates();
            QCOMPARE(run.model->thumbnailScores().size(), 3);
            QVERIFY(run.model->thumbnailScores() != (QList<double>{0.2, 0.9}));
            std::sort(ranked.begin(), ranked.end());
            QCOMPARE(ranked, inNameOrder);
        }
    }

    // A candidate whose face the check could not compare gets no score, not a score of 0: it is
    // listed last, and shown without a percentage.
    void aCandidateWithoutAFaceHasNoScore()
    {
        // A picture of a cat, in which the check finds no face to compare with the portrait.
        const QString cat = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/chelsea.png");
        ThumbRun run([&cat](const PublishFixture &f, const TempDir &) {
            return "cp " + quoted(cat) + " " + quoted(f.file(u"candidate_1.png"_s)) + "\ncp " +
                   quoted(portrait) + " " + quoted(f.file(u"candidate_2.png"_s)) +
                   "\necho '{\"event\":\"done\",\"step\":\"thumbnail\"}'\n";
        });
        run.settings->assistant()->setImageGenBaseURL(u"http://127.0.0.1:9"_s);
        run.settings->assistant()->setCopilotSendsFrames(true);

        run.model->startFaceGateRun(portrait);
        run.waitWhileThumbnailRuns();
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Ready);
        // The cat was written as candidate_1 and would lead by name, but the scored candidate_2
        // goes first. That keeps scores and candidates matched by position: index 0 has a score,
        // index 1 lies past the end of the score list and has none.
        QCOMPARE(run.model->thumbnailCandidates(), (QStringList{run.fixture.file(u"candidate_2.png"_s),
                                                                run.fixture.file(u"candidate_1.png"_s)}));
        QCOMPARE(run.model->thumbnailScores().size(), 1);
        // The candidate is a copy of the reference portrait, so it gets the full score.
        QCOMPARE(run.model->thumbnailScores().first(), 1.0);
    }

    // A refused run starts nothing and changes nothing but its one hint.
    void refusedRunsOnlyRaiseAHint_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<bool>("frames");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("consentNeeded"); // empty: none
        QTest::addColumn<bool>("needsImages");

        // The two frame rows show that neither a loopback service nor a given consent makes up for
        // the missing permission. Only the images hint is raised then, and no consent is asked
        // for.
        QTest::newRow("frames off, this computer")
            << u"http://127.0.0.1:9"_s << false << false << QString() << true;
        QTest::newRow("frames off, allowed service")
            << u"https://images.example"_s << false << true << QString() << true;
        QTest::newRow("remote service not allowed")
            << u"https://images.example"_s << true << false << u"https://images.example:443"_s << false;
        QTest::newRow("OpenRouter not allowed")
            << QString() << true << false << u"https://openrouter.ai:443"_s << false;
    }
    void refusedRunsOnlyRaiseAHint()
    {
        QFETCH(QString, baseURL);
        QFETCH(bool, frames);
        QFETCH(bool, consent);
        QFETCH(QString, consentNeeded);
        QFETCH(bool, needsImages);
        ThumbRun run(
            [](const PublishFixture &, const TempDir &scratch) { return recording(scratch, "exit 1\n"); });
        preferences::AssistantPreferences *assistant = run.settings->assistant();
        assistant->setImageGenBaseURL(baseURL);
        assistant->setCopilotSendsFrames(frames);
        if (consent)
            QVERIFY(assistant->grantAssistantConsent(assistant->imageGenDestination()));
        // Sets up the result of an earlier run, so a refusal that cleared the candidates or the
        // kind would show. The path is only compared as text and need not exist.
        run.model->thumbnails()->setCandidates({u"/earlier.png"_s});
        run.model->thumbnails()->settle(PublishModel::ThumbnailState(PublishModel::ThumbnailStepKind::Ready));

        // Waits for the coroutine itself to finish. With the start call, the checks that nothing
        // happened could pass merely because they came too early.
        QCoro::waitFor(run.model->faceGateRun(portrait));
        QCOMPARE(run.model->thumbnailConsentNeeded() ? run.model->thumbnailConsentNeeded()->origin
                                                     : QString(),
                 consentNeeded);
        QCOMPARE(run.model->thumbnails()->needsImages(), needsImages);
        // The counter goes up when a run begins, so 0 means the refusal came before that point.
        QCOMPARE(run.model->thumbnails()->generation(), 0u);
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Ready);
        QCOMPARE(run.model->thumbnailCandidates(), QStringList{u"/earlier.png"_s});
        QVERIFY(!QFile::exists(run.log(u"argv"_s)));
    }

    // A withdrawn frame permission stops the step at once and returns the run to idle with its hint.
    void withdrawnPermissionStopsTheRun()
    {
        // The script reports its start and then becomes a 60 second sleep. That is longer than the
        // 30 seconds allowed below, so reaching Idle in time can't be the script's own end. With
        // exec, a signal reaches the sleep directly and not a waiting shell.
        ThumbRun run([](const PublishFixture &, const TempDir &scratch) {
            return recording(scratch, "echo '{\"event\":\"start\",\"step\":\"thumbnail\"}'\nexec sleep 60\n");
        });
        run.settings->assistant()->setImageGenBaseURL(u"http://127.0.0.1:9"_s);
        run.settings->assistant()->setCopilotSendsFrames(true);
        run.model->startFaceGateRun(portrait);
        // Holds back until the engine is really running; withdrawing the permission earlier would
        // test the refusal instead of the stop.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.log(u"argv"_s)), 30000);
        // Nothing but the setting changes here. The run has to notice it without a call to
        // cancelThumbnail.
        run.settings->assistant()->setCopilotSendsFrames(false);
        QTRY_COMPARE_WITH_TIMEOUT(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Idle,
                                  30000);
        QVERIFY(run.model->thumbnails()->needsImages());
        QVERIFY(!run.model->thumbnails()->job());
    }

    // Each row names a situation that safeMode() sets up and the beginning of the expected error,
    // with %1 standing for the path of thumbnail.png.
    void safeMode_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("failure"); // empty: ready

        QTest::newRow("no render.mp4, a new picture") << u"writes"_s << QString();
        // The engine reports success but leaves the earlier picture untouched. The done event
        // alone is not enough: the file has to be new.
        QTest::newRow("thumbnail.png left as it was")
            << u"unchanged"_s << u"The step ended without a usable new file at %1. Try again."_s;
        // The video gets the same time as the cut, which is the edge of the rule: an equal time
        // already counts as older.
        QTest::newRow("render.mp4 as old as the cut")
            << u"stale video"_s << u"No background from the MP4: it is older than the cut"_s;
        // Here the engine itself finds the change and ends with 3. The user gets a text that says
        // what to do, not a plain exit code.
        QTest::newRow("the cut changed meanwhile")
            << u"cut changed"_s
            << u"The cut changed while the thumbnail was made. Generate the thumbnail again."_s;
    }
    // Starts from a folder with a cut, an earlier picture and a confirmed publish gate, so that
    // each row can show both what the run changes and what it must not claim.
    void safeMode()
    {
        QFETCH(QString, situation);
        QFETCH(QString, failure);
        ThumbRun run([&situation](const PublishFixture &f, const TempDir &scratch) {
            QByteArray body;
            if (situation == u"writes"_s)
                body = "cp " + quoted(portrait) + " " + quoted(f.file(u"thumbnail.png"_s)) +
                       "\necho '{\"event\":\"done\",\"step\":\"thumbnail\"}'\n";
            else if (situation == u"cut changed"_s)
                body = "echo 'the cut changed after it was read' >&2\nexit 3\n";
            else
                body = "echo '{\"event\":\"done\",\"step\":\"thumbnail\"}'\n";
            return recording(scratch, body);
        });
        PublishFixture &f = run.fixture;
        QVERIFY(f.putCut(PublishFixture::t()));
        QVERIFY(f.put(u"thumbnail.png"_s, "earlier picture"));
        if (situation == u"stale video"_s)
            QVERIFY(f.put(u"render.mp4"_s, "video", PublishFixture::t()));
        // Confirmed before the run so that its withdrawal can be seen. The check after the run
        // comes ahead of the failure branch: the confirmation is gone in every row, even for the
        // stale video, where the engine isn't started.
        thumbnails::ThumbnailPublishGate::confirm(f.edit());

        QCoro::waitFor(
            run.model->safeModeRun(portrait, std::nullopt, std::nullopt, thumbnails::ThumbnailQuality::safe));
        QVERIFY(!thumbnails::ThumbnailPublishGate::isConfirmed(f.edit()));
        const QString error = errorText(run.model->thumbnailState().error());
        if (!failure.isEmpty()) {
            QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Failed);
            // The path is filled in only where the text has a place for it, since arg() on a text
            // without a marker prints a warning and inserts nothing.
            const QString expected =
                failure.contains(u"%1"_s) ? failure.arg(f.file(u"thumbnail.png"_s)) : failure;
            QVERIFY2(error.startsWith(expected), qPrintable(error));
            QVERIFY(run.model->thumbnails()->safeModeThumbnail().isEmpty());
            // An outdated video is noticed before the engine starts, so no command line was
            // recorded.
            if (situation == u"stale video"_s)
                QVERIFY(!QFile::exists(run.log(u"argv"_s)));
            return;
        }
        QVERIFY2(run.model->thumbnails()->kind() == PublishModel::ThumbnailStepKind::Ready,
                 qPrintable(error));
        QCOMPARE(run.model->thumbnails()->safeModeThumbnail(), f.file(u"thumbnail.png"_s));
        // A finished safe picture is only offered: it shows up as safeModeThumbnail, while the
        // thumbnail chosen for publishing stays unset.
        QCOMPARE(run.model->thumbnailURL(), std::nullopt);
        QCOMPARE(run.model->thumbnails()->quality(), thumbnails::ThumbnailQuality::safe);
        const QStringList warnings = run.model->thumbnailWarnings();
        // No background was given and this row has no render.mp4, so the run goes ahead with
        // "auto" and the first warning names the video that was not there.
        QVERIFY(!warnings.isEmpty());
        QVERIFY2(warnings.first().contains(u"render.mp4"_s), qPrintable(warnings.first()));
        const QStringList argv = run.lines(u"argv"_s);
        // indexOf gives -1 for a missing argument. Without this check the next line would quietly
        // look at the first argument instead of the one after "--background".
        const qsizetype background = argv.indexOf(u"--background"_s);
        QVERIFY(background > 0);
        QCOMPARE(argv.value(background + 1), u"auto"_s);
        QCOMPARE(argv.value(argv.indexOf(u"--cutout"_s) + 1), f.file(u"thumb/thumbnail.cutout.png"_s));
        // The tier and the stamp of the cut close the command line, so the last four entries are
        // compared as one piece.
        QCOMPARE(
            argv.mid(argv.size() - 4),
            (QStringList{u"--quality-tier"_s, u"safe"_s, u"--edl-sha256"_s,
                         *PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s)))}));
    }

    // An emergency run, or a safe run the engine answers as emergency, carries the advice.
    void emergencyTierAddsTheAdvice_data()
    {
        QTest::addColumn<bool>("askEmergency");
        QTest::addColumn<QByteArray>("reported");
        // When the done event names no tier, the tier that was asked for stands.
        QTest::newRow("asked, nothing reported") << true << QByteArray();
        // The tier the engine reports wins over the one asked for. The text starts with a comma
        // because it is pasted into the done event right after the step's name.
        QTest::newRow("safe asked, emergency reported")
            << false << QByteArray(",\"quality_tier\":\"emergency\"");
    }
    void emergencyTierAddsTheAdvice()
    {
        QFETCH(bool, askEmergency);
        QFETCH(QByteArray, reported);
        const QString background = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/chelsea.png");
        ThumbRun run([&reported](const PublishFixture &f, const TempDir &scratch) {
            return recording(scratch, "cp " + quoted(portrait) + " " + quoted(f.file(u"thumbnail.png"_s)) +
                                          "\necho '{\"event\":\"done\",\"step\":\"thumbnail\"" + reported +
                                          "}'\n");
        });
        QCoro::waitFor(run.model->safeModeRun(portrait, background, 3,
                                              askEmergency ? thumbnails::ThumbnailQuality::emergency
                                                           : thumbnails::ThumbnailQuality::safe));
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Ready);
        QCOMPARE(run.model->thumbnails()->quality(), thumbnails::ThumbnailQuality::emergency);
        QVERIFY(run.model->thumbnailWarnings().last().startsWith(u"The AI image path was unavailable"_s));
        const QStringList argv = run.lines(u"argv"_s);
        QCOMPARE(argv.value(argv.indexOf(u"--background"_s) + 1), background);
        QCOMPARE(argv.value(argv.indexOf(u"--episode"_s) + 1), u"3"_s);
        // This test puts no cut into the folder, so there is no stamp to pass and the argument is
        // left out altogether.
        QVERIFY(!argv.contains(u"--edl-sha256"_s));
    }

    // The bundled template is the engine's own default: it is never handed over as "--series".
    void seriesFileOnlyWhenTheUserHasOne_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected"); // relative to the scratch folder; empty: none

        QTest::newRow("only the template") << u"template"_s << QString();
        QTest::newRow("the user's file") << u"user"_s << u"config/lumvarde/series.json"_s;
        QTest::newRow("the environment, unchecked") << u"environment"_s << u"elsewhere.json"_s;
    }
    void seriesFileOnlyWhenTheUserHasOne()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        TempDir scratch;
        const QString bundled = scratch.filePath(u"template.json"_s);
        // The template exists in every row, so the first row shows that it is passed over and not
        // merely missing.
        QVERIFY(writeFile(bundled, "{}"));
        // The lookup gets an environment of its own, empty but for the config folder set next. The
        // variables of the test process play no part here.
        SeriesManifest::Lookup lookup{QProcessEnvironment(), scratch.filePath(u"home"_s), bundled};
        lookup.environment.insert(u"XDG_CONFIG_HOME"_s, scratch.filePath(u"config"_s));
        if (source == u"user"_s)
            QVERIFY(writeFile(scratch.filePath(u"config/lumvarde/series.json"_s), "{}"));
        // The value is padded with blanks and a newline, yet the bare path is expected, so it has
        // to be trimmed. The file is not created: a path from the environment is taken without
        // looking whether it exists.
        if (source == u"environment"_s)
            lookup.environment.insert(u"LUMVARDE_SERIES"_s,
                                      u"  "_s + scratch.filePath(u"elsewhere.json"_s) + u"\n"_s);
        QCOMPARE(PublishModel::thumbnailSeriesPath(lookup),
                 expected.isEmpty() ? std::nullopt : std::optional<QString>(scratch.filePath(expected)));
    }

    // Without candidates the run is skipped with the emergency tier and takes thumbnail.png.
    void aiRunWithoutCandidatesIsSkipped()
    {
        // Writes thumbnail.png but no candidate files, warns, and reports the emergency tier, as
        // an engine does that could not reach an image service.
        ThumbRun run([](const PublishFixture &f, const TempDir &) {
            return "cp " + quoted(portrait) + " " + quoted(f.file(u"thumbnail.png"_s)) +
                   "\necho '{\"event\":\"warning\",\"step\":\"thumbnail\",\"msg\":\"no endpoint\"}'"
                   "\necho '{\"event\":\"done\",\"step\":\"thumbnail\",\"quality_tier\":\"emergency\"}'\n";
        });
        run.settings->assistant()->setImageGenBaseURL(u"http://127.0.0.1:9"_s);
        run.settings->assistant()->setCopilotSendsFrames(true);
        run.model->startFaceGateRun(portrait);
        run.waitWhileThumbnailRuns();
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Skipped);
        QCOMPARE(run.model->thumbnails()->quality(), thumbnails::ThumbnailQuality::emergency);
        // Unlike a Ready safe run, which only offers its picture, a skipped run makes
        // thumbnail.png the chosen thumbnail.
        QCOMPARE(run.model->thumbnailURL(), std::optional<QString>(run.fixture.file(u"thumbnail.png"_s)));
        QVERIFY(run.model->thumbnailCandidates().isEmpty());
    }

    // A second start while a run runs does nothing; after a cancel, the stopped run's end changes
    // nothing.
    void cancelledRunChangesNothingWhenItEnds()
    {
        // The script ignores the interrupt signal and waits for a gate file, so that signal alone
        // doesn't end it. Once the gate opens it writes a picture and reports success, which is
        // just the late result the model has to disregard.
        ThumbRun run([](const PublishFixture &f, const TempDir &scratch) {
            const QByteArray gate = quoted(scratch.filePath(u"gate"_s));
            return recording(scratch, "trap '' INT\nwhile [ ! -f " + gate + " ]; do sleep 0.05; done\ncp " +
                                          quoted(portrait) + " " + quoted(f.file(u"thumbnail.png"_s)) +
                                          "\necho '{\"event\":\"done\",\"step\":\"thumbnail\"}'\n");
        });
        const QString background = QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/thumbnails/data/chelsea.png");
        run.model->startSafeModeRun(portrait, background);
        // Remembers which run is current. The second start below must leave this number as it is.
        const quint64 token = run.model->thumbnails()->generation();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.log(u"argv"_s)), 60000);
        run.model->startSafeModeRun(portrait, background);
        QCOMPARE(run.model->thumbnails()->generation(), token);

        // Shares ownership of the job, because the model lets go of it on cancel and the test
        // still needs to ask whether it is alive.
        const std::shared_ptr<Job> job = run.model->thumbnails()->sharedJob();
        QVERIFY(job);
        run.model->cancelThumbnail();
        // Idle is reached inside the cancel call, without waiting for the process to end.
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Idle);
        // The gate opens only now, so whatever the script still does happens after the cancel. The
        // kind and the picture are then checked again once the job has ended.
        QVERIFY(writeFile(run.log(u"gate"_s), ""));
        QTRY_VERIFY_WITH_TIMEOUT(!job->isAlive(), 60000);
        QCOMPARE(run.model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Idle);
        QVERIFY(run.model->thumbnails()->safeModeThumbnail().isEmpty());
        QVERIFY(!run.model->thumbnails()->job());
    }

    // Each row is a picture that can't be tied to the present cut, or whose version without text
    // is unknown. Text on it could be published with the wrong video or end up on top of older
    // text.
    void composeRefusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("older than the cut")
            << u"old"_s << u"No text on this picture: it is older than the cut"_s;
        QTest::newRow("recorded for another cut")
            << u"other cut"_s << u"No text on this picture: it may have been made for an earlier cut"_s;
        // The picture is newer than the cut in this row. That is not enough once the cut has a
        // removed passage: a record of the cut has to exist as well.
        QTest::newRow("no record, the cut has a removed passage")
            << u"unstamped"_s << u"No text on this picture: nothing records which cut it was made for"_s;
        QTest::newRow("composed picture whose base is unknown")
            << u"no base"_s << u"No text on this picture: the picture under the earlier text"_s;
    }
    void composeRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, refusal);
        ThumbRun run(
            [](const PublishFixture &, const TempDir &scratch) { return recording(scratch, "exit 1\n"); });
        PublishFixture &f = run.fixture;
        QVERIFY(f.putCut(PublishFixture::t(), situation == u"unstamped"_s));
        QString picture = f.file(u"thumbnail.png"_s);
        // Only the "old" row gives the picture the offset 0; the others use 10, so that their
        // refusal can't come from the age.
        QVERIFY(f.put(u"thumbnail.png"_s, "picture", PublishFixture::t(situation == u"old"_s ? 0 : 10)));
        // The record names the picture but carries "0000" as its stamp, which doesn't match the
        // cut in the folder.
        if (situation == u"other cut"_s)
            QVERIFY(f.put(u"thumbnail.json"_s, R"({"file": "thumbnail.png", "edl_sha256": "0000"})"));
        if (situation == u"no base"_s) {
            picture = f.file(u"thumbnail_composed.png"_s);
            QVERIFY(f.put(u"thumbnail_composed.png"_s, "composed", PublishFixture::t(10)));
        }
        run.model->setThumbnailURL(picture);

        QCoro::waitFor(run.model->composeTextOverlay(u"A"_s, QString(), QString(), u"left"_s));
        QCOMPARE(run.model->overlay()->kind(), PublishModel::StepKind::Failed);
        const QString error = errorText(run.model->overlay()->outcome().error());
        QVERIFY2(error.startsWith(refusal), qPrintable(error));
        // As with refused thumbnail runs, the counter stays at 0, no job is left and the chosen
        // picture remains the same.
        QCOMPARE(run.model->overlay()->generation(), 0u);
        QVERIFY(!run.model->overlay()->job());
        QCOMPARE(run.model->thumbnailURL(), std::optional<QString>(picture));
        QVERIFY(!QFile::exists(run.log(u"argv"_s)));
    }

    // Texts never pile up: the second overlay goes on the picture the first one was put on.
    void secondComposeStartsFromTheFirstPicture()
    {
        // The eval line puts the last argument into "out": with eight arguments it runs out=${8}.
        // The third argument is the picture to write on and the fifth a file with the texts; both
        // are logged, one line for each round. The result is built under a temporary name and
        // moved into place, so the output file appears complete.
        ThumbRun run([](const PublishFixture &, const TempDir &scratch) {
            const QByteArray log = quoted(scratch.filePath(u"inputs"_s));
            const QByteArray texts = quoted(scratch.filePath(u"texts"_s));
            return QByteArray("eval out=\\${$#}\necho \"$3\" >> ") + log + "\ncat \"$5\" >> " + texts +
                   "\necho >> " + texts +
                   "\ncp \"$3\" \"$out.tmp\" && echo text >> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n"
                   "echo '{\"event\":\"done\",\"step\":\"thumbnail_compose\"}'\n";
        });
        QVERIFY(run.fixture.putCut(PublishFixture::t()));
        QVERIFY(run.fixture.put(u"thumbnail.png"_s, "picture", PublishFixture::t(10)));
        const QString picked = run.fixture.file(u"thumbnail.png"_s);
        const QString composed = run.fixture.file(u"thumbnail_composed.png"_s);
        run.model->setThumbnailURL(picked);

        // After the first round the chosen thumbnail is the composed picture. The second round
        // therefore shows whether the model goes back to the picture beneath it.
        for (int round = 1; round <= 2; ++round) {
            run.model->startComposeTextOverlay(u"A\nB"_s, u"B"_s, QString(), u"right"_s);
            // Begun: the quick stand-in may have finished it by the time anyone looks.
            QTRY_COMPARE(run.model->overlay()->generation(), quint64(round));
            // This wait needs the new generation first: in round two the kind is still Done from
            // round one, and it would return at once.
            run.waitWhileComposing();
            QVERIFY2(run.model->overlay()->kind() == PublishModel::StepKind::Done,
                     qPrintable(errorText(run.model->overlay()->outcome().error())));
            QCOMPARE(run.model->thumbnailURL(), std::optional<QString>(composed));
            QCOMPARE(readFile(composed), QByteArray("picturetext\n"));
        }
        QCOMPARE(run.lines(u"inputs"_s), (QStringList{picked, picked}));
        // Each round's texts take one line in the log, so the first line is the payload of round
        // one.
        const nlohmann::json payload = jsonread::parse(readFile(run.log(u"texts"_s)).split('\n').first());
        // The line break typed into the main text goes out as a backslash followed by an n, two
        // characters, and the unused badge as an empty text. Keys are sorted by the JSON type, so
        // their order here doesn't matter.
        const nlohmann::json expected{{"main", "A\\nB"}, {"accent", "B"}, {"badge", ""}};
        QCOMPARE(QByteArray::fromStdString(payload.dump()), QByteArray::fromStdString(expected.dump()));
        QCOMPARE(run.model->overlay()->generation(), 2u);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code has to be included below it.
LUMVARDE_TEST(ThumbnailRunTest)
#include "ThumbnailRunTest.moc"
