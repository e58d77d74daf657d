#include "TestMain.h"
#include "TestSupport.h"

#include "execution/Preflight.h"
#include "support/Paths.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTest>
#include <QTimer>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Answers probes from a table keyed by the command line ("ffmpeg -version"); anything else is a
// missing tool. Records every command line with its working folder.
class FakeProber : public ToolProber
{
public:
    QHash<QString, ProbeOutcome> answers;
    mutable QStringList calls;

    QCoro::Task<ProbeOutcome> probeOutcome(QString launchPath, QStringList arguments,
                                           std::optional<QString> workingDirectory,
                                           CancellationToken) const override
    {
        const QString line = (QStringList{launchPath} + arguments).join(u' ');
        calls << line + (workingDirectory ? u" @"_s + *workingDirectory : QString());
        co_return answers.value(line, ProbeOutcome{false, launchPath + u" not found"_s, false});
    }
};

// What the speech check asks the engine's Python to run.
QString speechScript()
{
    return u"import pocketsphinx\n"
           u"try:\n"
           u"    from importlib.metadata import version\n"
           u"    print('pocketsphinx', version('pocketsphinx'))\n"
           u"except Exception:\n"
           u"    print('pocketsphinx')\n"_s;
}

PreflightCheck row(const PreflightResult &result, const QString &name)
{
    for (const PreflightCheck &check : result.checks) {
        if (check.name == name)
            return check;
    }
    return {};
}

QStringList names(const QList<PreflightCheck> &checks)
{
    QStringList out;
    for (const PreflightCheck &check : checks)
        out << check.name;
    return out;
}

// A resources folder with a runnable engine interpreter; `complete` adds helpers/edl.py.
QString makeResources(const test::TempDir &dir, bool complete)
{
    test::writeScript(dir.filePath(u"res/engine/python/bin/python3"_s), "#!/bin/sh\n");
    if (complete)
        test::writeFile(dir.filePath(u"res/engine/helpers/edl.py"_s), "");
    return dir.filePath(u"res"_s);
}

PathResolver resolverWith(std::optional<QString> resources, const QString &toolFolder = QString())
{
    return PathResolver([toolFolder] { return std::optional<QString>(toolFolder); }, u"/h"_s, QString(),
                        &PathResolver::defaultFileIsExecutable, std::move(resources));
}

const QStringList kOrderApplication = {u"engine-repo"_s, u"engine"_s,  u"python"_s,          u"mlx-whisper"_s,
                                       u"ffmpeg"_s,      u"ffprobe"_s, u"auto-editor"_s,     u"claude"_s,
                                       u"codex"_s,       u"gemini"_s,  u"youtube-publish"_s, u"face-gate"_s};

} // namespace

class PreflightTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationModeWithoutEngineModules()
    {
        test::TempDir dir;
        const QString resources = makeResources(dir, false);
        auto prober = std::make_shared<FakeProber>();
        const PreflightResult result =
            test::await(Preflight(prober, resolverWith(resources)).run(QString(), u"uv"_s));
        QCOMPARE(names(result.checks), kOrderApplication);
        QCOMPARE(
            result.checks[0],
            (PreflightCheck{u"engine-repo"_s, false,
                            u"Bundled engine not found: the app may have been moved or damaged"_s, true}));
        const QString interpreter = resources + u"/engine/python/bin/python3"_s;
        QCOMPARE(result.checks[1], (PreflightCheck{u"engine"_s, true, interpreter, true}));
        QCOMPARE(names(result.fatalMissing()).first(), u"engine-repo"_s);
        QVERIFY(!result.allRequiredOK());
        // The engine's interpreter runs the Python checks; speech recognition is required here.
        QVERIFY(std::any_of(prober->calls.cbegin(), prober->calls.cend(), [&](const QString &call) {
            return call.startsWith(interpreter + u" -c import pocketsphinx\n"_s);
        }));
        QVERIFY(row(result, u"mlx-whisper"_s).required);
        QCOMPARE(row(result, u"mlx-whisper"_s).detail,
                 u"Speech recognition could not be loaded: the app may be damaged; please reinstall it "
                 "(apt install --reinstall python3-pocketsphinx)"_s);
    }

    void rowsTakeTheirDetails()
    {
        test::TempDir dir;
        const QString resources = makeResources(dir, true);
        QVERIFY(test::writeScript(dir.filePath(u"tools/ffmpeg"_s), "#!/bin/sh\n"));
        QVERIFY(test::writeScript(dir.filePath(u"tools/claude"_s), "#!/bin/sh\n"));
        const QString interpreter = resources + u"/engine/python/bin/python3"_s;
        auto prober = std::make_shared<FakeProber>();
        prober->answers = {
            {interpreter + u" --version"_s, {true, u"Python 3.11.2"_s, false}},
            {interpreter + u" -c "_s + speechScript(), {true, u"pocketsphinx 0.1.15"_s, false}},
            {u"ffmpeg -version"_s, {true, u"ffmpeg version 5.1"_s, false}},
            {u"ffprobe -version"_s, {true, u"ffprobe version 5.1"_s, false}},
            {u"claude --version"_s, {true, QString(), false}},
            {u"codex --version"_s, {true, u"codex 0.9"_s, false}},
            {u"gemini --version"_s, {false, u"exit 1: boom"_s, false}},
            {u"auto-editor --version"_s,
             {false, u"Not verifiable: check canceled after 60 s (timeout)"_s, true}},
        };
        const PreflightResult result = test::await(
            Preflight(prober, resolverWith(resources, dir.filePath(u"tools"_s))).run(QString(), u"uv"_s));
        QCOMPARE(row(result, u"engine-repo"_s).detail, resources + u"/engine"_s);
        QCOMPARE(row(result, u"python"_s).detail, u"Python 3.11.2"_s);
        QCOMPARE(row(result, u"mlx-whisper"_s).detail, u"pocketsphinx 0.1.15"_s);
        // Tools show where they were found, then what they said; unfound, what they said.
        QCOMPARE(row(result, u"ffmpeg"_s).detail,
                 dir.filePath(u"tools/ffmpeg"_s) + u": ffmpeg version 5.1"_s);
        QCOMPARE(row(result, u"claude"_s).detail, dir.filePath(u"tools/claude"_s));
        QCOMPARE(row(result, u"codex"_s).detail, u"codex 0.9"_s);
        // Failures show the hint, a time-out its own text.
        QCOMPARE(
            row(result, u"gemini"_s).detail,
            u"gemini CLI not found: optional (for the Gemini assistant). Install: npm i -g @google/gemini-cli"_s);
        QCOMPARE(row(result, u"auto-editor"_s).detail,
                 u"Not verifiable: check canceled after 60 s (timeout)"_s);
        // The engine cuts without auto-editor: its row is ready even when the tool does not answer.
        QVERIFY(row(result, u"auto-editor"_s).ok);
        QCOMPARE(row(result, u"youtube-publish"_s).detail,
                 u"The engine's upload step could not be loaded: please reinstall Lumvarde"_s);
        // The upload check loads the engine's own step, from the engine's folder as a step would.
        QVERIFY(prober->calls.contains(interpreter + u" -c import helpers.youtube_upload @"_s + resources +
                                       u"/engine"_s));
        // Every optional tool missing and every required check passing.
        QVERIFY(result.allRequiredOK());
        QVERIFY(result.fatalMissing().isEmpty());
        QCOMPARE(row(result, u"gemini"_s).userFacingSummary(), u"Optional: install if needed"_s);
        QCOMPARE(row(result, u"claude"_s).userFacingSummary(), u"Optional: ready"_s);
        QCOMPARE(row(result, u"ffmpeg"_s).userFacingSummary(), u"Ready"_s);
    }

    // The face check needs no process: its models are files of two Debian packages.
    void theFaceCheckLooksForItsModels_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("installed") << true;
        QTest::newRow("missing") << false;
    }
    void theFaceCheckLooksForItsModels()
    {
        QFETCH(bool, present);
        test::TempDir dir;
        const QString resources = makeResources(dir, true);
        const auto fileExists = [present](const QString &path) {
            return path.startsWith(u"/usr/share/"_s) ? present : QFileInfo::exists(path);
        };
        auto prober = std::make_shared<FakeProber>();
        const PreflightResult result =
            test::await(Preflight(prober, fileExists, resolverWith(resources)).run(QString(), u"uv"_s));
        const PreflightCheck faces = row(result, u"face-gate"_s);
        QCOMPARE(faces.ok, present);
        QVERIFY(!faces.required);
        QCOMPARE(faces.detail, present
                                   ? u"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml, "
                                     u"/usr/share/dlib/shape_predictor_68_face_landmarks.dat"_s
                                   : u"The face models are missing (apt install opencv-data libdlib-data)"_s);
        QCOMPARE(faces.userFacingSummary(),
                 present ? u"Optional: ready"_s : u"Optional: install if needed"_s);
        for (const QString &call : std::as_const(prober->calls))
            QVERIFY2(!call.contains(u"face"_s), qPrintable(call));
    }

    void developerModeRunsUvInTheCheckout()
    {
        test::TempDir checkout;
        QVERIFY(test::writeFile(checkout.filePath(u"helpers/edl.py"_s), ""));
        auto prober = std::make_shared<FakeProber>();
        prober->answers = {{u"uv --version"_s, {true, u"uv 0.4"_s, false}},
                           {u"uv run python --version"_s, {true, u"Python 3.12"_s, false}}};
        const PreflightResult result =
            test::await(Preflight(prober, resolverWith(std::nullopt)).run(checkout.path(), u"uv"_s));
        QCOMPARE(result.checks[0], (PreflightCheck{u"engine-repo"_s, true, checkout.path(), true}));
        QCOMPARE(result.checks[1].name, u"uv"_s);
        QVERIFY(prober->calls.contains(u"uv run python --version @"_s + checkout.path()));
        QVERIFY(prober->calls.contains(u"uv run python -c "_s + speechScript() + u" @"_s + checkout.path()));
        QVERIFY(prober->calls.contains(u"ffmpeg -version"_s));
        // Speech recognition is optional with a checkout.
        QVERIFY(!row(result, u"mlx-whisper"_s).required);
        QCOMPARE(row(result, u"mlx-whisper"_s).detail,
                 u"pocketsphinx could not be imported: run uv sync in the engine repo"_s);
    }

    void developerModeWithoutACheckoutRunsNoUvInAStrangeFolder()
    {
        auto prober = std::make_shared<FakeProber>();
        const PreflightResult result =
            test::await(Preflight(prober, resolverWith(std::nullopt)).run(QString(), u"uv"_s));
        QCOMPARE(result.checks[0], (PreflightCheck{u"engine-repo"_s, false,
                                                   u"Engine repo path in Settings is invalid"_s, true}));
        for (const QString &call : std::as_const(prober->calls))
            QVERIFY2(!call.startsWith(u"uv run"_s), qPrintable(call));
        QVERIFY(prober->calls.contains(u"uv --version"_s));
        QCOMPARE(row(result, u"uv"_s).detail, u"uv not found: check the path in Settings"_s);
        QCOMPARE(row(result, u"python"_s).detail, u"Python environment in the engine repo is not runnable"_s);
        // uv and python make it fail; speech recognition, optional here, does not.
        QCOMPARE(names(result.fatalMissing()),
                 QStringList({u"engine-repo"_s, u"uv"_s, u"python"_s, u"ffmpeg"_s, u"ffprobe"_s}));
    }

    void summariesAndDisplayNames_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("summary");
        QTest::newRow("required passed") << true << true << u"Ready"_s;
        QTest::newRow("optional passed") << true << false << u"Optional: ready"_s;
        QTest::newRow("required failed") << false << true << u"Setup required"_s;
        QTest::newRow("optional failed") << false << false << u"Optional: install if needed"_s;
    }

    void summariesAndDisplayNames()
    {
        QFETCH(bool, ok);
        QFETCH(bool, required);
        QFETCH(QString, summary);
        QCOMPARE((PreflightCheck{u"x"_s, ok, QString(), required}).userFacingSummary(), summary);
        QCOMPARE(PreflightCheck::displayName(u"engine-repo"_s), u"Cut engine"_s);
        QCOMPARE(PreflightCheck::displayName(u"mlx-whisper"_s), u"Speech recognition (pocketsphinx)"_s);
        QCOMPARE(PreflightCheck::technicalName(u"mlx-whisper"_s), u"pocketsphinx"_s);
        QCOMPARE(PreflightCheck::technicalName(u"ffmpeg"_s), u"ffmpeg"_s);
        QCOMPARE(PreflightCheck::displayName(u"something-new"_s), u"something-new"_s);
        QCOMPARE(PreflightCheck::displayNames().size(), 13);
        QVERIFY(PreflightResult{}.allRequiredOK());
    }

    void brokenFfmpegNeedsSetup()
    {
        // Real probes; a fake ffmpeg that fails and a slow ffprobe lead the search path.
        test::TempDir dir;
        QVERIFY(test::writeScript(dir.filePath(u"tools/ffmpeg"_s), "#!/bin/sh\necho 'broken' >&2\nexit 1\n"));
        QVERIFY(test::writeScript(dir.filePath(u"tools/ffprobe"_s), "#!/bin/sh\nsleep 30\n"));
        const PathResolver resolver = resolverWith(std::nullopt, dir.filePath(u"tools"_s));
        const PreflightResult result = test::await(
            Preflight(std::make_shared<ProcessToolProber>(resolver, 1), resolver).run(QString(), u"uv"_s));
        const PreflightCheck ffmpeg = row(result, u"ffmpeg"_s);
        QCOMPARE(PreflightCheck::displayName(ffmpeg.name), u"Video encoder (ffmpeg)"_s);
        QCOMPARE(ffmpeg.userFacingSummary(), u"Setup required"_s);
        QCOMPARE(ffmpeg.detail, u"ffmpeg is missing (apt install ffmpeg)"_s);
        QCOMPARE(row(result, u"ffprobe"_s).detail, u"Not verifiable: check canceled after 1 s (timeout)"_s);
        QVERIFY(!result.allRequiredOK());
    }

    void cancellingEndsTheRunningProbes()
    {
        test::TempDir dir;
        const QString resources = makeResources(dir, true);
        // Outlives the suite's own time-out: only the cancellation can end the probe.
        QVERIFY(test::writeScript(dir.filePath(u"tools/ffmpeg"_s), "#!/bin/sh\nsleep 900\n"));
        const PathResolver resolver = resolverWith(resources, dir.filePath(u"tools"_s));
        CancellationToken token;
        QTimer::singleShot(300, [token] { token.cancel(); });
        const PreflightResult result =
            test::await(Preflight(std::make_shared<ProcessToolProber>(resolver), resolver)
                            .run(QString(), u"uv"_s, token));
        QCOMPARE(row(result, u"ffmpeg"_s).detail, u"ffmpeg is missing (apt install ffmpeg)"_s);
        QVERIFY(row(result, u"engine-repo"_s).ok);
        QVERIFY(row(result, u"engine"_s).ok);
    }

    void standInEnginePassesEveryRequiredCheck()
    {
        const PreflightResult result =
            test::await(Preflight::standard(PathResolver::standard({})).run(QString(), u"uv"_s));
        QStringList failures;
        for (const PreflightCheck &check : result.fatalMissing())
            failures << check.name + u": "_s + check.detail;
        QVERIFY2(result.allRequiredOK(), qPrintable(failures.join(u"; "_s)));
        QCOMPARE(names(result.checks), kOrderApplication);
        QCOMPARE(row(result, u"engine-repo"_s).detail,
                 PathResolver::standard({}).bundledEngineRoot().value());
        // What scripts/setup installs leaves no row missing but the tools a user adds on their own.
        const QStringList ownTools{u"claude"_s, u"codex"_s, u"gemini"_s};
        for (const PreflightCheck &check : result.checks)
            QVERIFY2(check.ok || ownTools.contains(check.name),
                     qPrintable(check.name + u": "_s + check.detail));
        QVERIFY2(row(result, u"python"_s).detail.startsWith(u"Python 3"_s),
                 qPrintable(row(result, u"python"_s).detail));
        // ffmpeg comes from the engine's own tool folder.
        QVERIFY2(row(result, u"ffmpeg"_s)
                     .detail.startsWith(paths::bundledEngineDir() + u"/bin/ffmpeg: ffmpeg version"_s),
                 qPrintable(row(result, u"ffmpeg"_s).detail));
    }
};

LUMVARDE_TEST(PreflightTest)
#include "PreflightTest.moc"
