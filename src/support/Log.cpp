#include "support/Log.h"

namespace Log {

// Each one defines the accessor the header declares.
Q_LOGGING_CATEGORY(app, "lumvarde.app")
Q_LOGGING_CATEGORY(engine, "lumvarde.engine")
Q_LOGGING_CATEGORY(library, "lumvarde.library")
Q_LOGGING_CATEGORY(settings, "lumvarde.settings")
Q_LOGGING_CATEGORY(crash, "lumvarde.crash")
Q_LOGGING_CATEGORY(search, "lumvarde.search")
Q_LOGGING_CATEGORY(thumbnails, "lumvarde.thumbnails")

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
