#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/BrainReadiness.h"
#include "support/Cancellation.h"
#include "support/TextTable.h"
#include "support/UserDefaults.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {

// The stored keys of the preferences, with the few keys that have no member.
namespace SettingsKey {
inline constexpr QStringView repoPath = u"settings.repoPath";
inline constexpr QStringView onboardingCompleted = u"settings.onboardingCompleted";
inline constexpr QStringView enginePath = u"settings.enginePath";
inline constexpr QStringView brainProvider = u"settings.brainProvider";
inline constexpr QStringView openRouterAssistantMigrationPending =
    u"settings.openRouterAssistantMigrationPending";
inline constexpr QStringView openRouterAssistantMigrationCompleted =
    u"settings.openRouterAssistantMigrationCompleted";
inline constexpr QStringView openRouterAssistantMigrationNoticeShown =
    u"settings.openRouterAssistantMigrationNoticeShown";
inline constexpr QStringView copilotCloudConsent = u"settings.copilotCloudConsent";
inline constexpr QStringView copilotSendsFrames = u"settings.copilotSendsFrames";
inline constexpr QStringView brainModel = u"settings.brainModel";
inline constexpr QStringView brainEffort = u"settings.brainEffort";
inline constexpr QStringView brainLocalBaseURL = u"settings.brainLocalBaseURL";
inline constexpr QStringView brainLocalModel = u"settings.brainLocalModel";
inline constexpr QStringView visionModel = u"settings.visionModel";
inline constexpr QStringView brainClaudeModel = u"settings.brainClaudeModel";
inline constexpr QStringView brainClaudeUseAPIKey = u"settings.brainClaudeUseAPIKey";
inline constexpr QStringView interviewIntensity = u"settings.interviewIntensity";
inline constexpr QStringView autonomyLevel = u"settings.autonomyLevel";
inline constexpr QStringView publishPhaseMode = u"settings.publishPhaseMode";
inline constexpr QStringView imageGenModel = u"settings.imageGenModel";
inline constexpr QStringView imageGenBaseURL = u"settings.imageGenBaseURL";
inline constexpr QStringView youtubeAccounts = u"settings.youtubeAccounts";
inline constexpr QStringView selectedYouTubeAccountId = u"settings.selectedYouTubeAccountId";
inline constexpr QStringView youtubeClientSecretPath = u"settings.youtubeClientSecretPath";
inline constexpr QStringView dictationEnabled = u"settings.dictationEnabled";
inline constexpr QStringView voiceRealtimeEnabled = u"settings.voiceRealtimeEnabled";
inline constexpr QStringView voiceCloudDisclaimerAccepted = u"settings.voiceCloudDisclaimerAccepted";
inline constexpr QStringView voiceRealtimeModel = u"settings.voiceRealtimeModel";
inline constexpr QStringView voiceRealtimeVoice = u"settings.voiceRealtimeVoice";
inline constexpr QStringView autoCutAutoApprove = u"settings.autoCutAutoApprove";
inline constexpr QStringView autoCutSkipJudge = u"settings.autoCutSkipJudge";
inline constexpr QStringView autoCutOnImport = u"settings.autoCutOnImport";
inline constexpr QStringView autoCutOnImportHintShown = u"settings.autoCutOnImportHintShown";
inline constexpr QStringView autoCutGrade = u"settings.autoCutGrade";
inline constexpr QStringView autoExportMusicBed = u"settings.autoExportMusicBed";
inline constexpr QStringView autoExportTranslateEnglish = u"settings.autoExportTranslateEnglish";
inline constexpr QStringView watchFolderEnabled = u"settings.watchFolderEnabled";
inline constexpr QStringView watchFolderPath = u"settings.watchFolderPath";
inline constexpr QStringView watchFolderBookmark = u"settings.watchFolderBookmark";
inline constexpr QStringView watchFolderEnabledSince = u"settings.watchFolderEnabledSince";
inline constexpr QStringView speechModelDownloadAcknowledged = u"settings.speechModelDownloadAcknowledged";
inline constexpr QStringView appearance = u"settings.appearance";

inline constexpr QStringView schemaVersion = u"settings.schemaVersion";
// Retired: removed at every start.
inline constexpr QStringView subtitleConsent = u"settings.subtitleConsent";
// Retired single-channel connection: read once by the legacy account step, never written.
inline constexpr QStringView youtubeConnectedChannel = u"settings.youtubeConnectedChannel";
// Keychain account of the retired single-channel connection's tokens.
inline constexpr QStringView legacyYouTubeTokenAccount = u"settings.youtubeToken";
} // namespace SettingsKey

// Every user preference of the application, kept in a UserDefaults suite under keys that begin
// with "settings.". Lives on the GUI thread.
//
// Each member is read from the store once, when the object is made, and then served from memory.
// Assigning a member writes its key at once, even when the value is the same; only a real change
// emits the member's NOTIFY signal. An optional member without a value removes its key. Creation
// brings older stores up to the current schema (5).
//
// Several objects may sit on one store; they do not see each other's changes (each read its
// values when it was made), and the last write to a key wins.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString repoPath READ repoPath WRITE setRepoPath NOTIFY repoPathChanged)
    Q_PROPERTY(bool onboardingCompleted READ onboardingCompleted WRITE setOnboardingCompleted NOTIFY
                   onboardingCompletedChanged)
    Q_PROPERTY(QString enginePath READ enginePath WRITE setEnginePath NOTIFY enginePathChanged)
    Q_PROPERTY(QString brainProvider READ brainProvider WRITE setBrainProvider NOTIFY brainProviderChanged)
    Q_PROPERTY(bool openRouterAssistantMigrationPending READ openRouterAssistantMigrationPending WRITE
                   setOpenRouterAssistantMigrationPending NOTIFY openRouterAssistantMigrationPendingChanged)
    Q_PROPERTY(
        bool openRouterAssistantMigrationCompleted READ openRouterAssistantMigrationCompleted WRITE
            setOpenRouterAssistantMigrationCompleted NOTIFY openRouterAssistantMigrationCompletedChanged)
    Q_PROPERTY(
        bool openRouterAssistantMigrationNoticeShown READ openRouterAssistantMigrationNoticeShown WRITE
            setOpenRouterAssistantMigrationNoticeShown NOTIFY openRouterAssistantMigrationNoticeShownChanged)
    Q_PROPERTY(QStringList copilotCloudConsent READ copilotCloudConsent WRITE setCopilotCloudConsent NOTIFY
                   copilotCloudConsentChanged)
    Q_PROPERTY(bool copilotSendsFrames READ copilotSendsFrames WRITE setCopilotSendsFrames NOTIFY
                   copilotSendsFramesChanged)
    Q_PROPERTY(QString brainModel READ brainModel WRITE setBrainModel NOTIFY brainModelChanged)
    Q_PROPERTY(QString brainEffort READ brainEffort WRITE setBrainEffort NOTIFY brainEffortChanged)
    Q_PROPERTY(QString brainLocalBaseURL READ brainLocalBaseURL WRITE setBrainLocalBaseURL NOTIFY
                   brainLocalBaseURLChanged)
    Q_PROPERTY(
        QString brainLocalModel READ brainLocalModel WRITE setBrainLocalModel NOTIFY brainLocalModelChanged)
    Q_PROPERTY(QString visionModel READ visionModel WRITE setVisionModel NOTIFY visionModelChanged)
    Q_PROPERTY(QString brainClaudeModel READ brainClaudeModel WRITE setBrainClaudeModel NOTIFY
                   brainClaudeModelChanged)
    Q_PROPERTY(bool brainClaudeUseAPIKey READ brainClaudeUseAPIKey WRITE setBrainClaudeUseAPIKey NOTIFY
                   brainClaudeUseAPIKeyChanged)
    Q_PROPERTY(InterviewIntensity interviewIntensity READ interviewIntensity WRITE setInterviewIntensity
                   NOTIFY interviewIntensityChanged)
    Q_PROPERTY(
        AutonomyLevel autonomyLevel READ autonomyLevel WRITE setAutonomyLevel NOTIFY autonomyLevelChanged)
    Q_PROPERTY(PublishPhaseMode publishPhaseMode READ publishPhaseMode WRITE setPublishPhaseMode NOTIFY
                   publishPhaseModeChanged)
    Q_PROPERTY(QString imageGenModel READ imageGenModel WRITE setImageGenModel NOTIFY imageGenModelChanged)
    Q_PROPERTY(
        QString imageGenBaseURL READ imageGenBaseURL WRITE setImageGenBaseURL NOTIFY imageGenBaseURLChanged)
    // Read-only views for QML of the members that C++ holds as records or optional values: a
    // list of maps, and undefined for no value.
    Q_PROPERTY(QVariantList youtubeAccounts READ youtubeAccountsVariant NOTIFY youtubeAccountsChanged)
    Q_PROPERTY(QVariant selectedYouTubeAccountId READ selectedYouTubeAccountIdVariant NOTIFY
                   selectedYouTubeAccountIdChanged)
    Q_PROPERTY(QVariant youtubeClientSecretPath READ youtubeClientSecretPathVariant NOTIFY
                   youtubeClientSecretPathChanged)
    Q_PROPERTY(
        bool dictationEnabled READ dictationEnabled WRITE setDictationEnabled NOTIFY dictationEnabledChanged)
    Q_PROPERTY(bool voiceRealtimeEnabled READ voiceRealtimeEnabled WRITE setVoiceRealtimeEnabled NOTIFY
                   voiceRealtimeEnabledChanged)
    Q_PROPERTY(bool voiceCloudDisclaimerAccepted READ voiceCloudDisclaimerAccepted WRITE
                   setVoiceCloudDisclaimerAccepted NOTIFY voiceCloudDisclaimerAcceptedChanged)
    Q_PROPERTY(QString voiceRealtimeModel READ voiceRealtimeModel WRITE setVoiceRealtimeModel NOTIFY
                   voiceRealtimeModelChanged)
    Q_PROPERTY(QString voiceRealtimeVoice READ voiceRealtimeVoice WRITE setVoiceRealtimeVoice NOTIFY
                   voiceRealtimeVoiceChanged)
    Q_PROPERTY(bool autoCutAutoApprove READ autoCutAutoApprove WRITE setAutoCutAutoApprove NOTIFY
                   autoCutAutoApproveChanged)
    Q_PROPERTY(
        bool autoCutSkipJudge READ autoCutSkipJudge WRITE setAutoCutSkipJudge NOTIFY autoCutSkipJudgeChanged)
    Q_PROPERTY(
        bool autoCutOnImport READ autoCutOnImport WRITE setAutoCutOnImport NOTIFY autoCutOnImportChanged)
    Q_PROPERTY(bool autoCutOnImportHintShown READ autoCutOnImportHintShown WRITE setAutoCutOnImportHintShown
                   NOTIFY autoCutOnImportHintShownChanged)
    Q_PROPERTY(AutoCutGrade autoCutGrade READ autoCutGrade WRITE setAutoCutGrade NOTIFY autoCutGradeChanged)
    Q_PROPERTY(bool autoExportMusicBed READ autoExportMusicBed WRITE setAutoExportMusicBed NOTIFY
                   autoExportMusicBedChanged)
    Q_PROPERTY(bool autoExportTranslateEnglish READ autoExportTranslateEnglish WRITE
                   setAutoExportTranslateEnglish NOTIFY autoExportTranslateEnglishChanged)
    Q_PROPERTY(bool watchFolderEnabled READ watchFolderEnabled WRITE setWatchFolderEnabled NOTIFY
                   watchFolderEnabledChanged)
    Q_PROPERTY(
        QString watchFolderPath READ watchFolderPath WRITE setWatchFolderPath NOTIFY watchFolderPathChanged)
    Q_PROPERTY(QVariant watchFolderBookmark READ watchFolderBookmarkVariant NOTIFY watchFolderBookmarkChanged)
    Q_PROPERTY(QVariant watchFolderEnabledSince READ watchFolderEnabledSinceVariant NOTIFY
                   watchFolderEnabledSinceChanged)
    Q_PROPERTY(bool speechModelDownloadAcknowledged READ speechModelDownloadAcknowledged WRITE
                   setSpeechModelDownloadAcknowledged NOTIFY speechModelDownloadAcknowledgedChanged)
    Q_PROPERTY(Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)

    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
    Q_PROPERTY(quint64 assistantSelectionGeneration READ assistantSelectionGeneration NOTIFY
                   assistantSelectionGenerationChanged)
    Q_PROPERTY(QVariant youtubeConnectedChannel READ youtubeConnectedChannelVariant NOTIFY
                   youtubeConnectedChannelChanged)

public:
    // Choices, with their cases in order. "auto" is a C++ keyword, so that case is `automatic`.
    enum class Appearance { system, light, dark };
    Q_ENUM(Appearance)
    enum class AutonomyLevel { conservative, standard, aggressive, automatic };
    Q_ENUM(AutonomyLevel)
    enum class InterviewIntensity { low, balanced, high };
    Q_ENUM(InterviewIntensity)
    enum class PublishPhaseMode { skip, confirm, automatic };
    Q_ENUM(PublishPhaseMode)
    enum class AutoCutGrade { gentle, standard, aggressive };
    Q_ENUM(AutoCutGrade)

    // One connected YouTube channel. The tokens live in the Keychain under `keychainAccount`.
    struct YouTubeAccountDescriptor
    {
        QUuid id;
        QString channelName;
        QString keychainAccount;
        std::optional<QDateTime> connectedAt;
        std::optional<bool> tokenInvalid;

        friend bool operator==(const YouTubeAccountDescriptor &, const YouTubeAccountDescriptor &) = default;
    };

    // A readiness probe for the replacement of a retired assistant: given a provider token, its
    // back end's verdict. It may throw or never finish; the caller bounds it.
    using MigrationProbe = std::function<QCoro::Task<BrainReadiness>(QString provider)>;

    static constexpr int currentSchemaVersion = 5;

    // Makes the object over `defaults` and runs the schema migrations. `legacyTokenExists` is
    // asked at most once, during creation, whether the retired single-channel YouTube token
    // exists; without one, the Keychain is asked (never under a test host).
    explicit Settings(std::shared_ptr<UserDefaults> defaults, std::function<bool()> legacyTokenExists = {},
                      QObject *parent = nullptr);

    // The store to use: an interface-automation suite named by LUMVARDE_UI_TESTING and
    // LUMVARDE_UI_TEST_SUITE, else under a test host the suite "<bundle id>.testhost", else the
    // standard suite "<bundle id>". A suite that cannot be opened gives the standard one. Every
    // caller makes the same choice, so a test run keeps all its preferences in one isolated suite.
    [[nodiscard]] static std::shared_ptr<UserDefaults> defaultStore();
    // The one settings object of the running application: the installed automation object, or
    // one made on first use over defaultStore(). GUI thread only; never deleted.
    [[nodiscard]] static Settings *shared();
    // Installs `settings` as the shared object when `suiteName` is an automation suite name; the
    // caller keeps the object alive for the rest of the run. False, and nothing changes, otherwise.
    static bool installUIAutomationShared(Settings *settings, const QString &suiteName);

    [[nodiscard]] static const QStringList &imageGenModels();
    [[nodiscard]] static const QStringList &realtimeVoices();

    // The raw text of a choice, stored under its key: the case name ("auto" for `automatic`).
    template <typename Choice> [[nodiscard]] static QString choiceText(Choice value)
    {
        return rawValue(value);
    }
    // Exact, case-sensitive match of a raw text.
    template <typename Choice> [[nodiscard]] static std::optional<Choice> choiceFromText(const QString &text)
    {
        return fromRawValue<Choice>(QStringView(text));
    }

    [[nodiscard]] std::shared_ptr<UserDefaults> defaults() const { return m_defaults; }

    // Preferences.
    [[nodiscard]] QString repoPath() const { return m_repoPath; }
    void setRepoPath(const QString &value);
    [[nodiscard]] bool onboardingCompleted() const { return m_onboardingCompleted; }
    void setOnboardingCompleted(bool value);
    [[nodiscard]] QString enginePath() const { return m_enginePath; }
    void setEnginePath(const QString &value);
    [[nodiscard]] QString brainProvider() const { return m_brainProvider; }
    void setBrainProvider(const QString &value);
    [[nodiscard]] bool openRouterAssistantMigrationPending() const
    {
        return m_openRouterAssistantMigrationPending;
    }
    void setOpenRouterAssistantMigrationPending(bool value);
    [[nodiscard]] bool openRouterAssistantMigrationCompleted() const
    {
        return m_openRouterAssistantMigrationCompleted;
    }
    void setOpenRouterAssistantMigrationCompleted(bool value);
    [[nodiscard]] bool openRouterAssistantMigrationNoticeShown() const
    {
        return m_openRouterAssistantMigrationNoticeShown;
    }
    void setOpenRouterAssistantMigrationNoticeShown(bool value);
    [[nodiscard]] QStringList copilotCloudConsent() const { return m_copilotCloudConsent; }
    void setCopilotCloudConsent(const QStringList &value);
    [[nodiscard]] bool copilotSendsFrames() const { return m_copilotSendsFrames; }
    void setCopilotSendsFrames(bool value);
    [[nodiscard]] QString brainModel() const { return m_brainModel; }
    void setBrainModel(const QString &value);
    [[nodiscard]] QString brainEffort() const { return m_brainEffort; }
    void setBrainEffort(const QString &value);
    [[nodiscard]] QString brainLocalBaseURL() const { return m_brainLocalBaseURL; }
    void setBrainLocalBaseURL(const QString &value);
    [[nodiscard]] QString brainLocalModel() const { return m_brainLocalModel; }
    void setBrainLocalModel(const QString &value);
    [[nodiscard]] QString visionModel() const { return m_visionModel; }
    void setVisionModel(const QString &value);
    [[nodiscard]] QString brainClaudeModel() const { return m_brainClaudeModel; }
    void setBrainClaudeModel(const QString &value);
    [[nodiscard]] bool brainClaudeUseAPIKey() const { return m_brainClaudeUseAPIKey; }
    void setBrainClaudeUseAPIKey(bool value);
    [[nodiscard]] InterviewIntensity interviewIntensity() const { return m_interviewIntensity; }
    void setInterviewIntensity(InterviewIntensity value);
    [[nodiscard]] AutonomyLevel autonomyLevel() const { return m_autonomyLevel; }
    void setAutonomyLevel(AutonomyLevel value);
    [[nodiscard]] PublishPhaseMode publishPhaseMode() const { return m_publishPhaseMode; }
    void setPublishPhaseMode(PublishPhaseMode value);
    [[nodiscard]] QString imageGenModel() const { return m_imageGenModel; }
    void setImageGenModel(const QString &value);
    [[nodiscard]] QString imageGenBaseURL() const { return m_imageGenBaseURL; }
    void setImageGenBaseURL(const QString &value);
    [[nodiscard]] QList<YouTubeAccountDescriptor> youtubeAccounts() const { return m_youtubeAccounts; }
    void setYoutubeAccounts(const QList<YouTubeAccountDescriptor> &value);
    [[nodiscard]] std::optional<QUuid> selectedYouTubeAccountId() const { return m_selectedYouTubeAccountId; }
    void setSelectedYouTubeAccountId(const std::optional<QUuid> &value);
    [[nodiscard]] std::optional<QString> youtubeClientSecretPath() const { return m_youtubeClientSecretPath; }
    void setYoutubeClientSecretPath(const std::optional<QString> &value);
    [[nodiscard]] bool dictationEnabled() const { return m_dictationEnabled; }
    void setDictationEnabled(bool value);
    [[nodiscard]] bool voiceRealtimeEnabled() const { return m_voiceRealtimeEnabled; }
    void setVoiceRealtimeEnabled(bool value);
    [[nodiscard]] bool voiceCloudDisclaimerAccepted() const { return m_voiceCloudDisclaimerAccepted; }
    void setVoiceCloudDisclaimerAccepted(bool value);
    [[nodiscard]] QString voiceRealtimeModel() const { return m_voiceRealtimeModel; }
    void setVoiceRealtimeModel(const QString &value);
    [[nodiscard]] QString voiceRealtimeVoice() const { return m_voiceRealtimeVoice; }
    void setVoiceRealtimeVoice(const QString &value);
    [[nodiscard]] bool autoCutAutoApprove() const { return m_autoCutAutoApprove; }
    void setAutoCutAutoApprove(bool value);
    [[nodiscard]] bool autoCutSkipJudge() const { return m_autoCutSkipJudge; }
    void setAutoCutSkipJudge(bool value);
    [[nodiscard]] bool autoCutOnImport() const { return m_autoCutOnImport; }
    void setAutoCutOnImport(bool value);
    [[nodiscard]] bool autoCutOnImportHintShown() const { return m_autoCutOnImportHintShown; }
    void setAutoCutOnImportHintShown(bool value);
    [[nodiscard]] AutoCutGrade autoCutGrade() const { return m_autoCutGrade; }
    void setAutoCutGrade(AutoCutGrade value);
    [[nodiscard]] bool autoExportMusicBed() const { return m_autoExportMusicBed; }
    void setAutoExportMusicBed(bool value);
    [[nodiscard]] bool autoExportTranslateEnglish() const { return m_autoExportTranslateEnglish; }
    void setAutoExportTranslateEnglish(bool value);
    [[nodiscard]] bool watchFolderEnabled() const { return m_watchFolderEnabled; }
    void setWatchFolderEnabled(bool value);
    [[nodiscard]] QString watchFolderPath() const { return m_watchFolderPath; }
    void setWatchFolderPath(const QString &value);
    [[nodiscard]] std::optional<QByteArray> watchFolderBookmark() const { return m_watchFolderBookmark; }
    void setWatchFolderBookmark(const std::optional<QByteArray> &value);
    [[nodiscard]] std::optional<QDateTime> watchFolderEnabledSince() const
    {
        return m_watchFolderEnabledSince;
    }
    void setWatchFolderEnabledSince(const std::optional<QDateTime> &value);
    [[nodiscard]] bool speechModelDownloadAcknowledged() const { return m_speechModelDownloadAcknowledged; }
    void setSpeechModelDownloadAcknowledged(bool value);
    [[nodiscard]] Appearance appearance() const { return m_appearance; }
    void setAppearance(Appearance value);

    // Assistant destinations and consent.
    //
    // The consent list holds one entry per allowed destination, AssistantDestination::key(),
    // optionally followed directly by its subtitle marker "subtitles|" + entry, which also allows
    // the English subtitles to go there. A marker anywhere else is an orphan and counts for
    // nothing.

    // The provider's current destination.
    [[nodiscard]] AssistantDestination assistantDestination(const QString &provider) const;
    // The well-formed entries of the consent list as destinations, in list order.
    [[nodiscard]] QList<AssistantDestination> assistantConsentDestinations() const;
    // Records consent for the provider's current destination (and its subtitle marker when
    // subtitles may go there). False, with nothing changed, for an empty provider, the origin
    // "invalid" or a destination that is not the provider's current one.
    bool grantAssistantConsent(const AssistantDestination &destination);
    // Removes the destination's entry and marker.
    void withdrawAssistantConsent(const AssistantDestination &destination);
    // Removes every entry and marker of a provider, whatever the origin.
    void withdrawCopilotCloudConsent(const QString &provider);
    // Whether subtitle text may go to the destination: it is allowed and carries its marker.
    [[nodiscard]] bool hasSubtitleConsent(const AssistantDestination &destination) const;
    // The entries that carry a valid marker, in list order.
    [[nodiscard]] QStringList subtitleConsent() const;
    // The image-generation endpoint: imageGenBaseURL, or the OpenRouter API while it is empty.
    [[nodiscard]] QString imageGenEndpoint() const;
    // Image generation through the OpenRouter API shares the "openrouter" consent; any other
    // endpoint is the "imagegen" destination.
    [[nodiscard]] AssistantDestination imageGenDestination() const;

    // A base URL with a scheme: "http://" for a loopback host, "https://" otherwise, in front of
    // a text that has none. A text with a scheme is only trimmed; white space alone gives "".
    [[nodiscard]] static QString normalizedBaseURL(const QString &text);
    // The lower-cased host of a base URL (with or without scheme), empty when it has none.
    [[nodiscard]] static QString baseURLHost(const QString &text);
    [[nodiscard]] static QStringList withoutOrphanedSubtitleMarkers(const QStringList &list);

    // Callbacks run after every assignment of the assistant choice or of a permission
    // (brainProvider, copilotCloudConsent, copilotSendsFrames, brainLocalBaseURL,
    // imageGenBaseURL). Remove one by its id when the send or conversation that needs it ends.
    QUuid addAssistantPermissionObserver(std::function<void()> callback);
    void removeAssistantPermissionObserver(const QUuid &id);
    // Grows by one on every assignment of brainProvider; compare a remembered value to notice
    // that the user picked another assistant meanwhile.
    [[nodiscard]] quint64 assistantSelectionGeneration() const { return m_assistantSelectionGeneration; }

    // Migrations and onboarding completion.

    // Replaces a retired OpenRouter assistant choice by the first ready of "claude", "codex" and
    // "gemini", else "local". Each probe is cut off after `timeoutSeconds` and then counts as
    // unknown. A choice the user makes meanwhile wins: the replacement then changes nothing. A
    // second call while one runs returns at once.
    QCoro::Task<> finishOpenRouterAssistantMigration(double timeoutSeconds, MigrationProbe probe,
                                                     CancellationToken cancel = {});
    // True exactly once per run while the notice of a completed replacement is still owed.
    bool claimOpenRouterMigrationNotice();
    // Marks first-run setup done for an engine folder; an empty path does nothing.
    void completeOnboarding(const QString &repoPath);
    // Gives a store from before the completion flag its flag, once: set up when an engine folder
    // was chosen.
    void resolveOnboardingCompletionMigration();
    [[nodiscard]] bool isConfigured() const { return m_onboardingCompleted && !m_repoPath.isEmpty(); }

    // YouTube accounts.

    // The channel name of the selected account; none when nothing is selected or no account
    // matches (the first match wins).
    [[nodiscard]] std::optional<QString> youtubeConnectedChannel() const;
    // Where the client-secret picker keeps its copy: "client_secret.json" in the application's
    // data folder (not created here).
    [[nodiscard]] static std::optional<QString> youtubeClientSecretDefaultURL();

    // The stored form of the account list (a compact JSON array) and its reading: none when the
    // bytes are not an array of complete records.
    [[nodiscard]] static QByteArray encodeYouTubeAccounts(const QList<YouTubeAccountDescriptor> &accounts);
    [[nodiscard]] static std::optional<QList<YouTubeAccountDescriptor>>
    decodeYouTubeAccounts(const QByteArray &data);
    // The canonical text of an identifier: 36 characters, upper-case hexadecimal and hyphens.
    [[nodiscard]] static QString canonicalUuidText(const QUuid &id);
    // A UUID in its 36-character text form, either case; none otherwise.
    [[nodiscard]] static std::optional<QUuid> parseUuid(const QString &text);

Q_SIGNALS:
    void repoPathChanged();
    void onboardingCompletedChanged();
    void enginePathChanged();
    void brainProviderChanged();
    void openRouterAssistantMigrationPendingChanged();
    void openRouterAssistantMigrationCompletedChanged();
    void openRouterAssistantMigrationNoticeShownChanged();
    void copilotCloudConsentChanged();
    void copilotSendsFramesChanged();
    void brainModelChanged();
    void brainEffortChanged();
    void brainLocalBaseURLChanged();
    void brainLocalModelChanged();
    void visionModelChanged();
    void brainClaudeModelChanged();
    void brainClaudeUseAPIKeyChanged();
    void interviewIntensityChanged();
    void autonomyLevelChanged();
    void publishPhaseModeChanged();
    void imageGenModelChanged();
    void imageGenBaseURLChanged();
    void youtubeAccountsChanged();
    void selectedYouTubeAccountIdChanged();
    void youtubeClientSecretPathChanged();
    void dictationEnabledChanged();
    void voiceRealtimeEnabledChanged();
    void voiceCloudDisclaimerAcceptedChanged();
    void voiceRealtimeModelChanged();
    void voiceRealtimeVoiceChanged();
    void autoCutAutoApproveChanged();
    void autoCutSkipJudgeChanged();
    void autoCutOnImportChanged();
    void autoCutOnImportHintShownChanged();
    void autoCutGradeChanged();
    void autoExportMusicBedChanged();
    void autoExportTranslateEnglishChanged();
    void watchFolderEnabledChanged();
    void watchFolderPathChanged();
    void watchFolderBookmarkChanged();
    void watchFolderEnabledSinceChanged();
    void speechModelDownloadAcknowledgedChanged();
    void appearanceChanged();
    void isConfiguredChanged();
    void assistantSelectionGenerationChanged();
    void youtubeConnectedChannelChanged();

private:
    using Signal = void (Settings::*)();

    void readMembers();
    void runLegacyAccountStep();
    void runSchemaSteps(qint64 fromVersion);
    void runPermissionObservers();

    template <typename T, typename Write> bool assign(T &member, const T &value, Write write, Signal changed);
    bool assignText(QString &member, const QString &value, QStringView key, Signal changed);
    bool assignBool(bool &member, bool value, QStringView key, Signal changed);
    template <typename Choice>
    bool assignChoice(Choice &member, Choice value, QStringView key, Signal changed);
    // Emits isConfiguredChanged() when `change` flips isConfigured.
    template <typename Change> void trackingConfigured(Change change);
    template <typename Change> void trackingConnectedChannel(Change change);

    [[nodiscard]] QVariantList youtubeAccountsVariant() const;
    [[nodiscard]] QVariant selectedYouTubeAccountIdVariant() const;
    [[nodiscard]] QVariant youtubeClientSecretPathVariant() const;
    [[nodiscard]] QVariant watchFolderBookmarkVariant() const;
    [[nodiscard]] QVariant watchFolderEnabledSinceVariant() const;
    [[nodiscard]] QVariant youtubeConnectedChannelVariant() const;

    std::shared_ptr<UserDefaults> m_defaults;
    std::function<bool()> m_legacyTokenExists;

    QString m_repoPath;
    bool m_onboardingCompleted = false;
    QString m_enginePath;
    QString m_brainProvider;
    bool m_openRouterAssistantMigrationPending = false;
    bool m_openRouterAssistantMigrationCompleted = false;
    bool m_openRouterAssistantMigrationNoticeShown = false;
    QStringList m_copilotCloudConsent;
    bool m_copilotSendsFrames = false;
    QString m_brainModel;
    QString m_brainEffort;
    QString m_brainLocalBaseURL;
    QString m_brainLocalModel;
    QString m_visionModel;
    QString m_brainClaudeModel;
    bool m_brainClaudeUseAPIKey = false;
    InterviewIntensity m_interviewIntensity = InterviewIntensity::balanced;
    AutonomyLevel m_autonomyLevel = AutonomyLevel::standard;
    PublishPhaseMode m_publishPhaseMode = PublishPhaseMode::confirm;
    QString m_imageGenModel;
    QString m_imageGenBaseURL;
    QList<YouTubeAccountDescriptor> m_youtubeAccounts;
    std::optional<QUuid> m_selectedYouTubeAccountId;
    std::optional<QString> m_youtubeClientSecretPath;
    bool m_dictationEnabled = false;
    bool m_voiceRealtimeEnabled = false;
    bool m_voiceCloudDisclaimerAccepted = false;
    QString m_voiceRealtimeModel;
    QString m_voiceRealtimeVoice;
    bool m_autoCutAutoApprove = false;
    bool m_autoCutSkipJudge = false;
    bool m_autoCutOnImport = true;
    bool m_autoCutOnImportHintShown = false;
    AutoCutGrade m_autoCutGrade = AutoCutGrade::gentle;
    bool m_autoExportMusicBed = true;
    bool m_autoExportTranslateEnglish = false;
    bool m_watchFolderEnabled = false;
    QString m_watchFolderPath;
    std::optional<QByteArray> m_watchFolderBookmark;
    std::optional<QDateTime> m_watchFolderEnabledSince;
    bool m_speechModelDownloadAcknowledged = false;
    Appearance m_appearance = Appearance::dark;

    // In memory only.
    bool m_hasPersistedOnboardingCompletion = false;
    quint64 m_assistantSelectionGeneration = 0;
    bool m_openRouterMigrationRunning = false;
    bool m_openRouterNoticeClaimed = false;
    QHash<QUuid, std::function<void()>> m_assistantPermissionObservers;
};

LUMVARDE_TEXT_TABLE(Settings::Appearance, {Settings::Appearance::system, "system"},
                    {Settings::Appearance::light, "light"}, {Settings::Appearance::dark, "dark"})
LUMVARDE_TEXT_TABLE(Settings::AutonomyLevel, {Settings::AutonomyLevel::conservative, "conservative"},
                    {Settings::AutonomyLevel::standard, "standard"},
                    {Settings::AutonomyLevel::aggressive, "aggressive"},
                    {Settings::AutonomyLevel::automatic, "auto"})
LUMVARDE_TEXT_TABLE(Settings::InterviewIntensity, {Settings::InterviewIntensity::low, "low"},
                    {Settings::InterviewIntensity::balanced, "balanced"},
                    {Settings::InterviewIntensity::high, "high"})
LUMVARDE_TEXT_TABLE(Settings::PublishPhaseMode, {Settings::PublishPhaseMode::skip, "skip"},
                    {Settings::PublishPhaseMode::confirm, "confirm"},
                    {Settings::PublishPhaseMode::automatic, "auto"})
LUMVARDE_TEXT_TABLE(Settings::AutoCutGrade, {Settings::AutoCutGrade::gentle, "gentle"},
                    {Settings::AutoCutGrade::standard, "standard"},
                    {Settings::AutoCutGrade::aggressive, "aggressive"})

} // namespace lumvarde
