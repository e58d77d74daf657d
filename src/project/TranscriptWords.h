#pragma once

#include "project/EDLErrors.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumvarde::project {

// One transcribed word. Its position in the transcript's list is the word index that the cut's
// word ranges refer to.
struct TranscriptWord
{
    QString word;
    double start = 0; // seconds, on the cut's time line
    double end = 0;
    // Marked a filler ("um", "uh") by the engine's cleaning; false when unmarked or not a Boolean.
    bool filler = false;

    friend bool operator==(const TranscriptWord &, const TranscriptWord &) = default;
};

// Why a transcript's words could not be read.
using TranscriptReadError = TextFailure<TextFailureKind::transcriptRead>;

// The word list of the engine's transcript.json / transcript.clean.json. Read only: the
// application never writes words. Every other key of the file and of each word is ignored, and a
// word's "filler" mark is read only when it is a Boolean.
namespace TranscriptWords {

using LoadResult = Result<QList<TranscriptWord>, TranscriptReadError>;

// The words in file order, unsorted and unchecked. One bad word (a missing, null or mistyped
// "word", "start" or "end") fails the whole read: a partial list would shift every word index.
[[nodiscard]] LoadResult load(const QString &path);
[[nodiscard]] LoadResult decode(const QByteArray &bytes);

} // namespace TranscriptWords

} // namespace lumvarde::project
