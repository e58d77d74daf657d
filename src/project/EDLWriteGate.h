#pragma once

#include "project/CutRegistry.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lumvarde::project {

// The registry's claims and holds as views and tests name them.
using EDLWriteGateClaims = CutRegistry;

// The claims of automatic cut runs and the held rewrite steps of a folder, asked by its path:
// a thin face of CutRegistry for the views that show them and the queue that claims folders.
// Nothing here writes the cut: writing needs the folder's lease (CutDocument::lease), which is
// refused while a run that is not the asking owner claims the folder.
class EDLWriteGate
{
public:
    using Owner = CutOwner;
    using Lease = CutLease;

    // The refusal as an error value, for writers that report it as one; its text is refusalText().
    struct Refused
    {
        [[nodiscard]] QString description() const { return refusalText(); }
    };

    [[nodiscard]] static CutRegistry &claims() { return CutRegistry::instance(); }

    // The step that holds the folder's lease now, if any.
    [[nodiscard]] static std::optional<EDLWriteStep> holdingStep(const QString &editDir)
    {
        return CutRegistry::holdingStep(support::EditFolder(editDir));
    }
    // What a control that would rewrite the cut says while the folder is held: the automatic
    // cut's refusal, else the holding step's name; none while the folder is free.
    [[nodiscard]] static std::optional<QString> busyText(const QString &editDir)
    {
        return CutRegistry::busyText(support::EditFolder(editDir));
    }
    [[nodiscard]] static QString stepBusyText(const QString &stepName)
    {
        return CutRegistry::stepBusyText(stepName);
    }

    // The run owns the folder from now on, taking it over from any other run.
    static void claim(const QString &editDir, const QUuid &runId)
    {
        CutRegistry::claim(support::EditFolder(editDir), runId);
    }
    // Gives the folder up, but only when this same run holds it.
    static void release(const QString &editDir, const QUuid &runId)
    {
        CutRegistry::release(support::EditFolder(editDir), runId);
    }
    // What a view shows instead of offering a rewrite to `owner`: none when the owner's lease
    // would not be refused now, else the text the user sees.
    [[nodiscard]] static std::optional<QString> refusal(const QString &editDir, const Owner &owner)
    {
        return CutRegistry::refusal(support::EditFolder(editDir), owner);
    }

    [[nodiscard]] static QString refusalText() { return CutRegistry::refusalText(); }
};

} // namespace lumvarde::project
