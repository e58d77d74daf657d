#pragma once

#include <QString>

#include <cstdint>

// Marks of the GUI thread's event loop, for the benchmarks: what a user feels is how long the
// window goes without answering, which is how long the GUI thread stays away from its event loop,
// whether it computes, reads a file or waits for the render thread. Off unless a benchmark asks for
// it (LUMVARDE_EVENT_LOOP_MARKS names a file that is not there yet); then every look of the GUI
// thread's event loop for new events is watched, and each stretch between two of them of at least
// kShortestMs is written, with its wall and CPU time, into that file, which the benchmark reads
// while the program runs (scripts/lib/loop_marks.py).
//
// Two kinds of stretch are kept. A stretch away from the loop ends at every look for events, also
// one that finds work already waiting (the loop then answers input before going on); a stretch
// without rest ends only when the loop has nothing to do and sleeps until an event comes.
//
// The file: a header of 128 bytes, then kCapacity entries of 32 bytes, all in the machine's byte
// order, each number 8 bytes unless said:
//   0  "LVLOOPS\0"
//   8  version (4 bytes, 1), entries the ring holds (4 bytes)
//   16 entries written so far (the ring keeps the last ones)
//   24 sequence: odd while the state below changes
//   32 0 while the thread is in its loop's look for events, 1 away from it
//   40 1 while that look is a sleep until an event (it found nothing to do), else 0
//   48 when the present stretch away began (CLOCK_MONOTONIC ns), 56 the thread's CPU time then (ns)
//   64 when the present stretch without rest began, 72 the thread's CPU time then
//   80 when the main window's first frame was shown (0 until then)
// An entry: kind (0 away, 1 without rest), begin, end (CLOCK_MONOTONIC ns), CPU time used (ns).
namespace lumvarde::support::eventloopmarks {

enum class Kind : std::uint64_t { Away = 0, WithoutRest = 1 };

inline constexpr int kShortestMs = 2;
inline constexpr std::uint32_t kCapacity = 1U << 16;

// Installs the marks when LUMVARDE_EVENT_LOOP_MARKS names a file that is not there yet. Call it on
// the GUI thread once the application object is made. False when the variable is not set, or the
// marks could not be installed (said on the log).
bool installFromEnvironment();

// Creates `path` (which must not be there yet) and watches this thread's event loop into it.
// False when it cannot: the file is there or cannot be made, or the loop is not GLib's.
bool install(const QString &path);

// Notes the moment the main window's first frame was shown. Any thread may call it.
void noteFirstFrame();

// The time of the marks (CLOCK_MONOTONIC) in ns.
[[nodiscard]] std::int64_t nowNs();

struct Longest
{
    double wallMs = 0;
    double cpuMs = 0;
};

// The longest stretch of `kind` inside [sinceNs, untilNs] of the marks this process installed,
// the one still going on included, each cut to that time. Zero when no marks are installed.
[[nodiscard]] Longest longest(Kind kind, std::int64_t sinceNs, std::int64_t untilNs);

} // namespace lumvarde::support::eventloopmarks
