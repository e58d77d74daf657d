#include "ExportFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "export/ExportPanePresenter.h"
#include "support/UserDefaults.h"

#include <QQmlExtensionPlugin>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_ExportPlugin)

using namespace lumvarde;
using namespace Qt::StringLiterals;

namespace {

const AssistantDestination claude{u"claude"_s, u"claude"_s};

// An assistant whose destination is not allowed until the test says so.
class ConsentlessAssistant : public EnglishSubtitleAssistant
{
public:
    bool allowed = false;

    AssistantDestination selectedDestination() const override { return claude; }
    bool selectedIsOnDevice() const override { return false; }
    QString displayLabel(const AssistantDestination &destination) const override
    {
        return destination.provider;
    }
    SubtitleRoute selectedRoute() const override
    {
        return SubtitleRoute{SubtitleRoute::Kind::AppGenerated, claude, false, {}, {}};
    }
    bool hasFallbackChooser() const override { return false; }
    QCoro::Task<std::optional<SubtitleFallback>> resolveFallback() override { co_return std::nullopt; }
    std::optional<AssistantDestination>
    liveDestination(const std::optional<SubtitleFallback> &) const override
    {
        return claude;
    }
    bool permits(const AssistantDestination &, bool onDevice) const override { return onDevice || allowed; }
    void checkBeforeSend(const AssistantDestination &, bool) override {}
    void checkAfterAnswer(const AssistantDestination &, bool) override {}
    QCoro::Task<QString> completeJSON(const SubtitleRoute &, QString, QString, CancellationToken) override
    {
        co_return QString();
    }
};

} // namespace

class ExportPaneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void percentText_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rounded up") << 41.6 << u"42%"_s;
        QTest::newRow("half away from zero") << 12.5 << u"13%"_s;
        QTest::newRow("start") << 0.0 << u"0%"_s;
        QTest::newRow("done") << 100.0 << u"100%"_s;
    }
    void percentText()
    {
        QFETCH(double, pct);
        QTEST(ExportPanePresenter::percentText(pct), "expected");
    }

    void cancelledConsentTurnsTheSwitchOffAndRemembersIt()
    {
        test::ExportFixture f;
        Settings settings(UserDefaults::atPath(f.root() + u"/settings.json"_s));
        ExportModel::Setup setup = f.setup();
        setup.subtitles = std::make_shared<ConsentlessAssistant>();
        ExportModel model(f.client(), setup);
        model.setTranslateEnglish(false);

        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "ExportPane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(&model)},
                               {u"settings"_s, QVariant::fromValue(&settings)},
                               {u"isApproved"_s, true}},
                              {{504, 560}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.find(u"exportButton"_s)->isEnabled());
        scene.save(u"export-pane.png"_s);

        // Turning the switch on for a destination that is not allowed asks first.
        QMetaObject::invokeMethod(scene.find(u"translateToggle"_s), "toggle");
        QMetaObject::invokeMethod(scene.find(u"translateToggle"_s), "toggled");
        QVERIFY(model.translateEnglish());
        QVERIFY(settings.publishing()->autoExportTranslateEnglish());
        auto *pane = scene.root()->findChild<ExportPanePresenter *>();
        QVERIFY(pane);
        QVERIFY(pane->alert()->presented());
        QCOMPARE(pane->alert()->title(), u"Allow requests to %1?"_s.arg(claude.displayLabel()));
        QObject *dialog = scene.root()->findChild<QObject *>(u"consentAlert"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        scene.save(u"export-pane-consent.png"_s);

        pane->alert()->cancel();
        QVERIFY(!model.translateEnglish());
        QVERIFY(!settings.publishing()->autoExportTranslateEnglish());
        QVERIFY(!pane->alert()->presented());
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // Turning it off never asks.
        pane->setTranslateEnglish(false);
        QVERIFY(!pane->alert()->presented());
    }
};

LUMVARDE_TEST(ExportPaneTest)
#include "ExportPaneTest.moc"
