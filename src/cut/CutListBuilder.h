#pragma once

#include "project/EDL.h"
#include "project/TranscriptWords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::cut {

// Why a stretch was removed, in the order the cut list sorts them.
enum class CutListReason { redaction = 0, noise, retake, filler, silence, other };

// Whether the rows carry words.
enum class CutListWordState { shown, noTranscript, mismatch };

// One run of consecutive removed segments.
struct CutListRow
{
    QString id; // start and end in whole milliseconds, "12500-14063"
    double startS = 0;
    double endS = 0;
    QList<CutListReason> reasons; // distinct, in enumeration order
    QList<qsizetype> segmentIndices;
    QStringList wordsBefore;
    QStringList wordsRemoved;
    qint64 removedWordCount = 0;
    QStringList wordsAfter;
    bool textHidden = false;
    std::optional<qint64> contentRiskWords;
    bool isAtStart = false;
    bool isAtEnd = false;
    friend bool operator==(const CutListRow &, const CutListRow &) = default;
};

struct CutList
{
    QList<CutListRow> rows;
    CutListWordState words = CutListWordState::noTranscript;
    // The cut may hold removed passages without a force-cut or redaction mark: no words are shown.
    bool marksIncomplete = false;
    friend bool operator==(const CutList &, const CutList &) = default;
};

// What a cut removes, run by run, with its reasons and the words around it. Words that lie in a
// force-cut or redacted range, or may belong to one, are never shown. Pure; any thread.
namespace CutListBuilder {

[[nodiscard]] CutList build(const project::EDL &edl,
                            const std::optional<QList<project::TranscriptWord>> &words);
// Whether the kept segments' word ranges fit the words (at least 80 % agree in time).
[[nodiscard]] bool wordsMatch(const project::EDL &edl, const QList<project::TranscriptWord> &words);
// The time shown for a row: "1:23.5".
[[nodiscard]] QString timecode(double seconds);

} // namespace CutListBuilder

} // namespace lumvarde::cut
