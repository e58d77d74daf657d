/*
 * Checks which tab the settings window opens on and how long its YouTube account model lives, by
 * driving the view model directly with no QML scene. Each test makes a Requests object, asks it
 * for a view model and calls shown(), selectTab() or applyRequestedTab() on it. The hooks point
 * back into that same object, so its fields show what the view model did. Requests therefore has
 * to be declared before the window, so that it is destroyed after it.
 */
#include "TestMain.h"
#include "TestSettings.h"
#include "TestSupport.h"

#include "preferences/Settings.h"
#include "settings/AccountsSettings.h"
#include "settings/SettingsViewModel.h"
#include "support/ActiveJobRegistry.h"

#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::execution::EngineClient;
using lumvarde::preferences::Settings;
using lumvarde::publish::YouTubeAccountModel;
using lumvarde::settings::SettingsViewModel;
using lumvarde::support::ActiveJobRegistry;

namespace {

// The application's request slot, with the number of times it was written.
struct Requests
{
    QString pending;
    int writes = 0;
    ActiveJobRegistry registry;
    int accountModelsMade = 0;

    // The hooks capture this, and the account model keeps the registry's address, so the returned
    // window must not outlive or be separated from the Requests it came from.
    [[nodiscard]] std::unique_ptr<SettingsViewModel> window()
    {
        SettingsViewModel::Hooks hooks;
        hooks.keyringLeftAlone = true;
        hooks.readRequest = [this] { return pending; };
        hooks.clearRequest = [this] {
            // Only a clear that removes something counts as a write. An empty slot stays at 0
            // writes, whatever number of times the hook is called.
            if (!pending.isEmpty()) {
                pending.clear();
                ++writes;
            }
        };
        hooks.makeYouTubeAccountModel = [this](QObject *parent) {
            ++accountModelsMade;
            auto *model = new YouTubeAccountModel(
                EngineClient(nullptr, QString()), lumvarde::test::sharedSettings(), [](const QString &) {},
                &registry, std::make_shared<lumvarde::publish::RealYouTubeTokenKeychain>(true));
            // The hook returns a raw pointer, so the parent takes ownership here and deletes the
            // model with itself.
            model->setParent(parent);
            return model;
        };
        return std::make_unique<SettingsViewModel>(lumvarde::test::sharedSettings(), std::move(hooks));
    }
};

} // namespace

class SettingsRoutingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingAppliesAPendingRequest_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QString() << u"engine"_s;
        QTest::newRow("image gen") << u"imageGen"_s << u"imageGen"_s;
        QTest::newRow("accounts") << u"accounts"_s << u"accounts"_s;
        // A request name can differ from the tab's own id: "assistant" must end up as "brain".
        QTest::newRow("assistant by its shown name") << u"assistant"_s << u"brain"_s;
        // An unknown name leaves the window on "engine", yet it is still cleared and counts as 1
        // write.
        QTest::newRow("unknown") << u"nonsense"_s << u"engine"_s;
    }
    void openingAppliesAPendingRequest()
    {
        QFETCH(QString, request);
        QFETCH(QString, shown);
        Requests requests;
        requests.pending = request;
        auto window = requests.window();
        window->shown();
        QCOMPARE(window->selectedTab(), shown);
        QVERIFY(requests.pending.isEmpty());
        QCOMPARE(requests.writes, request.isEmpty() ? 0 : 1);
    }

    void requestsWhileOpenSwitchAndClear()
    {
        Requests requests;
        auto window = requests.window();
        window->shown();
        window->selectTab(u"general"_s);

        // The tab already shown: unchanged, and the request still goes.
        requests.pending = u"general"_s;
        window->applyRequestedTab();
        QCOMPARE(window->selectedTab(), u"general"_s);
        QVERIFY(requests.pending.isEmpty());

        // Two requests for the same tab both take effect.
        for (int i = 0; i < 2; ++i) {
            requests.pending = u"imageGen"_s;
            window->applyRequestedTab();
            QCOMPARE(window->selectedTab(), u"imageGen"_s);
            QVERIFY(requests.pending.isEmpty());
            // Goes back to another tab, so the second round can only pass if its request really
            // switches the tab again.
            window->selectTab(u"engine"_s);
        }
    }

    void accountModelLivesAsLongAsTheWindow()
    {
        Requests requests;
        auto window = requests.window();
        // Before shown() there is no account model, and makeAccountsTab() gives null without one.
        QVERIFY(!window->youtubeAccountModel());
        QVERIFY(!window->makeAccountsTab());
        window->shown();
        YouTubeAccountModel *model = window->youtubeAccountModel();
        QVERIFY(model);
        window->selectTab(u"accounts"_s);
        window->selectTab(u"general"_s);
        window->shown();
        QCOMPARE(window->youtubeAccountModel(), model);
        // Tab changes and a second shown() keep the same pointer, so the hook ran once.
        QCOMPARE(requests.accountModelsMade, 1);
        // The caller owns the tab model, hence the unique_ptr. It is declared after the window and
        // goes first.
        std::unique_ptr<lumvarde::settings::AccountsSettingsModel> tab(window->makeAccountsTab());
        QVERIFY(tab);
    }
};

LUMVARDE_TEST(SettingsRoutingTest)
#include "SettingsRoutingTest.moc"
