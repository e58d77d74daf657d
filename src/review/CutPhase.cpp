/*
 * Derives where a cut stands among its eight phases from a handful of facts.
 * ReviewArtifactCheck::read gathers the file facts from disk; the phase rules work on plain values
 * and touch no file. isDone maps a phase to its fact, current walks the list for the first
 * required phase still open, and stepState turns both into what the stepper shows. The enum order
 * carries the logic, since list, numbers and comparisons depend on it.
 */
#include "review/CutPhase.h"

#include "publish/YoutubeMDParser.h"
#include "support/EditFolder.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace {

// A regular file of at least one byte, the path itself not a link.
bool isNonEmptyRegularFile(const QString &path)
{
    struct stat info = {};
    // lstat looks at the path itself, so a link is seen as a link and fails the S_ISREG test
    // below, even if it points to a good video. A path that cannot be examined counts as no file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace

bool CutPhaseInputs::needsReapprovalOf(const project::Audit &audit)
{
    // An empty string counts like an absent value, for the approver here and for the fingerprint
    // below. An approver with an empty fingerprint therefore needs a new approval, while no
    // approver at all does not.
    const bool approved = audit.approvedBy && !audit.approvedBy->isEmpty();
    const bool bound = audit.sourceFingerprint && !audit.sourceFingerprint->isEmpty();
    return approved && !bound;
}

ReviewArtifactCheck ReviewArtifactCheck::read(const QString &editDir)
{
    const support::EditFolder folder(editDir);
    const QString render = folder.render();
    ReviewArtifactCheck check;
    check.facts.renderExists = isNonEmptyRegularFile(render);
    check.facts.enhancedExists = isNonEmptyRegularFile(folder.file(support::EditFile::enhanced));
    const QFileInfo published(folder.file(support::EditFile::published));
    // exists() follows a link and is false when its target is gone; isSymLink() still counts such
    // a dangling link.
    check.facts.published = published.exists() || published.isSymLink();
    const QFileInfo renderInfo(render);
    // Set independently of renderExists: an empty render file gives a time here although it does
    // not count as a render.
    if (renderInfo.exists()) {
        const QDateTime modified = renderInfo.lastModified();
        if (modified.isValid())
            check.renderModifiedAt = modified;
    }
    // The age is asked only for a render that counts, so a missing or empty one is reported as
    // absent and not as outdated.
    check.renderOlderThanCut =
        check.facts.renderExists && publish::YoutubeMDParser::isOlderThanEDL(check.renderModifiedAt, editDir);
    return check;
}

bool renderIsVerified(bool renderFileExists, const std::optional<QDateTime> &renderModifiedAt,
                      const std::optional<project::RenderErrorInfo> &storedFailure)
{
    if (!renderFileExists)
        return false;
    // A failure of another step says nothing about the render file.
    if (!storedFailure || storedFailure->step != u"render"_s)
        return true;
    // Without both times the order cannot be told, and the file keeps counting as verified.
    if (!renderModifiedAt || !storedFailure->timestamp.isValid())
        return true;
    // A file from 10:05 outlives a failure from 10:00, one from 09:55 does not. Equal times count
    // for the file.
    return *renderModifiedAt >= storedFailure->timestamp;
}

const QList<CutPhase> &CutPhases::all()
{
    // Must list the phases in enum order: current() returns the first open one it meets, and
    // stepState compares the raw numbers.
    static const QList<CutPhase> phases{CutPhase::profil,          CutPhase::grad,     CutPhase::pausen,
                                        CutPhase::stoergeraeusche, CutPhase::freigabe, CutPhase::exportPhase,
                                        CutPhase::aufwerten,       CutPhase::publish};
    return phases;
}

std::optional<CutPhase> CutPhases::fromInt(int raw)
{
    // The upper bound is the raw value of publish and has to grow with the enum; the cast below
    // does no check of its own.
    if (raw < 0 || raw > 7)
        return std::nullopt;
    return CutPhase(raw);
}

QString CutPhases::title(CutPhase phase)
{
    switch (phase) {
    case CutPhase::profil:
        //: Stepper phase title
        return tr("Profile");
    case CutPhase::grad:
        //: Stepper phase title
        return tr("Cut level");
    case CutPhase::pausen:
        //: Stepper phase title
        return tr("Pauses");
    case CutPhase::stoergeraeusche:
        //: Stepper phase title
        return tr("Noise");
    case CutPhase::freigabe:
        //: Stepper phase title
        return tr("Approval");
    case CutPhase::exportPhase:
        //: Stepper phase title
        return tr("Export");
    case CutPhase::aufwerten:
        //: Stepper phase title
        return tr("Enhance");
    case CutPhase::publish:
        //: Stepper phase title
        return tr("Publish");
    }
    return {};
}

bool CutPhases::isOptional(CutPhase phase)
{
    return phase == CutPhase::stoergeraeusche || phase == CutPhase::aufwerten;
}

bool CutPhases::isDone(CutPhase phase, const CutPhaseInputs &inputs)
{
    switch (phase) {
    // Profile and pauses have no fact that could be open, so current() never stops at them.
    case CutPhase::profil:
    case CutPhase::pausen:
        return true;
    case CutPhase::grad:
        return inputs.cutGrade.has_value();
    case CutPhase::stoergeraeusche:
        return inputs.anomalyScanned;
    case CutPhase::freigabe:
        return inputs.isApproved;
    case CutPhase::exportPhase:
        return inputs.renderExists;
    case CutPhase::aufwerten:
        return inputs.enhancedExists;
    case CutPhase::publish:
        return inputs.published;
    }
    return false;
}

CutPhase CutPhases::current(const CutPhaseInputs &inputs)
{
    // With a cut level but no approval this passes profil, grad and pausen, skips the optional
    // noise step and returns freigabe.
    for (CutPhase phase : all()) {
        if (!isOptional(phase) && !isDone(phase, inputs))
            return phase;
    }
    return CutPhase::publish;
}

StepState CutPhases::stepState(CutPhase phase, CutPhase current, const CutPhaseInputs &inputs)
{
    if (phase == current)
        return StepState::Active;
    // Steps behind the user show as done without asking for their fact, so a noise scan that was
    // passed over does too. The approval is the exception.
    if (int(phase) < int(current)) {
        if (phase == CutPhase::freigabe && !inputs.isApproved)
            return StepState::Active;
        return StepState::Done;
    }
    // A step ahead can already be done, for example when an enhanced file exists while the user is
    // at export.
    return isDone(phase, inputs) ? StepState::Done : StepState::Upcoming;
}

} // namespace lumvarde::review
