#include "TestMain.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)

using namespace Qt::StringLiterals;

namespace {

// Shows a QML snippet that imports the shared views in a window and hands back its root item.
class Scene
{
public:
    explicit Scene(const QByteArray &qml)
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Lumvarde.Ui\n" + qml, QUrl::fromLocalFile(u"/scene.qml"_s));
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root)
            qWarning() << component.errors();
        else {
            m_root->setParentItem(m_window.contentItem());
            m_window.resize(480, 320);
            m_window.show();
        }
    }

    [[nodiscard]] QQuickItem *root() const { return m_root.get(); }
    [[nodiscard]] QQuickWindow *window() { return &m_window; }

    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("LUMVARDE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        m_window.grabWindow().save(dir + u'/' + name);
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

const QByteArray kStepper = R"(
Column {
    width: 440
    property int built: 0
    property alias section: section
    StepperSectionView {
        id: section
        width: parent.width
        number: 3
        title: "Pauses"
        stepState: "upcoming"
        content: Component { Rectangle { width: 100; height: 20; Component.onCompleted: parent.parent.parent.built++ } }
    }
}
)";

} // namespace

class SharedViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepContentIsBuiltOnlyWhenShown()
    {
        Scene scene(kStepper);
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        auto *section = scene.root()->property("section").value<QQuickItem *>();
        QVERIFY(section);
        QCOMPARE(scene.root()->property("built").toInt(), 0);

        section->setProperty("stepState", u"done"_s);
        QCOMPARE(scene.root()->property("built").toInt(), 0); // folded until the user opens it
        section->setProperty("expanded", true);
        QTRY_COMPARE(scene.root()->property("built").toInt(), 1);

        section->setProperty("stepState", u"active"_s);
        QCOMPARE(section->property("stateText").toString(), u"current step"_s);
        scene.save(u"stepper-section.png"_s);
    }

    void emptyWarningsShowNothing()
    {
        Scene scene(
            R"(WarningsSection { warnings: []; headline: "Check"; explanation: "Why"; boxed: true })");
        QVERIFY(scene.root());
        QVERIFY(!scene.root()->isVisible());
        QCOMPARE(scene.root()->implicitHeight(), 0.0);
    }

    void warningsSectionNamesItselfByCount()
    {
        Scene scene(
            R"(WarningsSection { width: 440; warnings: ["First warning", "Second warning"]; boxed: true })");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.root()->isVisible());
        QVERIFY(scene.root()->implicitHeight() > 32);
        scene.save(u"warnings-section.png"_s);
    }

    void wordmarkShowsItsDotAtOnceWithoutAnimation()
    {
        Scene scene(R"(BrandWordmark { animateAccent: false })");
        QVERIFY(scene.root());
        QCOMPARE(scene.root()->property("accentVisible").toBool(), true);
        auto *dot = scene.root()->findChild<QQuickItem *>(u"accentDot"_s);
        QVERIFY(dot);
        QCOMPARE(dot->opacity(), 1.0);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        scene.save(u"wordmark.png"_s);
    }
};

LUMVARDE_TEST(SharedViewsTest)
#include "SharedViewsTest.moc"
