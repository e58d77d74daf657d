#include "app/AppLaunchConfiguration.h"
#include "app/WindowClamp.h"
#include "support/AppInfo.h"
#include "support/CrashReporter.h"
#include "support/Paths.h"
#include "ui/Brand.h"
#include "support/Log.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Lumvarde_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromUtf16(lumvarde::kApplicationName));
    QGuiApplication::setDesktopFileName(lumvarde::bundleIdentifier());

    // Before anything reads a setting, a folder or the Keychain: a fixture run moves them all.
    lumvarde::app::AppLaunchConfiguration configuration(QProcessEnvironment::systemEnvironment(),
                                                        QCoreApplication::arguments());
    if (std::optional<QString> error = configuration.argumentError()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }
    if (std::optional<QString> error = configuration.prepareProcess()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }

    lumvarde::CrashReporter::install();
    lumvarde::ui::registerBundledFonts(lumvarde::paths::resourcesDir());

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(u"qrc:/qt/qml/Lumvarde/App/Main.qml"_s));
    // Windows can be placed only where the windowing system lets a client do so.
    lumvarde::WindowPlacementWatcher mainWindowWatcher;
    if (QGuiApplication::platformName() == u"xcb"_s) {
        lumvarde::AppWideWindowClamp::install();
        if (!engine.rootObjects().isEmpty())
            mainWindowWatcher.attach(qobject_cast<QQuickWindow *>(engine.rootObjects().first()));
    }
    qCInfo(Log::app) << "started";
    return app.exec();
}
