/*
 * Checks the dictation model from the start of a recording to the text, with a fake microphone and
 * a shell script as the engine. start brings up a capture, stopAndTranscribe finishes the file,
 * runs the engine on it and gives back the text, and cancel ends whichever of these is under way.
 * Files in the engine's folder steer the script and record what it saw. The tests follow the
 * model's phase and check that recordings do not stay on disk.
 */
#include "../execution/FakeEngine.h"
#include "FakeAudioDevices.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "support/ActiveJobRegistry.h"
#include "voice/AudioCapture.h"
#include "voice/DictationModel.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using Phase = voice::DictationModel::Phase;

namespace {

// The dictation step: answers with the JSON text in "text" (a JSON value), fails when "fail"
// exists, or hangs when "hold" exists, recording its pid.
QByteArray engineScript()
{
    // The script lies three folders below D, so four dirname calls lead from its own path to D. It
    // copies the recording from the third argument because the model deletes the original. "alive"
    // is written after "pid", so whoever has seen "alive" can read the pid. The text file is
    // pasted in unquoted and must hold a valid JSON value, quotes included.
    return QByteArray(R"SH(D="$(dirname "$(dirname "$(dirname "$(dirname "$0")")")")"
printf '%s\n' "$@" > "$D/argv"
echo $$ > "$D/pid"
[ -f "$3" ] && cp "$3" "$D/seen.wav"
if [ -f "$D/hold" ]; then
  touch "$D/alive"
  while true; do sleep 0.05; done
fi
if [ -f "$D/fail" ]; then
  echo '{"event":"error","step":"dictation","fatal":true,"error":"no speech model"}'
  exit 1
fi
printf '{"event":"done","step":"dictation","text":%s}\n' "$(cat "$D/text")"
)SH");
}

// What one dictation needs, wired together. The model uses the other members, so it comes last: it
// is built after them and destroyed before them.
struct Rig
{
    FakeEngine engine{engineScript()};
    QTemporaryDir recordings;
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    ActiveJobRegistry registry;
    voice::DictationModel model{
        EngineClient(engine.runner(3, 2), QString()), std::nullopt,
        [this] { return std::make_unique<voice::AudioCapture>(devices, recordings.path()); }, registry};

    // Call this before the recording is stopped, because the script reads the file when it runs.
    void answer(const QByteArray &json) const { writeFile(engine.filePath(u"text"_s), json); }
    [[nodiscard]] QStringList wavs() const { return QDir(recordings.path()).entryList(QDir::Files); }
};

} // namespace

class DictationModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transcribesTheRecording_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        // The blanks and the line break around the words come from the engine and must be trimmed
        // away.
        QTest::newRow("text") << QByteArray(R"(" hello world\n")") << u"hello world"_s;
        QTest::newRow("only blanks") << QByteArray(R"(" \n")") << QString();
    }
    void transcribesTheRecording()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        Rig rig;
        rig.answer(answer);
        await(rig.model.start());
        QCOMPARE(rig.model.phase(), Phase::Recording);
        // Recording already counts as an active job, before an engine runs.
        QVERIFY(rig.registry.hasActiveJobs());
        rig.devices->feed(FakeAudioDevices::tone(48000, 2, 500));
        const std::optional<QString> text = await(rig.model.stopAndTranscribe());
        QCOMPARE(text.value_or(QString()), expected);
        // Text of nothing but blanks has to give no value at all, not an empty string, which
        // value_or above could not tell apart.
        QCOMPARE(text.has_value(), !expected.isEmpty());
        QCOMPARE(rig.model.phase(), Phase::Idle);
        // The engine got the 16 kHz recording, and it is gone afterwards.
        QCOMPARE(QFileInfo(rig.engine.filePath(u"seen.wav"_s)).size(), 44 + 16000);
        QVERIFY(rig.wavs().isEmpty());
    }

    // The laid-out stand-in engine on words spoken by espeak-ng, fed through the fake microphone.
    void standInEngineHearsSpokenWords()
    {
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        TempDir dir;
        const QString said = dir.filePath(u"said.wav"_s);
        QProcess espeak;
        espeak.start(u"espeak-ng"_s,
                     {u"-v"_s, u"en-us+f2"_s, u"-s"_s, u"170"_s, u"-w"_s, said, u"hello world"_s});
        QVERIFY(espeak.waitForFinished(60000));
        QCOMPARE(espeak.exitCode(), 0);
        const QByteArray wav = readFile(said);
        // Looks for the data chunk instead of assuming the usual 44 bytes, as a WAV file may carry
        // other chunks before it.
        const qsizetype data = wav.indexOf("data");
        QVERIFY(data > 0);
        const int rate = qFromLittleEndian<quint32>(wav.constData() + 24);

        auto devices = std::make_shared<FakeAudioDevices>();
        // The fake microphone takes on the rate of the spoken file before the start, so that the
        // capture converts from the right one.
        devices->format = voice::AudioStreamFormat{rate, 1, voice::AudioStreamFormat::Sample::int16};
        QTemporaryDir recordings;
        ActiveJobRegistry registry;
        voice::DictationModel model(
            EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                         QString()),
            std::nullopt, [&] { return std::make_unique<voice::AudioCapture>(devices, recordings.path()); },
            registry);
        await(model.start());
        QCOMPARE(model.phase(), Phase::Recording);
        // Skips the chunk's name and size, 4 bytes each, to feed bare samples.
        devices->feed(wav.mid(data + 8));
        const std::optional<QString> text = await(model.stopAndTranscribe());
        QCOMPARE(model.phase(), Phase::Idle);
        // Asks for some text, not for the exact words.
        QVERIFY(text && !text->isEmpty());
        QVERIFY(QDir(recordings.path()).entryList(QDir::Files).isEmpty());
    }

    void engineFailureShowsItsReason()
    {
        Rig rig;
        writeFile(rig.engine.filePath(u"fail"_s), "");
        await(rig.model.start());
        // Has to come before the failing call. It also demands the message: the test fails if
        // nothing matching is logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^dictation failed:"_s));
        QCOMPARE(await(rig.model.stopAndTranscribe()), std::optional<QString>());
        QCOMPARE(rig.model.phase(), Phase::Failed);
        QVERIFY2(rig.model.failureText().contains(u"no speech model"_s), qPrintable(rig.model.failureText()));
        QVERIFY(rig.wavs().isEmpty());
        // After a failure a new recording starts.
        await(rig.model.start());
        QCOMPARE(rig.model.phase(), Phase::Recording);
        rig.model.cancel();
        QVERIFY(rig.wavs().isEmpty());
    }

    void cancelDuringTranscriptionEndsTheStep()
    {
        Rig rig;
        writeFile(rig.engine.filePath(u"hold"_s), "");
        await(rig.model.start());
        auto transcription = rig.model.stopAndTranscribe();
        // Waits until the script is in its loop, so that cancel meets a running engine and the pid
        // file is complete.
        QTRY_VERIFY(QFile::exists(rig.engine.filePath(u"alive"_s)));
        QCOMPARE(rig.model.phase(), Phase::Transcribing);
        const pid_t pid = readFile(rig.engine.filePath(u"pid"_s)).trimmed().toInt();
        QVERIFY(pid > 0);
        rig.model.cancel();
        // The pending call still has to finish, with no value, and the phase goes back to Idle
        // rather than to Failed.
        QCOMPARE(await(std::move(transcription)), std::optional<QString>());
        QCOMPARE(rig.model.phase(), Phase::Idle);
        QVERIFY(rig.wavs().isEmpty());
        // Signal 0 just asks whether the process exists. It may take a moment to go after the
        // cancel, hence the wait.
        QTRY_VERIFY(::kill(pid, 0) != 0);
    }

    void noMicrophoneIsUnavailableUntilCancelled()
    {
        Rig rig;
        rig.devices->format.reset();
        await(rig.model.start());
        QCOMPARE(rig.model.phase(), Phase::Unavailable);
        rig.devices->format = voice::AudioStreamFormat{48000, 2, voice::AudioStreamFormat::Sample::int16};
        // The microphone is back, but a start in the Unavailable phase does nothing: the device is
        // not opened until cancel has cleared the phase.
        await(rig.model.start());
        QCOMPARE(rig.model.phase(), Phase::Unavailable);
        QCOMPARE(rig.devices->opens, 0);
        rig.model.cancel();
        await(rig.model.start());
        QCOMPARE(rig.model.phase(), Phase::Recording);
        rig.model.cancel();
        QVERIFY(rig.wavs().isEmpty());
    }

    void cancelledStartIsTornDownAfterANewStart()
    {
        Rig rig;
        rig.answer(R"("again")");
        // Holds the first start open, so that it can be cancelled and overtaken by a second one
        // before its device is ready.
        rig.devices->openDelayed = true;
        auto first = rig.model.start();
        // Still starting: nothing to stop yet, and the recording goes on.
        QCOMPARE(await(rig.model.stopAndTranscribe()), std::optional<QString>());
        QCOMPARE(rig.model.phase(), Phase::Recording);
        rig.model.cancel();
        auto second = rig.model.start();
        // The overtaken start comes up while the second recording belongs to the model. It must
        // clean up its own capture and file and leave the phase alone.
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(rig.model.phase(), Phase::Recording);
        QCOMPARE(rig.devices->opens, 2);
        QCOMPARE(rig.devices->inputStops, 1); // the first capture, when it came up
        QCOMPARE(rig.wavs().size(), 1);       // its file is gone too
        rig.devices->feed(FakeAudioDevices::tone(48000, 2, 100));
        // The text proves that the second recording still works after the first was taken down.
        QCOMPARE(await(rig.model.stopAndTranscribe()), std::optional<QString>(u"again"_s));
        QVERIFY(rig.wavs().isEmpty());
    }
};

LUMVARDE_TEST(DictationModelTest)

#include "DictationModelTest.moc"
