#pragma once

#include "project/EDLRecords.h"
#include "project/ProjectState.h"
#include "ui/StepState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::review {

// The facts about one project from which its review phases follow. Pure values: the review
// session gathers them, nothing here reads a file.
struct CutPhaseInputs
{
    // Carried for the review screen; the phase rules do not read it.
    std::optional<QString> contentProfile;
    // Absent: no cut level has been applied yet.
    std::optional<QString> cutGrade;
    bool anomalyScanned = false;
    // The cut on disk carries a source-bound approval.
    bool isApproved = false;
    // The cut carries an approval from before approvals were bound to the source; read by the
    // cockpit's primary action, not by the phase rules.
    bool needsReapproval = false;
    bool renderExists = false;
    bool enhancedExists = false;
    bool published = false;

    // An approver is recorded but no source fingerprint binds the approval to the source file.
    [[nodiscard]] static bool needsReapprovalOf(const project::Audit &audit);

    friend bool operator==(const CutPhaseInputs &, const CutPhaseInputs &) = default;
};

// Which delivery files of the edit folder exist; all false until the first check has ended.
struct ReviewArtifactFacts
{
    bool renderExists = false;
    bool enhancedExists = false;
    bool published = false;

    friend bool operator==(const ReviewArtifactFacts &, const ReviewArtifactFacts &) = default;
};

// What one look at the edit folder found: the facts and the render's modification time (none
// when it cannot be read, for example when the file is missing).
struct ReviewArtifactCheck
{
    ReviewArtifactFacts facts;
    std::optional<QDateTime> renderModifiedAt;
    // The render was written no later than the cut it should show: it may still hold what was
    // cut out since, so it is no export of this cut.
    bool renderOlderThanCut = false;

    // Reads the folder; blocks on the file system, so call it off the GUI thread. A missing folder
    // or missing files give false flags. render.mp4 and enhanced.mp4 count only as non-empty
    // regular files that are not links (the export writes them in place, never as a link);
    // published.json counts as any item of that name.
    [[nodiscard]] static ReviewArtifactCheck read(const QString &editDir);

    friend bool operator==(const ReviewArtifactCheck &, const ReviewArtifactCheck &) = default;
};

// A render file on disk counts as the export's verified output only while no failure of the render
// step is stored that is newer than the file: a render that failed after the file was written
// means the file is the older one the export could not set aside, or one it never accepted.
[[nodiscard]] bool renderIsVerified(bool renderFileExists, const std::optional<QDateTime> &renderModifiedAt,
                                    const std::optional<project::RenderErrorInfo> &storedFailure);

using StepState = ui::stepper::StepState;

// The eight review phases of one cut, in order. Values are the raw numbers 0 to 7.
enum class CutPhase { profil, grad, pausen, stoergeraeusche, freigabe, exportPhase, aufwerten, publish };

class CutPhases
{
    Q_DECLARE_TR_FUNCTIONS(CutPhase)

public:
    [[nodiscard]] static const QList<CutPhase> &all();
    // 0 to 7 give a phase; anything else none.
    [[nodiscard]] static std::optional<CutPhase> fromInt(int raw);
    [[nodiscard]] static int rawValue(CutPhase phase) { return int(phase); }
    // The step number shown to the user, 1 to 8.
    [[nodiscard]] static int number(CutPhase phase) { return int(phase) + 1; }
    [[nodiscard]] static QString title(CutPhase phase);
    // The noise scan and the enhanced video: never the current phase.
    [[nodiscard]] static bool isOptional(CutPhase phase);
    // Every phase but the approval has an adjust sheet.
    [[nodiscard]] static bool opensAdjustSheet(CutPhase phase) { return phase != CutPhase::freigabe; }
    [[nodiscard]] static bool isDone(CutPhase phase, const CutPhaseInputs &inputs);

    // The first non-optional phase whose fact is false; publish when all are done.
    [[nodiscard]] static CutPhase current(const CutPhaseInputs &inputs);
    // How `phase` shows while the user is at `current`. An approval step that the cut on disk
    // does not carry is never shown done: behind the user it stays active, since the cut must be
    // approved (again) before anything after it counts.
    [[nodiscard]] static StepState stepState(CutPhase phase, CutPhase current, const CutPhaseInputs &inputs);
    [[nodiscard]] static CutPhase later(CutPhase a, CutPhase b) { return int(a) >= int(b) ? a : b; }
    [[nodiscard]] static CutPhase earlier(CutPhase a, CutPhase b) { return int(a) <= int(b) ? a : b; }
};

} // namespace lumvarde::review
