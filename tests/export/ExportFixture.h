/*
 * Stands in for a real project and engine so that an ExportModel can run whole exports inside a
 * temporary folder. The constructor lays out the files, client() points path resolution at that
 * folder, and setup() wires the model to the fixture's own store, registry and flags. Each engine
 * run goes through one shell script, which logs its arguments for runs() and then either sources a
 * snippet from setStep() or writes a small default output. The model keeps pointers and callbacks
 * into the fixture, so the fixture has to outlive it.
 */
#pragma once

#include "TestSupport.h"

#include <atomic>

#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "export/ExportModel.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "support/ActiveJobRegistry.h"
#include "support/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>
#include <optional>
#include <sys/stat.h>

// An edit folder with an approved-looking cut, a sidecar and a fake engine whose steps record
// their arguments and write their outputs. A step's default behaviour is replaced by writing a
// shell snippet to steps/<module>.sh (it sees "$out", "$@" and may use $ROOT).
namespace lumvarde::test {

using namespace Qt::StringLiterals;

// The permission bits of a file or folder, or -1.
inline int modeOf(const QString &path)
{
    // stat follows symbolic links, so the answer is about the target. The mask drops the file type
    // bits but keeps setuid, setgid and sticky, so a plain 0644 file gives 0644.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

class ExportFixture
{
public:
    ExportFixture()
    {
        // Must come first, because edl() builds its path from m_edit.
        m_edit = m_root.filePath(u"project/edit"_s);
        QDir().mkpath(m_edit);
        writeFile(edl(), readFile(QStringLiteral(DATA_DIR "/cut.edl.json")));
        writeFile(m_edit + u"/transcript.json"_s, "{}");
        writeFile(m_root.filePath(u"project/talk.mov"_s), "source video");
        const QByteArray root = m_root.path().toUtf8();
        // ROOT is fixed in the script's first lines, so the script finds its steps and log from
        // any working directory. The single quotes allow spaces in the path, but not a single
        // quote.
        writeScript(m_root.filePath(u"engine/python/bin/python3"_s),
                    "#!/bin/sh\nROOT='" + root + "'\n" + script());
        writeFile(m_root.filePath(u"engine/bin/.keep"_s), "");
        writeFile(m_root.filePath(u"engine/site-packages/.keep"_s), "");
        QDir().mkpath(m_root.filePath(u"steps"_s));
        m_defaults = support::UserDefaults::atPath(m_root.filePath(u"factors.json"_s));
        m_factors = std::make_unique<pipeline::PipelineFactorStore>(m_defaults);
    }

    [[nodiscard]] QString root() const { return m_root.path(); }
    [[nodiscard]] QString edit() const { return m_edit; }
    [[nodiscard]] QString edl() const { return m_edit + u"/edit.edl.json"_s; }
    [[nodiscard]] QString file(const QString &name) const { return m_edit + u'/' + name; }
    [[nodiscard]] QString source() const { return m_root.filePath(u"project/talk.mov"_s); }

    // Replaces a step's behaviour.
    void setStep(const QString &module, const QByteArray &body)
    {
        // The script looks for this file on each run, so a snippet also applies to models that
        // already exist. It replaces the default step entirely and has to write its own outputs
        // and print its own "done" event.
        writeFile(m_root.filePath(u"steps/"_s + module + u".sh"_s), body);
    }

    // Every engine run so far: the module, then its arguments.
    [[nodiscard]] QList<QStringList> runs() const
    {
        QList<QStringList> all;
        const QByteArray log = readFile(m_root.filePath(u"runs.log"_s));
        for (const QByteArray &line : log.split('\n')) {
            // The log ends in a newline, so the last piece of the split is empty and is skipped.
            // Fields are parted by 0x1f, the \037 the script prints, which keeps arguments with
            // spaces whole.
            if (!line.isEmpty())
                all.append(QString::fromUtf8(line).split(QChar(0x1f)));
        }
        return all;
    }
    [[nodiscard]] QList<QStringList> runsOf(const QString &module) const
    {
        QList<QStringList> matching;
        for (const QStringList &run : runs()) {
            // value(0) is the module; mid(1) drops it, so callers index the arguments from 0.
            if (run.value(0) == module)
                matching.append(run.mid(1));
        }
        return matching;
    }

    [[nodiscard]] execution::EngineClient client() const
    {
        const QString resources = m_root.path();
        // The empty lookup, the missing home and the short search path keep the developer's own
        // tools and settings out of the run.
        execution::PathResolver resolver([] { return std::optional<QString>(); }, u"/nonexistent-home"_s,
                                         u"/usr/bin:/bin"_s,
                                         &execution::PathResolver::defaultFileIsExecutable, resources);
        return execution::EngineClient(std::make_shared<execution::ProcessRunner>(u"uv"_s, 3, 2, resolver),
                                       QString());
    }

    // Writes the sidecar (through the store) recording the source.
    bool writeSidecar(std::optional<project::RenderErrorInfo> failure = std::nullopt,
                      std::optional<project::SourceIdentity> identity = std::nullopt)
    {
        project::ProjectState state = project::ProjectState::imported(
            u"talk"_s, source(), m_edit, QDateTime::currentDateTimeUtc(), std::nullopt, identity);
        state.lastRenderError = failure;
        // The store's result holds a value only on failure, so true here means the sidecar was
        // written.
        return !store.write(state).result().has_value();
    }
    [[nodiscard]] std::optional<project::ProjectState> sidecar()
    {
        const auto read = store.readSidecar(m_edit).result();
        // A failed read and an absent sidecar both come back as nullopt.
        return read.ok() ? read.value() : std::nullopt;
    }

    [[nodiscard]] ExportModel::Setup setup()
    {
        ExportModel::Setup s;
        s.folder = support::EditFolder(m_edit);
        // The callbacks read the fixture's fields at each call, so a test may change approved,
        // clock or identity after the model is made.
        s.isApproved = [this] { return approved; };
        s.projectStore = &store;
        s.factors = m_factors.get();
        s.now = [this] { return clock ? *clock : QDateTime::currentDateTimeUtc(); };
        s.registry = &registry;
        s.currentIdentity = [this](const QString &) { return identity; };
        // An atomic load, so the flag can be flipped in the test while another thread asks.
        s.sourceExists = [this](const QString &) { return sourcePresent.load(); };
        return s;
    }

    [[nodiscard]] std::unique_ptr<ExportModel> model()
    {
        auto made = std::make_unique<ExportModel>(client(), setup());
        made->setOnReloaded([this]() -> QCoro::Task<> {
            // Counts the calls and returns without suspending, so a reload never holds up the
            // export.
            ++reloads;
            co_return;
        });
        // Records each change in order, including an empty stage.
        made->setOnRunningStageChanged(
            [this](std::optional<pipeline::PipelineStage> stage) { stages.append(stage); });
        return made;
    }

    [[nodiscard]] pipeline::PipelineFactorStore &factors() { return *m_factors; }
    [[nodiscard]] const std::shared_ptr<support::UserDefaults> &defaults() const { return m_defaults; }

    bool approved = true;
    // While empty, the model gets the current time; once set, time stands still until the test
    // moves it.
    std::optional<QDateTime> clock;
    std::optional<project::SourceIdentity> identity;
    // Whether the recorded source is there; the fixture's paths are never on disk.
    std::atomic<bool> sourcePresent = true;
    int reloads = 0;
    QList<std::optional<pipeline::PipelineStage>> stages;
    project::ProjectStore store;
    support::ActiveJobRegistry registry;

private:
    static QByteArray script()
    {
        // After the module is shifted off, input is the module's first argument and out is the
        // value after the last -o or --out. A snippet is sourced, not run, so it shares these
        // variables; its last status becomes the exit code unless it exits itself. The process id
        // in the default video makes the bytes differ between runs. Captions use out as a stem:
        // "a/final" gives "a/final.srt" and "a/final.vtt". A module outside the case only reports
        // "done".
        return R"SH(
[ "$1" = "-m" ] && shift
module="$1"; shift
{ printf '%s' "$module"; for a in "$@"; do printf '\037%s' "$a"; done; printf '\n'; } >> "$ROOT/runs.log"
out=""; prev=""; input="$1"
for a in "$@"; do
  case "$prev" in -o|--out) out="$a";; esac
  prev="$a"
done
if [ -f "$ROOT/steps/$module.sh" ]; then
  . "$ROOT/steps/$module.sh"
  exit $?
fi
step="${module#helpers.}"
case "$module" in
  helpers.render|helpers.music_bed|helpers.enhance)
    printf 'video %s %s' "$module" "$$" > "$out" ;;
  helpers.export_captions)
    printf '1\n00:00:00,000 --> 00:00:01,000\nhello\n' > "$out.srt"
    printf 'WEBVTT\n' > "$out.vtt" ;;
  helpers.translate_captions)
    printf '1\n00:00:00,000 --> 00:00:01,000\nhello\n' > "$(dirname "$input")/final.en.srt" ;;
esac
echo "{\"event\":\"done\",\"step\":\"$step\"}"
)SH";
    }

    // Declared before the members whose files lie in it, so it is built before them and destroyed
    // after them.
    TempDir m_root;
    QString m_edit;
    std::shared_ptr<support::UserDefaults> m_defaults;
    std::unique_ptr<pipeline::PipelineFactorStore> m_factors;
};

} // namespace lumvarde::test
