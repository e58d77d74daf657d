#pragma once

#include "project/RedactionStand.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::voice {

// The redaction marks of the cut a voice session talks about, or none when they cannot be read.
// Asked when a session takes the project's context and again before every event in or out.
using RedactionStandSource = std::function<QCoro::Task<std::optional<project::RedactionStand>>()>;

// The stand of an edit folder through a RedactionStandProbe, which reads files only when the
// folder's cut files or warning ledger changed; the probe runs on a worker of its own, never on
// the GUI thread.
[[nodiscard]] RedactionStandSource probingRedactionStand(QString editDir);

} // namespace lumvarde::voice
