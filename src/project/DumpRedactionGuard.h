#pragma once

#include "execution/EngineError.h"
#include "project/RedactionStand.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::project {

// The redaction marks captured when the data of a send was prepared (the cut file and the
// captions or transcripts it was made from, in every folder they lie in, links followed). Right
// before the send, check() reads them again and refuses when anything that must stay hidden
// changed or cannot be read, so no text prepared under older marks leaves the application.
// Capturing and checking read files: do both off the GUI thread.
struct DumpRedactionGuard
{
    QString edl;
    QStringList inputs;
    QString step;                                       // named in the refusal, e.g. "translate_captions"
    QString staleText;                                  // the refusal's text when the marks changed
    std::optional<QMap<QString, RedactionStand>> stand; // none when unreadable at preparation

    // Captures the stand at once.
    DumpRedactionGuard(QString edl, QStringList inputs, QString step, QString staleText);

    // None when the marks are as captured; otherwise the refusal to end the send with: the stale
    // text when they changed, the "sibling marks unknown" text when either read failed.
    [[nodiscard]] std::optional<execution::EngineError> check() const;

    [[nodiscard]] static std::optional<QMap<QString, RedactionStand>> read(const QString &edl,
                                                                           const QStringList &inputs);
};

} // namespace lumvarde::project
