/*
 * Checks the accounts tab of the settings: how a connection date and a failed refresh turn into a
 * status, how the rows follow the stored accounts, and when connecting is possible. A fixture
 * joins an account model to a fake engine and the shared settings, and a tab is made on top of
 * that model. The tests change the preferences or call the tab, then read rows, flags and progress
 * back. The settings outlive a fixture, so it clears the account list, the selection and the
 * client secret both before and after a test.
 */
#include "TestMain.h"
#include "TestSettings.h"
#include "TestSupport.h"

#include "../execution/FakeEngine.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "settings/AccountsSettings.h"
#include "support/ActiveJobRegistry.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::execution::EngineClient;
using lumvarde::preferences::Settings;
using lumvarde::preferences::YouTubeAccountDescriptor;
using lumvarde::publish::YouTubeAccountModel;
using lumvarde::settings::AccountsSettingsModel;
using lumvarde::settings::ConnectionStatus;
using lumvarde::support::ActiveJobRegistry;
using lumvarde::test::FakeEngine;

// QTest keeps the cells of a data table by metatype, so the optional date is declared as one for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

// The fixed present of these tests. Ages are counted back from it and makeTab() hands it to the
// tab as its clock, so the expected texts do not depend on the day of the run.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Builds an account with a fresh id, from which the keychain name is derived too. Two calls with
// the same name therefore give two different accounts. Without a date the account counts as one
// whose connection date is unknown.
lumvarde::preferences::YouTubeAccountDescriptor
account(const QString &name, std::optional<QDateTime> connectedAt, bool invalid = false)
{
    const QUuid id = QUuid::createUuid();
    return {id, name, YouTubeAccountModel::keychainAccountName(id), connectedAt, invalid};
}

// The sign-in step waits for the browser until it is cancelled.
const QByteArray kWaitingEngine = "case \"$*\" in *--authenticate*) sleep 30;; esac\n";

// The order of the members matters: the account model takes the engine's runner and a pointer to
// the registry, so both are declared before it and destroyed after it.
struct AccountsFixture
{
    FakeEngine engine{kWaitingEngine};
    ActiveJobRegistry registry;
    YouTubeAccountModel youtube{EngineClient(engine.runner(), QString()), lumvarde::test::sharedSettings(),
                                [](const QString &) {}, &registry,
                                std::make_shared<lumvarde::publish::RealYouTubeTokenKeychain>(true)};
    lumvarde::test::TempDir dir;

    AccountsFixture()
    {
        // Leftovers of an earlier test would otherwise show up as extra rows, a default account or
        // a client secret already found.
        publishing()->setYoutubeAccounts({});
        publishing()->setSelectedYouTubeAccountId(std::nullopt);
        publishing()->setYoutubeClientSecretPath(std::nullopt);
    }
    ~AccountsFixture()
    {
        // Cancelled first, so that a sign-in a test left waiting is not still under way while the
        // settings are cleared.
        youtube.cancel();
        publishing()->setYoutubeAccounts({});
        publishing()->setSelectedYouTubeAccountId(std::nullopt);
        publishing()->setYoutubeClientSecretPath(std::nullopt);
    }
    // Static, so that the captureless callback in makeTab() can reach the preferences without
    // holding the fixture.
    static lumvarde::preferences::PublishingPreferences *publishing()
    {
        return lumvarde::test::sharedSettings()->publishing();
    }

    // A tab whose application carries its own engine, so connecting needs a client secret.
    [[nodiscard]] std::unique_ptr<AccountsSettingsModel> makeTab()
    {
        // The tab keeps working on the fixture's account model, so the fixture has to outlive it.
        // The tests declare the fixture first for that reason.
        return std::make_unique<AccountsSettingsModel>(
            lumvarde::test::sharedSettings(), &youtube, dir.filePath(u"client_secret.json"_s),
            [] { return kNow; },
            [] {
                // Worked out anew at every call, so a client secret chosen after the tab was made
                // counts without making a new tab.
                return YouTubeAccountModel::canConnect(
                    true, YouTubeAccountModel::resolveClientSecretURL(*publishing()));
            });
    }
    void chooseClientSecret()
    {
        // The file is written before its path is stored, so whatever reacts to the new preference
        // finds it in place.
        const QString picked = dir.filePath(u"picked.json"_s);
        lumvarde::test::writeFile(picked, R"({"installed":{"client_id":"x"}})");
        publishing()->setYoutubeClientSecretPath(picked);
    }
};

// Gives the first row with this channel name. Without a match the map is empty, and its isDefault
// then reads as false, just as for a row that is not the default.
QVariantMap rowNamed(const AccountsSettingsModel &tab, const QString &name)
{
    for (const QVariantMap &row : tab.accountRows()->records()) {
        if (row.value(u"channelName"_s) == name)
            return row;
    }
    return {};
}

} // namespace

class AccountsSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusFollowsTheSevenDayWindow_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("connectedAt");
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");
        const auto ago = [](qint64 seconds) { return std::optional<QDateTime>(kNow.addSecs(-seconds)); };
        const qint64 day = 86'400;
        QTest::newRow("5 days ago") << ago(5 * day) << false << u"Connected: expires in 2 days"_s << false;
        // The days left are rounded up: at this age 86,401 of the 604,800 seconds remain, a second
        // over one day, which reads as 2 days.
        QTest::newRow("6 days less a second")
            << ago(6 * day - 1) << false << u"Connected: expires in 2 days"_s << false;
        // The warning starts here, with exactly one day left. Half a day later the text still says
        // 1 day, again by rounding up.
        QTest::newRow("exactly 6 days") << ago(6 * day) << false << u"Connected: expires in 1 days"_s << true;
        QTest::newRow("6 days 12 hours")
            << ago(6 * day + day / 2) << false << u"Connected: expires in 1 days"_s << true;
        // Past the window only a failed refresh counts: a token that still refreshes works.
        QTest::newRow("exactly 7 days") << ago(7 * day) << false << u"Connected"_s << false;
        QTest::newRow("8 days") << ago(8 * day) << false << u"Connected"_s << false;
        QTest::newRow("failed refresh after 8 days")
            << ago(8 * day) << true << u"Expired: reconnect"_s << true;
        QTest::newRow("just now") << ago(0) << false << u"Connected: expires in 7 days"_s << false;
        // A failed refresh outweighs the age: a minute after connecting, the account is already
        // shown as expired.
        QTest::newRow("invalid token a minute ago") << ago(60) << true << u"Expired: reconnect"_s << true;
        // A missing date only brings advice to reconnect, not a warning.
        QTest::newRow("no date") << std::optional<QDateTime>() << false
                                 << u"Connection date unknown: reconnecting recommended"_s << false;
    }
    void statusFollowsTheSevenDayWindow()
    {
        QFETCH(std::optional<QDateTime>, connectedAt);
        QFETCH(bool, invalid);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        // The status is a function of the account and the time passed in, so neither a fixture nor
        // a tab is needed here.
        const ConnectionStatus status =
            AccountsSettingsModel::connectionStatus(account(u"A"_s, connectedAt, invalid), kNow);
        QCOMPARE(AccountsSettingsModel::connectionStatusText(status), text);
        QCOMPARE(status.isWarning(), warning);
    }

    void rowsMarkTheDefaultAccount()
    {
        AccountsFixture f;
        const auto first = account(u"First"_s, kNow.addDays(-5));
        const auto second = account(u"Second"_s, std::nullopt);
        f.publishing()->setYoutubeAccounts({first, second});
        auto tab = f.makeTab();
        // Nothing is selected yet, and the first account is not taken as the default in its place.
        QVERIFY(!rowNamed(*tab, u"First"_s).value(u"isDefault"_s).toBool());
        QVERIFY(!rowNamed(*tab, u"Second"_s).value(u"isDefault"_s).toBool());

        tab->setDefault(second.id.toString());
        QCOMPARE(f.publishing()->selectedYouTubeAccountId(), std::optional<QUuid>(second.id));
        const QVariantMap row = rowNamed(*tab, u"Second"_s);
        QVERIFY(row.value(u"isDefault"_s).toBool());
        // The label joins name, default mark and status; the mark is left out for the other
        // accounts, as the next check shows.
        QCOMPARE(row.value(u"accessibleLabel"_s).toString(),
                 u"Second, default account, Connection date unknown: reconnecting recommended"_s);
        QCOMPARE(rowNamed(*tab, u"First"_s).value(u"accessibleLabel"_s).toString(),
                 u"First, Connected: expires in 2 days"_s);

        // Disconnecting the default makes the first remaining account the default.
        tab->disconnectAccount(second.id.toString());
        // The row goes only after the disconnecting has finished, so the test waits for it.
        QTRY_COMPARE(tab->accountRows()->rowCount(), 1);
        QVERIFY(rowNamed(*tab, u"First"_s).value(u"isDefault"_s).toBool());
    }

    // The channels are rows of a list model: a newly connected channel is a row inserted, a new
    // default changes rows in place, and a disconnected channel's row goes; the others stay.
    void channelsComeAndGoAsRows()
    {
        AccountsFixture f;
        const auto first = account(u"First"_s, kNow.addDays(-5));
        const auto second = account(u"Second"_s, std::nullopt);
        f.publishing()->setYoutubeAccounts({first});
        auto tab = f.makeTab();
        lumvarde::ui::RecordListModel *rows = tab->accountRows();
        // Checks the model's signals and indexes against Qt's rules for item models through all
        // the changes below, and reports a breach as a test failure.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);

        // The whole list is stored again, yet only the difference may reach the view: one
        // insertion, whose second signal argument is the first new row, index 1.
        f.publishing()->setYoutubeAccounts({first, second});
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(rows->get(1).value(u"channelName"_s).toString(), u"Second"_s);

        tab->setDefault(second.id.toString());
        QVERIFY(!changed.isEmpty());
        QVERIFY(rows->get(1).value(u"isDefault"_s).toBool());

        tab->disconnectAccount(first.id.toString());
        QTRY_COMPARE(removed.size(), 1);
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->get(0).value(u"channelName"_s).toString(), u"Second"_s);
        // Still the one insertion from above and no reset: neither the new default nor the removal
        // rebuilt the list.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size(), 0);
    }

    void connectNeedsAClientSecretInApp()
    {
        AccountsFixture f;
        auto tab = f.makeTab();
        QVERIFY(!tab->clientSecretFound());
        QVERIFY(!tab->canConnect());
        QVERIFY(!tab->connectEnabled());
        QVERIFY(tab->showMissingHint());
        // Without a client secret the call is refused, so the tab does not even become busy for a
        // moment.
        tab->connectAccount();
        QVERIFY(!tab->isBusy());

        f.chooseClientSecret();
        QVERIFY(tab->clientSecretFound());
        QVERIFY(tab->connectEnabled());
        QVERIFY(!tab->showMissingHint());
    }

    void whileConnectingRowsAreLocked()
    {
        AccountsFixture f;
        const auto only = account(u"Only"_s, kNow.addDays(-1));
        f.publishing()->setYoutubeAccounts({only});
        f.chooseClientSecret();
        auto tab = f.makeTab();
        tab->connectAccount();
        QVERIFY(tab->isBusy());
        // Once the keyring has answered, the sign-in waits for the browser.
        QTRY_COMPARE(tab->progressText(), u"Waiting for browser confirmation…"_s);
        // The client secret is there, so it is the running sign-in that disables connecting, and
        // the hint about a missing secret stays hidden.
        QVERIFY(!tab->connectEnabled());
        QVERIFY(!tab->showMissingHint());

        // Both calls are ignored while connecting: no default gets stored and the row stays.
        tab->setDefault(only.id.toString());
        tab->disconnectAccount(only.id.toString());
        QCOMPARE(f.publishing()->selectedYouTubeAccountId(), std::optional<QUuid>());
        QCOMPARE(tab->accountRows()->rowCount(), 1);

        // The progress belongs to the window's account model, not to the tab.
        tab.reset();
        auto again = f.makeTab();
        QVERIFY(again->isBusy());
        QCOMPARE(again->progressText(), u"Waiting for browser confirmation…"_s);

        // Cancelling takes effect at once, so the state is checked without waiting.
        again->cancel();
        QVERIFY(!again->isBusy());
        QVERIFY(again->connectEnabled());
    }
};

LUMVARDE_TEST(AccountsSettingsTest)
#include "AccountsSettingsTest.moc"
