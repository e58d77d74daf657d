/*
 * Exercises the send gate, the consent alert and the list of allowed destinations against real
 * settings on a temporary store. The settings hold the endpoint and the consent entries, the
 * permissions object exposes them, and the gate and the view models read and change them through
 * it. The tests change the endpoint at awkward moments, during a run or while a question is open,
 * and check that consent given for one destination does not carry over to another.
 */
#include "SettingsFixture.h"
#include "TestMain.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/ConsentViewModels.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;

namespace {

// Turns the gate's way of refusing, a thrown OperationCancelled, into a bool. Any other exception
// passes through and fails the test.
bool refused(const std::function<void()> &call)
{
    try {
        call();
    } catch (const OperationCancelled &) {
        return true;
    }
    return false;
}

} // namespace

// The send gate and the consent views over the real consent list of the settings.
class AssistantPermissionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anotherHostIsRefusedUntilItsEntryIsStored()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        preferences::SettingsAssistantPermissions permissions(&settings);
        AssistantSendContext context;
        // The context holds a plain pointer, so the permissions object has to outlive it.
        context.permissions = &permissions;

        settings.assistant()->setBrainLocalBaseURL(u"http://127.0.0.1:1234/v1"_s);
        const auto here = settings.assistant()->assistantDestination(u"local"_s);
        // An endpoint on this machine passes although no consent has been stored.
        QVERIFY(!refused([&] {
            AssistantSendGate::check(
                context, here, AssistantDestination::isThisMacURL(settings.assistant()->brainLocalBaseURL()),
                false);
        }));

        settings.assistant()->setBrainLocalBaseURL(u"http://192.0.2.7:1234/v1"_s);
        // The destination is derived from the endpoint at the time of the call, so it has to be
        // fetched again after each change.
        const auto there = settings.assistant()->assistantDestination(u"local"_s);
        const bool onDevice = AssistantDestination::isThisMacURL(settings.assistant()->brainLocalBaseURL());
        QVERIFY(!onDevice);
        QVERIFY(refused([&] { AssistantSendGate::check(context, there, onDevice, false); }));
        QVERIFY(settings.assistant()->grantAssistantConsent(there));
        // The entry holds scheme, host and port; the path /v1 of the endpoint is not part of it.
        QVERIFY(settings.assistant()->copilotCloudConsent().contains(u"v4|local|http://192.0.2.7:1234"_s));
        QVERIFY(!refused([&] { AssistantSendGate::check(context, there, onDevice, false); }));
    }

    void endpointChangeCancelsTheRun()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        preferences::SettingsAssistantPermissions permissions(&settings);
        settings.assistant()->setBrainProvider(u"local"_s);
        settings.assistant()->setBrainLocalBaseURL(u"http://127.0.0.1:1234/v1"_s);
        AssistantSendContext context;
        context.permissions = &permissions;
        const auto destination = settings.assistant()->assistantDestination(u"local"_s);
        CancellationToken handle;
        // Describes the run for the destination as it is now, before the body below changes it.
        AssistantSendRun run = AssistantSendGate::transportRun(context, destination, true, false);
        // Keeps a copy of the run's token; copies share their state, so the cancellation can still
        // be seen after the run has ended.
        run.onStarted = [&](const CancellationToken &token) { handle = token; };
        try {
            (void)test::await(
                AssistantSendGate::run<int>(context, run, [&](AssistantSendContext) -> QCoro::Task<int> {
                    // Both endpoints are on this machine and differ only in the port, yet the
                    // change of destination is enough. The body still returns 1, but the caller
                    // gets the cancellation instead of that result.
                    settings.assistant()->setBrainLocalBaseURL(u"http://127.0.0.1:4321/v1"_s);
                    co_return 1;
                }));
            // Reached only if the await returned normally.
            QFAIL("the run was not cancelled");
        } catch (const OperationCancelled &) {
        }
        QVERIFY(handle.isCancelled());
    }

    void alertRecordsOnlyTheCurrentDestination()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir), test::noLegacyToken);
        preferences::SettingsAssistantPermissions permissions(&settings);
        settings.assistant()->setBrainLocalBaseURL(u"http://192.0.2.7:1234/v1"_s);
        DestinationConsentAlertModel alert;
        alert.setPermissions(&permissions);
        QSignalSpy allowed(&alert, &DestinationConsentAlertModel::allowed);

        alert.ask(settings.assistant()->assistantDestination(u"local"_s));
        // The endpoint changes between the question and the answer, so the answer is about a
        // destination that is no longer current. Nothing is recorded and allowed is not emitted.
        settings.assistant()->setBrainLocalBaseURL(u"http://192.0.2.8:1234/v1"_s);
        alert.allow();
        QCOMPARE(allowed.count(), 0);
        QVERIFY(settings.assistant()->copilotCloudConsent().isEmpty());

        alert.ask(u"claude"_s, u"claude"_s);
        alert.allow();
        QCOMPARE(allowed.count(), 1);
        // One answer stores two strings, the entry itself and the marker that extends it to
        // subtitles.
        QCOMPARE(settings.assistant()->copilotCloudConsent(),
                 (QStringList{u"v4|claude|claude"_s, u"subtitles|v4|claude|claude"_s}));

        AllowedDestinationsModel list;
        list.setPermissions(&permissions);
        // The marker is not a row of its own, and withdrawing the row removes both strings.
        QCOMPARE(list.count(), 1);
        list.withdraw(0);
        QVERIFY(settings.assistant()->copilotCloudConsent().isEmpty());
        QCOMPARE(list.count(), 0);
    }
};

LUMVARDE_TEST(AssistantPermissionsTest)
#include "AssistantPermissionsTest.moc"
