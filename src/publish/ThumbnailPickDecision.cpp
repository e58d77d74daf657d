#include "publish/ThumbnailPickDecision.h"

#include "publish/PublishModel.h"
#include "thumbnails/EpisodeNumber.h"
#include "thumbnails/ThumbnailOverlayText.h"

namespace lumvarde::publish::ThumbnailPickDecision {

std::optional<QString> currentCutHash(const PublishModel &model)
{
    const std::optional<QString> edl = model.projectEDLPath();
    return edl ? PublishModel::cutStamp(model.folder()) : std::nullopt;
}

OverlayFields prefilled(const OverlayFields &fields, const PublishModel &model)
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
        result.badge = episodeBadge(model.folder().path());
    result.filledForCut = currentCutHash(model);
    result.filled = true;
    return result;
}

Refreshed refreshedForCut(const OverlayFields &fields, const PublishModel &model)
{
    if (!fields.filled)
        return {fields, false};
    if (fields.filledForCut == currentCutHash(model))
        return {fields, false};
    OverlayFields kept;
    kept.badge = fields.badge;
    return {prefilled(kept, model), true};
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
