/*
 * Decides whether the speech model is already on disk and words the progress line to match.
 * hubCachePath() works out the cache folder purely from the environment map and home folder it is
 * given, using the tilde and variable helpers; isModelCached() then looks for files there, after
 * trying the system model folder. Its result is what statusLine() takes, while statusLineVisible()
 * decides separately whether the line applies. processEnvironment() supplies the map from the real
 * process.
 */
#include "autocut/SpeechModelNotice.h"
#include "support/ProcessEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut::SpeechModelNotice {

namespace {

const QString kModelFolder = u"models--mlx-community--whisper-large-v3-turbo"_s;
const QString kSnapshots = u"snapshots"_s;

QString join(const QString &path, const QString &name)
{
    // An empty path yields the bare name, not "/name", so a relative path does not turn into an
    // absolute one.
    return !path.isEmpty() && !path.endsWith(u'/') ? path + u'/' + name : path + name;
}

std::optional<QString> userHome(const QString &user)
{
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when the system states no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // An unknown user is reported as success with a null result, so both must be checked.
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // pw_dir points into the local buffer, so the text has to be copied out before returning.
    return QString::fromLocal8Bit(found->pw_dir);
}

QString expandTilde(const QString &path, const Environment &environment, const QString &homeDirectory)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    // For "~ann/x" the slash is at 4, so mid(1, 3) gives "ann"; for "~/x" it is at 1 and the user
    // is empty. Without a slash, the whole rest is the user.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    QString home;
    if (!user.isEmpty()) {
        const auto found = userHome(user);
        // A path naming an unknown user stays as written.
        if (!found)
            return path;
        home = *found;
    } else {
        // HOME from the map wins over homeDirectory, even when it is set to an empty string.
        home = environment.contains(u"HOME"_s) ? environment.value(u"HOME"_s) : homeDirectory;
    }
    static const QRegularExpression trailingSlashes(u"/+$"_s);
    // Keeps "/home/ann/" plus "/x" from producing a double slash. A home of "/" becomes empty
    // here, which is why a bare "~" then needs the "/" fallback below.
    home.remove(trailingSlashes);
    const QString result = home + (slash < 0 ? QString() : path.mid(slash));
    return result.isEmpty() ? u"/"_s : result;
}

QString expandVariables(QString text, const Environment &environment)
{
    static const QRegularExpression variable(u"\\$([A-Za-z0-9_]+|\\{[^}]*\\})"_s);
    // All matches are collected before any replacement, so a "$" inside an inserted value is not
    // expanded in the same pass.
    QList<QRegularExpressionMatch> matches;
    for (auto it = variable.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    // From the last to the first, so earlier positions stay valid.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        QString name = it->captured(1);
        if (name.startsWith(u'{'))
            name = name.mid(1, name.size() - 2);
        // Unset names stay in the text as they are, "$" and braces included.
        if (environment.contains(name))
            text.replace(it->capturedStart(), it->capturedLength(), environment.value(name));
    }
    return text;
}

QString expand(const QString &path, const Environment &environment, const QString &homeDirectory)
{
    return expandVariables(expandTilde(path, environment, homeDirectory), environment);
}

} // namespace

// With only HOME=/home/ann set, the result is /home/ann/.cache/huggingface/hub; adding
// XDG_CACHE_HOME=/c makes it /c/huggingface/hub. A variable counts as set even when its value is
// empty.
QString hubCachePath(const Environment &environment, const QString &homeDirectory)
{
    const QString defaultRoot = expandTilde(u"~/.cache"_s, environment, homeDirectory);
    QString hubHome;
    if (environment.contains(u"HF_HOME"_s))
        hubHome = environment.value(u"HF_HOME"_s);
    else if (environment.contains(u"XDG_CACHE_HOME"_s))
        hubHome = join(environment.value(u"XDG_CACHE_HOME"_s), u"huggingface"_s);
    else
        hubHome = join(defaultRoot, u"huggingface"_s);
    hubHome = expand(hubHome, environment, homeDirectory);
    QString cache = environment.contains(u"HUGGINGFACE_HUB_CACHE"_s)
                        ? environment.value(u"HUGGINGFACE_HUB_CACHE"_s)
                        : join(hubHome, u"hub"_s);
    // Checked last so that it overrides whatever was chosen above.
    if (environment.contains(u"HF_HUB_CACHE"_s))
        cache = environment.value(u"HF_HUB_CACHE"_s);
    return expand(cache, environment, homeDirectory);
}

bool isModelCached(const Environment &environment, const QString &homeDirectory,
                   const QString &systemModelFolder)
{
    // The files the engine loads the model from: acoustic model, language model and dictionary.
    static const QStringList systemModelFiles{u"en-us/mdef"_s, u"en-us/means"_s, u"en-us.lm.bin"_s,
                                              u"cmudict-en-us.dict"_s};
    const QDir system(systemModelFolder);
    // All four files must be present; a partial installation falls through to the hub cache.
    if (std::all_of(systemModelFiles.cbegin(), systemModelFiles.cend(),
                    [&system](const QString &name) { return QFileInfo(system.filePath(name)).isFile(); }))
        return true;
    const QDir snapshots(join(join(hubCachePath(environment, homeDirectory), kModelFolder), kSnapshots));
    // Any entry counts, hidden ones and broken links included. A missing folder lists as empty and
    // so means not cached.
    return !snapshots.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
}

QString statusLine(bool modelCached)
{
    return modelCached
               ? QCoreApplication::translate(
                     "SpeechModelNotice",
                     "Preparing the transcription. The speech model is already on this computer. This step "
                     "stays at 0 % until it is done.",
                     "Progress status line, speech model already cached")
               : QCoreApplication::translate(
                     "SpeechModelNotice",
                     "Preparing the transcription. The speech model is loaded first. This step stays at "
                     "0 % until it is done.",
                     "Progress status line, speech model possibly downloading");
}

bool statusLineVisible(std::optional<pipeline::PipelineStage> stage,
                       const std::optional<QString> &engineMessage)
{
    // A missing stage or message compares unequal, so the line stays hidden.
    return stage == pipeline::PipelineStage::Transcribe &&
           engineMessage == std::optional<QString>(u"loading model"_s);
}

Environment processEnvironment()
{
    Environment environment;
    const QProcessEnvironment process = support::environment::whole();
    for (const QString &key : process.keys())
        environment.insert(key, process.value(key));
    return environment;
}

} // namespace lumvarde::autocut::SpeechModelNotice
