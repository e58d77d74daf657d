#pragma once

#include <QString>

namespace lumvarde::thumbnails {

// Proposes the text block of a thumbnail from the upload title: a headline of at most two short
// upper-case lines and one accent word the overlay draws in red. The overlay form takes the
// proposal only for fields the user left empty.
//
// Characters are counted as the user sees them (grapheme clusters), so accents and emoji count
// once. Pure; any thread.
namespace ThumbnailOverlayText {

struct Proposal
{
    // One or two lines joined by a single "\n", upper-cased; empty when the title has no words.
    QString main;
    // Upper-cased, trimmed of surrounding punctuation; may be empty.
    QString accent;
    friend bool operator==(const Proposal &, const Proposal &) = default;
};

// The longest a line may grow by adding words; a single longer word still takes a line alone.
inline constexpr int kLineLength = 14;

[[nodiscard]] Proposal derive(const QString &title);

} // namespace ThumbnailOverlayText

} // namespace lumvarde::thumbnails
