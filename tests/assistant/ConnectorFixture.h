#pragma once

#include "TestSupport.h"

#include "assistant/ClaudeCodeConnector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace lumvarde::test {

// A temporary home with a connector over it; the application is a fake executable in the same
// temporary folder, and the engine whatever the test names.
struct ConnectorFixture
{
    explicit ConnectorFixture(const QString &homeName = QStringLiteral("home"),
                              const QString &engineFolder = QStringLiteral("/nonexistent/engine"))
        : home(dir.filePath(homeName)), app(dir.filePath(QStringLiteral("app/lumvarde-app"))),
          connector(assistant::ClaudeCodeConnector::inHome(home, app, engineFolder))
    {
        QDir().mkpath(home);
    }

    [[nodiscard]] static int mode(const QString &path)
    {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return int(info.st_mode & 0777);
    }

    TempDir dir;
    QString home;
    QString app;
    assistant::ClaudeCodeConnector connector;
};

} // namespace lumvarde::test
