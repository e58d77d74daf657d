#pragma once

#include "cut/VisionRecords.h"
#include "project/EDL.h"
#include "support/EditFolder.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::cut {

// Whether the pause judge may send frames of a pause: the folder's redaction warnings and the
// passages removed or redacted in the cut and its sibling cuts, looked at before the frames are
// read and once more right before the send. Reads files: call it off the GUI thread.
class PauseFrameClearance
{
    Q_DECLARE_TR_FUNCTIONS(PauseFrameClearance)

public:
    // The candidates whose frames may be read, or that none may (an open or unreadable redaction
    // warning).
    struct BeforeSampling
    {
        bool refusesAll = false;
        QList<project::PauseEntry> kept;
    };
    [[nodiscard]] static BeforeSampling beforeSampling(const project::EDL &judged, const QString &edlPath,
                                                       const QList<project::PauseEntry> &candidates);

    // The last check before the send: the pauses that may still go out, or why none does.
    struct PreSendCheck
    {
        QList<VisionPause> send;
        std::optional<QString> skip;
    };
    [[nodiscard]] static PreSendCheck beforeSend(const QList<VisionPause> &pauses,
                                                 const QList<project::PauseEntry> &candidates,
                                                 const support::EditFolder &folder);
};

} // namespace lumvarde::cut
