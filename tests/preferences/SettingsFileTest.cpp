/*
 * Guards the stored form of the preferences against a fixture file in the test data folder. One
 * test copies the fixture into a temporary folder, opens it through `Settings`, writes every value
 * back and compares the file's bytes after each stage. The other uses the keys of the same fixture
 * as a list of names and looks each one up by reflection in the preference groups. A preference
 * missing from the fixture is therefore not covered by the second test.
 */
#include "SettingsFixture.h"
#include "TestMain.h"

#include "preferences/Settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QTest>
#include <QTimeZone>

using namespace lumvarde;
using namespace Qt::StringLiterals;

namespace {

// Returns an empty array when the fixture can't be opened, so callers have to rule that out
// themselves: one test checks for emptiness, the other requires a minimum number of keys.
QByteArray golden()
{
    QFile file(QStringLiteral(DATA_DIR "/settings-every-preference.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Assigns every preference the value it already has: each assignment writes its key again.
void assignEveryPreferenceItsOwnValue(preferences::Settings &s)
{
    // Each line passes a getter's result to its setter, so a value that loses something on the way
    // through either shows up as changed bytes. A new preference needs its own line here, or its
    // write path stays out of the comparison.
    s.engine()->setRepoPath(s.engine()->repoPath());
    s.engine()->setOnboardingCompleted(s.engine()->onboardingCompleted());
    s.engine()->setEnginePath(s.engine()->enginePath());
    s.assistant()->setBrainProvider(s.assistant()->brainProvider());
    s.assistant()->setOpenRouterAssistantMigrationPending(
        s.assistant()->openRouterAssistantMigrationPending());
    s.assistant()->setOpenRouterAssistantMigrationCompleted(
        s.assistant()->openRouterAssistantMigrationCompleted());
    s.assistant()->setOpenRouterAssistantMigrationNoticeShown(
        s.assistant()->openRouterAssistantMigrationNoticeShown());
    s.assistant()->setCopilotCloudConsent(s.assistant()->copilotCloudConsent());
    s.assistant()->setCopilotSendsFrames(s.assistant()->copilotSendsFrames());
    s.assistant()->setBrainModel(s.assistant()->brainModel());
    s.assistant()->setBrainEffort(s.assistant()->brainEffort());
    s.assistant()->setBrainLocalBaseURL(s.assistant()->brainLocalBaseURL());
    s.assistant()->setBrainLocalModel(s.assistant()->brainLocalModel());
    s.assistant()->setVisionModel(s.assistant()->visionModel());
    s.assistant()->setBrainClaudeModel(s.assistant()->brainClaudeModel());
    s.assistant()->setBrainClaudeUseAPIKey(s.assistant()->brainClaudeUseAPIKey());
    s.assistant()->setInterviewIntensity(s.assistant()->interviewIntensity());
    s.autoCut()->setAutonomyLevel(s.autoCut()->autonomyLevel());
    s.publishing()->setPublishPhaseMode(s.publishing()->publishPhaseMode());
    s.assistant()->setImageGenModel(s.assistant()->imageGenModel());
    s.assistant()->setImageGenBaseURL(s.assistant()->imageGenBaseURL());
    s.publishing()->setYoutubeAccounts(s.publishing()->youtubeAccounts());
    s.publishing()->setSelectedYouTubeAccountId(s.publishing()->selectedYouTubeAccountId());
    s.publishing()->setYoutubeClientSecretPath(s.publishing()->youtubeClientSecretPath());
    s.voice()->setDictationEnabled(s.voice()->dictationEnabled());
    s.voice()->setVoiceRealtimeEnabled(s.voice()->voiceRealtimeEnabled());
    s.voice()->setVoiceCloudDisclaimerAccepted(s.voice()->voiceCloudDisclaimerAccepted());
    s.voice()->setVoiceRealtimeModel(s.voice()->voiceRealtimeModel());
    s.voice()->setVoiceRealtimeVoice(s.voice()->voiceRealtimeVoice());
    s.autoCut()->setAutoCutAutoApprove(s.autoCut()->autoCutAutoApprove());
    s.autoCut()->setAutoCutSkipJudge(s.autoCut()->autoCutSkipJudge());
    s.autoCut()->setAutoCutOnImport(s.autoCut()->autoCutOnImport());
    s.autoCut()->setAutoCutOnImportHintShown(s.autoCut()->autoCutOnImportHintShown());
    s.autoCut()->setAutoCutGrade(s.autoCut()->autoCutGrade());
    s.publishing()->setAutoExportMusicBed(s.publishing()->autoExportMusicBed());
    s.publishing()->setAutoExportTranslateEnglish(s.publishing()->autoExportTranslateEnglish());
    s.watchFolder()->setWatchFolderEnabled(s.watchFolder()->watchFolderEnabled());
    s.watchFolder()->setWatchFolderPath(s.watchFolder()->watchFolderPath());
    s.watchFolder()->setWatchFolderBookmark(s.watchFolder()->watchFolderBookmark());
    s.watchFolder()->setWatchFolderEnabledSince(s.watchFolder()->watchFolderEnabledSince());
    s.voice()->setSpeechModelDownloadAcknowledged(s.voice()->speechModelDownloadAcknowledged());
    s.ui()->setAppearance(s.ui()->appearance());
}

} // namespace

// The settings file this build writes is the one earlier builds wrote: same keys, types, defaults
// and bytes. The fixture holds every preference away from its default, written by the settings
// of an earlier build.
class SettingsFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anOldFileStaysByteIdentical()
    {
        const QByteArray before = golden();
        QVERIFY(!before.isEmpty());
        test::TempDir dir;
        auto store = test::storeWith(dir, before);
        const QString path = dir.filePath(u"settings.json"_s);

        // The file is compared before any setter runs, so a rewrite caused by construction alone
        // is told apart from one caused by an assignment.
        preferences::Settings settings(store, test::noLegacyToken);
        QCOMPARE(test::readFile(path), before);

        assignEveryPreferenceItsOwnValue(settings);
        QCOMPARE(test::readFile(path), before);

        // A second object over the same file reads what the first wrote.
        preferences::Settings again(store, test::noLegacyToken);
        assignEveryPreferenceItsOwnValue(again);
        QCOMPARE(test::readFile(path), before);
        // Equal bytes say nothing about the values handed to callers, so two of the structured
        // ones are also compared as read through both objects.
        QCOMPARE(again.publishing()->youtubeAccounts(), settings.publishing()->youtubeAccounts());
        QCOMPARE(again.watchFolder()->watchFolderEnabledSince(),
                 settings.watchFolder()->watchFolderEnabledSince());
    }

    // Views bind to the preferences by name: each stored preference is a notifying property of
    // one group, reached from the settings' own properties.
    void everyStoredPreferenceIsABindableProperty()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir, golden()), test::noLegacyToken);
        const QJsonObject stored = QJsonDocument::fromJson(golden()).object();
        // Without this check an unreadable fixture would give zero keys, the loop below would
        // never run and the test would pass having looked at nothing.
        QVERIFY(stored.size() > 40);

        QList<QObject *> groups;
        const QMetaObject *meta = settings.metaObject();
        // Starting at `propertyOffset()` leaves out inherited properties. `objectName` from
        // QObject, for one, is a string and would turn into a null group.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            groups.append(meta->property(i).read(&settings).value<QObject *>());
        for (const QString &key : stored.keys()) {
            // The schema version belongs to the store itself and has no property to bind to.
            if (key == preferences::SettingsKey::schemaVersion)
                continue;
            // Cuts the nine characters of the prefix: "settings.brainModel" becomes "brainModel".
            // This relies on every stored key starting with "settings.".
            const QByteArray name = key.sliced(u"settings."_s.size()).toUtf8();
            int owners = 0;
            for (QObject *group : std::as_const(groups)) {
                // The conversion to `QObject *` gives null for any other type, so each property
                // that `Settings` itself declares has to be a group that exists.
                QVERIFY(group);
                const int index = group->metaObject()->indexOfProperty(name.constData());
                if (index < 0)
                    continue;
                // The search goes on after a match so that a name offered by two groups is counted
                // twice and rejected below.
                ++owners;
                const QMetaProperty property = group->metaObject()->property(index);
                QVERIFY2(property.hasNotifySignal(), name.constData());
                QVERIFY2(property.read(group).isValid(), name.constData());
            }
            // Zero owners means a stored key that no view can reach; two would leave it unclear
            // which group a view should bind to.
            QVERIFY2(owners == 1, name.constData());
        }
    }
};

LUMVARDE_TEST(SettingsFileTest)
#include "SettingsFileTest.moc"
