/*
 * Holds one JSON value as a variant and gives it typed factories, typed getters, a search for
 * whole numbers and a hash. Each factory starts from a null value and assigns one alternative, and
 * kind() is that alternative's index, so the order of Kind and the order of the variant's types
 * must stay the same. The getters do not convert between kinds. containsWholeNumber() and qHash()
 * switch on kind() and call themselves for the contents of arrays and objects.
 */
#include "project/EDLJSONValue.h"

#include <cmath>

namespace lumvarde::project {

EDLJSONValue EDLJSONValue::fromBool(bool value)
{
    EDLJSONValue v;
    v.m_value = value;
    return v;
}

EDLJSONValue EDLJSONValue::fromInt(std::int64_t value)
{
    EDLJSONValue v;
    v.m_value = value;
    return v;
}

EDLJSONValue EDLJSONValue::fromDouble(double value)
{
    EDLJSONValue v;
    v.m_value = value;
    return v;
}

EDLJSONValue EDLJSONValue::fromString(QString value)
{
    EDLJSONValue v;
    v.m_value = std::move(value);
    return v;
}

EDLJSONValue EDLJSONValue::fromArray(Array value)
{
    EDLJSONValue v;
    v.m_value = std::move(value);
    return v;
}

EDLJSONValue EDLJSONValue::fromObject(Object value)
{
    EDLJSONValue v;
    v.m_value = std::move(value);
    return v;
}

bool EDLJSONValue::toBool() const
{
    const bool *value = std::get_if<bool>(&m_value);
    return value && *value;
}

// A value made by fromDouble(3.0) gives 0 here, so a caller that must tell a stored 0 from another
// kind has to ask kind() first.
std::int64_t EDLJSONValue::toInt() const
{
    const std::int64_t *value = std::get_if<std::int64_t>(&m_value);
    return value ? *value : 0;
}

double EDLJSONValue::toDouble() const
{
    const double *value = std::get_if<double>(&m_value);
    return value ? *value : 0.0;
}

QString EDLJSONValue::toString() const
{
    const QString *value = std::get_if<QString>(&m_value);
    return value ? *value : QString();
}

// The reference points into this value, or for another kind at one shared empty array that lives
// until the program ends. The former holds only while this value is neither changed nor destroyed.
const EDLJSONValue::Array &EDLJSONValue::toArray() const
{
    static const Array empty;
    const Array *value = std::get_if<Array>(&m_value);
    return value ? *value : empty;
}

const EDLJSONValue::Object &EDLJSONValue::toObject() const
{
    static const Object empty;
    const Object *value = std::get_if<Object>(&m_value);
    return value ? *value : empty;
}

bool EDLJSONValue::containsWholeNumber() const
{
    switch (kind()) {
    case Kind::integer:
        return true;
    case Kind::floating: {
        const double value = toDouble();
        // Infinity equals its own truncation, so without the finite test it would count as whole.
        // 2.5 truncates to 2 and fails the comparison.
        return std::isfinite(value) && std::trunc(value) == value;
    }
    case Kind::array:
        for (const EDLJSONValue &element : toArray()) {
            if (element.containsWholeNumber())
                return true;
        }
        return false;
    case Kind::object:
        for (const auto &entry : toObject()) {
            if (entry.second.containsWholeNumber())
                return true;
        }
        return false;
    case Kind::boolean:
    case Kind::string:
    case Kind::null:
        return false;
    }
    return false;
}

size_t qHash(const EDLJSONValue &value, size_t seed)
{
    // Null is 0, the other kinds 1 to 6 in their order.
    const size_t discriminator = value.kind() == EDLJSONValue::Kind::null ? 0 : size_t(value.kind()) + 1;
    size_t h = qHashMulti(seed, discriminator);
    switch (value.kind()) {
    case EDLJSONValue::Kind::boolean:
        return qHashMulti(h, value.toBool());
    case EDLJSONValue::Kind::integer:
        return qHashMulti(h, qint64(value.toInt()));
    case EDLJSONValue::Kind::floating: {
        const double number = value.toDouble();
        return qHashMulti(h, number == 0.0 ? 0.0 : number);
    }
    case EDLJSONValue::Kind::string:
        return qHashMulti(h, value.toString());
    case EDLJSONValue::Kind::array:
        // Each element's hash seeds the next, so order counts. Lengths are not mixed in: [[1], 2]
        // and [[1, 2]] hash alike, and equality has to tell them apart.
        for (const EDLJSONValue &element : value.toArray())
            h = qHash(element, h);
        return h;
    case EDLJSONValue::Kind::object:
        // The map runs in key order, so equal objects feed the hash the same sequence however they
        // were filled.
        for (const auto &entry : value.toObject())
            h = qHash(entry.second, qHashMulti(h, entry.first));
        return h;
    case EDLJSONValue::Kind::null:
        return h;
    }
    return h;
}

} // namespace lumvarde::project
