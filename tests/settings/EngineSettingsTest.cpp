#include "TestMain.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "preferences/Settings.h"
#include "settings/EngineSettings.h"
#include "support/UserDefaults.h"

#include <QFile>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::settings;
using namespace Qt::StringLiterals;

static const QByteArray kSettingsImports = "import QtQuick\nimport Lumvarde.Ui\nimport Lumvarde.Settings\n";

namespace {

// Stands in for the preflight: every run waits until the test finishes it with chosen checks.
class FakePreflight : public QObject
{
    Q_OBJECT

public:
    struct Run
    {
        QString repoPath;
        QString uvLaunchPath;
        CancellationToken cancellation;
        std::optional<QList<PreflightCheck>> answer;
        bool delivered = false;
    };
    QList<std::shared_ptr<Run>> runs;

    EngineSettingsModel::PreflightRun function()
    {
        return [this](QString repoPath, QString uv, CancellationToken cancellation) {
            auto run = std::make_shared<Run>(Run{repoPath, uv, cancellation, std::nullopt});
            runs.append(run);
            return wait(run);
        };
    }

    void finish(int index, const QList<PreflightCheck> &checks)
    {
        runs[index]->answer = checks;
        Q_EMIT finished();
    }

    // The run's answer has reached its caller, which has done with it whatever it does.
    [[nodiscard]] bool delivered(int index) const { return runs[index]->delivered; }

Q_SIGNALS:
    void finished();

private:
    QCoro::Task<PreflightResult> wait(std::shared_ptr<Run> run)
    {
        while (!run->answer)
            co_await qCoro(this, &FakePreflight::finished);
        // The caller resumes within this return, so it has handled the answer once the flag is seen.
        run->delivered = true;
        co_return PreflightResult{*run->answer};
    }
};

PreflightCheck check(const QString &name, bool ok, bool required, const QString &detail = u"detail"_s)
{
    return {name, ok, detail, required};
}

} // namespace

class EngineSettingsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<preferences::Settings> m_settings;

    // A resources folder; with `runnableEngine` it holds an engine whose interpreter runs.
    PathResolver resolver(bool runnableEngine)
    {
        const QString resources = m_dir->filePath(u"share"_s);
        QDir().mkpath(resources);
        if (runnableEngine) {
            const QString python = resources + u"/engine/python/bin/python3"_s;
            test::writeFile(python, "#!/bin/sh\n");
            QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return PathResolver([] { return std::optional<QString>(); }, m_dir->path(), u"/usr/bin"_s,
                            &PathResolver::defaultFileIsExecutable, resources);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)), [] { return false; });
    }

    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    void textsFollowTheRuntime()
    {
        using Contract = EngineSettingsContract;
        const auto included = Contract::Display::included(u"/opt/lumvarde/share/lumvarde/engine"_s);
        const auto repo = Contract::Display::developerRepo();
        QCOMPARE(Contract::setupHint(included),
                 u"Bundled mode: no path needed. Everything is included in the app."_s);
        QCOMPARE(Contract::setupHint(repo),
                 u"Development mode: choose the engine repo (folder of the Lumvarde source code)."_s);
        QCOMPARE(Contract::repoSectionTitle(included), u"Cutting tools"_s);
        QCOMPARE(Contract::repoSectionTitle(repo), u"Engine repo"_s);
        QCOMPARE(Contract::repoSectionTooltip(included), u"The cutting tools are included in the app"_s);
        QCOMPARE(Contract::repoSectionTooltip(repo), u"Path to the Lumvarde engine repo"_s);
        QCOMPARE(Contract::repoPopoverLines(repo),
                 (QStringList{u"The folder with the Python pipeline (helpers/) and the ffmpeg tools."_s,
                              u"Stored locally: not public."_s}));
    }

    void theRuntimeIsTheEngineInTheResourcesWhenItRuns()
    {
        m_settings->engine()->setRepoPath(u"/somewhere/else"_s);
        FakePreflight preflight;
        EngineSettingsModel bundled(m_settings.get(), resolver(true), preflight.function());
        QVERIFY(bundled.included());
        QCOMPARE(bundled.engineFolder(), m_dir->filePath(u"share/engine"_s));
        QCOMPARE(bundled.runtimeDetail(), m_dir->filePath(u"share/engine/python/bin/python3"_s));
    }

    void withoutItACheckoutIsUsed()
    {
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(false), preflight.function());
        QVERIFY(!model.included());
        QCOMPARE(model.repoSectionTitle(), u"Engine repo"_s);
        QCOMPARE(model.runtimeDetail(), u"uv"_s);
        QSignalSpy runtime(&model, &EngineSettingsModel::runtimeDetailChanged);
        m_settings->engine()->setEnginePath(u"/usr/local/bin/uv"_s);
        QCOMPARE(runtime.size(), 1);
        QCOMPARE(model.runtimeDetail(), u"/usr/local/bin/uv"_s);
    }

    void toolIcons_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("summary");
        QTest::newRow("passed") << true << true << u"checkmark.circle.fill"_s << u"Ready"_s;
        QTest::newRow("passed extra") << true << false << u"checkmark.circle.fill"_s << u"Optional: ready"_s;
        QTest::newRow("missing") << false << true << u"xmark.circle.fill"_s << u"Setup required"_s;
        QTest::newRow("missing extra")
            << false << false << u"minus.circle.fill"_s << u"Optional: install if needed"_s;
    }

    void toolIcons()
    {
        QFETCH(bool, ok);
        QFETCH(bool, required);
        ToolStatusListModel rows;
        rows.setChecks({check(u"ffmpeg"_s, ok, required), check(u"mystery"_s, ok, required)});
        QTEST(rows.data(rows.index(0), ToolStatusListModel::IconNameRole).toString(), "icon");
        QTEST(rows.data(rows.index(0), ToolStatusListModel::SummaryRole).toString(), "summary");
        QCOMPARE(rows.data(rows.index(0), ToolStatusListModel::DisplayNameRole).toString(),
                 u"Video encoder (ffmpeg)"_s);
        QCOMPARE(rows.data(rows.index(1), ToolStatusListModel::DisplayNameRole).toString(), u"mystery"_s);
    }

    void onlyTheLatestRefreshIsShown_data()
    {
        QTest::addColumn<bool>("olderEndsFirst");
        QTest::newRow("older ends first") << true;
        QTest::newRow("older ends last") << false;
    }

    void onlyTheLatestRefreshIsShown()
    {
        QFETCH(bool, olderEndsFirst);
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(false), preflight.function());
        model.shown();
        QCOMPARE(preflight.runs.size(), 1);
        QVERIFY(model.isProbing());
        preflight.finish(0, {check(u"ffmpeg"_s, true, true)});
        QTRY_VERIFY(!model.isProbing());

        model.refresh();
        model.refresh();
        QCOMPARE(preflight.runs.size(), 3);
        QVERIFY(preflight.runs[1]->cancellation.isCancelled());
        QVERIFY(!preflight.runs[2]->cancellation.isCancelled());
        // The previous checks stay in view while new ones run.
        QCOMPARE(model.checks()->checks().size(), 1);

        const QList<PreflightCheck> older{check(u"ffmpeg"_s, false, true, u"old"_s)};
        const QList<PreflightCheck> latest{check(u"ffmpeg"_s, true, true, u"new"_s),
                                           check(u"claude"_s, false, false)};
        if (olderEndsFirst) {
            preflight.finish(1, older);
            QTRY_VERIFY(preflight.delivered(1));
            QVERIFY(model.isProbing());
            QCOMPARE(model.checks()->checks().first().detail, u"detail"_s);
            preflight.finish(2, latest);
        } else {
            preflight.finish(2, latest);
            QTRY_VERIFY(!model.isProbing());
            preflight.finish(1, older);
            QTRY_VERIFY(preflight.delivered(1));
        }
        QTRY_VERIFY(!model.isProbing());
        QCOMPARE(model.checks()->checks(), latest);
    }

    void typingIsDebounced()
    {
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(false), preflight.function());
        model.setRepoEditDebounce(50);
        model.shown();
        preflight.finish(0, {});
        for (const QString &path : {u"/s"_s, u"/sr"_s, u"/src/engine"_s})
            model.setRepoPath(path);
        QCOMPARE(m_settings->engine()->repoPath(), u"/src/engine"_s);
        QCOMPARE(preflight.runs.size(), 1);
        QTRY_COMPARE(preflight.runs.size(), 2);
        QCOMPARE(preflight.runs[1]->repoPath, u"/src/engine"_s);
        QCOMPARE(preflight.runs[1]->uvLaunchPath, u"uv"_s);
        // Nothing else waits to start a check.
        QVERIFY(!model.repoEditPending());
        QCOMPARE(preflight.runs.size(), 2);
    }

    void aChosenFolderIsCheckedAtOnce()
    {
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(false), preflight.function());
        model.setRepoEditDebounce(60'000);
        model.shown();
        preflight.finish(0, {});
        QTRY_VERIFY(!model.isProbing());

        model.useChosenFolder(QUrl(u"https://example.invalid/x"_s));
        model.useChosenFolder(QUrl());
        QCOMPARE(preflight.runs.size(), 1);
        model.useChosenFolder(QUrl::fromLocalFile(u"/src/lumvarde engine"_s));
        QCOMPARE(m_settings->engine()->repoPath(), u"/src/lumvarde engine"_s);
        QCOMPARE(preflight.runs.size(), 2);
        preflight.finish(1, {});
        QTRY_VERIFY(!model.isProbing());
        // The folder already stored changes nothing.
        model.useChosenFolder(QUrl::fromLocalFile(u"/src/lumvarde engine"_s));
        QCOMPARE(preflight.runs.size(), 2);
    }

    void checkAgainWaitsForTheRunningRefresh()
    {
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(false), preflight.function());
        model.shown();
        model.checkAgain();
        QCOMPARE(preflight.runs.size(), 1);
        preflight.finish(0, {});
        QTRY_VERIFY(!model.isProbing());
        model.checkAgain();
        QCOMPARE(preflight.runs.size(), 2);
        model.hidden();
        QVERIFY(preflight.runs[1]->cancellation.isCancelled());
        QVERIFY(!model.isProbing());
        // A change while hidden runs nothing.
        m_settings->engine()->setRepoPath(u"/elsewhere"_s);
        QVERIFY(!model.repoEditPending());
        QCOMPARE(preflight.runs.size(), 2);
    }

    void tabInDevelopmentMode()
    {
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(false), preflight.function());
        test::ViewScene scene(kSettingsImports, "EngineSettingsTab { width: 520; height: 600 }",
                              {{u"model"_s, QVariant::fromValue(&model)}}, {{544, 640}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QCOMPARE(preflight.runs.size(), 1); // shown, so checked
        QCOMPARE(scene.find(u"checksPlaceholder"_s)->property("text").toString(), u"Checking tools\u2026"_s);
        QCOMPARE(scene.find(u"repoSectionTitle"_s)->property("text").toString(), u"Engine repo"_s);
        QVERIFY(scene.find(u"repoPathField"_s)->isVisible());
        QVERIFY(scene.find(u"chooseRepoButton"_s)->isVisible());
        QVERIFY(!scene.find(u"bundledEngineLine"_s)->isVisible());
        QCOMPARE(scene.find(u"runtimeDetail"_s)->property("text").toString(), u"uv"_s);
        QVERIFY(!scene.find(u"checkAgainButton"_s)->isEnabled());

        preflight.finish(
            0, {check(u"engine-repo"_s, false, true, u"Engine repo path in Settings is invalid"_s),
                check(u"ffmpeg"_s, false, true), check(u"ffprobe"_s, true, true, u"/usr/bin/ffprobe"_s),
                check(u"claude"_s, false, false), check(u"mystery"_s, true, false)});
        QTRY_VERIFY(scene.find(u"checkAgainButton"_s)->isEnabled());
        QVERIFY(!scene.find(u"checksPlaceholder"_s)->isVisible());
        auto *ffmpeg = scene.find(u"tool-ffmpeg"_s);
        QVERIFY(ffmpeg);
        QCOMPARE(test::ViewScene::findItem(ffmpeg, u"ffmpeg"_s)->property("text").toString(),
                 u"Video encoder (ffmpeg)"_s);
        QCOMPARE(test::ViewScene::findItem(ffmpeg, u"summary"_s)->property("text").toString(),
                 u"Setup required"_s);
        QCOMPARE(test::ViewScene::findItem(scene.find(u"tool-mystery"_s), u"mystery"_s)
                     ->property("text")
                     .toString(),
                 u"mystery"_s);
        scene.save(u"engine-settings-development.png"_s);

        // Typing in the field stores the folder once editing ends, not on every keystroke.
        auto *field = scene.find(u"repoPathField"_s);
        field->forceActiveFocus();
        const QString before = m_settings->engine()->repoPath();
        for (const char key : {'/', 's', 'r', 'c'})
            QTest::keyClick(scene.window(), key);
        QCOMPARE(m_settings->engine()->repoPath(), before);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(m_settings->engine()->repoPath(), u"/src"_s);
    }

    void tabWithTheBundledEngine()
    {
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(true), preflight.function());
        test::ViewScene scene(kSettingsImports, "EngineSettingsTab { width: 520; height: 460 }",
                              {{u"model"_s, QVariant::fromValue(&model)}}, {{544, 500}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QCOMPARE(scene.find(u"repoSectionTitle"_s)->property("text").toString(), u"Cutting tools"_s);
        QVERIFY(scene.find(u"bundledEngineLine"_s)->isVisible());
        QVERIFY(!scene.find(u"repoPathField"_s)->isVisible());
        QVERIFY(scene.find(u"engineFolder"_s)->isVisible());
        QCOMPARE(scene.find(u"runtimeDetail"_s)->property("text").toString(),
                 m_dir->filePath(u"share/engine/python/bin/python3"_s));
        preflight.finish(0, {check(u"engine-repo"_s, true, true, m_dir->filePath(u"share/engine"_s)),
                             check(u"engine"_s, true, true), check(u"youtube-publish"_s, false, false)});
        QTRY_VERIFY(!model.isProbing());
        auto *icon = scene.find(u"bundledEngineIcon"_s);
        auto *line = scene.find(u"bundledEngineLine"_s);
        QVERIFY(qAbs(icon->mapToScene({0, 0}).y() - line->mapToScene({0, 0}).y()) < 8);
        scene.save(u"engine-settings-bundled.png"_s);
    }

    void theTabHasAWindowOfItsOwn()
    {
        FakePreflight preflight;
        EngineSettingsModel model(m_settings.get(), resolver(false), preflight.function());
        lumvarde::test::failOnQmlWarnings();
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        component.setData("import Lumvarde.Settings\nEngineSettingsWindow {}",
                          QUrl::fromLocalFile(u"/window.qml"_s));
        std::unique_ptr<QObject> window(
            component.createWithInitialProperties({{u"model"_s, QVariant::fromValue(&model)}}));
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
        QVERIFY(quickWindow);
        quickWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(quickWindow));
        QCOMPARE(preflight.runs.size(), 1);
        preflight.finish(0, {check(u"ffmpeg"_s, true, true)});
        QTRY_VERIFY(!model.isProbing());
        window.reset();
        QVERIFY(!model.isProbing());
    }
};

LUMVARDE_TEST(EngineSettingsTest)
#include "EngineSettingsTest.moc"
