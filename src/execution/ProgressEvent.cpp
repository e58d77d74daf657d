/*
 * Converts engine progress events between JSON text, JSON values and typed structs. A line is
 * parsed first, then its two required keys are checked, and only then are the optional keys read
 * one by one into the event. The first optional key of a wrong type throws, and the exception is
 * caught in the same function, so callers see just an empty result. Writing goes the other way
 * through a set of overloads that skip empty fields. The key names appear once for reading and
 * once for writing, and the two lists have to stay in step.
 */
#include "execution/ProgressEvent.h"

#include "support/ClockText.h"
#include "support/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

using json = nlohmann::json;

// Thrown inside fromJson only, to abandon a line with a key of the wrong type.
struct WrongType
{
};

// get_ref() is valid only on a JSON string, so callers check is_string() first.
QString qstr(const json &value)
{
    return QString::fromStdString(value.get_ref<const std::string &>());
}

std::string stdstr(const QString &value)
{
    return value.toStdString();
}

// Leaves `out` untouched when it returns false.
bool readInteger(const json &value, qint64 &out)
{
    // The library counts unsigned values as integers too and stores a parsed non-negative literal
    // as unsigned. Excluding them here sends -5 through this branch and 5 through the next, where
    // the upper bound is checked.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // A value above the largest qint64, such as 9223372036854775808, would turn negative in
        // the cast.
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return false;
        out = qint64(u);
        return true;
    }
    if (value.is_number_float()) {
        // A whole number written with a decimal point ("3.0") is still a whole number; one with a
        // fraction is not.
        const double d = value.get<double>();
        // Converting a double outside the range of qint64 is undefined, so the limits sit just
        // inside it (about 9.22e18): 1e19 is refused, and so are infinity and not-a-number.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18)
            return false;
        out = qint64(d);
        return true;
    }
    return false;
}

// Readers for optional keys: absent or null leaves the field empty, a wrong type throws.
class Reader
{
public:
    explicit Reader(const json &object) : m_object(object) {}

    // The pointer leads into the object being read and is valid only as long as that object is
    // unchanged.
    const json *find(const char *key) const
    {
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    void string(const char *key, std::optional<QString> &field) const
    {
        if (const json *v = find(key)) {
            if (!v->is_string())
                throw WrongType{};
            field = qstr(*v);
        }
    }

    void number(const char *key, std::optional<double> &field) const
    {
        if (const json *v = find(key)) {
            if (!v->is_number())
                throw WrongType{};
            field = v->get<double>();
        }
    }

    void integer(const char *key, std::optional<qint64> &field) const
    {
        if (const json *v = find(key)) {
            qint64 value = 0;
            if (!readInteger(*v, value))
                throw WrongType{};
            field = value;
        }
    }

    void boolean(const char *key, std::optional<bool> &field) const
    {
        if (const json *v = find(key)) {
            if (!v->is_boolean())
                throw WrongType{};
            field = v->get<bool>();
        }
    }

    // The list is built aside and stored only when complete. An empty array gives a present, empty
    // list, which differs from an absent key.
    void numbers(const char *key, std::optional<QList<double>> &field) const
    {
        if (const json *v = find(key)) {
            if (!v->is_array())
                throw WrongType{};
            QList<double> list;
            for (const auto &element : *v) {
                // Unlike a null key, a null element is not taken as absent: [0.5, null] throws.
                if (!element.is_number())
                    throw WrongType{};
                list.append(element.get<double>());
            }
            field = list;
        }
    }

    void strings(const char *key, std::optional<QStringList> &field) const
    {
        if (const json *v = find(key)) {
            if (!v->is_array())
                throw WrongType{};
            QStringList list;
            for (const auto &element : *v) {
                if (!element.is_string())
                    throw WrongType{};
                list.append(qstr(element));
            }
            field = list;
        }
    }

private:
    // A reference, not a copy: the JSON object must outlive the reader.
    const json &m_object;
};

// Serves the types the JSON library converts by itself (bool, qint64, double). For the Qt types
// below, the plain overloads win over this template.
template <typename T> void put(json &object, const char *key, const std::optional<T> &field)
{
    if (field)
        object[key] = *field;
}

void put(json &object, const char *key, const std::optional<QString> &field)
{
    if (field)
        object[key] = stdstr(*field);
}

void put(json &object, const char *key, const std::optional<QStringList> &field)
{
    if (!field)
        return;
    // Started as an array explicitly, because a default JSON value is null: an empty list would
    // then be written as null and read back as absent.
    json list = json::array();
    for (const QString &s : *field)
        list.push_back(stdstr(s));
    object[key] = std::move(list);
}

void put(json &object, const char *key, const std::optional<QList<double>> &field)
{
    if (!field)
        return;
    json list = json::array();
    for (double d : *field)
        list.push_back(d);
    object[key] = std::move(list);
}

} // namespace

// Tests each member itself instead of using Reader, which would throw: {"start_s": "5", "end_s":
// 9} gives endS 9 and no startS.
MessageParams MessageParams::fromJson(const json &value)
{
    MessageParams params;
    if (!value.is_object())
        return params;
    if (const auto it = value.find("start_s"); it != value.end() && it->is_number())
        params.startS = it->get<double>();
    if (const auto it = value.find("end_s"); it != value.end() && it->is_number())
        params.endS = it->get<double>();
    if (const auto it = value.find("reason"); it != value.end() && it->is_string())
        params.reason = qstr(*it);
    return params;
}

json MessageParams::toJson() const
{
    // With no member present this stays {} rather than null, so the event's "params" is still
    // present when read back.
    json object = json::object();
    put(object, "start_s", startS);
    put(object, "end_s", endS);
    put(object, "reason", reason);
    return object;
}

std::optional<MessageParams::Span> MessageParams::sourceSpan() const
{
    if (!startS || !endS)
        return std::nullopt;
    const double start = *startS;
    const double end = *endS;
    // The finite checks are needed because comparisons with not-a-number are false and would let
    // it pass. Equal bounds are accepted.
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || start > end)
        return std::nullopt;
    // Rounding outward keeps the whole passage inside the span: 61.4 to 65.2 becomes 61 to 66,
    // shown as "1:01" and "1:06".
    return Span{support::formatTimecode(std::floor(start)), support::formatTimecode(std::ceil(end))};
}

std::optional<ProgressEvent> ProgressEvent::fromJson(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto eventIt = value.find("event");
    if (eventIt == value.end() || !eventIt->is_string())
        return std::nullopt;
    const auto kind =
        support::fromRawValue<ProgressKind>(std::string_view(eventIt->get_ref<const std::string &>()));
    // A word outside the ProgressKind table rejects the line, just as a missing "event" does.
    if (!kind)
        return std::nullopt;
    // The step must be a string, but its content is not checked, so an empty one is accepted.
    const auto stepIt = value.find("step");
    if (stepIt == value.end() || !stepIt->is_string())
        return std::nullopt;

    ProgressEvent e;
    e.event = *kind;
    e.step = qstr(*stepIt);
    const Reader r(value);
    try {
        // Stored as sent, even outside 0 to 100; clampPercent() is a separate step for whoever
        // shows it.
        r.number("pct", e.pct);
        r.string("msg", e.msg);
        r.string("output", e.output);
        r.string("error", e.error);
        r.boolean("fatal", e.fatal);
        r.string("msg_code", e.msgCode);
        // Any value but null makes params present, so "params": 5 gives parameters with no
        // members.
        if (const json *params = r.find("params"))
            e.params = MessageParams::fromJson(*params);
        r.numbers("scores", e.scores);
        r.strings("candidates", e.candidates);
        r.integer("rejected", e.rejected);
        r.number("threshold", e.threshold);
        r.string("mode", e.mode);
        r.string("quality_tier", e.qualityTier);
        r.string("text", e.text);
        r.integer("broll_applied", e.brollApplied);
        r.integer("broll_dropped", e.brollDropped);
        r.boolean("copy_degraded", e.copyDegraded);
        r.integer("uploaded_bytes", e.uploadedBytes);
        r.integer("total_bytes", e.totalBytes);
        r.boolean("heartbeat", e.heartbeat);
        r.integer("seq", e.seq);
        r.string("phase", e.phase);
        r.boolean("model_cached", e.modelCached);
        r.boolean("cached", e.cached);
        r.number("downloaded_mb", e.downloadedMB);
        r.integer("n_cues", e.nCues);
    } catch (const WrongType &) {
        // Fields already read are dropped with the event: "pct": "50" rejects a line whose other
        // keys are all valid.
        return std::nullopt;
    }
    return e;
}

std::optional<ProgressEvent> ProgressEvent::fromLine(std::string_view line)
{
    const json value = support::jsonread::parseOrDiscard(line);
    if (value.is_discarded())
        return std::nullopt;
    return fromJson(value);
}

json ProgressEvent::toJson() const
{
    json object = json::object();
    // The word comes from the same table that fromJson() looks it up in, so the kind survives a
    // round trip.
    object["event"] = stdstr(support::rawValue(event));
    object["step"] = stdstr(step);
    put(object, "pct", pct);
    put(object, "msg", msg);
    put(object, "output", output);
    put(object, "error", error);
    put(object, "fatal", fatal);
    put(object, "msg_code", msgCode);
    if (params)
        object["params"] = params->toJson();
    put(object, "scores", scores);
    put(object, "candidates", candidates);
    put(object, "rejected", rejected);
    put(object, "threshold", threshold);
    put(object, "mode", mode);
    put(object, "quality_tier", qualityTier);
    put(object, "text", text);
    put(object, "broll_applied", brollApplied);
    put(object, "broll_dropped", brollDropped);
    put(object, "copy_degraded", copyDegraded);
    put(object, "uploaded_bytes", uploadedBytes);
    put(object, "total_bytes", totalBytes);
    put(object, "heartbeat", heartbeat);
    put(object, "seq", seq);
    put(object, "phase", phase);
    put(object, "model_cached", modelCached);
    put(object, "cached", cached);
    put(object, "downloaded_mb", downloadedMB);
    put(object, "n_cues", nCues);
    return object;
}

double clampPercent(double pct)
{
    // Tested first because std::clamp would hand not-a-number back unchanged. Infinities need no
    // test: they end at 0 or 100, as -5 and 130 do.
    if (std::isnan(pct))
        return 0;
    return std::clamp(pct, 0.0, 100.0);
}

} // namespace lumvarde::execution
