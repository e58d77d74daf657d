#pragma once

#include "project/EDL.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

// The cut files of an edit folder, read for their redaction marks. Every file whose name ends in
// ".edl.json" and does not begin with ".", and a legacy "edl.json", is a cut of the same clip: a
// sibling of the others. Every failure to list or read makes the answer "nothing", which the
// guards take as a refusal. All of these read files: call them off the GUI thread.
namespace lumvarde::project::FolderEDLs {

// The cut file names of the folder; empty for a folder that does not exist, none when the folder
// cannot be listed.
[[nodiscard]] std::optional<QStringList> names(const QString &editDir);

// The cut at `path`: the decoded cut, none when nothing is there, or the reason it cannot be
// read (a link to nothing cannot be read).
using Loaded = std::variant<std::optional<project::EDL>, QString>;
[[nodiscard]] Loaded loadIfPresent(const QString &path);

using NamedCut = std::pair<QString, project::EDL>;

// The cuts of these names that exist in the folder, in the given order; none when one cannot be
// read or lacks complete redaction marks.
[[nodiscard]] std::optional<QList<NamedCut>> readMarked(const QStringList &names, const QString &editDir);

// readMarked of every cut of the folder except `ownName`.
[[nodiscard]] std::optional<QList<NamedCut>> siblings(const std::optional<QString> &ownName,
                                                      const QString &editDir);

} // namespace lumvarde::project::FolderEDLs
