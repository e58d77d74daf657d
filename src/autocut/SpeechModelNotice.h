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
// Where the bundled engine finds the speech model it transcribes with: the system's pocketsphinx
// US English model (Debian's pocketsphinx-en-us).
inline constexpr char16_t kSystemModelFolder[] = u"/usr/share/pocketsphinx/model/en-us";
// Whether the speech model is already on this computer: the model the bundled engine transcribes
// with is installed in `systemModelFolder`, or a hub model has at least one downloaded revision in
// that cache. Looks at files: call it off the GUI thread.
[[nodiscard]] bool isModelCached(const Environment &environment, const QString &homeDirectory,
                                 const QString &systemModelFolder = QString::fromUtf16(kSystemModelFolder));
[[nodiscard]] QString statusLine(bool modelCached);
// Only while transcribing and the engine says exactly "loading model".
[[nodiscard]] bool statusLineVisible(std::optional<pipeline::PipelineStage> stage,
                                     const std::optional<QString> &engineMessage);

// The process's environment as the functions above take it.
[[nodiscard]] Environment processEnvironment();

} // namespace SpeechModelNotice

} // namespace lumvarde::autocut
