#include "app/AppLaunchConfiguration.h"
#include "app/AppQmlPlugins.h"
#include "app/LumvardeApp.h"
#include "app/MediaBackendWarmUp.h"
#include "app/SingleInstance.h"
#include "execution/Subprocess.h"
#include "review/PreviewOutputs.h"
#include "support/AppInfo.h"
#include "support/EventLoopMarks.h"
#include "support/FreedMemory.h"
#include "support/Log.h"
#include "support/ProcessEnvironment.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace lumvarde;

#ifndef LUMVARDE_VERSION
#define LUMVARDE_VERSION ""
#endif

namespace {

// --help and --version are answered before anything needs a display or a running instance.
std::optional<int> answerInformationOptions(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            std::fputs(
                "Usage: lumvarde [OPTION]... [VIDEO | URL]...\n"
                "Turns a raw recording into an edited video, on your computer.\n"
                "\n"
                "Each VIDEO (a path, absolute or from the current folder) or URL (file:// or\n"
                "lumvarde://) is imported; a running Lumvarde takes them over.\n"
                "\n"
                "  --hand-over URL\n"
                "                 give the URL to the running Lumvarde, starting one if needed\n"
                "  --lumvarde-ui-fixture=fresh|completed-empty\n"
                "                 start in a folder of its own: as a new user, or set up with no projects\n"
                "  --lumvarde-openrouter-base=URL\n"
                "                 with a fixture: ask a stand-in OpenRouter API at URL (http on this\n"
                "                 computer) for image keys and prices\n"
                "  --lumvarde-assistant-base=URL\n"
                "                 with a fixture: use a stand-in local assistant at URL (http on this\n"
                "                 computer)\n"
                "  --lumvarde-image-base=URL\n"
                "                 with a fixture: ask a stand-in image endpoint at URL (http on this\n"
                "                 computer) for thumbnails\n"
                "  -h, --help     show this help and exit\n"
                "      --version  show the version and exit\n",
                stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("Lumvarde %s\n", LUMVARDE_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

// How long "--hand-over" waits for an instance it started to listen.
constexpr int kHandOverStartMs = 30000;

// "--hand-over URL", what the Claude Code command calls: the URL goes to the running instance of
// this user, or to one started for it. Exits 0 only when an instance took the URL, so the command
// keeps or removes its request accordingly. Needs no display.
std::optional<int> handOver(int argc, char *argv[])
{
    if (argc < 2 || std::string_view(argv[1]) != "--hand-over")
        return std::nullopt;
    if (argc != 3) {
        std::fputs("usage: lumvarde --hand-over URL\n", stderr);
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QStringList url{QString::fromLocal8Bit(argv[2])};
    app::SingleInstance instance;
    if (instance.tryHandOver(url))
        return 0;
    // The new instance must not hold the caller's output open: the caller waits for its end.
    QProcess starting;
    starting.setProgram(QCoreApplication::applicationFilePath());
    starting.setStandardInputFile(QProcess::nullDevice());
    starting.setStandardOutputFile(QProcess::nullDevice());
    starting.setStandardErrorFile(QProcess::nullDevice());
    if (!starting.startDetached()) {
        std::fputs("lumvarde: Lumvarde could not be started.\n", stderr);
        return 1;
    }
    const QDeadlineTimer deadline(kHandOverStartMs);
    while (!deadline.hasExpired()) {
        // Blocking is fine here: this process has no window and ends with the hand-over.
        QThread::msleep(200);
        if (instance.tryHandOver(url))
            return 0;
    }
    std::fputs("lumvarde: Lumvarde did not take the request in time.\n", stderr);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    support::keepLargeBlocksMapped();
    if (const std::optional<int> answered = answerInformationOptions(argc, argv))
        return *answered;
    if (const std::optional<int> handed = handOver(argc, argv))
        return *handed;
    // Before any thread runs: from here on the process's own environment, which GStreamer's plugin
    // scanner and every other child started without an environment of its own inherit, holds only
    // the listed names. The rest stays readable to the application (support::environment::whole()).
    support::environment::seal();
    // Where the start spends its time, for QT_LOGGING_RULES="lumvarde.app.debug=true".
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication application(argc, argv);
    qCDebug(Log::app) << "start-up: application made after" << sinceStart.elapsed() << "ms";
    QGuiApplication::setApplicationName(QString::fromUtf16(support::kApplicationName));
    QGuiApplication::setApplicationVersion(support::applicationVersion());
    QGuiApplication::setDesktopFileName(support::bundleIdentifier());
    // The application lives on without windows; it ends through its Quit command.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(u"Fusion"_s);
    // Whatever way the application ends, no tool it started outlives it.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     &execution::killAllSubprocessGroups);

    app::AppLaunchConfiguration configuration(support::environment::whole(), QGuiApplication::arguments());
    if (const auto error = configuration.argumentError()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }

    // One running application per user: a second start hands its arguments to the first, which
    // shows its window, and ends. A fixture run is a new user in a folder of its own: it neither
    // hands its files to the user's instance nor takes theirs.
    QStringList handedArguments = QGuiApplication::arguments().mid(1);
    handedArguments.removeIf(&app::AppLaunchConfiguration::isOwnOption);
    // A relative path among them is read against the folder this launch was started in.
    const QString launchDirectory = QDir::currentPath();
    app::SingleInstance instance;
    if (configuration.sharesRunningInstance()) {
        // Another instance that holds the library but does not answer yet is starting: it is
        // asked again until it does. A second instance never opens the same library.
        const QDeadlineTimer deadline(kHandOverStartMs);
        while (!instance.listen()) {
            if (instance.tryHandOver(handedArguments, launchDirectory))
                return 0;
            if (!instance.isHeldElsewhere())
                break;
            if (deadline.hasExpired()) {
                std::fputs("lumvarde: Lumvarde is already running, but it does not answer. Quit it and "
                           "start Lumvarde again.\n",
                           stderr);
                return 1;
            }
            // Blocking is fine here: this launch has no window yet.
            QThread::msleep(200);
        }
    }

    // A benchmark's watch of the event loop, only when it asks for one.
    const bool marked = support::eventloopmarks::installFromEnvironment();

    if (const auto error = configuration.prepareProcess()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }

    // Started once the main window has drawn: the first frame does not need GStreamer, and on a
    // small machine its registry would compete with that frame. Made after the fixture has
    // pointed the cache folder, where GStreamer keeps its registry.
    std::optional<app::MediaBackendWarmUp> mediaWarmUp;

    const std::unique_ptr<app::LumvardeApp> lumvarde = app::LumvardeApp::launch(configuration);
    qCDebug(Log::app) << "start-up: store and models made after" << sinceStart.elapsed() << "ms";

    QQmlApplicationEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.setInitialProperties({{u"app"_s, QVariant::fromValue(lumvarde.get())}});
    const QUrl mainWindowUrl(u"qrc:/qt/qml/Lumvarde/App/Main.qml"_s);
    {
        // The window's QML is read on the engine's loader thread while this thread brings up the
        // graphics, which the first Quick window does when it is made: on a small machine the two
        // take a core each instead of one after the other.
        const QQmlComponent reading(&engine, mainWindowUrl, QQmlComponent::Asynchronous);
        const QQuickWindow graphics;
        engine.load(mainWindowUrl);
    }
    if (engine.rootObjects().isEmpty())
        return 1;
    qCDebug(Log::app) << "start-up: window loaded after" << sinceStart.elapsed() << "ms";
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (window && Log::app().isDebugEnabled()) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&sinceStart] {
                qCDebug(Log::app) << "start-up: first frame after" << sinceStart.elapsed() << "ms";
            },
            Qt::SingleShotConnection);
    }
    if (window && marked) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window,
                         &support::eventloopmarks::noteFirstFrame,
                         static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    QObject::connect(
        lumvarde.get(), &app::LumvardeApp::mainWindowDrawnChanged, lumvarde.get(),
        [&mediaWarmUp, &engine, window = QPointer<QQuickWindow>(window)] {
            if (mediaWarmUp)
                return;
            mediaWarmUp.emplace([window, engine = &engine] {
                app::MediaBackendWarmUp::startGStreamer();
                // Then, with the media library ready, the video output of the first review's
                // preview, made ahead while the window is idle.
                QMetaObject::invokeMethod(
                    qApp,
                    [window, engine] {
                        if (window)
                            review::PreviewOutputs::instance()->prepare(window, engine);
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::SingleShotConnection);
    lumvarde->presentMainWindow(window);
    // Should the main window ever be gone, bringing it back makes a new one.
    lumvarde->windowOpener()->setMaker([&engine, mainWindowUrl, app = lumvarde.get()]() -> QWindow * {
        engine.load(mainWindowUrl);
        const QList<QObject *> roots = engine.rootObjects();
        auto *made = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
        if (made)
            app->presentMainWindow(made);
        return made;
    });

    QObject::connect(&instance, &app::SingleInstance::activationRequested, lumvarde.get(),
                     [app = lumvarde.get()] { app->windowOpener()->reopen(); });
    QObject::connect(&instance, &app::SingleInstance::argumentsReceived, lumvarde.get(),
                     [app = lumvarde.get()](const QStringList &handed, const QString &directory) {
                         app->openArguments(handed, directory);
                     });
    lumvarde->openArguments(handedArguments, launchDirectory);

    qCInfo(Log::app) << "started";
    const int status = application.exec();
    // The window is gone: the last settings may now take their time to reach the disk.
    support::UserDefaults::waitForPendingWrites();
    return status;
}
