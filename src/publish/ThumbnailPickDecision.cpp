/*
 * Proposes the texts of the thumbnail overlay form and decides when they are out of date.
 * readFacts() gathers what has to come from disk; refreshedForCut() then compares the cut hash
 * stored in the fields with the fresh one and, if they differ, passes a form holding just the
 * badge to prefilled(). Both return new values, so the caller has to store the result.
 */
#include "publish/ThumbnailPickDecision.h"

#include "publish/CutStamp.h"
#include "publish/PublishModel.h"
#include "thumbnails/EpisodeNumber.h"
#include "thumbnails/ThumbnailOverlayText.h"

namespace lumvarde::publish::ThumbnailPickDecision {

FolderFacts readFacts(const QString &editDir)
{
    const support::EditFolder folder(editDir);
    return {CutStamp::cutPath(folder) ? CutStamp::of(folder) : std::nullopt, episodeBadge(editDir)};
}

OverlayFields prefilled(const OverlayFields &fields, const PublishModel &model, const FolderFacts &facts)
{
    // Neither a title written for an older cut nor the engine's placeholder makes a headline.
    const QString title = model.copyFieldsAreStaleForCut() || PublishModel::holdsPlaceholder(model.title())
                              ? QString()
                              : model.title();
    const thumbnails::ThumbnailOverlayText::Proposal proposal =
        thumbnails::ThumbnailOverlayText::derive(title);
    OverlayFields result = fields;
    if (result.main.isEmpty())
        result.main = proposal.main;
    if (result.accent.isEmpty())
        result.accent = proposal.accent;
    if (result.badge.isEmpty())
        result.badge = facts.episodeBadge;
    result.filledForCut = facts.cutHash;
    result.filled = true;
    return result;
}

Refreshed refreshedForCut(const OverlayFields &fields, const PublishModel &model, const FolderFacts &facts)
{
    if (!fields.filled)
        return {fields, false};
    // Two missing hashes compare equal, so a form filled without a readable cut file stays as long
    // as there is still none. A hash that appears or vanishes counts as a change.
    if (fields.filledForCut == facts.cutHash)
        return {fields, false};
    OverlayFields kept;
    kept.badge = fields.badge;
    return {prefilled(kept, model, facts), true};
}

QString episodeBadge(const QString &editDir, const SeriesManifest &manifest)
{
    return thumbnails::EpisodeNumber::badgeText(
        manifest.episodeBadge, thumbnails::EpisodeNumber::resolve(editDir, manifest.episodePrefixes));
}

QString episodeBadge(const QString &editDir)
{
    return episodeBadge(editDir, SeriesManifest::load());
}

} // namespace lumvarde::publish::ThumbnailPickDecision
