#pragma once

#include "preferences/Settings.h"
#include "support/UserDefaults.h"

#include <QDir>

// The settings object the tests of one process share where the application would hand down its
// own: a store of its own in the run's temporary configuration folder (TestMain points the XDG
// folders there), never the user's suite, and no retired YouTube token to look for in a keyring.
// GUI thread only; never deleted.
namespace lumvarde::test {

[[nodiscard]] inline preferences::Settings *sharedSettings()
{
    static preferences::Settings *const settings = new preferences::Settings(
        support::UserDefaults::atPath(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("lumvarde-tests.json"))),
        [] { return false; });
    return settings;
}

} // namespace lumvarde::test
