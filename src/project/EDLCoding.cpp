#include "project/EDLCoding.h"
#include "support/JsonRead.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::project::coding {

namespace {

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

QString quoted(const QString &path)
{
    return u"\"%1\""_s.arg(path);
}

// The integer a JSON number stands for, when it stands for one that fits 64 bits.
std::optional<std::int64_t> wholeNumber(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself does not fit; every double below it that is whole does.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(number);
    }
    return std::nullopt;
}

QList<std::int64_t> readIntegers(const Json &array, const QString &path)
{
    if (!array.is_array())
        throw DecodeFailure{
            u"%1 must be an array of integers, got %2"_s.arg(quoted(path), describeJsonType(array))};
    QList<std::int64_t> result;
    for (size_t i = 0; i < array.size(); ++i) {
        const Json &element = array[i];
        const std::optional<std::int64_t> number = element.is_number() ? wholeNumber(element) : std::nullopt;
        if (!number) {
            throw DecodeFailure{u"%1 must be a whole number that fits a 64-bit integer, got %2"_s.arg(
                quoted(elementPath(path, qsizetype(i))),
                element.is_number() ? fromStd(element.dump()) : describeJsonType(element))};
        }
        result.append(*number);
    }
    return result;
}

} // namespace

Json parse(const QByteArray &bytes)
{
    try {
        return jsonread::parse(bytes);
    } catch (const Json::exception &error) {
        QString message = QString::fromUtf8(error.what());
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest reads well.
        if (message.startsWith(u'[')) {
            const qsizetype close = message.indexOf(u"] "_s);
            if (close > 0)
                message = message.mid(close + 2);
        }
        throw DecodeFailure{u"the data is not valid JSON: %1"_s.arg(message)};
    }
}

QString formatReal(double value)
{
    if (std::isnan(value))
        return u"nan"_s;
    if (std::isinf(value))
        return value > 0 ? u"inf"_s : u"-inf"_s;
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain decimals for ordinary magnitudes, like "2.0" or "0.25"; exponent form beyond them,
    // where a decimal would be a long row of zeros.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, qsizetype(result.ptr - buffer));
    if (plain && !text.contains(u'.'))
        text += u".0"_s;
    return text;
}

QString formatList(const QList<std::int64_t> &values)
{
    QStringList parts;
    for (const std::int64_t value : values)
        parts.append(QString::number(value));
    return u"["_s + parts.join(u", "_s) + u"]"_s;
}

QString memberPath(const QString &parent, const char *key)
{
    const QString name = QString::fromUtf8(key);
    return parent.isEmpty() ? name : parent + u'.' + name;
}

QString elementPath(const QString &parent, qsizetype index)
{
    return u"%1[%2]"_s.arg(parent, QString::number(index));
}

QString describeJsonType(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return u"null"_s;
    case Json::value_t::object:
        return u"an object"_s;
    case Json::value_t::array:
        return u"an array"_s;
    case Json::value_t::string:
        return u"a string"_s;
    case Json::value_t::boolean:
        return u"a boolean"_s;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return u"a number"_s;
    default:
        return u"an unsupported value"_s;
    }
}

// --- ObjectReader ------------------------------------------------------------------------------

ObjectReader::ObjectReader(const Json &value, QString path) : m_object(value), m_path(std::move(path))
{
    if (!m_object.is_object()) {
        throw DecodeFailure{
            m_path.isEmpty()
                ? u"the document must be a JSON object, got %1"_s.arg(describeJsonType(value))
                : u"%1 must be an object, got %2"_s.arg(quoted(m_path), describeJsonType(value))};
    }
}

bool ObjectReader::has(const char *key) const
{
    const auto it = m_object.find(key);
    return it != m_object.end() && !it->is_null();
}

const Json &ObjectReader::member(const char *key) const
{
    const auto it = m_object.find(key);
    if (it == m_object.end())
        throw DecodeFailure{u"required key %1 is missing"_s.arg(quoted(path(key)))};
    if (it->is_null())
        throw DecodeFailure{u"required key %1 is null"_s.arg(quoted(path(key)))};
    return *it;
}

void ObjectReader::wrongType(const char *key, const char *expected) const
{
    const Json &value = m_object.at(key);
    throw DecodeFailure{u"%1 must be %2, got %3"_s.arg(quoted(path(key)), QString::fromUtf8(expected),
                                                       describeJsonType(value))};
}

bool ObjectReader::boolean(const char *key) const
{
    const Json &value = member(key);
    if (!value.is_boolean())
        wrongType(key, "a boolean");
    return value.get<bool>();
}

double ObjectReader::real(const char *key) const
{
    const Json &value = member(key);
    if (!value.is_number())
        wrongType(key, "a number");
    return value.get<double>();
}

std::int64_t ObjectReader::integer(const char *key) const
{
    const Json &value = member(key);
    if (!value.is_number())
        wrongType(key, "an integer");
    const std::optional<std::int64_t> number = wholeNumber(value);
    if (!number) {
        throw DecodeFailure{u"%1 must be a whole number that fits a 64-bit integer, got %2"_s.arg(
            quoted(path(key)), fromStd(value.dump()))};
    }
    return *number;
}

QString ObjectReader::text(const char *key) const
{
    const Json &value = member(key);
    if (!value.is_string())
        wrongType(key, "a string");
    return fromStd(value.get_ref<const std::string &>());
}

QList<std::int64_t> ObjectReader::integers(const char *key) const
{
    return readIntegers(member(key), path(key));
}

std::optional<bool> ObjectReader::optionalBoolean(const char *key) const
{
    return has(key) ? std::optional<bool>(boolean(key)) : std::nullopt;
}

std::optional<double> ObjectReader::optionalReal(const char *key) const
{
    return has(key) ? std::optional<double>(real(key)) : std::nullopt;
}

std::optional<std::int64_t> ObjectReader::optionalInteger(const char *key) const
{
    return has(key) ? std::optional<std::int64_t>(integer(key)) : std::nullopt;
}

std::optional<QString> ObjectReader::optionalText(const char *key) const
{
    return has(key) ? std::optional<QString>(text(key)) : std::nullopt;
}

std::optional<QList<std::int64_t>> ObjectReader::optionalIntegers(const char *key) const
{
    return has(key) ? std::optional<QList<std::int64_t>>(integers(key)) : std::nullopt;
}

EDLUnknownFields ObjectReader::unknownFields(const QSet<QString> &known) const
{
    EDLUnknownFields fields;
    for (auto it = m_object.begin(); it != m_object.end(); ++it) {
        const QString key = fromStd(it.key());
        if (known.contains(key))
            continue;
        fields.emplace(key, toValue(it.value(), memberPath(m_path, it.key().c_str())));
    }
    return fields;
}

// --- Carried values ----------------------------------------------------------------------------

EDLJSONValue toValue(const Json &json, const QString &path)
{
    switch (json.type()) {
    case Json::value_t::null:
        return EDLJSONValue();
    case Json::value_t::boolean:
        return EDLJSONValue::fromBool(json.get<bool>());
    case Json::value_t::number_integer:
        return EDLJSONValue::fromInt(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        if (number <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return EDLJSONValue::fromInt(std::int64_t(number));
        return EDLJSONValue::fromDouble(double(number));
    }
    case Json::value_t::number_float:
        return EDLJSONValue::fromDouble(json.get<double>());
    case Json::value_t::string:
        return EDLJSONValue::fromString(fromStd(json.get_ref<const std::string &>()));
    case Json::value_t::array: {
        EDLJSONValue::Array array;
        array.reserve(json.size());
        for (size_t i = 0; i < json.size(); ++i)
            array.push_back(toValue(json[i], elementPath(path, qsizetype(i))));
        return EDLJSONValue::fromArray(std::move(array));
    }
    case Json::value_t::object: {
        EDLJSONValue::Object object;
        for (auto it = json.begin(); it != json.end(); ++it)
            object.emplace(fromStd(it.key()), toValue(it.value(), memberPath(path, it.key().c_str())));
        return EDLJSONValue::fromObject(std::move(object));
    }
    default:
        throw DecodeFailure{u"unsupported JSON value in an unknown EDL field"_s};
    }
}

Json fromValue(const EDLJSONValue &value, const QString &path)
{
    switch (value.kind()) {
    case EDLJSONValue::Kind::null:
        return Json(nullptr);
    case EDLJSONValue::Kind::boolean:
        return Json(value.toBool());
    case EDLJSONValue::Kind::integer:
        return Json(value.toInt());
    case EDLJSONValue::Kind::floating:
        return real(value.toDouble(), path);
    case EDLJSONValue::Kind::string:
        return text(value.toString());
    case EDLJSONValue::Kind::array: {
        Json array = Json::array();
        qsizetype i = 0;
        for (const EDLJSONValue &element : value.toArray())
            array.push_back(fromValue(element, elementPath(path, i++)));
        return array;
    }
    case EDLJSONValue::Kind::object: {
        Json object = Json::object();
        for (const auto &[key, element] : value.toObject())
            object[toStd(key)] = fromValue(element, path + u'.' + key);
        return object;
    }
    }
    return Json(nullptr);
}

// --- Writers -----------------------------------------------------------------------------------

Json real(double value, const QString &path)
{
    if (!std::isfinite(value))
        throw EncodeFailure{
            u"%1 holds %2, which JSON cannot represent"_s.arg(quoted(path), formatReal(value))};
    return Json(value);
}

Json text(const QString &value)
{
    return Json(toStd(value));
}

Json integers(const QList<std::int64_t> &values)
{
    Json array = Json::array();
    for (const std::int64_t value : values)
        array.push_back(value);
    return array;
}

void writeUnknownFields(const EDLUnknownFields &fields, Json &object, const QString &path)
{
    for (const auto &[key, value] : fields) {
        const std::string name = toStd(key);
        object[name] = fromValue(value, memberPath(path, name.c_str()));
    }
}

QByteArray serialize(const Json &json)
{
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// --- Source, segments, render settings ---------------------------------------------------------

Source readSource(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    Source s;
    s.path = r.text("path");
    s.fps = r.real("fps");
    s.durationS = r.real("duration_s");
    s.sampleRate = r.integer("sample_rate");
    s.audioStreamIdx = r.optionalInteger("audio_stream_idx");
    return s;
}

Json writeSource(const Source &s, const QString &path)
{
    Json j = Json::object();
    j["path"] = text(s.path);
    j["fps"] = real(s.fps, memberPath(path, "fps"));
    j["duration_s"] = real(s.durationS, memberPath(path, "duration_s"));
    j["sample_rate"] = s.sampleRate;
    if (s.audioStreamIdx)
        j["audio_stream_idx"] = *s.audioStreamIdx;
    return j;
}

static ContentRisk readContentRisk(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    return ContentRisk{r.integer("word_count"), r.text("preview")};
}

Segment readSegment(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    Segment s;
    s.keep = r.boolean("keep");
    s.startS = r.real("start_s");
    s.endS = r.real("end_s");
    s.wordIdxRange = r.optionalIntegers("word_idx_range");
    s.reason = r.enumeration<Reason>("reason");
    s.snappedToSilence = r.boolean("snapped_to_silence");
    if (r.has("content_risk"))
        s.contentRisk = readContentRisk(r.member("content_risk"), r.path("content_risk"));
    s.unknownFields = r.unknownFields(Segment::knownKeys());
    return s;
}

Json writeSegment(const Segment &s, const QString &path)
{
    Json j = Json::object();
    j["keep"] = s.keep;
    j["start_s"] = real(s.startS, memberPath(path, "start_s"));
    j["end_s"] = real(s.endS, memberPath(path, "end_s"));
    j["word_idx_range"] = s.wordIdxRange ? integers(*s.wordIdxRange) : Json(nullptr);
    j["reason"] = text(rawValue(s.reason));
    j["snapped_to_silence"] = s.snappedToSilence;
    if (s.contentRisk) {
        Json risk = Json::object();
        risk["word_count"] = s.contentRisk->wordCount;
        risk["preview"] = text(s.contentRisk->preview);
        j["content_risk"] = std::move(risk);
    }
    writeUnknownFields(s.unknownFields, j, path);
    return j;
}

RenderSettings readRenderSettings(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    RenderSettings s;
    s.reencode = r.boolean("reencode");
    s.loudnormLufs = r.optionalReal("loudnorm_lufs").value_or(-14.0);
    s.avoidNegativeTs = r.optionalText("avoid_negative_ts").value_or(u"make_zero"_s);
    s.unknownFields = r.unknownFields(RenderSettings::knownKeys());
    return s;
}

Json writeRenderSettings(const RenderSettings &s, const QString &path)
{
    Json j = Json::object();
    j["reencode"] = s.reencode;
    j["loudnorm_lufs"] = real(s.loudnormLufs, memberPath(path, "loudnorm_lufs"));
    j["avoid_negative_ts"] = text(s.avoidNegativeTs);
    writeUnknownFields(s.unknownFields, j, path);
    return j;
}

// --- Audit -------------------------------------------------------------------------------------

CutSpan readCutSpan(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    const double start = r.real("start");
    return CutSpan{start, r.real("end")};
}

Json writeCutSpan(const CutSpan &s, const QString &path)
{
    Json j = Json::object();
    j["start"] = real(s.start, memberPath(path, "start"));
    j["end"] = real(s.end, memberPath(path, "end"));
    return j;
}

SourceFingerprint readSourceFingerprint(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    SourceFingerprint f;
    f.role = r.text("role");
    f.name = r.text("name");
    f.sizeBytes = r.integer("size_bytes");
    f.durationS = r.real("duration_s");
    f.algorithm = r.text("algorithm");
    f.sha256 = r.text("sha256");
    f.unknownFields = r.unknownFields(SourceFingerprint::knownKeys());
    return f;
}

Json writeSourceFingerprint(const SourceFingerprint &f, const QString &path)
{
    Json j = Json::object();
    j["role"] = text(f.role);
    j["name"] = text(f.name);
    j["size_bytes"] = f.sizeBytes;
    j["duration_s"] = real(f.durationS, memberPath(path, "duration_s"));
    j["algorithm"] = text(f.algorithm);
    j["sha256"] = text(f.sha256);
    writeUnknownFields(f.unknownFields, j, path);
    return j;
}

static EvalResult readEval(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    return EvalResult{r.optionalReal("precision"), r.optionalReal("recall")};
}

static AutoKeptSpan readAutoKeptSpan(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    AutoKeptSpan s;
    s.startS = r.real("start_s");
    s.endS = r.real("end_s");
    s.wordCount = r.integer("word_count");
    s.preview = r.text("preview");
    return s;
}

static RemovedWordsGuard readRemovedWordsGuard(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    RemovedWordsGuard g;
    g.k = r.integer("k");
    g.autoKeptSpans = r.optionalList<AutoKeptSpan>("auto_kept_spans", readAutoKeptSpan);
    return g;
}

static PreservationVerify readPreservationVerify(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    PreservationVerify v;
    v.ok = r.boolean("ok");
    v.globalDropPct = r.real("global_drop_pct");
    v.checkedAt = r.text("checked_at");
    const ObjectReader p(r.member("policy"), r.path("policy"));
    v.policy.perCutMaxWords = p.integer("per_cut_max_words");
    v.policy.globalMaxDropPct = p.real("global_max_drop_pct");
    v.policy.failOnRiskCuts = p.boolean("fail_on_risk_cuts");
    return v;
}

Audit readAudit(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    Audit a;
    a.proposedBy = r.text("proposed_by");
    a.approvedBy = r.optionalText("approved_by");
    a.approvedDigest = r.optionalText("approved_digest");
    if (r.has("source_fingerprint"))
        a.sourceFingerprint = r.list<SourceFingerprint>("source_fingerprint", readSourceFingerprint);
    if (r.has("eval"))
        a.eval = readEval(r.member("eval"), r.path("eval"));
    a.contentProfile = r.optionalText("content_profile");
    a.zeroCloud = r.optionalBoolean("zero_cloud");
    a.cutGrade = r.optionalText("cut_grade");
    a.cutGradeMinSilenceS = r.optionalReal("cut_grade_min_silence_s");
    a.cutGradeBreathingRoomS = r.optionalReal("cut_grade_breathing_room_s");
    if (r.has("removed_words_guard"))
        a.removedWordsGuard =
            readRemovedWordsGuard(r.member("removed_words_guard"), r.path("removed_words_guard"));
    if (r.has("preservation_verify"))
        a.preservationVerify =
            readPreservationVerify(r.member("preservation_verify"), r.path("preservation_verify"));
    a.contractVersion = r.optionalText("contract_version");
    a.legacyUnmarkedCuts = r.optionalBoolean("legacy_unmarked_cuts");
    a.forceCutSpans = r.optionalList<CutSpan>("force_cut_spans", readCutSpan);
    a.redactSpans = r.optionalList<CutSpan>("redact_spans", readCutSpan);
    a.unknownFields = r.unknownFields(Audit::knownKeys());
    return a;
}

static Json writeSpans(const QList<CutSpan> &spans, const QString &path)
{
    Json array = Json::array();
    for (qsizetype i = 0; i < spans.size(); ++i)
        array.push_back(writeCutSpan(spans[i], elementPath(path, i)));
    return array;
}

Json writeAudit(const Audit &a, const QString &path)
{
    Json j = Json::object();
    j["proposed_by"] = text(a.proposedBy);
    if (a.approvedBy)
        j["approved_by"] = text(*a.approvedBy);
    if (a.approvedDigest)
        j["approved_digest"] = text(*a.approvedDigest);
    if (a.sourceFingerprint) {
        const QString here = memberPath(path, "source_fingerprint");
        Json array = Json::array();
        for (qsizetype i = 0; i < a.sourceFingerprint->size(); ++i)
            array.push_back(writeSourceFingerprint(a.sourceFingerprint->at(i), elementPath(here, i)));
        j["source_fingerprint"] = std::move(array);
    }
    Json eval = Json::object();
    if (a.eval.precision)
        eval["precision"] = real(*a.eval.precision, memberPath(path, "eval.precision"));
    if (a.eval.recall)
        eval["recall"] = real(*a.eval.recall, memberPath(path, "eval.recall"));
    j["eval"] = std::move(eval);
    if (a.contentProfile)
        j["content_profile"] = text(*a.contentProfile);
    if (a.zeroCloud)
        j["zero_cloud"] = *a.zeroCloud;
    if (a.cutGrade)
        j["cut_grade"] = text(*a.cutGrade);
    if (a.cutGradeMinSilenceS)
        j["cut_grade_min_silence_s"] =
            real(*a.cutGradeMinSilenceS, memberPath(path, "cut_grade_min_silence_s"));
    if (a.cutGradeBreathingRoomS) {
        j["cut_grade_breathing_room_s"] =
            real(*a.cutGradeBreathingRoomS, memberPath(path, "cut_grade_breathing_room_s"));
    }
    if (a.removedWordsGuard) {
        const QString here = memberPath(path, "removed_words_guard.auto_kept_spans");
        Json guard = Json::object();
        guard["k"] = a.removedWordsGuard->k;
        Json spans = Json::array();
        for (qsizetype i = 0; i < a.removedWordsGuard->autoKeptSpans.size(); ++i) {
            const AutoKeptSpan &s = a.removedWordsGuard->autoKeptSpans[i];
            const QString at = elementPath(here, i);
            Json span = Json::object();
            span["start_s"] = real(s.startS, memberPath(at, "start_s"));
            span["end_s"] = real(s.endS, memberPath(at, "end_s"));
            span["word_count"] = s.wordCount;
            span["preview"] = text(s.preview);
            spans.push_back(std::move(span));
        }
        guard["auto_kept_spans"] = std::move(spans);
        j["removed_words_guard"] = std::move(guard);
    }
    if (a.preservationVerify) {
        const PreservationVerify &v = *a.preservationVerify;
        Json verify = Json::object();
        verify["ok"] = v.ok;
        verify["global_drop_pct"] =
            real(v.globalDropPct, memberPath(path, "preservation_verify.global_drop_pct"));
        verify["checked_at"] = text(v.checkedAt);
        Json policy = Json::object();
        policy["per_cut_max_words"] = v.policy.perCutMaxWords;
        policy["global_max_drop_pct"] = real(
            v.policy.globalMaxDropPct, memberPath(path, "preservation_verify.policy.global_max_drop_pct"));
        policy["fail_on_risk_cuts"] = v.policy.failOnRiskCuts;
        verify["policy"] = std::move(policy);
        j["preservation_verify"] = std::move(verify);
    }
    if (a.contractVersion)
        j["contract_version"] = text(*a.contractVersion);
    if (a.legacyUnmarkedCuts.value_or(false))
        j["legacy_unmarked_cuts"] = true;
    if (!a.forceCutSpans.isEmpty())
        j["force_cut_spans"] = writeSpans(a.forceCutSpans, memberPath(path, "force_cut_spans"));
    if (!a.redactSpans.isEmpty())
        j["redact_spans"] = writeSpans(a.redactSpans, memberPath(path, "redact_spans"));
    writeUnknownFields(a.unknownFields, j, path);
    return j;
}

// --- Pause and anomaly analysis ----------------------------------------------------------------

static PauseEntry readPauseEntry(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    PauseEntry p;
    p.startS = r.real("start_s");
    p.endS = r.real("end_s");
    p.freezeRatio = r.real("freeze_ratio");
    p.motionScore = r.real("motion_score");
    p.klass = r.enumeration<PauseClass>("class");
    p.decision = r.enumeration<PauseDecision>("decision");
    p.decidedBy = r.text("decided_by");
    return p;
}

PauseAnalysis readPauseAnalysis(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    return PauseAnalysis{r.optionalList<PauseEntry>("pauses", readPauseEntry)};
}

Json writePauseAnalysis(const PauseAnalysis &a, const QString &path)
{
    const QString here = memberPath(path, "pauses");
    Json pauses = Json::array();
    for (qsizetype i = 0; i < a.pauses.size(); ++i) {
        const PauseEntry &p = a.pauses[i];
        const QString at = elementPath(here, i);
        Json j = Json::object();
        j["start_s"] = real(p.startS, memberPath(at, "start_s"));
        j["end_s"] = real(p.endS, memberPath(at, "end_s"));
        j["freeze_ratio"] = real(p.freezeRatio, memberPath(at, "freeze_ratio"));
        j["motion_score"] = real(p.motionScore, memberPath(at, "motion_score"));
        j["class"] = text(rawValue(p.klass));
        j["decision"] = text(rawValue(p.decision));
        j["decided_by"] = text(p.decidedBy);
        pauses.push_back(std::move(j));
    }
    Json j = Json::object();
    j["pauses"] = std::move(pauses);
    return j;
}

static AnomalyEntry readAnomalyEntry(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    AnomalyEntry e;
    e.startS = r.real("start_s");
    e.endS = r.real("end_s");
    e.confidence = r.real("confidence");
    e.klass = r.enumeration<AnomalyClass>("class");
    e.source = r.text("source");
    e.overlapsSpeech = r.boolean("overlaps_speech");
    e.decision = r.enumeration<AnomalyDecision>("decision");
    e.decidedBy = r.text("decided_by");
    e.proposal = r.optionalText("proposal");
    e.recommendation = r.optionalText("recommendation");
    return e;
}

AnomalyAnalysis readAnomalyAnalysis(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    return AnomalyAnalysis{r.optionalList<AnomalyEntry>("entries", readAnomalyEntry)};
}

Json writeAnomalyAnalysis(const AnomalyAnalysis &a, const QString &path)
{
    const QString here = memberPath(path, "entries");
    Json entries = Json::array();
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        const AnomalyEntry &e = a.entries[i];
        const QString at = elementPath(here, i);
        Json j = Json::object();
        j["start_s"] = real(e.startS, memberPath(at, "start_s"));
        j["end_s"] = real(e.endS, memberPath(at, "end_s"));
        j["confidence"] = real(e.confidence, memberPath(at, "confidence"));
        j["class"] = text(rawValue(e.klass));
        j["source"] = text(e.source);
        j["overlaps_speech"] = e.overlapsSpeech;
        j["decision"] = text(rawValue(e.decision));
        j["decided_by"] = text(e.decidedBy);
        if (e.proposal)
            j["proposal"] = text(*e.proposal);
        if (e.recommendation)
            j["recommendation"] = text(*e.recommendation);
        entries.push_back(std::move(j));
    }
    Json j = Json::object();
    j["entries"] = std::move(entries);
    return j;
}

// --- Music plan and b-roll plan ----------------------------------------------------------------

static MusicZone readMusicZone(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    MusicZone z;
    z.startS = r.real("start_s");
    z.endS = r.real("end_s");
    z.mood = r.enumeration<Mood>("mood");
    z.trackRef = r.optionalText("track_ref");
    z.gainDb = r.optionalReal("gain_db").value_or(-20.0);
    z.fadeInS = r.optionalReal("fade_in_s").value_or(0.0);
    z.fadeOutS = r.optionalReal("fade_out_s").value_or(0.0);
    z.unknownFields = r.unknownFields(MusicZone::knownKeys());
    return z;
}

MusicPlan readMusicPlan(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    MusicPlan plan;
    plan.zones = r.optionalList<MusicZone>("zones", readMusicZone);
    plan.unknownFields = r.unknownFields(MusicPlan::knownKeys());
    return plan;
}

Json writeMusicPlan(const MusicPlan &plan, const QString &path)
{
    const QString here = memberPath(path, "zones");
    Json zones = Json::array();
    for (qsizetype i = 0; i < plan.zones.size(); ++i) {
        const MusicZone &z = plan.zones[i];
        const QString at = elementPath(here, i);
        Json j = Json::object();
        j["start_s"] = real(z.startS, memberPath(at, "start_s"));
        j["end_s"] = real(z.endS, memberPath(at, "end_s"));
        j["mood"] = text(rawValue(z.mood));
        if (z.trackRef)
            j["track_ref"] = text(*z.trackRef);
        j["gain_db"] = real(z.gainDb, memberPath(at, "gain_db"));
        j["fade_in_s"] = real(z.fadeInS, memberPath(at, "fade_in_s"));
        j["fade_out_s"] = real(z.fadeOutS, memberPath(at, "fade_out_s"));
        writeUnknownFields(z.unknownFields, j, at);
        zones.push_back(std::move(j));
    }
    Json j = Json::object();
    j["zones"] = std::move(zones);
    writeUnknownFields(plan.unknownFields, j, path);
    return j;
}

static BrollCue readBrollCue(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    BrollCue cue;
    cue.text = r.text("text");
    cue.wordIdxRange = r.optionalIntegers("word_idx_range");
    cue.unknownFields = r.unknownFields(BrollCue::knownKeys());
    return cue;
}

static BrollInsert readBrollInsert(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    BrollInsert b;
    b.assetRef = r.text("asset_ref");
    b.startS = r.real("start_s");
    b.endS = r.real("end_s");
    b.mode = r.has("mode") ? r.enumeration<BrollMode>("mode") : BrollMode::fullscreen;
    b.pos = r.has("pos") ? r.enumeration<BrollPos>("pos") : BrollPos::bottomRight;
    b.scale = r.optionalReal("scale").value_or(0.35);
    b.opacity = r.optionalReal("opacity").value_or(1.0);
    b.fadeInS = r.optionalReal("fade_in_s").value_or(0.0);
    b.fadeOutS = r.optionalReal("fade_out_s").value_or(0.0);
    b.cue = readBrollCue(r.member("cue"), r.path("cue"));
    b.decidedBy = r.optionalText("decided_by").value_or(u"mechanical"_s);
    b.unknownFields = r.unknownFields(BrollInsert::knownKeys());
    return b;
}

BrollPlan readBrollPlan(const Json &json, const QString &path)
{
    const ObjectReader r(json, path);
    BrollPlan plan;
    plan.inserts = r.optionalList<BrollInsert>("inserts", readBrollInsert);
    plan.unknownFields = r.unknownFields(BrollPlan::knownKeys());
    return plan;
}

Json writeBrollPlan(const BrollPlan &plan, const QString &path)
{
    const QString here = memberPath(path, "inserts");
    Json inserts = Json::array();
    for (qsizetype i = 0; i < plan.inserts.size(); ++i) {
        const BrollInsert &b = plan.inserts[i];
        const QString at = elementPath(here, i);
        Json j = Json::object();
        j["asset_ref"] = text(b.assetRef);
        j["start_s"] = real(b.startS, memberPath(at, "start_s"));
        j["end_s"] = real(b.endS, memberPath(at, "end_s"));
        j["mode"] = text(rawValue(b.mode));
        j["pos"] = text(rawValue(b.pos));
        j["scale"] = real(b.scale, memberPath(at, "scale"));
        j["opacity"] = real(b.opacity, memberPath(at, "opacity"));
        j["fade_in_s"] = real(b.fadeInS, memberPath(at, "fade_in_s"));
        j["fade_out_s"] = real(b.fadeOutS, memberPath(at, "fade_out_s"));
        const QString cuePath = memberPath(at, "cue");
        Json cue = Json::object();
        cue["text"] = text(b.cue.text);
        if (b.cue.wordIdxRange)
            cue["word_idx_range"] = integers(*b.cue.wordIdxRange);
        writeUnknownFields(b.cue.unknownFields, cue, cuePath);
        j["cue"] = std::move(cue);
        j["decided_by"] = text(b.decidedBy);
        writeUnknownFields(b.unknownFields, j, at);
        inserts.push_back(std::move(j));
    }
    Json j = Json::object();
    j["inserts"] = std::move(inserts);
    writeUnknownFields(plan.unknownFields, j, path);
    return j;
}

} // namespace lumvarde::project::coding
