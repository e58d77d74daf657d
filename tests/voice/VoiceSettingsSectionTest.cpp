/*
 * Operates the voice settings section as its page would, on a settings file in a temporary
 * directory and a fake keychain installed for the whole process. Consent and voice mode change
 * within the call. Saving, loading and clearing the key start work in the background, so each of
 * these is followed by waiting for keychainWork() before the field, the error text and the stored
 * key are compared.
 */
#include "FakeKeychain.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/AssistantDestination.h"
#include "preferences/Settings.h"
#include "support/KeychainHelper.h"
#include "voice/VoiceKey.h"
#include "voice/VoiceSettingsSection.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

class VoiceSettingsSectionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<preferences::Settings> m_settings;
    // The same object that KeychainHelper uses, kept here so that a test can make the next read or
    // write fail or hold a call back.
    std::shared_ptr<FakeKeychain> m_keychain;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        m_settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)), [] { return false; });
        m_keychain = std::make_shared<FakeKeychain>();
        KeychainHelper::setBackend(m_keychain);
    }
    // The shared backend is taken out first. Pending writes are waited for before the directory
    // with the settings file goes.
    void cleanup()
    {
        KeychainHelper::setBackend(nullptr);
        m_settings.reset();
        UserDefaults::waitForPendingWrites();
        m_dir.reset();
    }

    void firstSwitchOnAsksOnce()
    {
        voice::VoiceSettingsSection section(m_settings.get());
        QCOMPARE(section.disclaimerTitle(), u"Turn on voice mode?"_s);
        QCOMPARE(section.disclaimerAccept(), u"Got it, turn on"_s);
        QCOMPARE(section.disclaimerDecline(), u"Cancel"_s);

        // The first switch only raises the question. Voice mode stays off until the disclaimer is
        // accepted, and declining leaves the setting as it was.
        section.setVoiceMode(true);
        QVERIFY(section.showingDisclaimer());
        QVERIFY(!section.voiceModeOn());
        section.declineDisclaimer();
        QVERIFY(!section.showingDisclaimer());
        QVERIFY(!m_settings->voice()->voiceRealtimeEnabled());

        section.setVoiceMode(true);
        // Accepting does two things at once: it records the consent and turns on the voice mode
        // that was asked for.
        section.acceptDisclaimer();
        QVERIFY(section.voiceModeOn());
        QVERIFY(m_settings->voice()->voiceCloudDisclaimerAccepted());

        section.setVoiceMode(false);
        QVERIFY(!section.voiceModeOn());
        section.setVoiceMode(true); // accepted once: no alert again
        QVERIFY(!section.showingDisclaimer());
        QVERIFY(section.voiceModeOn());
    }

    void projectContextConsentToggles()
    {
        voice::VoiceSettingsSection section(m_settings.get());
        QVERIFY(section.projectContextNotice().contains(AssistantDestination::voice().origin));
        QVERIFY(section.projectContextNotice().contains(u"120"_s));
        QCOMPARE(section.projectContextButtonLabel(), u"Allow voice project context"_s);
        section.toggleProjectContext();
        QVERIFY(section.projectContextAllowed());
        QCOMPARE(section.projectContextButtonLabel(), u"Withdraw voice project context"_s);
        // A stale entry of another origin goes too.
        QStringList consent = m_settings->assistant()->copilotCloudConsent();
        // Shares the "v4|voice|" beginning with the current entry but names another origin.
        // Withdrawing has to go by that beginning, as an exact match would leave this one behind.
        consent << u"v4|voice|https://old.example:443"_s;
        m_settings->assistant()->setCopilotCloudConsent(consent);
        section.toggleProjectContext();
        QCOMPARE(section.projectContextButtonLabel(), u"Allow voice project context"_s);
        for (const QString &entry : m_settings->assistant()->copilotCloudConsent())
            QVERIFY(!entry.startsWith(u"v4|voice|"_s));
    }

    void keyIsSavedTrimmedAndRemoved()
    {
        voice::VoiceSettingsSection section(m_settings.get());
        // Set up before any removal, because a spy records only the signals sent after its
        // creation.
        QSignalSpy removed(voice::VoiceKey::watch(), &voice::VoiceKey::Watch::removed);
        section.setApiKey(u"  sk-test \n"_s);
        section.saveKey();
        test::await(section.keychainWork());
        // The field itself takes over the trimmed text, so it shows the same characters that were
        // stored.
        QCOMPARE(section.apiKey(), u"sk-test"_s);
        QCOMPARE(KeychainHelper::get(voice::VoiceKey::account()), std::optional<QString>(u"sk-test"_s));

        // A second section has a field of its own, so the key it shows can only have come from the
        // keychain.
        voice::VoiceSettingsSection shownAgain(m_settings.get());
        shownAgain.loadKey();
        test::await(shownAgain.keychainWork());
        QCOMPARE(shownAgain.apiKey(), u"sk-test"_s);

        // An emptied field saved deletes the key, and a live session hears of it.
        section.setApiKey(u"   "_s);
        section.saveKey();
        test::await(section.keychainWork());
        QVERIFY(section.keychainError().isEmpty());
        QVERIFY(!KeychainHelper::get(voice::VoiceKey::account()));
        // Waits for the signal and asks for at least one, since a repeated notice does no harm
        // here.
        QTRY_VERIFY(removed.count() >= 1);
        section.saveKey(); // nothing stored: still silent
        test::await(section.keychainWork());
        QVERIFY(section.keychainError().isEmpty());

        section.setApiKey(u"sk-two"_s);
        section.saveKey();
        test::await(section.keychainWork());
        // Clearing empties the field as well as the keychain, with no save in between.
        section.clearKey();
        test::await(section.keychainWork());
        QCOMPARE(section.apiKey(), QString());
        QVERIFY(!KeychainHelper::get(voice::VoiceKey::account()));
    }

    void failedWriteKeepsTheStoredKey()
    {
        voice::VoiceSettingsSection section(m_settings.get());
        section.setApiKey(u"sk-old"_s);
        section.saveKey();
        test::await(section.keychainWork());
        // Set after the first save, so that "sk-old" is stored and only the write of "sk-new"
        // fails.
        m_keychain->failNextWrite = KeychainStatus::notAvailable;
        section.setApiKey(u"sk-new"_s);
        section.saveKey();
        test::await(section.keychainWork());
        // Plain words, with how to start a keyring, never the bare status code.
        QVERIFY2(
            section.keychainError().startsWith(u"The key was not saved. No desktop keyring is running"_s),
            qPrintable(section.keychainError()));
        QVERIFY(section.keychainError().contains(u"gnome-keyring-daemon"_s));
        QVERIFY(!section.keychainError().contains(u"unexpectedStatus"_s));
        // The field goes back to the stored key. Keeping "sk-new" on show would pass it off as
        // saved.
        QCOMPARE(section.apiKey(), u"sk-old"_s);
        QCOMPARE(KeychainHelper::get(voice::VoiceKey::account()), std::optional<QString>(u"sk-old"_s));
        // The failure was for one write only, so this save of "sk-old" goes through.
        section.saveKey(); // the next attempt clears the message first
        test::await(section.keychainWork());
        QVERIFY(section.keychainError().isEmpty());
    }

    // A dismissed keyring prompt stores nothing: the field shows what the keyring holds, so no
    // dots and no "Remove" stand for a key that is not there.
    void aDismissedPromptShowsWhatTheKeyringHolds_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << std::optional<QString>() << false << QString();
        QTest::newRow("a key stored") << std::optional<QString>(u"sk-old"_s) << false << u"sk-old"_s;
        // The keyring holds "sk-old", but reading it failed when the section was shown, so the
        // section does not know it. After the failed save the field is empty instead of showing
        // the typed text.
        QTest::newRow("keyring unread when shown")
            << std::optional<QString>(u"sk-old"_s) << true << QString();
    }
    void aDismissedPromptShowsWhatTheKeyringHolds()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, readFails);
        QFETCH(QString, shown);
        if (stored)
            KeychainHelper::set(*stored, voice::VoiceKey::account());
        voice::VoiceSettingsSection section(m_settings.get());
        // Armed just before loadKey(), so the failure hits that read and not an earlier call.
        if (readFails)
            m_keychain->failNextRead = KeychainStatus::userCanceled;
        section.loadKey();
        test::await(section.keychainWork());
        section.setApiKey(u"sk-typed"_s);
        m_keychain->failNextWrite = KeychainStatus::userCanceled;
        section.saveKey();
        test::await(section.keychainWork());
        QVERIFY2(section.keychainError().startsWith(u"The key was not saved. The desktop keyring's prompt"_s),
                 qPrintable(section.keychainError()));
        QCOMPARE(section.apiKey(), shown);
        // Whatever the field shows, a dismissed prompt leaves the keyring as it was, with or
        // without a key.
        QCOMPARE(KeychainHelper::get(voice::VoiceKey::account()), stored);
    }

    // A keyring behind an unanswered unlock prompt: the section is busy, the GUI thread is not.
    void aWaitingKeyringLeavesTheWindowFree()
    {
        voice::VoiceSettingsSection section(m_settings.get());
        QSignalSpy busy(&section, &voice::VoiceSettingsSection::keychainBusyChanged);
        // From here a keychain call blocks until release(). Were it made on the GUI thread,
        // saveKey() would not return.
        m_keychain->hold();
        section.setApiKey(u"sk-held"_s);
        section.saveKey();
        // Busy from the moment saveKey() returns, before the keychain has been reached.
        QVERIFY(section.keychainBusy());
        // The event loop runs while the keyring is asked.
        QTRY_COMPARE(m_keychain->waiting(), 1);
        QVERIFY(section.keychainBusy());
        section.clearKey(); // nothing starts while one call runs
        // Has to come before the wait, as the held call cannot finish otherwise.
        m_keychain->release();
        test::await(section.keychainWork());
        QVERIFY(!section.keychainBusy());
        // Once to busy and once back. Had clearKey() been queued or run, there would be more
        // changes and the key would be gone.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(KeychainHelper::get(voice::VoiceKey::account()), std::optional<QString>(u"sk-held"_s));
    }
};

// Supplies the program's entry for this class; the .moc include after it is needed because the
// class with Q_OBJECT is declared in a source file.
LUMVARDE_TEST(VoiceSettingsSectionTest)

#include "VoiceSettingsSectionTest.moc"
