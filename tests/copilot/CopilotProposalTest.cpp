/*
 * Pins how the copilot's free-text answer is turned into a proposal and back into JSON. An answer
 * passes through extract, which takes the first fenced JSON block and yields either a complete
 * proposal or nothing; the other slots check the helpers for pause keys, key spelling and grade
 * names. Each table slot pairs with the _data slot of the same name, and Qt Test calls it once per
 * row. The tests share no state, so their order does not matter.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "copilot/CopilotProposal.h"

#include <QTest>

#include <optional>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::copilot;
using namespace Qt::StringLiterals;

// Lets the test tables carry an optional proposal as a column value, with an empty optional
// standing for a rejected answer.
Q_DECLARE_METATYPE(std::optional<lumvarde::copilot::CopilotProposal>)

namespace {

// Prose goes before the fence, so the rows built with this helper also check that text around the
// block is passed over.
QString fenced(const QString &body)
{
    return u"Hier mein Vorschlag.\n\n```json\n"_s + body + u"\n```\n"_s;
}

CopilotProposal::PauseToggle toggle(const char *id, bool keep)
{
    return {QString::fromLatin1(id), keep};
}

// Leaving out an argument means the key is absent. An empty toggle list is a different value from
// no list, so the rows must say which one they expect.
CopilotProposal proposal(const char *summary, std::optional<QList<CopilotProposal::PauseToggle>> toggles,
                         std::optional<QString> grade = std::nullopt,
                         std::optional<bool> publish = std::nullopt)
{
    return {QString::fromUtf8(summary), std::move(toggles), std::move(grade), publish};
}

} // namespace

class CopilotProposalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void instructionMatchesFixture()
    {
        const QByteArray expected = test::readFile(QStringLiteral(DATA_DIR "/instruction.txt"));
        // Without this check an empty fixture would match an empty instruction.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(CopilotProposal::systemInstruction().toUtf8(), expected);
        // The byte comparison already covers the text; the count also pins 37 line breaks should
        // the fixture and the code change together.
        QCOMPARE(CopilotProposal::systemInstruction().count(u'\n'), 37);
    }

    void pauseKey_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QString>("key");
        QTest::newRow("example") << 3.2 << 5.1 << u"3200-5100"_s;
        // 12.0625 s is exactly 12062.5 ms, a true tie. It must become 12063, where rounding half
        // to even would give 12062.
        QTest::newRow("half rounds up") << 12.0625 << 13.5 << u"12063-13500"_s;
        QTest::newRow("small half") << 0.0025 << 1.5 << u"3-1500"_s;
        // -2.5 ms becomes -3, not -2 as adding one half and flooring would give. The first dash in
        // the key is the sign, the second the separator.
        QTest::newRow("negative half away from zero") << -0.0025 << 0.0 << u"-3-0"_s;
        QTest::newRow("no leading zeros") << 0.05 << 0.1 << u"50-100"_s;
    }
    void pauseKey()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QString, key);
        QCOMPARE(CopilotProposal::pauseID(start, end), key);
        QCOMPARE(CopilotProposal::pauseIDExample(), u"3200-5100"_s);
    }

    void extract_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<std::optional<CopilotProposal>>("expected");
        using Toggles = QList<CopilotProposal::PauseToggle>;

        QTest::newRow("one toggle")
            << fenced(uR"({"summary":"x","keep_cut_pauses":[{"pauseID":"1000-2000","keep":false}]})"_s)
            << std::optional(proposal("x", Toggles{toggle("1000-2000", false)}));
        QTest::newRow("camel case toggles in order, extra keys ignored")
            << fenced(
                   uR"({"summary":"Zwei","keepCutPauses":[{"pauseID":"1-2","keep":true,"reason":"Atem"},{"pauseID":"3-4","keep":false}],"mood":1})"_s)
            << std::optional(proposal("Zwei", Toggles{toggle("1-2", true), toggle("3-4", false)}));
        // The snake case key turns into pauseId, not pauseID, so the toggle has no id and the
        // whole proposal is dropped. The camelCase table pins the same conversion.
        QTest::newRow("pause_id is not pauseID")
            << fenced(uR"({"summary":"x","keep_cut_pauses":[{"pause_id":"1000-2000","keep":false}]})"_s)
            << std::optional<CopilotProposal>();
        // Text is not converted to a boolean; one value of the wrong type rejects the answer.
        QTest::newRow("startPublish as text")
            << fenced(uR"({"summary":"x","startPublish":"true"})"_s) << std::optional<CopilotProposal>();
        // A null value counts as an absent key, not as a wrong type, so the start_publish request
        // alone carries the proposal.
        QTest::newRow("start_publish true")
            << fenced(uR"({"summary":"Publish","start_publish":true,"setGrade":null,"keepCutPauses":null})"_s)
            << std::optional(proposal("Publish", std::nullopt, std::nullopt, true));
        QTest::newRow("set_grade accepted") << fenced(uR"({"summary":"s","set_grade":"gentle"})"_s)
                                            << std::optional(proposal("s", std::nullopt, u"gentle"_s));
        // Extraction takes any text as grade. Whether the word names a real grade is settled later
        // by resolvedGrade, which gives nothing for this one.
        QTest::newRow("unknown grade still a proposal")
            << fenced(uR"({"summary":"s","setGrade":"sanft"})"_s)
            << std::optional(proposal("s", std::nullopt, u"sanft"_s));
        QTest::newRow("capital fence")
            << u"Text\n```JSON\n{\"summary\":\"s\",\"setGrade\":\"standard\"}\n```"_s
            << std::optional(proposal("s", std::nullopt, u"standard"_s));
        QTest::newRow("no fence") << u"{\"summary\":\"s\",\"setGrade\":\"standard\"}"_s
                                  << std::optional<CopilotProposal>();
        QTest::newRow("unclosed") << u"```json\n{\"summary\":\"s\",\"setGrade\":\"standard\"}\n"_s
                                  << std::optional<CopilotProposal>();
        QTest::newRow("blank body") << u"```json\n  \n\t\n```"_s << std::optional<CopilotProposal>();
        // An empty list, a null and a false each ask for nothing, so a summary alone does not make
        // a proposal.
        QTest::newRow("asks for nothing")
            << fenced(uR"({"summary":"s","keepCutPauses":[],"setGrade":null,"startPublish":false})"_s)
            << std::optional<CopilotProposal>();
        QTest::newRow("no summary") << fenced(uR"({"keepCutPauses":[{"pauseID":"1-2","keep":true}]})"_s)
                                    << std::optional<CopilotProposal>();
        QTest::newRow("summary not text")
            << fenced(uR"({"summary":5,"setGrade":"gentle"})"_s) << std::optional<CopilotProposal>();
        // One incomplete toggle rejects the answer as a whole; the complete one before it is not
        // kept.
        QTest::newRow("one toggle lacks keep")
            << fenced(
                   uR"({"summary":"s","keepCutPauses":[{"pauseID":"1-2","keep":true},{"pauseID":"3-4"}]})"_s)
            << std::optional<CopilotProposal>();
        QTest::newRow("keep null")
            << fenced(uR"({"summary":"s","keepCutPauses":[{"pauseID":"1-2","keep":null}]})"_s)
            << std::optional<CopilotProposal>();
        QTest::newRow("top level array")
            << fenced(uR"([{"summary":"s","setGrade":"gentle"}])"_s) << std::optional<CopilotProposal>();
        QTest::newRow("not json") << fenced(u"summary: s"_s) << std::optional<CopilotProposal>();
        // The number as grade spoils the first block, and the second is not tried although it is
        // valid by itself.
        QTest::newRow("only the first block counts")
            << fenced(uR"({"summary":"s","setGrade":7})"_s) +
                   fenced(uR"({"summary":"t","setGrade":"gentle"})"_s)
            << std::optional<CopilotProposal>();
        QTest::newRow("first of two valid blocks")
            << fenced(uR"({"summary":"a","setGrade":"gentle"})"_s) +
                   fenced(uR"({"summary":"b","setGrade":"aggressive"})"_s)
            << std::optional(proposal("a", std::nullopt, u"gentle"_s));
        // Key spelling may differ in underscores but not in the case of the first letter, so this
        // answer has no summary.
        QTest::newRow("capitalised key is another key")
            << fenced(uR"({"Summary":"s","setGrade":"gentle"})"_s) << std::optional<CopilotProposal>();
    }
    void extract()
    {
        QFETCH(QString, answer);
        QFETCH(std::optional<CopilotProposal>, expected);
        QCOMPARE(CopilotProposal::extract(answer), expected);
    }

    void resolvedGrade_data()
    {
        QTest::addColumn<std::optional<QString>>("grade");
        QTest::addColumn<std::optional<EngineClient::CutGrade>>("resolved");
        QTest::newRow("absent") << std::optional<QString>() << std::optional<EngineClient::CutGrade>();
        QTest::newRow("gentle") << std::optional(u"gentle"_s)
                                << std::optional(EngineClient::CutGrade::gentle());
        // Letter case is ignored when a grade is resolved, but blanks are not trimmed, as the row
        // with the leading blank shows.
        QTest::newRow("capitals") << std::optional(u"AGGRESSIVE"_s)
                                  << std::optional(EngineClient::CutGrade::aggressive());
        QTest::newRow("standard") << std::optional(u"Standard"_s)
                                  << std::optional(EngineClient::CutGrade::standard());
        QTest::newRow("leading blank")
            << std::optional(u" gentle"_s) << std::optional<EngineClient::CutGrade>();
        QTest::newRow("german") << std::optional(u"sanft"_s) << std::optional<EngineClient::CutGrade>();
        // The word custom is refused just like an unknown one, so an answer cannot select such a
        // grade by name.
        QTest::newRow("custom never")
            << std::optional(u"custom"_s) << std::optional<EngineClient::CutGrade>();
    }
    void resolvedGrade()
    {
        QFETCH(std::optional<QString>, grade);
        QFETCH(std::optional<EngineClient::CutGrade>, resolved);
        // Built directly rather than through extract, so that odd grade texts and an absent grade
        // reach resolvedGrade unchanged.
        CopilotProposal p{u"s"_s, std::nullopt, grade, std::nullopt};
        QCOMPARE(p.resolvedGrade(), resolved);
    }

    void camelCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("camel");
        QTest::newRow("plain") << u"pauseID"_s << u"pauseID"_s;
        QTest::newRow("snake") << u"keep_cut_pauses"_s << u"keepCutPauses"_s;
        // Each part after an inner underscore is lowered apart from its first letter, so id
        // becomes Id. A key without underscores, such as pauseID, keeps its capitals.
        QTest::newRow("id lowered") << u"pause_id"_s << u"pauseId"_s;
        QTest::newRow("upper snake") << u"SET_GRADE"_s << u"setGrade"_s;
        // Underscores at either end stay, while a run of them inside counts as a single break:
        // start and publish join to startPublish.
        QTest::newRow("edges kept") << u"_start__publish_"_s << u"_startPublish_"_s;
        QTest::newRow("underscores only") << u"__"_s << u"__"_s;
    }
    void camelCase()
    {
        QFETCH(QString, key);
        QFETCH(QString, camel);
        QCOMPARE(CopilotProposal::camelCasedKey(key), camel);
    }

    void encodingRoundTrips()
    {
        // Every optional field is set, so a field lost in either direction breaks the equality.
        const CopilotProposal full =
            proposal("s", QList<CopilotProposal::PauseToggle>{toggle("1-2", true)}, u"gentle"_s, true);
        QCOMPARE(CopilotProposal::decode(full.encoded()), std::optional(full));
        // Absent fields must be left out of the JSON, not written as null; the exact dump would
        // show the difference.
        const nlohmann::json bare = proposal("only", std::nullopt).encoded();
        QCOMPARE(QString::fromStdString(bare.dump()), u"{\"summary\":\"only\"}"_s);
    }
};

LUMVARDE_TEST(CopilotProposalTest)
#include "CopilotProposalTest.moc"
