#pragma once

#include "publish/SeriesManifest.h"

#include <QString>

#include <optional>

namespace lumvarde::publish {

class PublishModel;

// The decisions behind the thumbnail text overlay form. The form's texts are proposed from the
// upload title and the episode badge, and they remember the cut they were proposed for: a
// headline typed for an older cut may name something that has been cut or redacted since, so
// after any change of the cut file's bytes the form is emptied and proposed anew.
//
// The decisions read the model and what a worker read from the edit folder (FolderFacts), and
// change neither. GUI thread, like the model, except readFacts().
namespace ThumbnailPickDecision {

// What the decisions need from the edit folder and the series manifest.
struct FolderFacts
{
    // The SHA-256 of the cut file (CutStamp::of); none without one or when it cannot be read.
    std::optional<QString> cutHash;
    // The episode badge (episodeBadge()).
    QString episodeBadge;
};

// Reads the facts; touches the disk: off the GUI thread. Any thread.
[[nodiscard]] FolderFacts readFacts(const QString &editDir);

struct OverlayFields
{
    QString main;
    QString accent;
    QString badge;
    // The cut file's SHA-256 (lower-case hex) when the fields were last proposed; none when there
    // was no readable cut file then.
    std::optional<QString> filledForCut;
    bool filled = false;
    friend bool operator==(const OverlayFields &, const OverlayFields &) = default;
};

struct Refreshed
{
    OverlayFields fields;
    // The fields were dropped and proposed anew.
    bool reset = false;
    friend bool operator==(const Refreshed &, const Refreshed &) = default;
};

// Fills the empty texts (a headline of spaces is not empty) from the title, unless the copy is
// stale for the cut or the title is the engine's placeholder, and from the episode badge; records
// the current cut.
[[nodiscard]] OverlayFields prefilled(const OverlayFields &fields, const PublishModel &model,
                                      const FolderFacts &facts);

// Fields that were never proposed, or were proposed for the cut on disk, stay as they are;
// otherwise the texts that may quote the earlier cut (headline and accent) are dropped and fresh
// ones proposed, while the episode badge, which no cut changes, stays as typed.
[[nodiscard]] Refreshed refreshedForCut(const OverlayFields &fields, const PublishModel &model,
                                        const FolderFacts &facts);

// The manifest's badge template with every "{nr}" replaced by the project's episode number
// (found with the manifest's prefixes); empty without a number.
[[nodiscard]] QString episodeBadge(const QString &editDir, const SeriesManifest &manifest);
[[nodiscard]] QString episodeBadge(const QString &editDir);

} // namespace ThumbnailPickDecision

} // namespace lumvarde::publish
