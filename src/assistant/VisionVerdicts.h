#pragma once

#include "assistant/BrainProvider.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lumvarde::assistant {

// The pause verdicts in an answer of any back end: the text from its first "[" to its last "]"
// read as a JSON array of {"pauseID", "keep", "reason"} objects. Prose, a fence or an object
// around the array does no harm; a missing or unreadable array, a key of the wrong type, and an
// empty array fail with BrainError::decodeFailed. The verdicts come back as the answer had them,
// not matched against `expectedIDs`. The answer itself is never shown; it is logged privately,
// shortened.
[[nodiscard]] QList<VisionVerdict> parseVisionVerdicts(const QString &text, const QStringList &expectedIDs);

// The ids of `pauses` in order: the verdicts a pause-judging answer is expected to hold.
[[nodiscard]] QStringList pauseIDs(const QList<VisionPause> &pauses);

} // namespace lumvarde::assistant
