/*
 * Connects the General tab's controls to the shared settings. Constant tables hold the choices of
 * the pickers with their texts, and a position in a table or list is the index the view works
 * with. Reading looks the stored value up and gives its position; writing checks the index where a
 * list is involved and stores the value found there. The constructor passes the settings' change
 * signals on to the model or its pickers, so a stored change comes back to the view by that way
 * and the setters emit nothing themselves. Once the settings are gone, getters give a fallback and
 * setters do nothing.
 */
#include "settings/GeneralSettings.h"

#include "preferences/Settings.h"
#include "settings/WatchFolderModel.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <functional>

using namespace Qt::StringLiterals;

#ifndef LUMVARDE_VERSION
#define LUMVARDE_VERSION ""
#endif
#ifndef LUMVARDE_BUILD_NUMBER
// bundleVersion() treats the question mark as no build number, so a build that defines none shows
// no such part.
#define LUMVARDE_BUILD_NUMBER "?"
#endif

namespace lumvarde::settings {

namespace {

// The position here is the index that appearanceIndex() returns and setAppearanceIndex() takes: 1
// stores light. Reordering changes what an index means to the view.
constexpr std::array kAppearances{preferences::Appearance::system, preferences::Appearance::light,
                                  preferences::Appearance::dark};

// One choice of a picker and its texts in the tab's translation context: the picker's label, the
// sentence shown under the picker, and the term that leads its line in the info popover where the
// label is too long for it.
template <typename Enum> struct Choice
{
    Enum value;
    // Source text, not a translation: the tables are compile-time constants, built before a
    // translator can be installed, so trGeneral() looks the text up on use.
    const char *label;
    const char *blurb;
    // Null means that infoLinesOf() leads the line with the label.
    const char *lead = nullptr;
};

// The rows follow the enum's order, which the assertion below enforces. Only the last row has a
// lead: the picker says "Autonomous (with undo)", the popover "Autonomous".
constexpr std::array<Choice<preferences::AutonomyLevel>, 4> kAutonomyChoices{{
    {preferences::AutonomyLevel::conservative,
     //: Autonomy level
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Always confirm"),
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Every keep/cut decision needs your approval.")},
    {preferences::AutonomyLevel::standard,
     //: Autonomy level
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Standard"),
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Balanced suggestions; you confirm critical steps.")},
    {preferences::AutonomyLevel::aggressive,
     //: Autonomy level
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Brisk"),
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "The AI moves quickly; you see the summary.")},
    {preferences::AutonomyLevel::automatic,
     //: Autonomy level
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Autonomous (with undo)"),
     QT_TRANSLATE_NOOP(
         "GeneralSettingsTab",
         "Suggestions are applied immediately (undo available). Render and upload always stay manually "
         "approved."),
     //: Autonomy level
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Autonomous")},
}};

// The last blurb quotes the autonomy level by the short term that leads its popover line, so the
// two texts have to change together.
constexpr std::array<Choice<preferences::PublishPhaseMode>, 3> kPublishPhaseChoices{{
    {preferences::PublishPhaseMode::skip,
     //: Publish phase mode
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Skip"),
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Publish assets are skipped after approval.")},
    {preferences::PublishPhaseMode::confirm,
     //: Publish phase mode
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Confirm"),
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "Assets are generated; you always confirm the thumbnail.")},
    {preferences::PublishPhaseMode::automatic,
     //: Publish phase mode
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "In the background (automatic)"),
     QT_TRANSLATE_NOOP("GeneralSettingsTab",
                       "Runs in the background. The image is only applied automatically at autonomy level "
                       "“Autonomous”."),
     //: Publish phase mode
     QT_TRANSLATE_NOOP("GeneralSettingsTab", "In the background")},
}};

// Every case of the enum has its row, in the enum's order, so a new case cannot go without texts.
template <typename Enum, size_t N> constexpr bool coversEveryCase(const std::array<Choice<Enum>, N> &choices)
{
    // The enum's own text table gives the number of cases, so a case added there without a row
    // here is noticed even if the existing rows are in order.
    if (N != lumvardeTextTable(Enum{}).size())
        return false;
    for (size_t i = 0; i < N; ++i) {
        // Row i must hold the enumerator with value i, which also requires the enum to count from
        // 0 without gaps. Swapping the first two rows fails at i = 0.
        if (choices[i].value != Enum(i))
            return false;
    }
    return true;
}
// Checked while compiling: a missing or misplaced row stops the build instead of showing an empty
// label.
static_assert(coversEveryCase(kAutonomyChoices));
static_assert(coversEveryCase(kPublishPhaseChoices));

// Position of the first match, or -1 if there is none. The projection picks what is compared: the
// element itself for a plain array, the value member for a table of choices.
template <typename Array, typename Value, typename Projection = std::identity>
int indexOf(const Array &cases, const Value &value, Projection projection = {})
{
    const auto it = std::ranges::find(cases, value, projection);
    // For dark in kAppearances the iterator is two past the start, which gives 2.
    return it == cases.end() ? -1 : int(it - cases.begin());
}

template <typename Array> bool validIndex(const Array &cases, int index)
{
    // The sign is tested before the cast to an unsigned type. With three cases, 0 to 2 pass while
    // -1 and 3 are refused.
    return index >= 0 && size_t(index) < cases.size();
}

QString trGeneral(const char *text)
{
    // The context has to match the one in the QT_TRANSLATE_NOOP marks above. A text without a
    // translation comes back as written in the source.
    return QCoreApplication::translate("GeneralSettingsTab", text);
}

// The lead may be empty, as in the first two lines of dictationInfoLines().
QVariantMap infoLine(const QString &lead, const QString &text)
{
    return {{u"lead"_s, lead}, {u"text"_s, text}};
}

template <typename Enum, size_t N>
const Choice<Enum> *choiceOf(const std::array<Choice<Enum>, N> &choices, Enum value)
{
    // The result points into the table passed in, so it is valid as long as that table is. A value
    // without a row gives null, which labelOf() and blurbOf() turn into an empty string.
    const int index = indexOf(choices, value, &Choice<Enum>::value);
    return index < 0 ? nullptr : &choices[size_t(index)];
}

template <typename Enum, size_t N> QString labelOf(const std::array<Choice<Enum>, N> &choices, Enum value)
{
    const Choice<Enum> *choice = choiceOf(choices, value);
    return choice ? trGeneral(choice->label) : QString();
}

template <typename Enum, size_t N> QString blurbOf(const std::array<Choice<Enum>, N> &choices, Enum value)
{
    const Choice<Enum> *choice = choiceOf(choices, value);
    return choice ? trGeneral(choice->blurb) : QString();
}

template <typename Enum, size_t N> QStringList labelsOf(const std::array<Choice<Enum>, N> &choices)
{
    // Keeps the table's order, so a label's position is the index that the picker's store function
    // expects.
    QStringList labels;
    for (const Choice<Enum> &choice : choices)
        labels.append(trGeneral(choice.label));
    return labels;
}

template <typename Enum, size_t N> QVariantList infoLinesOf(const std::array<Choice<Enum>, N> &choices)
{
    QVariantList lines;
    for (const Choice<Enum> &choice : choices)
        lines.append(infoLine(trGeneral(choice.lead ? choice.lead : choice.label), trGeneral(choice.blurb)));
    return lines;
}

// A picker over the choices of one setting, which `read` gives and `store` keeps while the settings
// are there.
template <typename Enum, size_t N, typename Read, typename Store>
SettingPicker::Binding pickerOver(const std::array<Choice<Enum>, N> &choices,
                                  QPointer<preferences::Settings> settings, Read read, Store store)
{
    // The functions keep a reference to the table, which therefore needs static storage, and a
    // copy of the guarded settings pointer, which turns null when the settings are destroyed.
    // Labels and info lines are translated here, once; the blurb is translated anew at each call.
    return {
        labelsOf(choices),
        infoLinesOf(choices),
        [&choices, settings, read] {
            // -1 stands both for settings that are gone and for a stored value without a row.
            return settings ? indexOf(choices, read(*settings), &Choice<Enum>::value) : -1;
        },
        [&choices, settings, store](int index) {
            // The index is used as it comes, so the caller must pass one that lies inside the
            // table.
            if (settings)
                store(*settings, choices[size_t(index)].value);
        },
        [&choices, settings, read] { return settings ? blurbOf(choices, read(*settings)) : QString(); },
    };
}

} // namespace

// Translated at the first call and then kept, so a translator installed later does not change it.
QString GeneralSettingsContract::roleStatement()
{
    //: General settings pane role subtitle: this pane needs no setup
    static const QString text =
        QCoreApplication::translate("GeneralSettingsTab", "Preferences only: no required setup.");
    return text;
}

// The pickers copy m_settings while they are built, so it has to be initialised before them, which
// the order of declaration in the class decides.
GeneralSettingsModel::GeneralSettingsModel(preferences::Settings *settings, WatchFolderModel *watchFolder,
                                           QObject *parent)
    : QObject(parent), m_settings(settings), m_watchFolder(watchFolder),
      m_autonomy(
          new SettingPicker(pickerOver(
                                kAutonomyChoices, m_settings,
                                [](const preferences::Settings &s) { return s.autoCut()->autonomyLevel(); },
                                [](const preferences::Settings &s, preferences::AutonomyLevel level) {
                                    // The settings object can stay const because the write goes to
                                    // the preference group its accessor returns.
                                    s.autoCut()->setAutonomyLevel(level);
                                }),
                            this)),
      m_publishPhase(new SettingPicker(
          pickerOver(
              kPublishPhaseChoices, m_settings,
              [](const preferences::Settings &s) { return s.publishing()->publishPhaseMode(); },
              [](const preferences::Settings &s, preferences::PublishPhaseMode mode) {
                  s.publishing()->setPublishPhaseMode(mode);
              }),
          this))
{
    // Without settings there is nothing to follow; the pickers exist all the same and report -1.
    if (!m_settings)
        return;
    connect(m_settings->ui(), &preferences::InterfacePreferences::appearanceChanged, this,
            &GeneralSettingsModel::appearanceChanged);
    connect(m_settings->autoCut(), &preferences::AutoCutPreferences::autoCutOnImportChanged, this,
            &GeneralSettingsModel::autoCutOnImportChanged);
    // Goes to the picker's own signal, not one of the model's, since index and blurb are read
    // through the picker.
    connect(m_settings->autoCut(), &preferences::AutoCutPreferences::autonomyLevelChanged, m_autonomy,
            &SettingPicker::changed);
    connect(m_settings->publishing(), &preferences::PublishingPreferences::publishPhaseModeChanged,
            m_publishPhase, &SettingPicker::changed);
    connect(m_settings->voice(), &preferences::VoicePreferences::dictationEnabledChanged, this,
            &GeneralSettingsModel::dictationEnabledChanged);
    connect(m_settings->voice(), &preferences::VoicePreferences::voiceRealtimeVoiceChanged, this,
            &GeneralSettingsModel::voiceChanged);
}

// For example "1.4" and "27" give "1.4 (27) · Release", "1.4" and "?" give "1.4 · Release", and no
// version with "27" gives "27 · Release".
std::optional<QString> GeneralSettingsModel::bundleVersion(const std::optional<QString> &shortVersion,
                                                           const std::optional<QString> &buildNumber)
{
    // An absent value and an empty one count the same.
    const bool hasShort = shortVersion && !shortVersion->isEmpty();
    const bool hasBuild = buildNumber && !buildNumber->isEmpty() && *buildNumber != u"?"_s;
    QString version;
    if (hasShort && hasBuild)
        version = *shortVersion + u" ("_s + *buildNumber + u')';
    else if (hasShort)
        version = *shortVersion;
    else if (hasBuild)
        version = *buildNumber;
    else
        return std::nullopt;
    //: Build kind after the version in Settings › General › About
    return version + u" · "_s + trGeneral("Release");
}

std::optional<QString> GeneralSettingsModel::bundleVersion()
{
    // QStringLiteral accepts nothing but string literals, so the build has to define both macros
    // with their quotes.
    return bundleVersion(QStringLiteral(LUMVARDE_VERSION), QStringLiteral(LUMVARDE_BUILD_NUMBER));
}

// Reads the table directly, so it needs neither a model nor settings.
QString GeneralSettingsModel::autonomyLabel(preferences::AutonomyLevel level)
{
    return labelOf(kAutonomyChoices, level);
}

QString GeneralSettingsModel::autonomyBlurb(preferences::AutonomyLevel level)
{
    return blurbOf(kAutonomyChoices, level);
}

QString GeneralSettingsModel::publishPhaseLabel(preferences::PublishPhaseMode mode)
{
    return labelOf(kPublishPhaseChoices, mode);
}

QString GeneralSettingsModel::publishPhaseBlurb(preferences::PublishPhaseMode mode)
{
    return blurbOf(kPublishPhaseChoices, mode);
}

QString GeneralSettingsModel::realtimeVoiceLabel(const QString &voice)
{
    // The comparison is case-sensitive: the stored names are matched in lower case.
    if (voice == u"marin"_s)
        return trGeneral("Marin · recommended");
    if (voice == u"cedar"_s)
        return trGeneral("Cedar · recommended");
    if (voice.isEmpty())
        return voice;
    // Raises the first character and leaves the rest alone: "ash" becomes "Ash".
    return voice.left(1).toUpper() + voice.mid(1);
}

QString GeneralSettingsModel::productName()
{
    return u"Lumvarde"_s;
}

QString GeneralSettingsModel::version() const
{
    return bundleVersion().value_or(QString());
}

int GeneralSettingsModel::appearanceIndex() const
{
    // Falls back to 0, the system appearance, when the settings are gone, where the other index
    // getters give -1.
    return m_settings ? indexOf(kAppearances, m_settings->ui()->appearance()) : 0;
}

void GeneralSettingsModel::setAppearanceIndex(int index)
{
    // An index outside the three appearances is ignored, so the stored one stays.
    if (m_settings && validIndex(kAppearances, index))
        m_settings->ui()->setAppearance(kAppearances[size_t(index)]);
}

bool GeneralSettingsModel::autoCutOnImport() const
{
    // Reads as off when the settings are gone.
    return m_settings && m_settings->autoCut()->autoCutOnImport();
}

void GeneralSettingsModel::setAutoCutOnImport(bool on)
{
    // The view hears of the change through the signal connected in the constructor.
    if (m_settings)
        m_settings->autoCut()->setAutoCutOnImport(on);
}

bool GeneralSettingsModel::dictationEnabled() const
{
    return m_settings && m_settings->voice()->dictationEnabled();
}

void GeneralSettingsModel::setDictationEnabled(bool on)
{
    if (m_settings)
        m_settings->voice()->setDictationEnabled(on);
}

// Built anew at each call, so the texts follow the translators installed at that time.
QVariantList GeneralSettingsModel::dictationInfoLines()
{
    // This build dictates with the engine's dictation step and the pocketsphinx speech model; the
    // microphone is the one the desktop's sound settings choose.
    return {
        infoLine({},
                 trGeneral("Shows a microphone button in the Copilot chat for dictation. It records from the "
                           "microphone chosen in your desktop's privacy or sound settings.")),
        infoLine({},
                 trGeneral("The recording is transcribed entirely on this computer by the engine's speech "
                           "model. Nothing is uploaded.")),
        //: Info popover lead term
        infoLine(trGeneral("Requirement"),
                 trGeneral("The engine's dictation step and its speech model, installed with “apt install "
                           "python3-pocketsphinx pocketsphinx-en-us”.")),
    };
}

QStringList GeneralSettingsModel::voiceLabels()
{
    // Same order as realtimeVoices(), so a label's position is the index for setVoiceIndex().
    QStringList labels;
    for (const QString &voice : preferences::realtimeVoices())
        labels.append(realtimeVoiceLabel(voice));
    return labels;
}

int GeneralSettingsModel::voiceIndex() const
{
    // Also -1 when the settings are gone.
    return m_settings ? int(preferences::realtimeVoices().indexOf(m_settings->voice()->voiceRealtimeVoice()))
                      : -1;
}

void GeneralSettingsModel::setVoiceIndex(int index)
{
    // An index of -1 stores nothing, which is how a voice outside the offered list survives until
    // another is picked.
    if (m_settings && index >= 0 && index < preferences::realtimeVoices().size())
        m_settings->voice()->setVoiceRealtimeVoice(preferences::realtimeVoices().at(index));
}

} // namespace lumvarde::settings

#include "moc_GeneralSettings.cpp"
