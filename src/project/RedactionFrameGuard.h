#pragma once

#include "project/RedactedText.h"
#include "support/EditFolder.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::project {

// Whether video frames of a time window of one cut may go to a model: never while the folder's
// redaction-warning ledger holds an open or unreadable warning, or a sibling cut cannot be read,
// and never for a window that touches a passage hidden in this cut or any sibling. Build it right
// before sampling and again right before sending. Building one reads files: do it off the GUI
// thread.
struct RedactionFrameGuard
{
    bool refusesAll = false;
    std::optional<RedactedText> ownText; // none when the cut file does not exist
    QList<RedactedText> siblingTexts;

    // The three parts as given: no file is read.
    RedactionFrameGuard(bool refusesAll, std::optional<RedactedText> ownText,
                        QList<RedactedText> siblingTexts)
        : refusesAll(refusesAll), ownText(std::move(ownText)), siblingTexts(std::move(siblingTexts))
    {
    }
    // For a cut already decoded from `edlPath`.
    RedactionFrameGuard(const project::EDL &edl, const QString &edlPath);
    // Reads the folder's cut; never fails (an unreadable cut refuses every frame).
    [[nodiscard]] static RedactionFrameGuard load(const support::EditFolder &folder);

    [[nodiscard]] bool allowsFrames(double from, double to) const;

private:
    RedactionFrameGuard() = default;
};

} // namespace lumvarde::project
