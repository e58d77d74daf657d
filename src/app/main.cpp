#include "support/AppInfo.h"
#include "support/Log.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QUrl>

Q_IMPORT_QML_PLUGIN(Lumvarde_AppPlugin)

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromUtf16(lumvarde::kApplicationName));
    QGuiApplication::setDesktopFileName(lumvarde::bundleIdentifier());

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(u"qrc:/qt/qml/Lumvarde/App/Main.qml"_s));
    qCInfo(Log::app) << "started";
    return app.exec();
}
