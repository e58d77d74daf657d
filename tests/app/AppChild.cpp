// A process of its own for the app tests: what a launch decides once per process (the interface
// fixture's folders, settings suite and Keychain service). Usage: appchild [arguments of the app]
// Prints one "key=value" line per fact.

#include "app/AppComposition.h"
#include "app/AppLaunchConfiguration.h"
#include "app/AppStore.h"
#include "preferences/Settings.h"
#include "projects/IndexCache.h"
#include "support/KeychainHelper.h"
#include "support/Paths.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace lumvarde;
using namespace lumvarde::support;

namespace {

void print(const QString &key, const QString &value)
{
    std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    app::AppLaunchConfiguration configuration(QProcessEnvironment::systemEnvironment(),
                                              QCoreApplication::arguments());
    if (const auto error = configuration.argumentError()) {
        print(u"error"_s, *error);
        return 2;
    }
    if (const auto error = configuration.prepareProcess()) {
        print(u"error"_s, *error);
        return 3;
    }
    print(u"root"_s, configuration.fixtureRoot().value_or(QString()));
    print(u"config"_s, paths::configDir());
    print(u"data"_s, paths::appDataDir());
    print(u"cache"_s, paths::cacheDir());
    print(u"logs"_s, paths::logsDir());
    preferences::Settings *settings = preferences::Settings::shared();
    print(u"suite"_s, settings->defaults()->filePath());
    print(u"configured"_s, settings->engine()->isConfigured() ? u"yes"_s : u"no"_s);
    print(u"service"_s, KeychainHelper::service());
    const std::unique_ptr<app::AppStore> store = app::AppComposition::makeStore(configuration.storeInputs());
    print(u"storeSettings"_s, store->settings() == settings ? u"shared"_s : u"other"_s);
    print(u"index"_s, projects::IndexCache().filePath());
    print(u"projects"_s, QString::number(store->library()->count()));
    return 0;
}
