#pragma once

#include "../execution/FakeEngine.h"
#include "CutFixtures.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "support/EditFolder.h"

#include <QDir>
#include <QFile>
#include <QStringList>

// An edit folder with a cut, and an engine whose every step records its arguments and replaces
// the cut with `next.edl.json`. Control files in the engine's folder change one run:
// "hold" makes the next run stop at its start until "release" appears (ignoring interrupts,
// marking itself in "alive" meanwhile); "await" does the same but ends on an interrupt,
// recording "interrupted"; "nowrite" makes it succeed without writing; "fail" makes
// it fail with a fatal engine error.
namespace lumvarde::test {

class RerunFixture
{
public:
    RerunFixture() : m_engine(script())
    {
        QDir().mkpath(editDir());
        writeCut(cuts::document(cuts::threeSegments()));
        writeNext(cuts::document(cuts::threeSegments()));
    }

    [[nodiscard]] QString editDir() const { return m_edit.filePath(u"edit"_s); }
    [[nodiscard]] support::EditFolder folder() const { return support::EditFolder(editDir()); }
    [[nodiscard]] QString edlPath() const { return editDir() + u"/edit.edl.json"_s; }
    [[nodiscard]] QString transcriptPath() const { return editDir() + u"/transcript.clean.json"_s; }
    [[nodiscard]] QString control(const QString &name) const { return m_engine.filePath(name); }
    [[nodiscard]] execution::EngineClient client() const
    {
        return execution::EngineClient(m_engine.runner(30, 2), QString());
    }

    bool writeCut(const cuts::Json &cut) const { return cuts::write(edlPath(), cut); }
    bool writeNext(const cuts::Json &cut) const { return cuts::write(control(u"next.edl.json"_s), cut); }
    bool touch(const QString &name) const { return writeFile(control(name), ""); }

    // The arguments of the last run after the module name.
    [[nodiscard]] QStringList lastArguments() const
    {
        QStringList lines = QString::fromUtf8(readFile(control(u"argv"_s))).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.mid(2);
    }
    // One line per run: "start", "overlap" when a held run was still alive at its start; and
    // "interrupted" where an awaiting run was stopped.
    [[nodiscard]] QStringList runs() const
    {
        return QString::fromUtf8(readFile(control(u"runs"_s))).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    [[nodiscard]] static QByteArray script()
    {
        return QByteArray(R"SH(D="$(dirname "$(dirname "$(dirname "$(dirname "$0")")")")"
if [ -f "$D/alive" ]; then echo overlap >> "$D/runs"; else echo start >> "$D/runs"; fi
printf '%s\n' "$@" > "$D/argv"
out=""
prev=""
for a in "$@"; do
  if [ "$prev" = "-o" ] || [ "$prev" = "--edl" ]; then out="$a"; fi
  prev="$a"
done
echo '{"event":"progress","step":"cut_decision","pct":10,"message":"Deciding"}'
if [ -f "$D/hold" ]; then
  rm -f "$D/hold"
  trap '' INT TERM
  touch "$D/alive"
  while [ ! -f "$D/release" ]; do sleep 0.02; done
  rm -f "$D/alive" "$D/release"
  exit 130
fi
if [ -f "$D/await" ]; then
  rm -f "$D/await"
  trap 'rm -f "$D/alive"; echo interrupted >> "$D/runs"; exit 130' INT TERM
  touch "$D/alive"
  while [ ! -f "$D/release" ]; do sleep 0.02; done
  rm -f "$D/alive" "$D/release"
fi
if [ -f "$D/fail" ]; then
  rm -f "$D/fail"
  echo '{"event":"error","step":"cut_decision","fatal":true,"message":"broken"}'
  exit 1
fi
if [ -f "$D/nowrite" ]; then
  rm -f "$D/nowrite"
else
  cp "$D/next.edl.json" "$out.tmp" && mv "$out.tmp" "$out"
fi
echo '{"event":"done","step":"cut_decision"}'
)SH");
    }

    TempDir m_edit;
    FakeEngine m_engine;
};

} // namespace lumvarde::test
