#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QVariant>

// The shared loggers. One category per area, all under "lumvarde.", usable from any thread:
//
//     qCInfo(Log::library) << "loaded" << count << "projects from" << Log::priv(path);
//
// Paths, file names, user data and error texts go through Log::priv(), which prints "<private>"
// unless LUMVARDE_LOG_PRIVATE=1 is set in the environment. Counts, step names and versions are
// logged as they are.
namespace Log {

const QLoggingCategory &app();
const QLoggingCategory &engine();
const QLoggingCategory &library();
const QLoggingCategory &settings();
const QLoggingCategory &crash();
// Visual search keeps its own category under the same prefix; it is not one of the shared ones
// above, but lives here so that every category is declared once.
const QLoggingCategory &search();
// The on-device picture analysis of the thumbnails: models that could not be loaded.
const QLoggingCategory &thumbnails();

// True when private arguments are printed in the clear (LUMVARDE_LOG_PRIVATE=1).
[[nodiscard]] bool privateArgumentsShown();

// A private argument: the value itself when private arguments are shown, "<private>" otherwise.
[[nodiscard]] QString priv(const QString &value);
[[nodiscard]] QString priv(const QVariant &value);

} // namespace Log
