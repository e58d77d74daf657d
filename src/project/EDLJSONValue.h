#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace lumvarde::project {

// One JSON value of a cut that this build has no field for. Such values are carried through a
// read and a rewrite unchanged, so a newer engine's additions survive an edit made here.
//
// Integers and floats are different kinds: 3 and 3.0 are unequal, and each is written back the
// way it was read. A number is an integer when it was written without a fraction or exponent and
// fits a signed 64-bit integer; every other number is a float.
class EDLJSONValue
{
public:
    // In the order the kinds are tried when a value is read.
    enum class Kind { boolean, integer, floating, string, array, object, null };

    using Array = std::vector<EDLJSONValue>;
    using Object = std::map<QString, EDLJSONValue>;

    EDLJSONValue() = default; // null
    static EDLJSONValue fromBool(bool value);
    static EDLJSONValue fromInt(std::int64_t value);
    static EDLJSONValue fromDouble(double value);
    static EDLJSONValue fromString(QString value);
    static EDLJSONValue fromArray(Array value);
    static EDLJSONValue fromObject(Object value);

    [[nodiscard]] Kind kind() const { return Kind(m_value.index()); }
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }

    // The content of the value's own kind; the other kinds give an empty or zero value.
    [[nodiscard]] bool toBool() const;
    [[nodiscard]] std::int64_t toInt() const;
    [[nodiscard]] double toDouble() const;
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const Array &toArray() const;
    [[nodiscard]] const Object &toObject() const;

    // Whether an integer, or a finite float without a fraction (2.0, -0.0, 1e20), stands anywhere
    // in the value. A rewrite cannot tell whether such a number was meant as an integer, so an
    // approval that covers one is never carried over.
    [[nodiscard]] bool containsWholeNumber() const;

    // Same kind and equal content; floats by numeric value.
    friend bool operator==(const EDLJSONValue &, const EDLJSONValue &) = default;

private:
    std::variant<bool, std::int64_t, double, QString, Array, Object, std::monostate> m_value{
        std::monostate{}};
};

// The keys of a record this build does not know, by key text.
using EDLUnknownFields = EDLJSONValue::Object;

// Kind and content; a float zero hashes alike whatever its sign, as it compares equal.
size_t qHash(const EDLJSONValue &value, size_t seed = 0);

} // namespace lumvarde::project
