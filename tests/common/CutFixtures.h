#pragma once

#include "TestSupport.h"

#include "project/EDL.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Small cut files built from a list of segments, for the tests of code that reads or edits cuts.
namespace lumvarde::test::cuts {

using Json = nlohmann::json;

// {keep, start, end, [first, last] or null, reason}
inline Json segment(bool keep, double start, double end, Json words, const char *reason = nullptr)
{
    Json s = {{"keep", keep},
              {"start_s", start},
              {"end_s", end},
              {"word_idx_range", words},
              {"reason", reason ? reason : (keep ? "content" : "silence")},
              {"snapped_to_silence", !keep}};
    return s;
}

inline Json span(double start, double end)
{
    return {{"start", start}, {"end", end}};
}

inline Json document(Json segments, Json forceCut = Json::array(), Json redact = Json::array(),
                     std::optional<std::string> contract = std::string("1.6"))
{
    double duration = segments.empty() ? 0.0 : segments.back()["end_s"].get<double>();
    Json audit = {
        {"proposed_by", "helpers.cut_decision"}, {"force_cut_spans", forceCut}, {"redact_spans", redact}};
    if (contract)
        audit["contract_version"] = *contract;
    return {{"version", 1},
            {"source",
             {{"path", "/videos/talk.mov"}, {"fps", 30}, {"duration_s", duration}, {"sample_rate", 48000}}},
            {"transcript_ref", "transcript.json"},
            {"policy", "standard"},
            {"segments", segments},
            {"render", {{"reencode", true}, {"loudnorm_lufs", -14.0}, {"avoid_negative_ts", "make_zero"}}},
            {"audit", audit}};
}

inline QByteArray bytes(const Json &json)
{
    const std::string text = json.dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

inline bool write(const QString &path, const Json &json)
{
    return writeFile(path, bytes(json));
}

// A silence of the pause analysis, found by the mechanical pass and cut.
inline Json silencePause(double start, double end)
{
    return {{"start_s", start},    {"end_s", end},      {"freeze_ratio", 0.9},       {"motion_score", 0.1},
            {"class", "dead-air"}, {"decision", "cut"}, {"decided_by", "mechanical"}};
}

// A six-second clip "Talk.mov" cut at level standard as the engine proposed it: kept, the silence
// 1-2 s cut, kept, the silence 3-4 s cut, kept.
inline Json twoSilencesCut()
{
    Json cut = document(
        Json::array({segment(true, 0, 1, {0, 0}), segment(false, 1, 2, nullptr), segment(true, 2, 3, {1, 1}),
                     segment(false, 3, 4, nullptr), segment(true, 4, 6, {2, 2})}));
    cut["source"]["path"] = "Talk.mov";
    cut["audit"]["cut_grade"] = "standard";
    cut["pause_analysis"] = {{"pauses", Json::array({silencePause(1, 2), silencePause(3, 4)})}};
    return cut;
}

// Three segments: kept 0-10 (words 0-9), removed 10-20, kept 20-30 (words 10-19).
inline Json threeSegments()
{
    return Json::array(
        {segment(true, 0, 10, {0, 9}), segment(false, 10, 20, nullptr), segment(true, 20, 30, {10, 19})});
}

// A fixture cut as the application decodes it; a fixture that does not decode ends the test run.
inline ::lumvarde::project::EDL decoded(const Json &json)
{
    ::lumvarde::project::EDLResult<::lumvarde::project::EDL> edl =
        ::lumvarde::project::EDL::decode(bytes(json));
    if (!edl)
        qFatal("fixture cut does not decode: %s", qPrintable(::lumvarde::project::describe(edl.error())));
    return std::move(edl).value();
}

inline Json fileJson(const QString &path)
{
    const QByteArray content = readFile(path);
    return Json::parse(content.constData(), content.constData() + content.size());
}

} // namespace lumvarde::test::cuts
