/*
 * Draws check rows and a failure banner from inline QML and compares the texts and heights that
 * come out. The scene is built once; the rows are then found by the name of their check, and the
 * parts inside a row by fixed object names. The banner's texts come from OnboardingGateTexts, so
 * its wording is tested along with its layout.
 */
#include "TestMain.h"
#include "ViewScene.h"

#include "readiness/OnboardingGateContract.h"

#include <QLocale>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the plugin of the static QML module in; without it the import of Lumvarde.Readiness in the
// scene would fail.
Q_IMPORT_QML_PLUGIN(Lumvarde_ReadinessPlugin)

using namespace lumvarde;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

// The gate's self-test rows and failure banner, drawn offscreen.
class GateViewsTest : public QObject
{
    Q_OBJECT

    static QString text(const ViewScene &scene, const QString &name)
    {
        // A missing item gives a visible marker, so the comparison fails with a readable text
        // instead of a null access.
        QQuickItem *item = scene.find(name);
        return item ? item->property("text").toString() : u"<missing>"_s;
    }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void selfTestRowsAndBanner()
    {
        ViewScene scene("import QtQuick\nimport Lumvarde.Readiness\n", R"QML(
Column {
    width: 440
    spacing: 10
    CheckRow { width: parent.width; check: ({name: "ffmpeg", ok: true, detail: "", required: true}) }
    CheckRow { width: parent.width; check: ({name: "uv", ok: false, detail: "uv not found: check the path in Settings", required: true}) }
    CheckRow { width: parent.width; check: ({name: "mystery", ok: false, detail: "", required: false}) }
    Banner {
        objectName: "banner"
        width: parent.width
        title: OnboardingGateTexts.failureTitle(["Cut engine", "uv (developer runtime)"])
        detail: OnboardingGateTexts.failureDetail(false, ["engine-repo", "uv"])
    }
}
)QML",
                        {}, SceneLayout{{480, 300}});
        QVERIFY(scene.root());
        QQuickItem *failed = scene.find(u"uv"_s);
        QVERIFY(failed);
        // Searched inside the failed row, because the other rows have a part with the same name.
        QCOMPARE(ViewScene::findItem(failed, u"checkRowStatus"_s)->property("text").toString(),
                 u"uv not found: check the path in Settings"_s);
        QQuickItem *unknown = scene.find(u"mystery"_s);
        QVERIFY(unknown);
        // A check name without a title of its own is shown as it stands.
        QCOMPARE(ViewScene::findItem(unknown, u"checkRowName"_s)->property("text").toString(), u"mystery"_s);
        QCOMPARE(text(scene, u"bannerTitle"_s),
                 u"These tools are missing: Cut engine, uv (developer runtime)"_s);
        // The explanation wraps to its full height, never cut.
        QQuickItem *banner = scene.find(u"banner"_s);
        QQuickItem *detail = scene.find(u"bannerDetail"_s);
        QVERIFY(detail->height() > 20);
        QVERIFY(banner->height() >= detail->height() + 32);
        saveScreenshot(scene.window(), u"readiness-gate-rows.png"_s);
    }
};

LUMVARDE_TEST(GateViewsTest)
#include "GateViewsTest.moc"
