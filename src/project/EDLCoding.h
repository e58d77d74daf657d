#pragma once

// Strict reading and writing of the cut's JSON, shared by the records of the cut and the
// transcript reader. Internal to the project folder: callers use EDL and TranscriptWords.

#include "project/EDLJSONValue.h"
#include "project/EDLRecords.h"

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace lumvarde::project::coding {

using Json = nlohmann::json;

// Thrown while reading; the description follows "EDL schema validation failed: ".
struct DecodeFailure
{
    QString description;
};

// Thrown while writing a value JSON cannot hold.
struct EncodeFailure
{
    QString description;
};

// Parses a whole document; throws DecodeFailure for bytes that are not one JSON value.
[[nodiscard]] Json parse(const QByteArray &bytes);

// The shortest text that reads back to the same number, with a digit after the point for whole
// values ("2.0", "0.25", "2.00001").
[[nodiscard]] QString formatReal(double value);
// "[12, 15]".
[[nodiscard]] QString formatList(const QList<std::int64_t> &values);

// "segments[3].reason"-style names of where a value stands, for failure texts.
[[nodiscard]] QString memberPath(const QString &parent, const char *key);
[[nodiscard]] QString elementPath(const QString &parent, qsizetype index);

// Reads the members of one JSON object by key, strictly: a required member that is missing,
// null or of the wrong JSON type throws DecodeFailure; an optional one that is missing or null
// reads as none. Integers are accepted for real members; an integer member accepts a float only
// when it is a whole number that fits 64 bits.
class ObjectReader
{
public:
    // Throws when `value` is not an object. `path` names it in failure texts (empty: the top).
    // Holds a reference: `value` must outlive the reader.
    ObjectReader(const Json &value, QString path);
    ObjectReader(Json &&, QString) = delete;

    [[nodiscard]] bool has(const char *key) const;           // present and not null
    [[nodiscard]] const Json &member(const char *key) const; // required
    [[nodiscard]] QString path(const char *key) const { return memberPath(m_path, key); }

    [[nodiscard]] bool boolean(const char *key) const;
    [[nodiscard]] double real(const char *key) const;
    [[nodiscard]] std::int64_t integer(const char *key) const;
    [[nodiscard]] QString text(const char *key) const;
    [[nodiscard]] QList<std::int64_t> integers(const char *key) const;
    template <typename E> [[nodiscard]] E enumeration(const char *key) const;

    [[nodiscard]] std::optional<bool> optionalBoolean(const char *key) const;
    [[nodiscard]] std::optional<double> optionalReal(const char *key) const;
    [[nodiscard]] std::optional<std::int64_t> optionalInteger(const char *key) const;
    [[nodiscard]] std::optional<QString> optionalText(const char *key) const;
    [[nodiscard]] std::optional<QList<std::int64_t>> optionalIntegers(const char *key) const;

    // Reads an array member element by element with `read(element, elementPath)`.
    template <typename T, typename Read> [[nodiscard]] QList<T> list(const char *key, Read read) const;
    // The same, or an empty list when the member is missing or null.
    template <typename T, typename Read> [[nodiscard]] QList<T> optionalList(const char *key, Read read) const
    {
        return has(key) ? list<T>(key, read) : QList<T>();
    }

    // Every member whose key is not in `known`, as carried values.
    [[nodiscard]] EDLUnknownFields unknownFields(const QSet<QString> &known) const;

private:
    [[noreturn]] void wrongType(const char *key, const char *expected) const;

    const Json &m_object;
    QString m_path;
};

[[nodiscard]] QString describeJsonType(const Json &value);

template <typename E> E ObjectReader::enumeration(const char *key) const
{
    const QString value = text(key);
    if (const std::optional<E> result = support::fromRawValue<E>(value))
        return *result;
    QStringList allowed;
    for (const E c : support::allCases<E>())
        allowed.append(support::rawValue(c));
    throw DecodeFailure{QStringLiteral("\"%1\" must be one of %2; got \"%3\"")
                            .arg(path(key), allowed.join(QStringLiteral(", ")), value)};
}

template <typename T, typename Read> QList<T> ObjectReader::list(const char *key, Read read) const
{
    const Json &array = member(key);
    if (!array.is_array())
        wrongType(key, "an array");
    QList<T> result;
    result.reserve(qsizetype(array.size()));
    const QString here = path(key);
    for (size_t i = 0; i < array.size(); ++i)
        result.append(read(array[i], elementPath(here, qsizetype(i))));
    return result;
}

// Carried values.
[[nodiscard]] EDLJSONValue toValue(const Json &json, const QString &path);
[[nodiscard]] Json fromValue(const EDLJSONValue &value, const QString &path);

// Writers: a real throws EncodeFailure when it is not finite.
[[nodiscard]] Json real(double value, const QString &path);
[[nodiscard]] Json text(const QString &value);
[[nodiscard]] Json integers(const QList<std::int64_t> &values);
// Writes the carried keys into `object` after its own keys; a carried key wins over an own key
// of the same name.
void writeUnknownFields(const EDLUnknownFields &fields, Json &object, const QString &path);

// Builds one JSON object member by member, the writing side of ObjectReader: a real that is not
// finite throws EncodeFailure naming the member; an optional member that is none is left out.
class ObjectWriter
{
public:
    // `path` names the object in failure texts (empty: the top).
    explicit ObjectWriter(QString path) : m_path(std::move(path)) {}

    [[nodiscard]] QString path(const char *key) const { return memberPath(m_path, key); }

    void boolean(const char *key, bool value) { m_object[key] = value; }
    void integer(const char *key, std::int64_t value) { m_object[key] = value; }
    void real(const char *key, double value) { m_object[key] = coding::real(value, path(key)); }
    void text(const char *key, const QString &value) { m_object[key] = coding::text(value); }
    template <typename E> void enumeration(const char *key, E value) { text(key, support::rawValue(value)); }
    void json(const char *key, Json value) { m_object[key] = std::move(value); }

    void optionalBoolean(const char *key, const std::optional<bool> &value)
    {
        if (value)
            boolean(key, *value);
    }
    void optionalInteger(const char *key, const std::optional<std::int64_t> &value)
    {
        if (value)
            integer(key, *value);
    }
    void optionalReal(const char *key, const std::optional<double> &value)
    {
        if (value)
            real(key, *value);
    }
    void optionalText(const char *key, const std::optional<QString> &value)
    {
        if (value)
            text(key, *value);
    }

    // Writes an array member element by element with `write(element, elementPath)`.
    template <typename T, typename Write> void list(const char *key, const QList<T> &items, Write write)
    {
        Json array = Json::array();
        const QString here = path(key);
        for (qsizetype i = 0; i < items.size(); ++i)
            array.push_back(write(items[i], elementPath(here, i)));
        m_object[key] = std::move(array);
    }

    // The carried keys, after the object's own (see writeUnknownFields).
    void unknownFields(const EDLUnknownFields &fields);

    [[nodiscard]] Json take() { return std::move(m_object); }

private:
    Json m_object = Json::object();
    QString m_path;
};

// The records of the cut.
[[nodiscard]] Source readSource(const Json &json, const QString &path);
[[nodiscard]] Json writeSource(const Source &value, const QString &path);
[[nodiscard]] Segment readSegment(const Json &json, const QString &path);
[[nodiscard]] Json writeSegment(const Segment &value, const QString &path);
[[nodiscard]] RenderSettings readRenderSettings(const Json &json, const QString &path);
[[nodiscard]] Json writeRenderSettings(const RenderSettings &value, const QString &path);
[[nodiscard]] CutSpan readCutSpan(const Json &json, const QString &path);
[[nodiscard]] Json writeCutSpan(const CutSpan &value, const QString &path);
[[nodiscard]] SourceFingerprint readSourceFingerprint(const Json &json, const QString &path);
[[nodiscard]] Json writeSourceFingerprint(const SourceFingerprint &value, const QString &path);
[[nodiscard]] Audit readAudit(const Json &json, const QString &path);
[[nodiscard]] Json writeAudit(const Audit &value, const QString &path);
[[nodiscard]] PauseAnalysis readPauseAnalysis(const Json &json, const QString &path);
[[nodiscard]] Json writePauseAnalysis(const PauseAnalysis &value, const QString &path);
[[nodiscard]] AnomalyAnalysis readAnomalyAnalysis(const Json &json, const QString &path);
[[nodiscard]] Json writeAnomalyAnalysis(const AnomalyAnalysis &value, const QString &path);
[[nodiscard]] MusicPlan readMusicPlan(const Json &json, const QString &path);
[[nodiscard]] Json writeMusicPlan(const MusicPlan &value, const QString &path);
[[nodiscard]] BrollPlan readBrollPlan(const Json &json, const QString &path);
[[nodiscard]] Json writeBrollPlan(const BrollPlan &value, const QString &path);

// The document's output form: pretty-printed, keys sorted (the object type is ordered), "/" as
// is, non-ASCII text as UTF-8.
[[nodiscard]] QByteArray serialize(const Json &json);

} // namespace lumvarde::project::coding
