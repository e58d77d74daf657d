#pragma once

#include "project/EDL.h"

#include <QList>

#include <utility>

namespace lumvarde::project {

// Which time ranges of one cut are hidden because the user removed them by force or redacted
// them: a passage that touches a mark, directly or through the removed segments around it, is
// never shown to or sent to a model. A cut that does not carry complete marks (an older
// contract, or one flagged as holding unmarked removals) hides everything.
struct RedactedText
{
    bool hidesAll = false;
    QList<project::CutSpan> marks;            // force-cut spans, then redact spans
    QList<std::pair<double, double>> cutRuns; // removed segments merged into runs; empty without marks

    RedactedText() = default;
    explicit RedactedText(const project::EDL &edl);

    [[nodiscard]] bool hides(double start, double end) const;

    friend bool operator==(const RedactedText &, const RedactedText &) = default;
};

// Whether the cut carries complete redaction marks: a contract of 1.5 or later that is not
// flagged as holding removals made before the marks were kept.
[[nodiscard]] bool carriesCompleteMarks(const project::EDL &edl);

} // namespace lumvarde::project
