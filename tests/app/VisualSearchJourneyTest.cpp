#include "AppTestSupport.h"
#include "TestMain.h"

#include "preferences/Settings.h"
#include "search/SearchIndexCoordinator.h"
#include "search/VisualModelLoader.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::test::click;
using lumvarde::test::findItem;
using lumvarde::test::isShown;
using lumvarde::test::press;
using lumvarde::test::saveScreenshot;
using lumvarde::test::TestApp;
using lumvarde::test::visibleTexts;

namespace {

// Points the application's models folder at a folder of the test's own for as long as it lives.
class ModelsFolder
{
public:
    ModelsFolder() : m_previous(qgetenv("LUMVARDE_MODELS_DIR"))
    {
        qputenv("LUMVARDE_MODELS_DIR", m_dir.path().toUtf8());
    }
    ~ModelsFolder()
    {
        if (m_previous.isNull())
            qunsetenv("LUMVARDE_MODELS_DIR");
        else
            qputenv("LUMVARDE_MODELS_DIR", m_previous);
    }
    ModelsFolder(const ModelsFolder &) = delete;
    ModelsFolder &operator=(const ModelsFolder &) = delete;

    // The tiny test model at the sizes of this build's release, installed by hand where the
    // release goes: the application loads it as its own.
    [[nodiscard]] bool installTinyRelease() const
    {
        const QString folder = m_dir.filePath(u"siglip2-base-patch16-256-v1"_s);
        return lumvarde::test::runTool(
                   u"/usr/bin/python3"_s,
                   {QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/search/make_tiny_model.py"), folder,
                    u"--image-size"_s, u"256"_s, u"--dim"_s, u"768"_s, u"--context-length"_s, u"64"_s}) == 0;
    }

private:
    lumvarde::test::TempDir m_dir;
    QByteArray m_previous;
};

// Imports a clip and opens the visual search of its project from the toolbar.
QQuickItem *openVisualSearch(TestApp &app, QQuickWindow *window)
{
    const QString clip = lumvarde::test::makeTestClip(app.path(QString()), u"Talk.mov"_s, 2);
    if (clip.isEmpty())
        return nullptr;
    lumvarde::test::await(app.store()->importForCutting({clip}));
    QQuickItem *button = findItem(window, u"visualSearchButton"_s);
    if (!QTest::qWaitFor([button] { return button->isEnabled(); }) || !press(button))
        return nullptr;
    QQuickItem *content = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (content = findItem(window, u"visualSearchSheetContent"_s)) && isShown(content); }))
        return nullptr;
    return content;
}

// Types the text key by key into whatever has the focus.
void type(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

// The visual search sheet as the user meets it: the field with its "Search" button, what a search
// finds or not, and the setting that turns it off.
class VisualSearchJourneyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSearchWithoutAHitSaysSo()
    {
        ModelsFolder models;
        QVERIFY(models.installTinyRelease());
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QQuickItem *content = openVisualSearch(app, window);
        QVERIFY(content);

        QQuickItem *field = findItem(content, u"queryField"_s);
        QQuickItem *search = findItem(content, u"searchButton"_s);
        QVERIFY(isShown(field) && isShown(search));
        QVERIFY(!search->isEnabled());
        // The source is indexed once the model has loaded; the search waits for neither.
        QTRY_VERIFY_WITH_TIMEOUT(
            !isShown(findItem(content, u"indexingRow"_s)) &&
                findItem(content, u"modelStatus"_s)->property("text").toString().isEmpty(),
            120000);

        click(field);
        type(window, u"   "_s);
        QVERIFY2(!search->isEnabled(), "a query of spaces searches nothing");
        // Return in the field asks all the same, and the answer says why nothing was searched.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(visibleTexts(content).contains(u"Please enter a search term."_s));

        type(window, u"a man at the desk"_s);
        QTRY_VERIFY(search->isEnabled());
        click(search);
        QTRY_VERIFY_WITH_TIMEOUT(visibleTexts(content).contains(u"No matches."_s), 60000);
        QVERIFY(!visibleTexts(content).contains(u"Please enter a search term."_s));
        QCOMPARE(field->property("text").toString(), u"   a man at the desk"_s);
        saveScreenshot(window, u"visual-search-no-matches.png"_s);
    }

    void aDisabledSearchSaysSo()
    {
        ModelsFolder models;
        TestApp app(TestApp::configured());
        // Nothing in the application writes the setting: the user did, in the settings file.
        app.settings()->defaults()->setBool(lumvarde::search::SearchIndexConfig::enabledKey, false);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QQuickItem *content = openVisualSearch(app, window);
        QVERIFY(content);

        QTRY_VERIFY(visibleTexts(content).contains(u"Visual search is disabled."_s));
        QVERIFY(!isShown(findItem(content, u"queryField"_s)));
        QVERIFY(!isShown(findItem(content, u"downloadButton"_s)));
        saveScreenshot(window, u"visual-search-disabled.png"_s);
    }

    // After "Download search model" has failed, the button keeps the focus; a Return meant for the
    // search does not ask for the download again.
    void returnOnTheDownloadButtonDownloadsNothing()
    {
        ModelsFolder models;
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QQuickItem *content = openVisualSearch(app, window);
        QVERIFY(content);
        QQuickItem *status = findItem(content, u"modelStatus"_s);
        QTRY_COMPARE(status->property("text").toString(), u"The search model isn’t installed yet."_s);
        QQuickItem *download = findItem(content, u"downloadButton"_s);
        QVERIFY(isShown(download));

        click(download);
        const QString refused =
            u"This build names no checksum for the search model: nothing was downloaded."_s;
        QTRY_COMPARE(status->property("text").toString(), refused);

        // Only a press asks for the download: a Return on the button is no such press. Every ask
        // goes through the loader's state at once, even one that ends as the last did.
        QSignalSpy asked(app.app->composition().visualModelLoader(),
                         &lumvarde::search::VisualModelLoader::stateChanged);
        download->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(download->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter);
        QCOMPARE(asked.count(), 0);
        QCOMPARE(status->property("text").toString(), refused);
        // The button still answers a press.
        click(download);
        QVERIFY(asked.count() > 0);
    }
};

LUMVARDE_TEST(VisualSearchJourneyTest)
#include "VisualSearchJourneyTest.moc"
