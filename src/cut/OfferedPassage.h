#pragma once

#include "project/EDL.h"
#include "project/TranscriptWords.h"
#include "support/EditFolder.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::cut {

// Cutting, and keeping again, a passage the engine kept and offers for cutting (a repeat of a
// short word, an unsure filler: the content guard's auto-kept spans). Pure edits of a cut, except
// transcriptWords(), which reads the folder.
//
// Cutting removes the passage from every kept segment it lies in, as a removed segment of its own
// (a retake, as the cut file does not say the passage's kind), and keeps the rest of each segment.
// A word belongs where its middle lies: the kept pieces keep the words outside the passage, the
// removed piece holds the words inside it. A kept piece would need a word of its own, so a piece
// with none (the breathing room around a one-word segment) goes with the cut. Without the
// transcript's words the segment's words are taken as spread evenly over it.
//
// Cutting records the user's decision in the cut's pause analysis (a cut by the app over the
// passage), so the cut made again at another level keeps the passage cut. Keeping again brings
// back every removed retake the passage lies in and joins it with the kept segments next to it, so
// a passage cut and kept again leaves the segments as they were, and drops that record.
namespace OfferedPassage {

// The kept `segment` with the part `removed` spans taken out: the kept piece before it and the
// one after it (each only where the segment reaches past `removed`), and `removed` between them,
// in time order. `removed` brings its kind and bounds; it takes the words whose middle lies in
// it, the kept pieces the words outside. Without the transcript's words (or with words that do
// not lie about the segment) the segment's words are taken as spread evenly over it. With
// `wordlessPiecesGo` (a passage of words) a kept piece left without a word goes with the cut (a
// kept stretch of speech needs a word); else (a pause, a noise) it stays, without words, and
// without the transcript no word is cut on a guess.
[[nodiscard]] QList<project::Segment> splitKept(const project::Segment &segment, project::Segment removed,
                                                const std::optional<QList<project::TranscriptWord>> &words,
                                                bool wordlessPiecesGo);

// The edited cut, or why there is none: a plain line that leaves the cut unchanged.
struct Edit
{
    std::optional<project::EDL> edl;
    QString refusal;
};

[[nodiscard]] Edit cut(const project::EDL &edl, double startS, double endS,
                       const std::optional<QList<project::TranscriptWord>> &words);
[[nodiscard]] Edit keep(const project::EDL &edl, double startS, double endS);
// Whether the cut removes the passage: nothing of it is kept, whatever removed it.
[[nodiscard]] bool isCut(const project::EDL &edl, double startS, double endS);

// The words of the cut's transcript when its word ranges agree with them; none otherwise. Reads
// the folder: call it off the GUI thread.
[[nodiscard]] std::optional<QList<project::TranscriptWord>>
transcriptWords(const project::EDL &edl, const support::EditFolder &folder);

// The line for a press on a passage the cut no longer offers.
[[nodiscard]] QString noLongerOfferedText();
// The line for a press while another writer holds the cut.
[[nodiscard]] QString busyText(bool cutting);

} // namespace OfferedPassage

} // namespace lumvarde::cut
