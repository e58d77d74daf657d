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
        return support::jsonread::parse(bytes);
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

void ObjectWriter::unknownFields(const EDLUnknownFields &fields)
{
    writeUnknownFields(fields, m_object, m_path);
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
    ObjectWriter w(path);
    w.text("path", s.path);
    w.real("fps", s.fps);
    w.real("duration_s", s.durationS);
    w.integer("sample_rate", s.sampleRate);
    w.optionalInteger("audio_stream_idx", s.audioStreamIdx);
    return w.take();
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

static Json writeContentRisk(const ContentRisk &risk, const QString &path)
{
    ObjectWriter w(path);
    w.integer("word_count", risk.wordCount);
    w.text("preview", risk.preview);
    return w.take();
}

Json writeSegment(const Segment &s, const QString &path)
{
    ObjectWriter w(path);
    w.boolean("keep", s.keep);
    w.real("start_s", s.startS);
    w.real("end_s", s.endS);
    w.json("word_idx_range", s.wordIdxRange ? integers(*s.wordIdxRange) : Json(nullptr));
    w.enumeration("reason", s.reason);
    w.boolean("snapped_to_silence", s.snappedToSilence);
    if (s.contentRisk)
        w.json("content_risk", writeContentRisk(*s.contentRisk, w.path("content_risk")));
    w.unknownFields(s.unknownFields);
    return w.take();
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
    ObjectWriter w(path);
    w.boolean("reencode", s.reencode);
    w.real("loudnorm_lufs", s.loudnormLufs);
    w.text("avoid_negative_ts", s.avoidNegativeTs);
    w.unknownFields(s.unknownFields);
    return w.take();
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
    ObjectWriter w(path);
    w.real("start", s.start);
    w.real("end", s.end);
    return w.take();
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
    ObjectWriter w(path);
    w.text("role", f.role);
    w.text("name", f.name);
    w.integer("size_bytes", f.sizeBytes);
    w.real("duration_s", f.durationS);
    w.text("algorithm", f.algorithm);
    w.text("sha256", f.sha256);
    w.unknownFields(f.unknownFields);
    return w.take();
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
    a.keepDemoTrimMarathons = r.optionalInteger("keep_demo_trim_marathons");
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

static Json writeEval(const EvalResult &eval, const QString &path)
{
    ObjectWriter w(path);
    w.optionalReal("precision", eval.precision);
    w.optionalReal("recall", eval.recall);
    return w.take();
}

static Json writeAutoKeptSpan(const AutoKeptSpan &s, const QString &path)
{
    ObjectWriter w(path);
    w.real("start_s", s.startS);
    w.real("end_s", s.endS);
    w.integer("word_count", s.wordCount);
    w.text("preview", s.preview);
    return w.take();
}

static Json writeRemovedWordsGuard(const RemovedWordsGuard &g, const QString &path)
{
    ObjectWriter w(path);
    w.integer("k", g.k);
    w.list("auto_kept_spans", g.autoKeptSpans, writeAutoKeptSpan);
    return w.take();
}

static Json writePreservationVerify(const PreservationVerify &v, const QString &path)
{
    ObjectWriter w(path);
    w.boolean("ok", v.ok);
    w.real("global_drop_pct", v.globalDropPct);
    w.text("checked_at", v.checkedAt);
    ObjectWriter policy(w.path("policy"));
    policy.integer("per_cut_max_words", v.policy.perCutMaxWords);
    policy.real("global_max_drop_pct", v.policy.globalMaxDropPct);
    policy.boolean("fail_on_risk_cuts", v.policy.failOnRiskCuts);
    w.json("policy", policy.take());
    return w.take();
}

Json writeAudit(const Audit &a, const QString &path)
{
    ObjectWriter w(path);
    w.text("proposed_by", a.proposedBy);
    w.optionalText("approved_by", a.approvedBy);
    w.optionalText("approved_digest", a.approvedDigest);
    if (a.sourceFingerprint)
        w.list("source_fingerprint", *a.sourceFingerprint, writeSourceFingerprint);
    w.json("eval", writeEval(a.eval, w.path("eval")));
    w.optionalText("content_profile", a.contentProfile);
    w.optionalBoolean("zero_cloud", a.zeroCloud);
    w.optionalText("cut_grade", a.cutGrade);
    w.optionalReal("cut_grade_min_silence_s", a.cutGradeMinSilenceS);
    w.optionalReal("cut_grade_breathing_room_s", a.cutGradeBreathingRoomS);
    w.optionalInteger("keep_demo_trim_marathons", a.keepDemoTrimMarathons);
    if (a.removedWordsGuard)
        w.json("removed_words_guard",
               writeRemovedWordsGuard(*a.removedWordsGuard, w.path("removed_words_guard")));
    if (a.preservationVerify)
        w.json("preservation_verify",
               writePreservationVerify(*a.preservationVerify, w.path("preservation_verify")));
    w.optionalText("contract_version", a.contractVersion);
    if (a.legacyUnmarkedCuts.value_or(false))
        w.boolean("legacy_unmarked_cuts", true);
    if (!a.forceCutSpans.isEmpty())
        w.list("force_cut_spans", a.forceCutSpans, writeCutSpan);
    if (!a.redactSpans.isEmpty())
        w.list("redact_spans", a.redactSpans, writeCutSpan);
    w.unknownFields(a.unknownFields);
    return w.take();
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

static Json writePauseEntry(const PauseEntry &p, const QString &path)
{
    ObjectWriter w(path);
    w.real("start_s", p.startS);
    w.real("end_s", p.endS);
    w.real("freeze_ratio", p.freezeRatio);
    w.real("motion_score", p.motionScore);
    w.enumeration("class", p.klass);
    w.enumeration("decision", p.decision);
    w.text("decided_by", p.decidedBy);
    return w.take();
}

Json writePauseAnalysis(const PauseAnalysis &a, const QString &path)
{
    ObjectWriter w(path);
    w.list("pauses", a.pauses, writePauseEntry);
    return w.take();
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

static Json writeAnomalyEntry(const AnomalyEntry &e, const QString &path)
{
    ObjectWriter w(path);
    w.real("start_s", e.startS);
    w.real("end_s", e.endS);
    w.real("confidence", e.confidence);
    w.enumeration("class", e.klass);
    w.text("source", e.source);
    w.boolean("overlaps_speech", e.overlapsSpeech);
    w.enumeration("decision", e.decision);
    w.text("decided_by", e.decidedBy);
    w.optionalText("proposal", e.proposal);
    w.optionalText("recommendation", e.recommendation);
    return w.take();
}

Json writeAnomalyAnalysis(const AnomalyAnalysis &a, const QString &path)
{
    ObjectWriter w(path);
    w.list("entries", a.entries, writeAnomalyEntry);
    return w.take();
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

static Json writeMusicZone(const MusicZone &z, const QString &path)
{
    ObjectWriter w(path);
    w.real("start_s", z.startS);
    w.real("end_s", z.endS);
    w.enumeration("mood", z.mood);
    w.optionalText("track_ref", z.trackRef);
    w.real("gain_db", z.gainDb);
    w.real("fade_in_s", z.fadeInS);
    w.real("fade_out_s", z.fadeOutS);
    w.unknownFields(z.unknownFields);
    return w.take();
}

Json writeMusicPlan(const MusicPlan &plan, const QString &path)
{
    ObjectWriter w(path);
    w.list("zones", plan.zones, writeMusicZone);
    w.unknownFields(plan.unknownFields);
    return w.take();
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

static Json writeBrollCue(const BrollCue &cue, const QString &path)
{
    ObjectWriter w(path);
    w.text("text", cue.text);
    if (cue.wordIdxRange)
        w.json("word_idx_range", integers(*cue.wordIdxRange));
    w.unknownFields(cue.unknownFields);
    return w.take();
}

static Json writeBrollInsert(const BrollInsert &b, const QString &path)
{
    ObjectWriter w(path);
    w.text("asset_ref", b.assetRef);
    w.real("start_s", b.startS);
    w.real("end_s", b.endS);
    w.enumeration("mode", b.mode);
    w.enumeration("pos", b.pos);
    w.real("scale", b.scale);
    w.real("opacity", b.opacity);
    w.real("fade_in_s", b.fadeInS);
    w.real("fade_out_s", b.fadeOutS);
    w.json("cue", writeBrollCue(b.cue, w.path("cue")));
    w.text("decided_by", b.decidedBy);
    w.unknownFields(b.unknownFields);
    return w.take();
}

Json writeBrollPlan(const BrollPlan &plan, const QString &path)
{
    ObjectWriter w(path);
    w.list("inserts", plan.inserts, writeBrollInsert);
    w.unknownFields(plan.unknownFields);
    return w.take();
}

} // namespace lumvarde::project::coding
