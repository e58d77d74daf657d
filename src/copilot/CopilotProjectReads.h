#pragma once

#include "copilot/CopilotContext.h"
#include "execution/Run.h"
#include "project/RedactionStand.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::copilot {

// What the Copilot reads from the project folder, each off the GUI thread: the context of a
// conversation's opening message, checked again against the folder's redactions right before it
// goes out, the redaction stand of the cut, and the language answers are wanted in. A value the
// Copilot model holds; every read copies what it needs before it leaves the GUI thread.
class CopilotProjectReads
{
public:
    // Gathers the opening message's context (edit folder, source, pictures wanted).
    using ContextBuilder =
        std::function<QCoro::Task<CopilotContext>(QString editDir, QString source, bool frames)>;
    // Reads the redaction stand of the edit folder; runs on a worker thread.
    using StandReader = std::function<std::optional<project::RedactionStand>(const QString &editDir)>;

    // The opening message's material: the context as it may go out now, the stand it was read
    // under and the answer language.
    struct Opening
    {
        CopilotContext context;
        std::optional<project::RedactionStand> stand;
        QString language;
    };

    // Without a builder: the overview builder with the series file of the standard lookup.
    // Without a reader: the stand of the folder's cut, which need not exist.
    CopilotProjectReads(QString editDir, QString sourcePath, ContextBuilder contextBuilder,
                        StandReader standReader);

    // None once `guard` no longer holds after one of the reads.
    [[nodiscard]] QCoro::Task<std::optional<Opening>> opening(bool frames, execution::RunGuard guard) const;
    [[nodiscard]] QCoro::Task<std::optional<project::RedactionStand>> stand() const;
    [[nodiscard]] QCoro::Task<QString> language() const;

private:
    QString m_editDir;
    QString m_sourcePath;
    ContextBuilder m_contextBuilder;
    StandReader m_standReader;
};

} // namespace lumvarde::copilot
