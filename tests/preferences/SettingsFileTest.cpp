#include "SettingsFixture.h"
#include "TestMain.h"

#include "preferences/Settings.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

using namespace lumvarde;
using namespace Qt::StringLiterals;

namespace {

QByteArray golden()
{
    QFile file(QStringLiteral(DATA_DIR "/settings-every-preference.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Assigns every preference the value it already has: each assignment writes its key again.
void assignEveryPreferenceItsOwnValue(Settings &s)
{
    s.setRepoPath(s.repoPath());
    s.setOnboardingCompleted(s.onboardingCompleted());
    s.setEnginePath(s.enginePath());
    s.setBrainProvider(s.brainProvider());
    s.setOpenRouterAssistantMigrationPending(s.openRouterAssistantMigrationPending());
    s.setOpenRouterAssistantMigrationCompleted(s.openRouterAssistantMigrationCompleted());
    s.setOpenRouterAssistantMigrationNoticeShown(s.openRouterAssistantMigrationNoticeShown());
    s.setCopilotCloudConsent(s.copilotCloudConsent());
    s.setCopilotSendsFrames(s.copilotSendsFrames());
    s.setBrainModel(s.brainModel());
    s.setBrainEffort(s.brainEffort());
    s.setBrainLocalBaseURL(s.brainLocalBaseURL());
    s.setBrainLocalModel(s.brainLocalModel());
    s.setVisionModel(s.visionModel());
    s.setBrainClaudeModel(s.brainClaudeModel());
    s.setBrainClaudeUseAPIKey(s.brainClaudeUseAPIKey());
    s.setInterviewIntensity(s.interviewIntensity());
    s.setAutonomyLevel(s.autonomyLevel());
    s.setPublishPhaseMode(s.publishPhaseMode());
    s.setImageGenModel(s.imageGenModel());
    s.setImageGenBaseURL(s.imageGenBaseURL());
    s.setYoutubeAccounts(s.youtubeAccounts());
    s.setSelectedYouTubeAccountId(s.selectedYouTubeAccountId());
    s.setYoutubeClientSecretPath(s.youtubeClientSecretPath());
    s.setDictationEnabled(s.dictationEnabled());
    s.setVoiceRealtimeEnabled(s.voiceRealtimeEnabled());
    s.setVoiceCloudDisclaimerAccepted(s.voiceCloudDisclaimerAccepted());
    s.setVoiceRealtimeModel(s.voiceRealtimeModel());
    s.setVoiceRealtimeVoice(s.voiceRealtimeVoice());
    s.setAutoCutAutoApprove(s.autoCutAutoApprove());
    s.setAutoCutSkipJudge(s.autoCutSkipJudge());
    s.setAutoCutOnImport(s.autoCutOnImport());
    s.setAutoCutOnImportHintShown(s.autoCutOnImportHintShown());
    s.setAutoCutGrade(s.autoCutGrade());
    s.setAutoExportMusicBed(s.autoExportMusicBed());
    s.setAutoExportTranslateEnglish(s.autoExportTranslateEnglish());
    s.setWatchFolderEnabled(s.watchFolderEnabled());
    s.setWatchFolderPath(s.watchFolderPath());
    s.setWatchFolderBookmark(s.watchFolderBookmark());
    s.setWatchFolderEnabledSince(s.watchFolderEnabledSince());
    s.setSpeechModelDownloadAcknowledged(s.speechModelDownloadAcknowledged());
    s.setAppearance(s.appearance());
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

        Settings settings(store, test::noLegacyToken);
        QCOMPARE(test::readFile(path), before);

        assignEveryPreferenceItsOwnValue(settings);
        QCOMPARE(test::readFile(path), before);

        // A second object over the same file reads what the first wrote.
        Settings again(store, test::noLegacyToken);
        assignEveryPreferenceItsOwnValue(again);
        QCOMPARE(test::readFile(path), before);
        QCOMPARE(again.youtubeAccounts(), settings.youtubeAccounts());
        QCOMPARE(again.watchFolderEnabledSince(), settings.watchFolderEnabledSince());
    }
};

LUMVARDE_TEST(SettingsFileTest)
#include "SettingsFileTest.moc"
