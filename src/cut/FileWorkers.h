#pragma once

#include "support/ProgramWorker.h"

namespace lumvarde::cut {

// The threads the cut's models do their file work on: one for each kind of work, so a slow job of
// one kind never waits behind another, and each runs its own jobs one after another.
enum class FileWork {
    cutList,        // reading the cut list's files
    keepMore,       // reading the Keep-More pool
    trackedJobs,    // reading back what a tracked engine job wrote
    forceCutProofs, // checking a force-cut range against the cut
    // Reading, comparing and rewriting the cut for a pause or noise switch; every other writer
    // of the cut that must not interleave with that read-compare-write (the judge) works here too.
    segmentEdits,
    frameStrip, // decoding a pause's frame strip, so a long list does not start a decoder per row
    keyframes,  // decoding a judge's keyframes, whichever judge asks
    pauseRows,  // building the rows of a pause list from a copy of its cut, a long cut's thousands
};

// Lowers the calling thread below the threads a person waits on (the GUI thread above all), for
// work that only fills in pictures: where the two share a processor, the GUI thread gets nearly
// all of it and the work takes what is left. It lasts for the thread; call it first in each such
// job, as a pool may have started the thread afresh.
void yieldToInteractiveThreads();

// Made on first use; they end with the application: the edits of the cut waiting in line are made,
// the reads and decodes dropped.
[[nodiscard]] support::ProgramWorker &fileWorker(FileWork work);

} // namespace lumvarde::cut
