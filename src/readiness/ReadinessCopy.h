#pragma once

#include "assistant/BrainProvider.h"

#include <QDateTime>
#include <QString>

// The composed texts of readiness, formatted for the current locale. They read no state.
namespace lumvarde::readiness::ReadinessCopy {

// "<amount> free", the amount in decimal units (kB, MB, GB).
[[nodiscard]] QString freeSpace(qint64 bytes);
// "Not enough space on “<volume>”: free up <amount> more."
[[nodiscard]] QString diskShort(const QString &volume, qint64 missingBytes);
// "<amount> of about 1.5 GB downloaded", the megabytes (10^6 bytes) shown in binary units (KiB,
// MiB). An amount that is not a finite, representable byte count shows as nothing downloaded.
[[nodiscard]] QString downloadProgress(double megabytes);
// This build's speech model is the Debian package, never downloaded: the command that installs it,
// and what the speech-model row, its fix and the automatic cut say while it is missing.
[[nodiscard]] QString speechModelInstallCommand();
// "Transcription needs the speech model … Install it in a terminal: <command>, then check again."
[[nodiscard]] QString speechModelMissing();
// The fix's check found the model still missing or unusable.
[[nodiscard]] QString speechModelCheckFailed();
// What the speech model is and where it comes from, for the waiting card's sheet.
[[nodiscard]] QString speechModelSheetTitle();
[[nodiscard]] QString speechModelSheetBody();
// "Verified for your account: <model's name>, <date and time>".
[[nodiscard]] QString verified(const QString &model, const QDateTime &at);
[[nodiscard]] QString cliOlderThanRecommended(const QString &installed, const QString &minimum);
// "<refused> is not available for your account. The test ran with <answered>."
[[nodiscard]] QString modelUnavailable(const QString &from, const QString &ranWith);
// "<refused> is not available for your account. Choose another model, then test again."
[[nodiscard]] QString modelUnavailable(const QString &from);
[[nodiscard]] QString noAnswer(const QString &detail);
// Where the assistant's data goes: on this computer, on another computer (its host), or at a cloud
// service with the frame permission.
[[nodiscard]] QString assistantStatusLine(const assistant::BrainEgress &egress, const QString &providerTitle,
                                          const QString &localBaseURL, bool framesAllowed);

} // namespace lumvarde::readiness::ReadinessCopy
