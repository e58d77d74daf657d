#pragma once

#include <QString>

namespace lumvarde {

// Shows a file selected in the desktop's file manager (org.freedesktop.FileManager1 over the
// session bus); where no file manager answers, opens the folder that holds it. Returns at once:
// the bus is never waited on, and a file that has gone meanwhile gets no message of ours.
void revealInFiles(const QString &path);

} // namespace lumvarde
