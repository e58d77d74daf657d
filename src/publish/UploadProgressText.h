#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace lumvarde::publish {

// The upload's progress line ("12 of 40 MB · ~3:05 left") and the time text it uses.
namespace UploadProgressText {

// None without a positive total. The remaining time shows once a second has passed and part, but
// not all, of the file is sent.
[[nodiscard]] std::optional<QString> detail(std::optional<qint64> uploadedBytes,
                                            std::optional<qint64> totalBytes, std::optional<double> elapsed);
// "m:ss" below an hour, "h:mm:ss" from then on; whole seconds rounded half away from zero.
[[nodiscard]] QString formatSeconds(double seconds);

} // namespace UploadProgressText

} // namespace lumvarde::publish
