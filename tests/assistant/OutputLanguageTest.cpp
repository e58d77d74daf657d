/*
 * Checks how a language code becomes German word forms, how the output language is chosen from the
 * transcript files in a folder, and how the narration records go to JSON and back. The word forms
 * are table driven: wordForms_data fills the rows and Qt Test runs wordForms once for each. The
 * transcript test rewrites the same two files step by step, so its later checks build on what the
 * earlier steps left behind.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/BrainProvider.h"
#include "assistant/OutputLanguage.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

class OutputLanguageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wordForms_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("adjective");
        QTest::addColumn<QString>("hint");
        // Whitespace, letter case and the region after an underscore all drop away, so this code
        // is reduced to "en".
        QTest::newRow("padded region") << u"  EN_gb\n"_s << u"en"_s << u"Englisch"_s << u"englischen"_s
                                       << u"kurze Begründung auf Englisch"_s;
        QTest::newRow("pt-BR") << u"pt-BR"_s << u"pt"_s << u"Portugiesisch"_s << u"portugiesischen"_s
                               << u"kurze Begründung auf Portugiesisch"_s;
        QTest::newRow("script and region") << u"zh-Hant-TW"_s << u"zh"_s << u"Chinesisch"_s
                                           << u"chinesischen"_s << u"kurze Begründung auf Chinesisch"_s;
        // An empty code means German, and German has its own hint shape: "kurze deutsche
        // Begründung", without "auf".
        QTest::newRow("empty") << QString() << u"de"_s << u"Deutsch"_s << u"deutschen"_s
                               << u"kurze deutsche Begründung"_s;
        QTest::newRow("separators only")
            << u"--"_s << u"de"_s << u"Deutsch"_s << u"deutschen"_s << u"kurze deutsche Begründung"_s;
        QTest::newRow("de-AT") << u"de-AT"_s << u"de"_s << u"Deutsch"_s << u"deutschen"_s
                               << u"kurze deutsche Begründung"_s;
        QTest::newRow("FR") << u"FR"_s << u"fr"_s << u"Französisch"_s << u"französischen"_s
                            << u"kurze Begründung auf Französisch"_s;
        // A code without a known name is kept, not replaced by German; its upper-case form stands
        // in for the name.
        QTest::newRow("unknown") << u"sv"_s << u"sv"_s << u"SV"_s << u"SV-sprachigen"_s
                                 << u"kurze Begründung auf SV"_s;
        // Language names are not mapped to codes: "english" stays whole and does not become "en".
        QTest::newRow("not a code") << u"english"_s << u"english"_s << u"ENGLISH"_s << u"ENGLISH-sprachigen"_s
                                    << u"kurze Begründung auf ENGLISH"_s;
    }

    void wordForms()
    {
        QFETCH(QString, code);
        QFETCH(QString, normalized);
        QFETCH(QString, name);
        QFETCH(QString, adjective);
        QFETCH(QString, hint);
        // All four functions get the raw code, so each has to cope with padding, case and regions
        // itself.
        QCOMPARE(OutputLanguage::normalize(code), normalized);
        QCOMPARE(OutputLanguage::displayName(code), name);
        QCOMPARE(OutputLanguage::clipAdjective(code), adjective);
        QCOMPARE(OutputLanguage::reasonHint(code), hint);
    }

    void resolvesFromTheTranscripts()
    {
        TempDir dir;
        // A blank language counts as none, so the clean transcript decides, and its "fr-CA" is cut
        // to "fr".
        QVERIFY(writeFile(dir.filePath(u"transcript.json"_s), R"({"language": "  "})"));
        QVERIFY(writeFile(dir.filePath(u"transcript.clean.json"_s), R"({"language": "fr-CA"})"));
        QCOMPARE(OutputLanguage::resolve(dir.path()), u"fr"_s);

        // A number where text is due and a body that is not JSON must both be passed over without
        // an error, which leaves the UI language.
        QVERIFY(writeFile(dir.filePath(u"transcript.json"_s), R"({"language": 3})"));
        QVERIFY(writeFile(dir.filePath(u"transcript.clean.json"_s), "not json"));
        QCOMPARE(OutputLanguage::resolve(dir.path()), OutputLanguage::uiLanguage());

        // The clean file still holds the unusable text from the step above, so "en" can only come
        // from this one.
        QVERIFY(writeFile(dir.filePath(u"transcript.json"_s), R"({"language": "EN"})"));
        QCOMPARE(OutputLanguage::resolve(dir.path()), u"en"_s);

        TempDir empty;
        QCOMPARE(OutputLanguage::resolve(empty.path()), OutputLanguage::uiLanguage());
        QCOMPARE(OutputLanguage::resolve(std::nullopt), OutputLanguage::uiLanguage());
    }

    void narrationRecords()
    {
        // The unknown key is ignored, and missing highlights stay unset.
        const auto narration = BrainNarration::fromJson(R"({"narration": "Kurz.", "extra": 1})");
        QVERIFY(narration);
        QCOMPARE(narration->narration, u"Kurz."_s);
        QVERIFY(!narration->highlights);
        // The narration is required, and one highlight of the wrong type rejects the whole record.
        QVERIFY(!BrainNarration::fromJson(R"({"highlights": ["a"]})"));
        QVERIFY(!BrainNarration::fromJson(R"({"narration": "x", "highlights": [1]})"));
        const BrainNarration full{u"n"_s, QStringList{u"a"_s, u"b"_s}};
        QCOMPARE(BrainNarration::fromJson(full.toJson()), std::optional(full));

        const BrainNarrationInput input{u"Demo"_s, u"standard"_s, 120.5, 90.25, 12, std::nullopt};
        // An unset note leaves its key out of the JSON.
        QVERIFY(!input.toJson().contains("note"));
        QCOMPARE(BrainNarrationInput::fromJson(input.toJson()), std::optional(input));
        BrainNarrationInput noted = input;
        noted.note = u"Hinweis"_s;
        QCOMPARE(BrainNarrationInput::fromJson(noted.toJson()), std::optional(noted));
        QVERIFY(!BrainNarrationInput::fromJson(R"({"projectName": "x"})"));
    }
};

LUMVARDE_TEST(OutputLanguageTest)
#include "OutputLanguageTest.moc"
