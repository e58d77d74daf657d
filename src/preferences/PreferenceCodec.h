#pragma once

#include "enums/CutLevel.h"
#include "preferences/UuidText.h"
#include "support/TextTable.h"
#include "support/UserDefaults.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>
#include <type_traits>

namespace lumvarde::preferences {

// How one type of preference sits in the store: stored() is the value under a key, none when the
// key is missing or holds something else; write() puts a value there. The generated preference
// classes read and write only through these, so a type is stored the same way everywhere.
template <typename T> struct PreferenceCodec;

// A type the store keeps as it is, through a getter and a setter of its own.
template <typename T, std::optional<T> (support::UserDefaults::*Read)(QStringView) const,
          void (support::UserDefaults::*Write)(QStringView, const T &)>
struct DirectPreferenceCodec
{
    static std::optional<T> stored(const support::UserDefaults &store, QStringView key)
    {
        return (store.*Read)(key);
    }
    static void write(support::UserDefaults &store, QStringView key, const T &value)
    {
        (store.*Write)(key, value);
    }
};

template <>
struct PreferenceCodec<QString>
    : DirectPreferenceCodec<QString, &support::UserDefaults::string, &support::UserDefaults::setString>
{
};
template <>
struct PreferenceCodec<QStringList> : DirectPreferenceCodec<QStringList, &support::UserDefaults::stringList,
                                                            &support::UserDefaults::setStringList>
{
};
template <>
struct PreferenceCodec<QByteArray>
    : DirectPreferenceCodec<QByteArray, &support::UserDefaults::data, &support::UserDefaults::setData>
{
};
template <>
struct PreferenceCodec<QDateTime>
    : DirectPreferenceCodec<QDateTime, &support::UserDefaults::date, &support::UserDefaults::setDate>
{
};

// Kept as its canonical text; any other text reads as none.
template <> struct PreferenceCodec<QUuid>
{
    static std::optional<QUuid> stored(const support::UserDefaults &store, QStringView key)
    {
        return parseUuid(store.string(key).value_or(QString()));
    }
    static void write(support::UserDefaults &store, QStringView key, const QUuid &value)
    {
        store.setString(key, canonicalUuidText(value));
    }
};

// A choice is kept as the text of its case; an unknown text reads as none.
template <typename E>
requires std::is_enum_v<E>
struct PreferenceCodec<E>
{
    static std::optional<E> stored(const support::UserDefaults &store, QStringView key)
    {
        return support::fromRawValue<E>(QStringView(store.string(key).value_or(QString())));
    }
    static void write(support::UserDefaults &store, QStringView key, E value)
    {
        store.setString(key, support::rawValue(value));
    }
};

// The automatic cut's level is kept as its id; a level the automatic cut does not offer (the
// chooser-only one) reads as none, like an unknown text.
template <> struct PreferenceCodec<enums::CutLevel::Level>
{
    static std::optional<enums::CutLevel::Level> stored(const support::UserDefaults &store, QStringView key)
    {
        const auto level = enums::CutLevel::fromId(store.string(key).value_or(QString()));
        if (!level || enums::CutLevel::row(*level).chooserOnly)
            return std::nullopt;
        return level;
    }
    static void write(support::UserDefaults &store, QStringView key, enums::CutLevel::Level value)
    {
        store.setString(key, enums::CutLevel::id(value));
    }
};

template <typename T>
[[nodiscard]] T readPreference(const support::UserDefaults &store, QStringView key, const T &fallback)
{
    return PreferenceCodec<T>::stored(store, key).value_or(fallback);
}

// A switch that is off by default is on for anything that reads as true (a number, "yes"); one
// that is on by default goes off only for a stored false.
template <>
[[nodiscard]] inline bool readPreference(const support::UserDefaults &store, QStringView key,
                                         const bool &fallback)
{
    return fallback ? store.storedBool(key).value_or(true) : store.boolValue(key);
}

template <typename T>
[[nodiscard]] std::optional<T> readPreference(const support::UserDefaults &store, QStringView key,
                                              const std::optional<T> &)
{
    return PreferenceCodec<T>::stored(store, key);
}

template <typename T> void writePreference(support::UserDefaults &store, QStringView key, const T &value)
{
    PreferenceCodec<T>::write(store, key, value);
}

template <> inline void writePreference(support::UserDefaults &store, QStringView key, const bool &value)
{
    store.setBool(key, value);
}

// No value removes the key.
template <typename T>
void writePreference(support::UserDefaults &store, QStringView key, const std::optional<T> &value)
{
    if (value)
        PreferenceCodec<T>::write(store, key, *value);
    else
        store.remove(key);
}

// What QML reads of a preference that C++ holds as a record or optional value.
[[nodiscard]] inline QVariant preferenceVariant(const QUuid &id)
{
    return canonicalUuidText(id);
}

template <typename T> [[nodiscard]] QVariant preferenceVariant(const T &value)
{
    return QVariant::fromValue(value);
}

template <typename T> [[nodiscard]] QVariant preferenceVariant(const std::optional<T> &value)
{
    return value ? preferenceVariant(*value) : QVariant();
}

} // namespace lumvarde::preferences
