/*
 * Turns the fenced JSON block of an assistant's answer into a typed proposal and back, and writes
 * the prompt text that teaches the format. An answer passes from the fence search through the JSON
 * parser to the strict decoder, and a last check drops proposals that ask for nothing. Decoding
 * keeps the cut level as plain text; it is matched to a preset only when the grade is resolved.
 * The prompt takes its example key and its list of levels from the same helpers as the rest of the
 * code, so these follow a change there.
 */
#include "copilot/CopilotProposal.h"

#include "cut/SingleSegmentEditor.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"

#include <QStringList>

#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

namespace {

using Json = nlohmann::json;

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The members of an object under the names the decoder matches them by. Where two keys land on
// one name, the one spelled exactly wins over a converted one.
std::map<QString, const Json *> matchedMembers(const Json &object)
{
    // The pointers refer into the given object, which must outlive the map. An exact name
    // overwrites what is there, while a converted one is added only if the name is still free:
    // with both "setGrade" and "set_grade" present, the value of "setGrade" stays, whichever is
    // visited first.
    std::map<QString, const Json *> members;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = fromStd(it.key());
        const QString name = CopilotProposal::camelCasedKey(key);
        if (name == key)
            members[name] = &it.value();
        else
            members.try_emplace(name, &it.value());
    }
    return members;
}

// A member that is absent or null counts as absent.
const Json *present(const std::map<QString, const Json *> &members, const QString &name)
{
    const auto it = members.find(name);
    if (it == members.end() || it->second->is_null())
        return nullptr;
    return it->second;
}

// Both members are required and of exact type; the text "true" for keep gives none. Conversion
// yields "pauseId" from "pause_id", which is a different name, so the key has to be spelled
// "pauseID".
std::optional<CopilotProposal::PauseToggle> decodeToggle(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto members = matchedMembers(value);
    const Json *pauseID = present(members, u"pauseID"_s);
    const Json *keep = present(members, u"keep"_s);
    if (!pauseID || !pauseID->is_string() || !keep || !keep->is_boolean())
        return std::nullopt;
    return CopilotProposal::PauseToggle{fromStd(pauseID->get<std::string>()), keep->get<bool>()};
}

} // namespace

// The field names in these literals are the ones decode() looks up; renaming a field means
// changing both places. Each .arg(copy) fills every %1 of the whole joined literal before it, not
// just of its last piece.
QString CopilotProposal::systemInstruction()
{
    const QString fence = u"```"_s;
    const QString copy = support::EditFolder::name(support::EditFile::youtubeMd);
    const QStringList lines{
        u"WENN du einen konkreten, sofort ausführbaren Vorschlag machst (z. B. \"diese 4 Pausen behalten\" "
        u"oder \"Schnitt-Grad auf sanft stellen\"), dann hänge GENAU EINEN JSON-Block an das Ende deiner "
        u"Antwort (nach der Prosa-Erklärung):"_s,
        QString(),
        fence + u"json"_s,
        u"{"_s,
        u"  \"summary\": \"Kurze deutsche Zusammenfassung des Vorschlags (max 80 Zeichen)\","_s,
        u"  \"keepCutPauses\": ["_s,
        u"    { \"pauseID\": \"<exakter span-ms-Schlüssel, z.B. "_s + pauseIDExample() +
            u">\", \"keep\": true }"_s,
        u"  ],"_s,
        u"  \"setGrade\": null"_s,
        u"}"_s,
        fence,
        QString(),
        u"ODER für eine Schnitt-Grad-Änderung:"_s,
        QString(),
        fence + u"json"_s,
        u"{"_s,
        u"  \"summary\": \"Schnitt-Grad auf sanft stellen\","_s,
        u"  \"keepCutPauses\": null,"_s,
        u"  \"setGrade\": \"gentle\""_s,
        u"}"_s,
        fence,
        QString(),
        u"ODER \u2014 NUR wenn der Nutzer nach der Freigabe die Veröffentlichung starten möchte (z. B. "
        u"\"lass "
        u"uns das auf YouTube vorbereiten\" / \"erstelle die YouTube-Infos\") \u2014 starte die "
        u"Publish-Phase "
        u"(erzeugt %1 + Thumbnail, KEIN Upload):"_s.arg(copy),
        QString(),
        fence + u"json"_s,
        u"{"_s,
        u"  \"summary\": \"YouTube-Assets erzeugen (%1 + Thumbnail)\","_s.arg(copy),
        u"  \"keepCutPauses\": null,"_s,
        u"  \"setGrade\": null,"_s,
        u"  \"startPublish\": true"_s,
        u"}"_s,
        fence,
        QString(),
        u"Erlaubte setGrade-Werte: %1."_s.arg(quotedGradeIds(u", "_s)),
        u"pauseID MUSS der exakte Schlüssel aus der Pause-Liste sein (Format: \"StartMs-EndMs\")."_s,
        u"startPublish NUR setzen, wenn der Nutzer ausdrücklich die Veröffentlichung vorbereiten will (und "
        u"der Schnitt freigegeben ist); sonst null/weglassen. startPublish lädt NICHTS hoch \u2014 es "
        u"erzeugt "
        u"nur %1 + Thumbnail zur Prüfung."_s.arg(copy),
        u"Felder ohne Aktion bleiben null."_s,
        u"Wenn du nur diskutierst, analysierst oder nachfragst \u2192 KEIN JSON-Block."_s,
    };
    return lines.join(u'\n');
}

QString CopilotProposal::pauseID(double startS, double endS)
{
    // The pause map names its windows with the same function, so a toggle matches by equality.
    return cut::segmentId(startS, endS);
}

const QString &CopilotProposal::pauseIDExample()
{
    // Built once, on first use, which C++ makes thread-safe for a local static; the text is
    // "3200-5100".
    static const QString example = pauseID(3.2, 5.1);
    return example;
}

QString CopilotProposal::camelCasedKey(const QString &key)
{
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_')
        ++first;
    // An empty key or one of underscores alone ends here. Past this point the middle starts with
    // another character, so the split has at least one part and parts.first() is valid.
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (last > first && key[last] == u'_')
        --last;
    const QString middle = key.mid(first, last - first + 1);
    const QStringList parts = middle.split(u'_', Qt::SkipEmptyParts);
    // A single word is returned as it came, since lowering it would turn "setGrade" into
    // "setgrade" and lose the exact match.
    if (parts.size() == 1)
        return key;
    // Outer underscores are kept and inner runs collapse: "_keep_cut_pauses_" has first 1 and last
    // 15, its middle becomes "keepCutPauses", and the result is "_keepCutPauses_". Capitals are
    // levelled too, so "SET_GRADE" gives "setGrade".
    QString joined = parts.first().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i)
        joined += parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
    return key.left(first) + joined + key.mid(last + 1);
}

std::optional<CopilotProposal> CopilotProposal::decode(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto members = matchedMembers(value);
    CopilotProposal proposal;
    const Json *summary = present(members, u"summary"_s);
    // Without a summary the whole proposal is refused, even if its actions are valid; an empty
    // text passes.
    if (!summary || !summary->is_string())
        return std::nullopt;
    proposal.summary = fromStd(summary->get<std::string>());
    if (const Json *toggles = present(members, u"keepCutPauses"_s)) {
        if (!toggles->is_array())
            return std::nullopt;
        // One bad toggle refuses the whole proposal rather than being skipped, so a partial list
        // is not acted on. An empty array is stored as a present but empty list, which
        // asksForAction() does not count.
        QList<PauseToggle> list;
        for (const Json &element : *toggles) {
            std::optional<PauseToggle> toggle = decodeToggle(element);
            if (!toggle)
                return std::nullopt;
            list.append(*toggle);
        }
        proposal.keepCutPauses = list;
    }
    if (const Json *grade = present(members, u"setGrade"_s)) {
        if (!grade->is_string())
            return std::nullopt;
        proposal.setGrade = fromStd(grade->get<std::string>());
    }
    if (const Json *publish = present(members, u"startPublish"_s)) {
        if (!publish->is_boolean())
            return std::nullopt;
        proposal.startPublish = publish->get<bool>();
    }
    return proposal;
}

Json CopilotProposal::encoded() const
{
    Json json = {{"summary", summary.toStdString()}};
    if (keepCutPauses) {
        // Starting from an explicit array makes an empty list come out as [], not as null, which
        // decode() would read as absent.
        Json toggles = Json::array();
        for (const PauseToggle &toggle : *keepCutPauses)
            toggles.push_back({{"pauseID", toggle.pauseID.toStdString()}, {"keep", toggle.keep}});
        json["keepCutPauses"] = toggles;
    }
    if (setGrade)
        json["setGrade"] = setGrade->toStdString();
    if (startPublish)
        json["startPublish"] = *startPublish;
    return json;
}

QString CopilotProposal::withoutBlock(const QString &text)
{
    const qsizetype open = text.indexOf(u"```json"_s, 0, Qt::CaseInsensitive);
    if (open < 0)
        return text;
    const QString before = text.left(open).trimmed();
    // Seven is the length of "```json", so the search for the closing fence starts behind the
    // opening one. Unlike extract(), this takes the block out whether or not it decodes.
    const qsizetype bodyStart = open + 7;
    const qsizetype close = text.indexOf(u"```"_s, bodyStart);
    if (close < 0)
        return before;
    const QString after = text.mid(close + 3).trimmed();
    // Empty sides are left out so that no blank lines lead or trail: "A ```json {} ``` B" gives A
    // and B with an empty line between, while a block at the end leaves just the text before it.
    QStringList kept;
    if (!before.isEmpty())
        kept << before;
    if (!after.isEmpty())
        kept << after;
    return kept.join(u"\n\n"_s);
}

std::optional<CopilotProposal> CopilotProposal::extract(const QString &answer)
{
    const QString opening = u"```json"_s;
    const qsizetype open = answer.indexOf(opening, 0, Qt::CaseInsensitive);
    if (open < 0)
        return std::nullopt;
    const qsizetype bodyStart = open + opening.size();
    // The first three backticks after the opening end the block, even inside a JSON string; the
    // shortened body then fails to parse and gives none.
    const qsizetype close = answer.indexOf(u"```"_s, bodyStart, Qt::CaseSensitive);
    if (close < 0)
        return std::nullopt;
    const QString body = answer.mid(bodyStart, close - bodyStart).trimmed();
    if (body.isEmpty())
        return std::nullopt;
    const Json value = support::jsonread::parseOrDiscard(body.toUtf8());
    if (value.is_discarded())
        return std::nullopt;
    std::optional<CopilotProposal> proposal = decode(value);
    // A block such as {"summary": "x", "keepCutPauses": []} decodes but asks for nothing, so it is
    // dropped here.
    if (!proposal || !proposal->asksForAction())
        return std::nullopt;
    return proposal;
}

bool CopilotProposal::asksForAction() const
{
    // An unknown level name still counts as an action here; resolvedGrade() is what returns none
    // for it.
    return (keepCutPauses && !keepCutPauses->isEmpty()) || setGrade.has_value() ||
           startPublish.value_or(false);
}

std::optional<execution::EngineClient::CutGrade> CopilotProposal::resolvedGrade() const
{
    if (!setGrade)
        return std::nullopt;
    const auto level = enums::CutLevel::fromId(setGrade->toLower());
    // Knowing the id is not enough: a level marked chooserOnly is refused as well.
    if (!level || enums::CutLevel::row(*level).chooserOnly)
        return std::nullopt;
    return execution::EngineClient::CutGrade::preset(*level);
}

QString CopilotProposal::quotedGradeIds(const QString &lastSeparator)
{
    QStringList quoted;
    for (const enums::CutLevel::Level level : enums::CutLevel::presets())
        quoted.append(u'"' + enums::CutLevel::id(level) + u'"');
    // The last id is taken off first so that it can get its own separator: ids a, b, c with " or "
    // give "a", "b" or "c". A single id leaves the list empty and is returned without a separator;
    // no ids give an empty text.
    const QString last = quoted.isEmpty() ? QString() : quoted.takeLast();
    return quoted.isEmpty() ? last : quoted.join(u", "_s) + lastSeparator + last;
}

} // namespace lumvarde::copilot
