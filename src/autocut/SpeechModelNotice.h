#pragma once

#include "pipeline/PipelineStage.h"

#include <QHash>
#include <QString>

#include <optional>

namespace lumvarde::autocut {

// The line that explains why the transcription stage sits at 0 % while the speech model loads
// (and, on a first run, downloads): whether to show it and which wording, depending on whether
// the model is already in the local model-hub cache.
namespace SpeechModelNotice {

using Environment = QHash<QString, QString>;

// The hub cache folder from HF_HUB_CACHE, HUGGINGFACE_HUB_CACHE, HF_HOME, XDG_CACHE_HOME and the
// home folder, in that precedence; "~", "~user", $NAME and ${NAME} are expanded. Touches no files.
[[nodiscard]] QString hubCachePath(const Environment &environment, const QString &homeDirectory);
// Whether the speech model has at least one downloaded revision in that cache. Lists a folder:
// call it off the GUI thread.
[[nodiscard]] bool isModelCached(const Environment &environment, const QString &homeDirectory);
[[nodiscard]] QString statusLine(bool modelCached);
// Only while transcribing and the engine says exactly "loading model".
[[nodiscard]] bool statusLineVisible(std::optional<pipeline::PipelineStage> stage,
                                     const std::optional<QString> &engineMessage);

// The process's environment as the functions above take it.
[[nodiscard]] Environment processEnvironment();

} // namespace SpeechModelNotice

} // namespace lumvarde::autocut
