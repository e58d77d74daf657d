#pragma once

#include "project/ProjectState.h"

#include <QCoreApplication>
#include <QString>

namespace lumvarde::review {

// How a project tells an export that was stopped before it ended: in its row of the project list
// and on its review, with the steps it had done and those the stop left undone.
class StoppedExportTexts
{
    Q_DECLARE_TR_FUNCTIONS(StoppedExportTexts)

public:
    // "export stopped when you quit", or with a step done, the steps left to do.
    [[nodiscard]] static QString rowLabel(const project::StoppedExport &stopped);
    // The review's notice above "Export again"; `at` is the stop's time as the review words it.
    [[nodiscard]] static QString notice(const project::StoppedExport &stopped, const QString &at);
};

} // namespace lumvarde::review
