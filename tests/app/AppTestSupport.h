#pragma once

#include "TestSupport.h"
#include "ViewScene.h"

#include "app/AppComposition.h"
#include "app/AppStore.h"
#include "app/LumvardeApp.h"
#include "execution/PreflightCheck.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/ProjectSourceScopes.h"
#include "project/ProjectStore.h"
#include "projects/IndexCache.h"
#include "projects/ProjectLibrary.h"
#include "support/ActiveJobRegistry.h"
#include "support/UserDefaults.h"
#include "ui/StepState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace lumvarde::test {

using namespace Qt::StringLiterals;

// A whole application over its own settings file, projects index and resources, with a preflight
// that answers what the test says and a quit that only counts.
class TestApp
{
public:
    struct Options
    {
        bool configured = false;
        execution::PreflightResult preflight;
        // Whether the application carries a runnable engine of its own (the first-run gate then
        // checks it without being asked).
        bool bundledEngine = true;
        // The resources folder (the sample clip); the temporary folder when empty.
        QString resourcesDir;
        // The folder of the settings, the projects index and the engine stand-in; a temporary
        // one when empty. A second application over the same folder is the first one restarted.
        QString home;
        // The engine checkout a configured application runs; the stand-in in the home folder
        // when empty.
        QString engineRepo;
        std::function<bool()> hasActiveJobs = [] { return false; };
        std::function<int()> cancelAll = [] { return 0; };
        std::function<bool()> renderRunning = [] { return false; };
        // The quit asks the application's own job registry, as the application does, in place of
        // the two answers above.
        bool quitAsksTheRegistry = false;
        app::ChildShutdown::Groups groups{[] {}, [] { return false; }, [] {}};
        // The projects index as the application finds it at start, and how the start-up read
        // loads a listed folder on the store's worker (the project store's own read when none).
        QList<projects::IndexEntry> indexEntries;
        projects::ProjectLibrary::StartUpReader readAtStartUp;
        // When the first automatic cut's guide has stood in view long enough; none: 1.5 s.
        review::FirstAutoCutGuideModel::Scheduler guideScheduler;
        // Whether a retired assistant choice is replaced at start, asking this probe whether an
        // assistant is ready.
        bool migrateAssistantChoice = false;
        preferences::Settings::MigrationProbe assistantMigrationProbe;
    };

    // An application whose set-up is done.
    [[nodiscard]] static Options configured()
    {
        Options options;
        options.configured = true;
        return options;
    }

    explicit TestApp(Options options)
        : m_home(options.home.isEmpty() ? m_dir.path() : options.home),
          m_defaults(support::UserDefaults::atPath(path(u"settings.json"_s))),
          m_settings(std::make_unique<preferences::Settings>(m_defaults, [] { return false; }))
    {
        if (options.configured)
            m_settings->engine()->completeOnboarding(options.engineRepo.isEmpty() ? path(u"engine"_s)
                                                                                  : options.engineRepo);
        if (options.bundledEngine) {
            const QString python = path(u"engine/python/bin/python3"_s);
            QDir().mkpath(QFileInfo(python).path());
            writeFile(python, "#!/bin/sh\n");
            QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        app::LumvardeApp::Parts parts;
        auto index = std::make_unique<projects::IndexCache>(path(u"support"_s));
        if (!options.indexEntries.isEmpty())
            index->save(options.indexEntries).waitForFinished();
        auto library = std::make_unique<projects::ProjectLibrary>(
            project::ProjectStore::shared(), *index, project::ProjectSourceScopes::shared(), m_grants);
        if (options.readAtStartUp)
            library->setStartUpReader(options.readAtStartUp);
        app::AppStore::Inputs inputs;
        inputs.settings = m_settings.get();
        inputs.library = library.get();
        inputs.registry = &registry;
        inputs.factors = &m_factors;
        // The stand-in engine answers the speech model check in its own time: on a busy machine
        // its start alone can outlast the application's ten seconds, and the check must not turn
        // into "did not answer in time" under a journey that needs the speech model ready.
        inputs.speechProbeTimeoutSeconds = 3600;
        inputs.importService =
            std::make_unique<projects::ImportService>(project::ProjectStore::shared(), m_grants);
        inputs.ownedIndex = std::move(index);
        inputs.ownedLibrary = std::move(library);
        parts.preflight = [result = options.preflight](QString, QString, support::CancellationToken)
            -> QCoro::Task<execution::PreflightResult> { co_return result; };
        parts.store = app::AppComposition::makeStore(std::move(inputs), parts.preflight);
        parts.quitHooks.hasActiveJobs = options.hasActiveJobs;
        parts.quitHooks.cancelAll = options.cancelAll;
        if (options.quitAsksTheRegistry) {
            parts.quitHooks.hasActiveJobs = [this] { return registry.hasActiveJobs(); };
            parts.quitHooks.cancelAll = [this] { return registry.cancelAll(); };
        }
        parts.quitHooks.renderRunning = options.renderRunning;
        parts.quitHooks.terminate = [this] { ++terminated; };
        parts.quitHooks.skipQuestion = false;
        parts.shutdown = app::ChildShutdown(options.groups, std::chrono::milliseconds(300));
        parts.engineFolder = path(u"engine"_s);
        parts.resourcesDir = options.resourcesDir.isEmpty() ? m_home : options.resourcesDir;
        parts.guideScheduler = options.guideScheduler;
        parts.migrateAssistantChoice = options.migrateAssistantChoice;
        parts.assistantMigrationProbe = options.assistantMigrationProbe;
        app = std::make_unique<app::LumvardeApp>(std::move(parts));
    }

    ~TestApp()
    {
        m_engine.reset();
        app.reset();
    }

    [[nodiscard]] QString path(const QString &name) const { return QDir(m_home).filePath(name); }
    [[nodiscard]] preferences::Settings *settings() const { return m_settings.get(); }
    [[nodiscard]] app::AppStore *store() const { return app->store(); }
    // The application's maker of reviews, as its main shell gets it.
    [[nodiscard]] review::ProjectWorkspace::SessionFactory reviews() const
    {
        return app->composition().reviewFactory();
    }

    // Loads the main window and shows it as the application does.
    QQuickWindow *showMainWindow()
    {
        failOnQmlWarnings();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(u"qrc:/qt/qml"_s);
        m_engine->setInitialProperties({{u"app"_s, QVariant::fromValue(app.get())}});
        m_engine->load(QUrl(u"qrc:/qt/qml/Lumvarde/App/Main.qml"_s));
        if (m_engine->rootObjects().isEmpty())
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        app->presentMainWindow(window);
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    // The application's job registry, which the test may inspect.
    support::ActiveJobRegistry registry;

private:
    project::SandboxGrantStore m_grants{project::SandboxAccessMode::direct, std::nullopt};
    TempDir m_dir;
    QString m_home;
    std::shared_ptr<support::UserDefaults> m_defaults;
    std::unique_ptr<preferences::Settings> m_settings;
    pipeline::PipelineFactorStore m_factors{m_defaults};

public:
    std::unique_ptr<app::LumvardeApp> app;
    int terminated = 0;

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

// The first object of that name under `root`, through items, their children and popups alike.
inline QObject *findObject(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    auto *item = qobject_cast<QQuickItem *>(root);
    if (item) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findObject(child, name))
                return found;
        }
    }
    QQuickItem *content = nullptr;
    if (auto *window = qobject_cast<QQuickWindow *>(root)) {
        content = window->contentItem();
        if (QObject *found = findObject(content, name))
            return found;
    }
    for (QObject *child : root->children()) {
        // Most items are both child items and children: a subtree searched above is not searched
        // again, or every level of nesting would double the walk.
        auto *childItem = qobject_cast<QQuickItem *>(child);
        if (childItem && ((item && childItem->parentItem() == item) || childItem == content))
            continue;
        if (QObject *found = findObject(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findItem(QObject *root, const QString &name)
{
    return qobject_cast<QQuickItem *>(findObject(root, name));
}

// The settings window, made shortly after the main window shows; only once its making has
// ended, since a window still being made may yet take its initial state.
inline QQuickWindow *awaitSettingsWindow(QQuickWindow *window)
{
    QObject *loader = findObject(window, u"settingsLoader"_s);
    if (!loader)
        return nullptr;
    // Null when the window never came: the caller fails on that.
    static_cast<void>(
        QTest::qWaitFor([&] { return loader->property("item").value<QObject *>() != nullptr; }, 30000));
    return qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>());
}

// The first shown item of that name: a review's headers each hold their own copy of a control.
inline QQuickItem *findShownItem(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findShownItem(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findShownItem(QQuickWindow *window, const QString &name)
{
    return findShownItem(window->contentItem(), name);
}

// Whether the item and every item above it are visible.
inline bool isShown(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (!at->isVisible())
            return false;
    }
    return item != nullptr;
}

// The texts of the visible Text items under `item`.
inline QStringList visibleTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item || !item->isVisible())
        return texts;
    const QVariant text = item->property("text");
    if (text.isValid() && text.canConvert<QString>() && !text.toString().isEmpty())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        texts << visibleTexts(child);
    return texts;
}

inline void click(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// A click as a hand makes it, the release a moment after the press: Qt 6.4's TapHandler (the
// sidebar's project rows) takes no click whose release comes at the very instant of its press.
inline void tap(QQuickItem *item)
{
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mousePress(item->window(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(item->window(), Qt::LeftButton, Qt::NoModifier, centre, 50);
}

inline execution::PreflightResult preflightResult(bool requiredOK)
{
    return execution::PreflightResult{{
        execution::PreflightCheck{u"engine-repo"_s, true, u"/opt/lumvarde/engine"_s, true},
        execution::PreflightCheck{
            u"ffmpeg"_s, requiredOK,
            requiredOK ? u"/usr/bin/ffmpeg"_s : u"ffmpeg is missing (apt install ffmpeg)"_s, true},
        execution::PreflightCheck{u"claude"_s, false, u"claude CLI not found"_s, false},
    }};
}

// The first-run gate's actions sit at the end of its scrolling card.
inline void scrollGateToEnd(QQuickItem *gate)
{
    QQuickItem *scroll = findItem(gate, u"setupScroll"_s);
    const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
    scroll->setProperty("contentY", std::max<qreal>(0, end));
}

// Scrolls the nearest scrolling ancestor until the item is in its view, as a user would.
inline void reveal(QQuickItem *item)
{
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        QQuickItem *content = at->property("contentItem").value<QQuickItem *>();
        const qreal y = item->mapToItem(content, QPointF()).y();
        // A list's header lies above its first row: the content starts at originY, not 0.
        const qreal origin = at->property("originY").toReal();
        const qreal most = std::max<qreal>(0, at->property("contentHeight").toReal() - at->height());
        at->setProperty("contentY", std::clamp<qreal>(y - at->height() / 3, origin, origin + most));
        return;
    }
}

// Turns the mouse wheel over `item`'s left edge by `notches` (positive: towards the top), as a
// user scrolling a page does; at the edge, not over a control of its own that would take it.
inline void turnWheel(QQuickItem *item, int notches)
{
    QQuickWindow *window = item->window();
    // Two pixels in from the left, half way down: over the page's margin, where no list or text
    // inside the page can take the turn for itself.
    const QPointF at = item->mapToScene(QPointF(2, item->height() / 2));
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the window system sends it: spontaneous, and each turn later than the last (a Flickable
    // takes no turn stamped at or before the one it scrolled by).
    static ulong stamp = 0;
    stamp += 100;
    event.setTimestamp(stamp);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window, &event);
}

// Scrolls the item into view, lets the scene settle and clicks it. Returns whether the control
// came to stand in the window before the click.
inline bool press(QQuickItem *item)
{
    // The page may still be laying itself out: reveal the control until it stands in the window.
    const bool inWindow = QTest::qWaitFor([item] {
        reveal(item);
        QQuickWindow *window = item->window();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return window && QRectF(QPointF(), QSizeF(window->size())).contains(centre);
    });
    click(item);
    return inWindow;
}

// The local chat assistant at the edge: tests/fakes/copilot_chat_fake.py with `arguments`, on a
// loopback port of its own, ended with this object.
class FakeAssistant
{
public:
    explicit FakeAssistant(const QStringList &arguments = {})
    {
        m_process.start(u"python3"_s, QStringList{QStringLiteral(LUMVARDE_SOURCE_DIR) +
                                                  u"/tests/fakes/copilot_chat_fake.py"_s} +
                                          arguments);
        if (m_process.waitForStarted() && QTest::qWaitFor([&] { return m_process.canReadLine(); }, 20000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~FakeAssistant()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    FakeAssistant(const FakeAssistant &) = delete;
    FakeAssistant &operator=(const FakeAssistant &) = delete;

    // 0 when it did not start.
    [[nodiscard]] int port() const { return m_port; }
    // Makes it the assistant of the settings.
    void choose(preferences::Settings &settings) const
    {
        settings.assistant()->setBrainProvider(u"local"_s);
        settings.assistant()->setBrainLocalBaseURL(u"http://127.0.0.1:%1/v1"_s.arg(m_port));
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// Opens the adjust sheet of a step from its row in the stack.
inline bool openSheet(QQuickWindow *window, int phase)
{
    const QString name = u"adjustRow."_s + QString::number(phase);
    QQuickItem *row = nullptr;
    QQuickItem *section = nullptr;
    // The step's row, or the step folded away, as a finished step is: its header opens it.
    const auto folded = [&] {
        section = findShownItem(window, u"reviewStack.step."_s + QString::number(phase));
        return section && section->property("stepState").toInt() == int(ui::stepper::StepState::Done) &&
               !section->property("expanded").toBool();
    };
    if (!QTest::qWaitFor([&] { return (row = findShownItem(window, name)) != nullptr || folded(); }))
        return false;
    if (!row) {
        QQuickItem *header = findItem(section, u"stepHeader"_s);
        if (!header)
            return false;
        press(header);
        if (!QTest::qWaitFor([&] { return (row = findShownItem(window, name)) != nullptr; }))
            return false;
    }
    press(row);
    return QTest::qWaitFor([&] { return findShownItem(window, u"sheetContent"_s) != nullptr; });
}

} // namespace lumvarde::test
