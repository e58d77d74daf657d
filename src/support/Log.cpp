#include "support/Log.h"

namespace Log {

Q_LOGGING_CATEGORY(appCategory, "lumvarde.app")
Q_LOGGING_CATEGORY(engineCategory, "lumvarde.engine")
Q_LOGGING_CATEGORY(libraryCategory, "lumvarde.library")
Q_LOGGING_CATEGORY(settingsCategory, "lumvarde.settings")
Q_LOGGING_CATEGORY(crashCategory, "lumvarde.crash")
Q_LOGGING_CATEGORY(searchCategory, "lumvarde.search")
Q_LOGGING_CATEGORY(thumbnailsCategory, "lumvarde.thumbnails")

const QLoggingCategory &app()
{
    return appCategory();
}
const QLoggingCategory &engine()
{
    return engineCategory();
}
const QLoggingCategory &library()
{
    return libraryCategory();
}
const QLoggingCategory &settings()
{
    return settingsCategory();
}
const QLoggingCategory &crash()
{
    return crashCategory();
}
const QLoggingCategory &search()
{
    return searchCategory();
}
const QLoggingCategory &thumbnails()
{
    return thumbnailsCategory();
}

bool privateArgumentsShown()
{
    // Read on every call: cheap, and a test (or a person debugging) can flip it at run time.
    return qEnvironmentVariableIntValue("LUMVARDE_LOG_PRIVATE") == 1;
}

QString priv(const QString &value)
{
    return privateArgumentsShown() ? value : QStringLiteral("<private>");
}

QString priv(const QVariant &value)
{
    return priv(value.toString());
}

} // namespace Log
