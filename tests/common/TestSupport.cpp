/*
 * Makes what the test suites run on: canonical temporary folders, small files and scripts, and
 * video clips rendered by command-line tools. The clip makers start those tools through runTool()
 * and accept an exit code of 0 only; on any other result they give up and return an empty string.
 * The speech clip is pieced together from one file per sentence in a hidden work folder under the
 * target folder, which is removed on every way out of the function.
 */
#include "TestSupport.h"

#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace lumvarde::test {

TempDir::TempDir() : m_dir(QDir::tempPath() + u"/lumvarde-test-XXXXXX"_s)
{
    // The folder has to exist by now, since canonicalFilePath() gives an empty string for a
    // missing one; isValid() tells whether it was created.
    m_path = QFileInfo(m_dir.path()).canonicalFilePath();
}

TempDir::~TempDir()
{
    // This body runs before m_dir is destroyed, so the wait is over when QTemporaryDir removes the
    // folder.
    support::UserDefaults::waitForPendingWrites();
}

QString TempDir::filePath(const QString &name) const
{
    return m_path + u'/' + name;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Comparing the count makes a short write a failure as well.
    return file.write(data) == data.size();
}

bool writeScript(const QString &path, const QByteArray &body)
{
    if (!writeFile(path, body))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one give the same empty array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int runTool(const QString &program, const QStringList &arguments, int timeoutMs, QByteArray *standardOutput)
{
    QProcess process;
    // A tool that reads its input meets the end of file at once instead of waiting for a terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Starting has its own ten seconds, which do not count towards `timeoutMs`.
    if (!process.waitForStarted(10000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        // kill() only sends the signal; the wait after it lets the process end before QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // Filled before the exit status is checked, so a caller also gets the output of a tool that
    // failed. After a timeout it is left untouched.
    if (standardOutput)
        *standardOutput = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

namespace {

// A test picture and a 440 Hz tone of `seconds`, the tone over a faint pink noise with `roomNoise`.
QString makeToneClip(const QString &dir, const QString &name, double seconds, bool roomNoise)
{
    const QString out = dir + u'/' + name;
    // QString::number() ignores the locale: 1.5 becomes "1.5", never "1,5", which ffmpeg would
    // misread.
    const QString d = QString::number(seconds);
    QStringList arguments{
        u"-nostdin"_s, u"-v"_s,    u"error"_s, u"-y"_s,
        u"-f"_s,       u"lavfi"_s, u"-i"_s,    u"testsrc=size=320x240:rate=25:duration="_s + d,
        u"-f"_s,       u"lavfi"_s, u"-i"_s,    u"sine=frequency=440:sample_rate=48000:duration="_s + d};
    // Input 0 is the picture, 1 the tone, 2 the noise. An explicit -map turns off ffmpeg's own
    // stream choice, so the picture has to be mapped along with the mix. The fixed seed gives the
    // same noise on each run.
    if (roomNoise) {
        arguments << u"-f"_s << u"lavfi"_s << u"-i"_s
                  << u"anoisesrc=color=pink:sample_rate=48000:amplitude=0.01:seed=7:duration="_s + d
                  << u"-filter_complex"_s << u"[1:a][2:a]amix=inputs=2:normalize=0[a]"_s << u"-map"_s
                  << u"0:v"_s << u"-map"_s << u"[a]"_s;
    }
    arguments << u"-c:v"_s << u"libx264"_s << u"-pix_fmt"_s << u"yuv420p"_s << u"-preset"_s << u"ultrafast"_s
              << u"-c:a"_s << u"aac"_s << u"-shortest"_s << u"file:"_s + out;
    return runTool(u"ffmpeg"_s, arguments) == 0 ? out : QString();
}

} // namespace

QString makeTestClip(const QString &dir, const QString &name, double seconds)
{
    return makeToneClip(dir, name, seconds, false);
}

QString makeRoomToneClip(const QString &dir, const QString &name, double seconds)
{
    return makeToneClip(dir, name, seconds, true);
}

QString makeSpeechClip(const QString &dir, const QString &name, const QStringList &sentences,
                       const QList<double> &gapsAfter)
{
    QTemporaryDir work(dir + u"/.speech-XXXXXX"_s);
    QStringList concatInputs;
    QString list;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString spoken = work.path() + u"/s%1.wav"_s.arg(i);
        if (runTool(u"espeak-ng"_s,
                    {u"-v"_s, u"en-us"_s, u"-s"_s, u"150"_s, u"-w"_s, spoken, sentences[i]}) != 0)
            return {};
        // The parts are later joined with `-c copy`, which needs one common format: 16 kHz mono,
        // like the silence below.
        const QString resampled = work.path() + u"/r%1.wav"_s.arg(i);
        if (runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, spoken, u"-ar"_s,
                                  u"16000"_s, u"-ac"_s, u"1"_s, resampled}) != 0)
            return {};
        list += u"file '%1'\n"_s.arg(resampled);
        // Three sentences with gaps {1.0, 0} get one second after the first, nothing after the
        // second and 0.4 s after the last.
        const double gap = i < gapsAfter.size() ? gapsAfter[i] : 0.4;
        if (gap > 0) {
            const QString silence = work.path() + u"/g%1.wav"_s.arg(i);
            if (runTool(u"ffmpeg"_s,
                        {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                         u"anullsrc=r=16000:cl=mono"_s, u"-t"_s, QString::number(gap), silence}) != 0)
                return {};
            list += u"file '%1'\n"_s.arg(silence);
        }
    }
    const QString listFile = work.path() + u"/list.txt"_s;
    if (!writeFile(listFile, list.toUtf8()))
        return {};
    const QString audio = work.path() + u"/speech.wav"_s;
    // The list holds absolute paths, which the concat demuxer refuses unless `-safe 0` is given.
    if (runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"concat"_s, u"-safe"_s,
                              u"0"_s, u"-i"_s, listFile, u"-c"_s, u"copy"_s, audio}) != 0)
        return {};
    const QString out = dir + u'/' + name;
    // The picture source has no duration and would run on for ever; -shortest ends the clip with
    // the speech.
    if (runTool(
            u"ffmpeg"_s,
            {u"-nostdin"_s,  u"-v"_s,        u"error"_s,   u"-y"_s,       u"-i"_s,
             audio,          u"-f"_s,        u"lavfi"_s,   u"-i"_s,       u"testsrc=size=320x240:rate=25"_s,
             u"-shortest"_s, u"-c:v"_s,      u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s,
             u"-preset"_s,   u"ultrafast"_s, u"-c:a"_s,    u"aac"_s,      u"file:"_s + out}) != 0)
        return {};
    return out;
}

} // namespace lumvarde::test
