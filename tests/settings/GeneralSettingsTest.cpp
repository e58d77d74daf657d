/*
 * Exercises the general settings model over a real settings file, from menu labels and captions to
 * the values that end up in the JSON store. A test that needs state builds its own GeneralFixture,
 * which owns a temporary folder, the settings stored in it and the model on top of those settings.
 * Changes go in through the model, or through the settings where the model has to follow, and are
 * read back from the file once pending writes are done. The version and voice label tests call
 * static functions and need no fixture.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "preferences/Settings.h"
#include "settings/GeneralSettings.h"
#include "support/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::preferences::Settings;
using lumvarde::settings::GeneralSettingsModel;
using lumvarde::support::UserDefaults;
using lumvarde::test::TempDir;

namespace {

// Member order matters: store is computed from dir, so dir comes first, and since members are
// destroyed in reverse the folder is the last to go.
struct GeneralFixture
{
    TempDir dir;
    const QString store = dir.filePath(u"settings.json"_s);
    std::unique_ptr<lumvarde::preferences::Settings> settings;
    std::unique_ptr<GeneralSettingsModel> model;

    GeneralFixture()
    {
        // The file starts as an empty JSON object, so no key is stored when a test begins.
        lumvarde::test::writeFile(store, "{}");
        settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(store),
                                                                     [] { return false; });
        model = std::make_unique<GeneralSettingsModel>(settings.get(), nullptr);
    }
    ~GeneralFixture()
    {
        // The model was built on a raw pointer to these settings, so it goes before them.
        model.reset();
        settings.reset();
        // The folder goes only after the settings' last write.
        UserDefaults::waitForPendingWrites();
    }
    // What the settings file holds for a key.
    [[nodiscard]] QString storedText(const QString &key) const
    {
        // Writes reach the file later than the setter returns; without this wait the read could
        // miss the change just made.
        UserDefaults::waitForPendingWrites();
        // A missing key reads as a null string, which QCOMPARE treats as equal to an empty one.
        return UserDefaults::atPath(store)->string(key).value_or(QString());
    }
    [[nodiscard]] std::optional<bool> storedBool(const QString &key) const
    {
        UserDefaults::waitForPendingWrites();
        // The optional keeps a key that was never written apart from a stored false.
        return UserDefaults::atPath(store)->storedBool(key);
    }
};

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, which Qt Test runs once for
// each row.
class GeneralSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bundleVersionJoinsWhatThereIs_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shown");
        QTest::newRow("both") << u"1.4.0"_s << u"212"_s << u"1.4.0 (212) · Release"_s;
        QTest::newRow("no build number") << u"2.0"_s << QString() << u"2.0 · Release"_s;
        // A build of "?" counts as no build at all, so no "(?)" may show up in the text.
        QTest::newRow("build number unset") << u"2.0"_s << u"?"_s << u"2.0 · Release"_s;
        QTest::newRow("build only") << QString() << u"7"_s << u"7 · Release"_s;
        QTest::newRow("neither") << QString() << QString() << QString();
    }
    void bundleVersionJoinsWhatThereIs()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, shown);
        // A null column stands for an absent value; an empty but non-null text would still be
        // passed on as a value.
        const auto optional = [](const QString &text) {
            return text.isNull() ? std::nullopt : std::optional<QString>(text);
        };
        QCOMPARE(
            GeneralSettingsModel::bundleVersion(optional(shortVersion), optional(build)).value_or(QString()),
            shown);
    }

    void theVoiceMenuListsTenVoicesRecommendedFirst()
    {
        // The order is part of the contract, because voiceIndex() and setVoiceIndex() count rows
        // in this list.
        QCOMPARE(GeneralSettingsModel::voiceLabels(),
                 (QStringList{u"Marin · recommended"_s, u"Cedar · recommended"_s, u"Alloy"_s, u"Ash"_s,
                              u"Ballad"_s, u"Coral"_s, u"Echo"_s, u"Sage"_s, u"Shimmer"_s, u"Verse"_s}));
    }

    void aVoiceOutsideTheListStaysUntilOneIsPicked()
    {
        GeneralFixture f;
        QCOMPARE(f.model->voiceIndex(), 0);
        f.settings->voice()->setVoiceRealtimeVoice(u"nova"_s);
        // "nova" has no row, so the index is -1 while the setting keeps the name.
        QCOMPARE(f.model->voiceIndex(), -1);
        // Writing back the -1 just read must not replace the stored name.
        f.model->setVoiceIndex(-1);
        QCOMPARE(f.settings->voice()->voiceRealtimeVoice(), u"nova"_s);
        // Row 9 is the last of the ten, shown as "Verse" and stored in lower case.
        f.model->setVoiceIndex(9);
        QCOMPARE(f.storedText(u"settings.voiceRealtimeVoice"_s), u"verse"_s);
    }

    void pickersStoreTheirValueAndTheCaptionFollows_data()
    {
        // The picker column holds the name of a model property, and label is the row to choose in
        // it.
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("caption");
        QTest::newRow("autonomous")
            << u"autonomy"_s << u"Autonomous (with undo)"_s << u"settings.autonomyLevel"_s << u"auto"_s
            << u"Suggestions are applied immediately (undo available). Render and upload "
               "always stay manually approved."_s;
        QTest::newRow("always confirm")
            << u"autonomy"_s << u"Always confirm"_s << u"settings.autonomyLevel"_s << u"conservative"_s
            << u"Every keep/cut decision needs your approval."_s;
        QTest::newRow("publish in the background")
            << u"publishPhase"_s << u"In the background (automatic)"_s << u"settings.publishPhaseMode"_s
            << u"auto"_s
            << u"Runs in the background. The image is only applied automatically at autonomy level “Autonomous”."_s;
        QTest::newRow("publish skip") << u"publishPhase"_s << u"Skip"_s << u"settings.publishPhaseMode"_s
                                      << u"skip"_s << u"Publish assets are skipped after approval."_s;
    }
    void pickersStoreTheirValueAndTheCaptionFollows()
    {
        QFETCH(QString, picker);
        QFETCH(QString, label);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, caption);
        GeneralFixture f;
        // Going through the property name lets one body serve both pickers; an unknown name gives
        // a null pointer, caught by the next check.
        QObject *const pickerObject = f.model->property(picker.toUtf8()).value<QObject *>();
        QVERIFY(pickerObject);
        const QStringList labels = pickerObject->property("labels").toStringList();
        // A label the picker lacks gives -1, which would otherwise be passed on as a row.
        const int index = int(labels.indexOf(label));
        QVERIFY(index >= 0);
        // setProperty() returns false when the object declares no such property, so the result is
        // worth checking.
        QVERIFY(pickerObject->setProperty("index", index));
        QCOMPARE(f.storedText(key), value);
        QCOMPARE(pickerObject->property("blurb").toString(), caption);
    }

    void switchesAndAppearanceStoreAtOnce()
    {
        GeneralFixture f;
        QSignalSpy appearance(f.model.get(), &GeneralSettingsModel::appearanceChanged);
        f.model->setAppearanceIndex(1);
        QCOMPARE(f.storedText(u"settings.appearance"_s), u"light"_s);
        QCOMPARE(appearance.count(), 1);
        // There is no row 7, so row 1 has to stay chosen.
        f.model->setAppearanceIndex(7);
        QCOMPARE(f.model->appearanceIndex(), 1);

        f.model->setAutoCutOnImport(false);
        // Comparing with an engaged optional also fails if the switch was never written to the
        // file.
        QCOMPARE(f.storedBool(u"settings.autoCutOnImport"_s), std::optional<bool>(false));
        f.model->setDictationEnabled(true);
        QCOMPARE(f.storedBool(u"settings.dictationEnabled"_s), std::optional<bool>(true));
    }

    void aPickerIgnoresARowItDoesNotHave()
    {
        GeneralFixture f;
        lumvarde::settings::SettingPicker *autonomy = f.model->autonomy();
        autonomy->setIndex(0);
        // The spy is attached after the valid choice of row 0, so a count of 0 speaks only for the
        // two refused rows.
        QSignalSpy changed(autonomy, &lumvarde::settings::SettingPicker::changed);
        autonomy->setIndex(4);
        autonomy->setIndex(-1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(autonomy->index(), 0);
        QCOMPARE(f.storedText(u"settings.autonomyLevel"_s), u"conservative"_s);
    }

    void theInfoLinesLeadWithTheShortTerms()
    {
        GeneralFixture f;
        const QVariantList autonomy = f.model->autonomy()->infoLines();
        QCOMPARE(autonomy.size(), 4);
        // The lead is shorter than the menu label, which reads "Autonomous (with undo)".
        QCOMPARE(autonomy.last().toMap().value(u"lead"_s).toString(), u"Autonomous"_s);
        const QVariantList publish = f.model->publishPhase()->infoLines();
        QCOMPARE(publish.size(), 3);
        QCOMPARE(publish.last().toMap().value(u"lead"_s).toString(), u"In the background"_s);
    }
};

LUMVARDE_TEST(GeneralSettingsTest)
#include "GeneralSettingsTest.moc"
