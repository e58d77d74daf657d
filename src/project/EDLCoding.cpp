/*
 * Translates the parts of a cut between JSON and the project's record types, and names the member
 * concerned when a value does not fit. Reading starts at parse() and wraps JSON objects in an
 * ObjectReader, whose required getters throw DecodeFailure; writing builds Json values through an
 * ObjectWriter and ends in serialize(). Records whose two directions match share one fields
 * function, walked by a FieldReader or a FieldWriter, while segments and the audit are coded by
 * hand. A path string travels down beside the data for the messages. Unknown keys are gathered
 * after a record's own members and written back after them.
 */
#include "project/EDLCoding.h"
#include "support/JsonRead.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace lumvarde::project::coding {

namespace {

QString fromStd(const std::string &text)
{
    // The length is passed along, so a string holding a NUL character is converted whole instead
    // of ending there. Bytes that are not valid UTF-8 become replacement characters.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &text)
{
    // The UTF-8 bytes need a named local because the string is built from a pointer into them. As
    // in fromStd(), the explicit size keeps embedded NUL characters.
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
    // Has to come before the is_number_integer() test, which is also true for unsigned numbers:
    // there 9223372036854775808 would be read as a signed value it does not fit, instead of giving
    // none.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(number);
    }
    // Only signed storage reaches this point, so the value fits without a range test.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself does not fit; every double below it that is whole does.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        // The cast is defined only for values inside the range, which the tests above ensure. So
        // 48000.0 gives 48000, while 0.5 and 1e300 give none.
        return std::int64_t(number);
    }
    return std::nullopt;
}

// Converts an array one element at a time and gives up at the first that is not whole, so a list
// comes back complete or not at all. An empty array gives an empty list.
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
            // A number is shown as written out by the library, such as 2.5, since its type alone
            // would not explain the refusal; anything else is named by type. The path carries the
            // index, as in "word_idx_range[1]".
            throw DecodeFailure{u"%1 must be a whole number that fits a 64-bit integer, got %2"_s.arg(
                quoted(elementPath(path, qsizetype(i))),
                element.is_number() ? fromStd(element.dump()) : describeJsonType(element))};
        }
        result.append(*number);
    }
    return result;
}

} // namespace

// Turns the JSON library's exceptions into DecodeFailure, so bad syntax reaches the caller in the
// same form as a missing or mistyped member. Exceptions of other types pass through.
Json parse(const QByteArray &bytes)
{
    try {
        return support::jsonread::parse(bytes);
    } catch (const Json::exception &error) {
        QString message = QString::fromUtf8(error.what());
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest reads well.
        if (message.startsWith(u'[')) {
            // Only the first "] " ends the tag, so brackets later in the message survive. Without
            // a match the message is kept whole.
            const qsizetype close = message.indexOf(u"] "_s);
            if (close > 0)
                message = message.mid(close + 2);
        }
        throw DecodeFailure{u"the data is not valid JSON: %1"_s.arg(message)};
    }
}

QString formatReal(double value)
{
    // NaN and the infinities are answered first because the magnitude tests and the ".0" suffix
    // below make sense only for finite numbers. real() depends on this when it names a value JSON
    // cannot hold.
    if (std::isnan(value))
        return u"nan"_s;
    if (std::isinf(value))
        return value > 0 ? u"inf"_s : u"-inf"_s;
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain decimals for ordinary magnitudes, like "2.0" or "0.25"; exponent form beyond them,
    // where a decimal would be a long row of zeros.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    // Without a precision argument std::to_chars writes the shortest digits that read back as the
    // same double. It adds no terminating NUL, so the text's length has to come from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, qsizetype(result.ptr - buffer));
    // Marks a whole number as a real: 2 is written as "2" and becomes "2.0", and 0 becomes "0.0".
    // Exponent forms such as "1e+20" are left as they are.
    if (plain && !text.contains(u'.'))
        text += u".0"_s;
    return text;
}

// Gives "[3, 7]" for the values 3 and 7, and "[]" for an empty list.
QString formatList(const QList<std::int64_t> &values)
{
    QStringList parts;
    for (const std::int64_t value : values)
        parts.append(QString::number(value));
    return u"["_s + parts.join(u", "_s) + u"]"_s;
}

// An empty parent stands for the document itself, so a top-level key appears bare, without a
// leading dot. Below that, parent "cue" and key "text" give "cue.text".
QString memberPath(const QString &parent, const char *key)
{
    const QString name = QString::fromUtf8(key);
    return parent.isEmpty() ? name : parent + u'.' + name;
}

QString elementPath(const QString &parent, qsizetype index)
{
    // Both values go in through one arg() call, which fills the places in a single pass. The
    // parent can contain a key taken from the document, and with chained calls a "%2" inside such
    // a key would be replaced as well.
    return u"%1[%2]"_s.arg(parent, QString::number(index));
}

// The wording carries its article so it fits straight after "got" in the messages. All number
// storage types share one name, because the difference between them means nothing to a reader of
// the document.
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
    // Reached by kinds that JSON text cannot produce, such as the library's binary values.
    default:
        return u"an unsupported value"_s;
    }
}

// --- ObjectReader ------------------------------------------------------------------------------

ObjectReader::ObjectReader(const Json &value, QString path) : m_object(value), m_path(std::move(path))
{
    // From here on the path must be read from m_path, since the parameter has been moved from. An
    // empty path means the whole document is being read, which gets its own wording because there
    // is no member to name.
    if (!m_object.is_object()) {
        throw DecodeFailure{
            m_path.isEmpty()
                ? u"the document must be a JSON object, got %1"_s.arg(describeJsonType(value))
                : u"%1 must be an object, got %2"_s.arg(quoted(m_path), describeJsonType(value))};
    }
}

// Treats a null member like an absent one. The optional getters rest on this, so a key written as
// null reads as none and does not fail.
bool ObjectReader::has(const char *key) const
{
    const auto it = m_object.find(key);
    return it != m_object.end() && !it->is_null();
}

// The common entrance of the required getters. Missing and null both fail, but with different
// messages, so the reader of the error knows whether to add the key or fill it in.
const Json &ObjectReader::member(const char *key) const
{
    const auto it = m_object.find(key);
    if (it == m_object.end())
        throw DecodeFailure{u"required key %1 is missing"_s.arg(quoted(path(key)))};
    if (it->is_null())
        throw DecodeFailure{u"required key %1 is null"_s.arg(quoted(path(key)))};
    return *it;
}

// Does not return, and the getters rely on that: they go on to convert the value right after the
// call. The key must exist, since at() throws the library's own exception otherwise; callers have
// fetched it through member() first.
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

// Any JSON number will do, so a duration written as 12 reads as 12.0.
double ObjectReader::real(const char *key) const
{
    const Json &value = member(key);
    if (!value.is_number())
        wrongType(key, "a number");
    return value.get<double>();
}

// Accepts a whole number in any spelling, so 48000 and 48000.0 read alike. A non-number fails by
// its type, while 0.5 or a value beyond 64 bits fails with the number itself in the message.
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
    // Taken by reference, so the string is not copied before its conversion to QString.
    return fromStd(value.get_ref<const std::string &>());
}

QList<std::int64_t> ObjectReader::integers(const char *key) const
{
    return readIntegers(member(key), path(key));
}

// Optional means the key may be missing or null, not that its content is lenient: has() filters
// those two cases, and a value that is present goes through the strict getter and still throws on
// a wrong type. The other optional getters below work the same way.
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

// Collects the members whose names are not in the given set. Unlike the getters this does not skip
// null: an unknown key holding null is kept as a null value, so it can be written back.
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
    // Copies a JSON tree into the project's own value type by recursion, keeping whole numbers and
    // fractions as separate kinds so that 2 and 2.0 do not merge.
    switch (json.type()) {
    case Json::value_t::null:
        return EDLJSONValue();
    case Json::value_t::boolean:
        return EDLJSONValue::fromBool(json.get<bool>());
    case Json::value_t::number_integer:
        return EDLJSONValue::fromInt(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        // Non-negative numbers come out of the parser as unsigned, so ordinary whole numbers pass
        // here and become integers like the negative ones do.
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

// The reverse of toValue(). The path matters here, since a floating value can still be refused
// deep inside a carried object and the message has to name it.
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
        // Goes through real() so that a NaN or infinity raises EncodeFailure with its path.
        return real(value.toDouble(), path);
    case EDLJSONValue::Kind::string:
        return text(value.toString());
    case EDLJSONValue::Kind::array: {
        // Started explicitly as an array because a default-constructed Json is null, and an empty
        // list would then be written as null. The object case below does the same.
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
    // Each kind listed above returns from inside the switch; this is the result for a value
    // outside them.
    return Json(nullptr);
}

// --- Writers -----------------------------------------------------------------------------------

Json real(double value, const QString &path)
{
    // The library writes NaN and infinity as null without complaint. A required member would then
    // be refused by member() on the next read, so the failure is raised while the value and its
    // path are still known.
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
    // Begins as an empty array so that an empty list is written as [] and not as null.
    Json array = Json::array();
    for (const std::int64_t value : values)
        array.push_back(value);
    return array;
}

void writeUnknownFields(const EDLUnknownFields &fields, Json &object, const QString &path)
{
    for (const auto &[key, value] : fields) {
        const std::string name = toStd(key);
        // Assignment replaces a member of the same name that is already in the object. The carried
        // fields must therefore not contain a key the record writes itself, which holds for fields
        // gathered by ObjectReader::unknownFields() with a complete set of known keys.
        object[name] = fromValue(value, memberPath(path, name.c_str()));
    }
}

void ObjectWriter::unknownFields(const EDLUnknownFields &fields)
{
    writeUnknownFields(fields, m_object, m_path);
}

QByteArray serialize(const Json &json)
{
    // Indents by two spaces and leaves non-ASCII characters unescaped. With the replace handler, a
    // string that is not valid UTF-8 gets replacement characters where the default handler would
    // throw.
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// --- Walking a record's fields -----------------------------------------------------------------
//
// A record whose reading mirrors its writing names its members once, in a fields function
// `(f, record)` that both directions walk: FieldReader fills a record, FieldWriter writes one.
// Reading is lenient where writing is complete: a list member that is missing or null reads as
// empty, a defaulted member that is missing keeps the record's default; both are always written.
// A record that carries unknown keys has them read and written after its own members.

namespace {

// Declared ahead because the recursion runs both ways: readRecord() and writeRecord() create the
// field classes, whose record() and records() call back into them for nested records.
template <typename T, typename Fields> T readRecord(const Json &json, const QString &path, Fields fields);
template <typename T, typename Fields> Json writeRecord(const T &record, const QString &path, Fields fields);

// Offers the same method names and argument order as FieldWriter, which is what lets one generic
// fields function compile against either. A method used in a mirrored fields function must exist
// in both classes. The methods are const because readRecord() hands the reader over as const.
class FieldReader
{
public:
    FieldReader(const Json &value, QString path) : m_reader(value, std::move(path)) {}

    [[nodiscard]] const ObjectReader &reader() const { return m_reader; }

    // These four are strict: a missing or null key throws, and the member then keeps its former
    // value because the assignment is not reached.
    void boolean(const char *key, bool &into) const { into = m_reader.boolean(key); }
    void real(const char *key, double &into) const { into = m_reader.real(key); }
    void integer(const char *key, std::int64_t &into) const { into = m_reader.integer(key); }
    void text(const char *key, QString &into) const { into = m_reader.text(key); }
    template <typename E> void enumeration(const char *key, E &into) const
    {
        into = m_reader.enumeration<E>(key);
    }

    void optionalReal(const char *key, std::optional<double> &into) const
    {
        into = m_reader.optionalReal(key);
    }
    void optionalInteger(const char *key, std::optional<std::int64_t> &into) const
    {
        into = m_reader.optionalInteger(key);
    }
    void optionalText(const char *key, std::optional<QString> &into) const
    {
        into = m_reader.optionalText(key);
    }
    void optionalIntegers(const char *key, std::optional<QList<std::int64_t>> &into) const
    {
        into = m_reader.optionalIntegers(key);
    }

    // Missing or null keeps what the record was made with.
    template <typename T> void defaulted(const char *key, T &into) const
    {
        if (!m_reader.has(key))
            return;
        // The branch is chosen at compile time, since the others would not compile for the same T.
        // Any type that is neither double nor QString is taken for an enumeration, so a defaulted
        // boolean or integer would need a branch of its own, here and in FieldWriter.
        if constexpr (std::is_same_v<T, double>)
            real(key, into);
        else if constexpr (std::is_same_v<T, QString>)
            text(key, into);
        else
            enumeration(key, into);
    }

    // A nested record is required: member() throws when it is missing or null. The extended path
    // goes down with it, so an error inside names the full way to the member.
    template <typename T, typename Fields> void record(const char *key, T &into, Fields fields) const
    {
        into = readRecord<T>(m_reader.member(key), m_reader.path(key), fields);
    }
    template <typename T, typename Fields> void records(const char *key, QList<T> &into, Fields fields) const
    {
        // The fields function is captured by value and applied to each item with that item's own
        // path.
        into = m_reader.optionalList<T>(key, [fields](const Json &json, const QString &path) {
            return readRecord<T>(json, path, fields);
        });
    }

private:
    ObjectReader m_reader;
};

// Takes the plain and the other optional members from ObjectWriter and adds only what the fields
// functions need beyond it, under the names FieldReader uses.
class FieldWriter : public ObjectWriter
{
public:
    using ObjectWriter::ObjectWriter;

    void optionalIntegers(const char *key, const std::optional<QList<std::int64_t>> &value)
    {
        // None leaves the key out, while an empty list is written as []. Reading keeps the two
        // apart in the same way.
        if (value)
            json(key, integers(*value));
    }

    template <typename T> void defaulted(const char *key, const T &value)
    {
        // Written even when the value equals the default, so a document does not change its
        // meaning if a default in the record type is changed later.
        if constexpr (std::is_same_v<T, double>)
            real(key, value);
        else if constexpr (std::is_same_v<T, QString>)
            text(key, value);
        else
            enumeration(key, value);
    }

    template <typename T, typename Fields> void record(const char *key, const T &value, Fields fields)
    {
        json(key, writeRecord(value, path(key), fields));
    }
    template <typename T, typename Fields> void records(const char *key, const QList<T> &items, Fields fields)
    {
        list(key, items,
             [fields](const T &item, const QString &path) { return writeRecord(item, path, fields); });
    }
};

// Reads one record in a fixed order: check that the JSON is an object, create the record, walk its
// fields, then gather the unknown keys. The first failure throws, so a half-filled record is not
// returned.
template <typename T, typename Fields> T readRecord(const Json &json, const QString &path, Fields fields)
{
    const FieldReader reader(json, path);
    // Default construction supplies the values that defaulted() leaves in place, so a record's
    // defaults belong in its type and not in the fields functions.
    T record;
    fields(reader, record);
    // A type takes part by declaring a static knownKeys() next to an unknownFields member. A key
    // that is read by the fields function but absent from knownKeys() would land in both places;
    // written last, the carried copy would then overwrite any change made to the member.
    if constexpr (requires { T::knownKeys(); })
        record.unknownFields = reader.reader().unknownFields(T::knownKeys());
    return record;
}

template <typename T, typename Fields> Json writeRecord(const T &record, const QString &path, Fields fields)
{
    FieldWriter writer(path);
    fields(writer, record);
    // Comes after the record's own members, mirroring readRecord(). The condition must match the
    // one there, or keys would be gathered and not written back.
    if constexpr (requires { T::knownKeys(); })
        writer.unknownFields(record.unknownFields);
    return writer.take();
}

// --- The records' fields -----------------------------------------------------------------------

const auto sourceFields = [](auto &f, auto &s) {
    f.text("path", s.path);
    f.real("fps", s.fps);
    f.real("duration_s", s.durationS);
    f.integer("sample_rate", s.sampleRate);
    f.optionalInteger("audio_stream_idx", s.audioStreamIdx);
};

const auto contentRiskFields = [](auto &f, auto &risk) {
    f.integer("word_count", risk.wordCount);
    f.text("preview", risk.preview);
};

// Only "reencode" must be present. The other two fall back to the record's defaults when missing
// or null, yet appear in what is written.
const auto renderSettingsFields = [](auto &f, auto &s) {
    f.boolean("reencode", s.reencode);
    f.defaulted("loudnorm_lufs", s.loudnormLufs);
    f.defaulted("avoid_negative_ts", s.avoidNegativeTs);
};

const auto cutSpanFields = [](auto &f, auto &s) {
    f.real("start", s.start);
    f.real("end", s.end);
};

const auto sourceFingerprintFields = [](auto &f, auto &fingerprint) {
    f.text("role", fingerprint.role);
    f.text("name", fingerprint.name);
    f.integer("size_bytes", fingerprint.sizeBytes);
    f.real("duration_s", fingerprint.durationS);
    f.text("algorithm", fingerprint.algorithm);
    f.text("sha256", fingerprint.sha256);
};

// Both figures are optional, so an empty object is a valid block and reads as two absent values.
const auto evalFields = [](auto &f, auto &eval) {
    f.optionalReal("precision", eval.precision);
    f.optionalReal("recall", eval.recall);
};

const auto autoKeptSpanFields = [](auto &f, auto &s) {
    f.real("start_s", s.startS);
    f.real("end_s", s.endS);
    f.integer("word_count", s.wordCount);
    f.text("preview", s.preview);
};

// The number is required while the list may be missing, which reads the same as an empty one.
const auto removedWordsGuardFields = [](auto &f, auto &g) {
    f.integer("k", g.k);
    f.records("auto_kept_spans", g.autoKeptSpans, autoKeptSpanFields);
};

const auto preservationPolicyFields = [](auto &f, auto &policy) {
    f.integer("per_cut_max_words", policy.perCutMaxWords);
    f.real("global_max_drop_pct", policy.globalMaxDropPct);
    f.boolean("fail_on_risk_cuts", policy.failOnRiskCuts);
};

const auto preservationVerifyFields = [](auto &f, auto &v) {
    f.boolean("ok", v.ok);
    f.real("global_drop_pct", v.globalDropPct);
    f.text("checked_at", v.checkedAt);
    // The policy is part of the result and required with it: a verification without its policy
    // fails to decode.
    f.record("policy", v.policy, preservationPolicyFields);
};

const auto pauseEntryFields = [](auto &f, auto &p) {
    f.real("start_s", p.startS);
    f.real("end_s", p.endS);
    f.real("freeze_ratio", p.freezeRatio);
    f.real("motion_score", p.motionScore);
    // The member is spelled klass because class is a reserved word in C++; the JSON key keeps the
    // plain spelling.
    f.enumeration("class", p.klass);
    f.enumeration("decision", p.decision);
    f.text("decided_by", p.decidedBy);
};

const auto anomalyEntryFields = [](auto &f, auto &e) {
    f.real("start_s", e.startS);
    f.real("end_s", e.endS);
    f.real("confidence", e.confidence);
    f.enumeration("class", e.klass);
    f.text("source", e.source);
    f.boolean("overlaps_speech", e.overlapsSpeech);
    f.enumeration("decision", e.decision);
    f.text("decided_by", e.decidedBy);
    // These two may be absent or null, whereas the rest of the entry is required.
    f.optionalText("proposal", e.proposal);
    f.optionalText("recommendation", e.recommendation);
};

// The span and the mood are required. A zone without a track is valid, and gain and fades missing
// from the document come from the record's defaults.
const auto musicZoneFields = [](auto &f, auto &z) {
    f.real("start_s", z.startS);
    f.real("end_s", z.endS);
    f.enumeration("mood", z.mood);
    f.optionalText("track_ref", z.trackRef);
    f.defaulted("gain_db", z.gainDb);
    f.defaulted("fade_in_s", z.fadeInS);
    f.defaulted("fade_out_s", z.fadeOutS);
};

const auto brollCueFields = [](auto &f, auto &cue) {
    f.text("text", cue.text);
    f.optionalIntegers("word_idx_range", cue.wordIdxRange);
};

// An insert needs its asset, its span and its cue; the cue must be an object with a text, though
// its word range may be left out. Everything declared with defaulted() may be missing and is
// filled from the record.
const auto brollInsertFields = [](auto &f, auto &b) {
    f.text("asset_ref", b.assetRef);
    f.real("start_s", b.startS);
    f.real("end_s", b.endS);
    f.defaulted("mode", b.mode);
    f.defaulted("pos", b.pos);
    f.defaulted("scale", b.scale);
    f.defaulted("opacity", b.opacity);
    f.defaulted("fade_in_s", b.fadeInS);
    f.defaulted("fade_out_s", b.fadeOutS);
    f.record("cue", b.cue, brollCueFields);
    f.defaulted("decided_by", b.decidedBy);
};

// The four plans and analyses below each wrap a single list. A block that is present but lacks its
// list decodes as an empty one.
const auto pauseAnalysisFields = [](auto &f, auto &a) { f.records("pauses", a.pauses, pauseEntryFields); };
const auto anomalyAnalysisFields = [](auto &f, auto &a) {
    f.records("entries", a.entries, anomalyEntryFields);
};
const auto musicPlanFields = [](auto &f, auto &plan) { f.records("zones", plan.zones, musicZoneFields); };
const auto brollPlanFields = [](auto &f, auto &plan) {
    f.records("inserts", plan.inserts, brollInsertFields);
};

} // namespace

// --- Source, segments, render settings ---------------------------------------------------------

Source readSource(const Json &json, const QString &path)
{
    return readRecord<Source>(json, path, sourceFields);
}

Json writeSource(const Source &s, const QString &path)
{
    return writeRecord(s, path, sourceFields);
}

// Coded by hand instead of through a fields function because writing is not a mirror image: an
// absent word range is written as null. Reading accepts null and a missing key alike, so both
// spellings give the same segment.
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
    // The risk block as a whole is optional, but once present it is read strictly: a block without
    // its word count fails the segment.
    if (r.has("content_risk"))
        s.contentRisk =
            readRecord<ContentRisk>(r.member("content_risk"), r.path("content_risk"), contentRiskFields);
    // Knows the keys by Segment::knownKeys(), so a member added above has to be added there too,
    // or it would be carried a second time and written over the new value.
    s.unknownFields = r.unknownFields(Segment::knownKeys());
    return s;
}

Json writeSegment(const Segment &s, const QString &path)
{
    ObjectWriter w(path);
    w.boolean("keep", s.keep);
    w.real("start_s", s.startS);
    w.real("end_s", s.endS);
    // A segment without word indexes says so with null, where the other records leave the key out.
    w.json("word_idx_range", s.wordIdxRange ? integers(*s.wordIdxRange) : Json(nullptr));
    w.enumeration("reason", s.reason);
    w.boolean("snapped_to_silence", s.snappedToSilence);
    // Left out when there is none, unlike the word range above.
    if (s.contentRisk)
        w.json("content_risk", writeRecord(*s.contentRisk, w.path("content_risk"), contentRiskFields));
    w.unknownFields(s.unknownFields);
    return w.take();
}

RenderSettings readRenderSettings(const Json &json, const QString &path)
{
    return readRecord<RenderSettings>(json, path, renderSettingsFields);
}

Json writeRenderSettings(const RenderSettings &s, const QString &path)
{
    return writeRecord(s, path, renderSettingsFields);
}

// --- Audit -------------------------------------------------------------------------------------

CutSpan readCutSpan(const Json &json, const QString &path)
{
    // Besides being called directly, this pair of functions is handed to the list methods in
    // readAudit() and writeAudit(), so the parameters must stay in the order those expect.
    return readRecord<CutSpan>(json, path, cutSpanFields);
}

Json writeCutSpan(const CutSpan &s, const QString &path)
{
    return writeRecord(s, path, cutSpanFields);
}

SourceFingerprint readSourceFingerprint(const Json &json, const QString &path)
{
    return readRecord<SourceFingerprint>(json, path, sourceFingerprintFields);
}

Json writeSourceFingerprint(const SourceFingerprint &f, const QString &path)
{
    return writeRecord(f, path, sourceFingerprintFields);
}

// The audit is written sparingly (empty span lists and a false legacy mark are left out) and
// read leniently (a missing eval block reads as none), so it is not a mirrored record.
Audit readAudit(const Json &json, const QString &path)
{
    // Only "proposed_by" has to be present. Each other member may be missing or null, but one that
    // is present must have the right type, and the nested blocks apply their own required keys.
    const ObjectReader r(json, path);
    Audit a;
    a.proposedBy = r.text("proposed_by");
    a.approvedBy = r.optionalText("approved_by");
    a.approvedDigest = r.optionalText("approved_digest");
    // Tested with has() so that a missing list stays none while an empty one is kept as an empty
    // list; writeAudit() then leaves out the first and writes [] for the second.
    if (r.has("source_fingerprint"))
        a.sourceFingerprint = r.list<SourceFingerprint>("source_fingerprint", readSourceFingerprint);
    // When the block is missing the default-constructed result stays in place, which is what makes
    // the absence harmless here while writing still produces the block.
    if (r.has("eval"))
        a.eval = readRecord<EvalResult>(r.member("eval"), r.path("eval"), evalFields);
    a.contentProfile = r.optionalText("content_profile");
    a.zeroCloud = r.optionalBoolean("zero_cloud");
    a.cutGrade = r.optionalText("cut_grade");
    a.cutGradeMinSilenceS = r.optionalReal("cut_grade_min_silence_s");
    a.cutGradeBreathingRoomS = r.optionalReal("cut_grade_breathing_room_s");
    a.keepDemoTrimMarathons = r.optionalInteger("keep_demo_trim_marathons");
    if (r.has("removed_words_guard"))
        a.removedWordsGuard = readRecord<RemovedWordsGuard>(
            r.member("removed_words_guard"), r.path("removed_words_guard"), removedWordsGuardFields);
    if (r.has("preservation_verify"))
        a.preservationVerify = readRecord<PreservationVerify>(
            r.member("preservation_verify"), r.path("preservation_verify"), preservationVerifyFields);
    a.contractVersion = r.optionalText("contract_version");
    a.legacyUnmarkedCuts = r.optionalBoolean("legacy_unmarked_cuts");
    // For the two span lists, missing and empty mean the same, so they are plain lists and not
    // optional ones. writeAudit() accordingly leaves the key out when a list is empty.
    a.forceCutSpans = r.optionalList<CutSpan>("force_cut_spans", readCutSpan);
    a.redactSpans = r.optionalList<CutSpan>("redact_spans", readCutSpan);
    a.unknownFields = r.unknownFields(Audit::knownKeys());
    return a;
}

Json writeAudit(const Audit &a, const QString &path)
{
    ObjectWriter w(path);
    w.text("proposed_by", a.proposedBy);
    w.optionalText("approved_by", a.approvedBy);
    w.optionalText("approved_digest", a.approvedDigest);
    if (a.sourceFingerprint)
        w.list("source_fingerprint", *a.sourceFingerprint, writeSourceFingerprint);
    // Written without a condition, even if both figures are absent, so an audit read without this
    // block gains one when it is written.
    w.json("eval", writeRecord(a.eval, w.path("eval"), evalFields));
    w.optionalText("content_profile", a.contentProfile);
    w.optionalBoolean("zero_cloud", a.zeroCloud);
    w.optionalText("cut_grade", a.cutGrade);
    w.optionalReal("cut_grade_min_silence_s", a.cutGradeMinSilenceS);
    w.optionalReal("cut_grade_breathing_room_s", a.cutGradeBreathingRoomS);
    w.optionalInteger("keep_demo_trim_marathons", a.keepDemoTrimMarathons);
    if (a.removedWordsGuard)
        w.json("removed_words_guard",
               writeRecord(*a.removedWordsGuard, w.path("removed_words_guard"), removedWordsGuardFields));
    if (a.preservationVerify)
        w.json("preservation_verify",
               writeRecord(*a.preservationVerify, w.path("preservation_verify"), preservationVerifyFields));
    w.optionalText("contract_version", a.contractVersion);
    // None and false are treated alike and leave the key out; only true is recorded.
    if (a.legacyUnmarkedCuts.value_or(false))
        w.boolean("legacy_unmarked_cuts", true);
    if (!a.forceCutSpans.isEmpty())
        w.list("force_cut_spans", a.forceCutSpans, writeCutSpan);
    if (!a.redactSpans.isEmpty())
        w.list("redact_spans", a.redactSpans, writeCutSpan);
    // Last for the same reason as in writeRecord(): the audit's own members are already in place
    // when the carried keys are added.
    w.unknownFields(a.unknownFields);
    return w.take();
}

// --- Pause and anomaly analysis, music plan and b-roll plan ------------------------------------

PauseAnalysis readPauseAnalysis(const Json &json, const QString &path)
{
    // This and the functions below only bind a record type to its fields function, giving callers
    // an ordinary function per type while the templates and fields functions stay local to this
    // source.
    return readRecord<PauseAnalysis>(json, path, pauseAnalysisFields);
}

Json writePauseAnalysis(const PauseAnalysis &a, const QString &path)
{
    return writeRecord(a, path, pauseAnalysisFields);
}

AnomalyAnalysis readAnomalyAnalysis(const Json &json, const QString &path)
{
    return readRecord<AnomalyAnalysis>(json, path, anomalyAnalysisFields);
}

Json writeAnomalyAnalysis(const AnomalyAnalysis &a, const QString &path)
{
    return writeRecord(a, path, anomalyAnalysisFields);
}

MusicPlan readMusicPlan(const Json &json, const QString &path)
{
    return readRecord<MusicPlan>(json, path, musicPlanFields);
}

Json writeMusicPlan(const MusicPlan &plan, const QString &path)
{
    return writeRecord(plan, path, musicPlanFields);
}

BrollPlan readBrollPlan(const Json &json, const QString &path)
{
    return readRecord<BrollPlan>(json, path, brollPlanFields);
}

Json writeBrollPlan(const BrollPlan &plan, const QString &path)
{
    return writeRecord(plan, path, brollPlanFields);
}

} // namespace lumvarde::project::coding
