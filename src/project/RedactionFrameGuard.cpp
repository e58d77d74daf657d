/*
 * Answers whether frames of a time window may go to a model, and refuses when it cannot tell.
 * Building a guard reads the warning ledger, the cut and its siblings once; allowsFrames() then
 * works from memory, so a guard does not notice files that change later. A failed read ends in
 * refusesAll, which outranks the texts.
 */
#include "project/RedactionFrameGuard.h"

#include "project/CutDocument.h"
#include "project/FolderEDLs.h"
#include "project/RedactionWarningLedger.h"
#include "support/Log.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

namespace lumvarde::project {

namespace {

// Frames a little before and after a window may show the hidden passage's edge.
constexpr double kWidening = 0.25;

std::optional<QList<RedactedText>> siblingMarks(const QString &edlPath)
{
    const QFileInfo info(edlPath);
    const std::optional<QList<FolderEDLs::NamedCut>> siblings =
        FolderEDLs::siblings(info.fileName(), info.absolutePath());
    if (!siblings)
        return std::nullopt;
    QList<RedactedText> texts;
    for (const auto &[name, edl] : *siblings)
        texts.append(RedactedText(edl));
    return texts;
}

// An unusable ledger blocks like an open warning, since it may hold one.
bool ledgerBlocks(const QString &editDir)
{
    const RedactionWarningLedger::Stored stored =
        RedactionWarningLedger::load(QDir(editDir).filePath(RedactionWarningLedger::fileName()));
    return stored.unusable || !stored.warnings.isEmpty();
}

} // namespace

RedactionFrameGuard::RedactionFrameGuard(const project::EDL &edl, const QString &edlPath)
{
    const std::optional<QList<RedactedText>> siblings = siblingMarks(edlPath);
    refusesAll = ledgerBlocks(QFileInfo(edlPath).absolutePath()) || !siblings;
    ownText = RedactedText(edl);
    siblingTexts = siblings.value_or(QList<RedactedText>());
}

RedactionFrameGuard RedactionFrameGuard::load(const support::EditFolder &folder)
{
    RedactionFrameGuard guard;
    const bool warningOpen = ledgerBlocks(folder.path());
    const CutRead read = CutDocument::readNow(folder);
    // A missing cut is no failure: ownText stays none and the ledger and siblings decide. A cut
    // that exists but cannot be read or decoded refuses everything.
    if (read.bytes || read.missing) {
        if (read.bytes) {
            if (!read.edl) {
                qCCritical(Log::app) << "project EDL unreadable: no frames go to a model";
                guard.refusesAll = true;
                return guard;
            }
            guard.ownText = RedactedText(*read.edl);
        }
        const std::optional<QList<RedactedText>> siblings = siblingMarks(folder.cut());
        guard.refusesAll = !siblings || warningOpen;
        guard.siblingTexts = siblings.value_or(QList<RedactedText>());
        return guard;
    }
    qCCritical(Log::app) << "project EDL unreadable: no frames go to a model";
    guard.refusesAll = true;
    return guard;
}

bool RedactionFrameGuard::allowsFrames(double from, double to) const
{
    // NaN makes each comparison in hides() false, so without this check such a window could pass
    // as not hidden.
    if (refusesAll || !std::isfinite(from) || !std::isfinite(to))
        return false;
    // A window 20.2–21 is tested as 19.95–21.25 and so touches a removed run that ends at 20.
    const double lo = from - kWidening;
    const double hi = to + kWidening;
    if (ownText && ownText->hides(lo, hi))
        return false;
    for (const RedactedText &sibling : siblingTexts) {
        if (sibling.hides(lo, hi))
            return false;
    }
    return true;
}

} // namespace lumvarde::project
