#pragma once

#include <QObject>
#include <QProperty>

#include <utility>

// Stored properties whose setter does nothing but store and notify: one line declares the
// property, its getter, its setter, its change signal and its bindable storage. The setter
// notifies only when the value changes. Use inside a Q_OBJECT class; the macro leaves the
// following declarations private.
//
//     LUMVARDE_PROPERTY(PublishModel, QString, title, setTitle)          // writable from QML
//     LUMVARDE_READONLY_PROPERTY(PublishModel, bool, busy, setBusy)      // set from C++ only
//
// A type with a comma in it needs an alias first.
#define LUMVARDE_STORED_PROPERTY_BODY_(Class, Type, name, setter)                                            \
public:                                                                                                      \
    [[nodiscard]] Type name() const                                                                          \
    {                                                                                                        \
        return m_##name.value();                                                                             \
    }                                                                                                        \
    void setter(const Type &value)                                                                           \
    {                                                                                                        \
        m_##name.setValue(value);                                                                            \
    }                                                                                                        \
    [[nodiscard]] QBindable<Type> bindable_##name()                                                          \
    {                                                                                                        \
        return QBindable<Type>(&m_##name);                                                                   \
    }                                                                                                        \
    Q_SIGNAL void name##Changed();                                                                           \
                                                                                                             \
private:                                                                                                     \
    Q_OBJECT_BINDABLE_PROPERTY(Class, Type, m_##name, &Class::name##Changed)

#define LUMVARDE_PROPERTY(Class, Type, name, setter)                                                         \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed BINDABLE bindable_##name)               \
    LUMVARDE_STORED_PROPERTY_BODY_(Class, Type, name, setter)

#define LUMVARDE_READONLY_PROPERTY(Class, Type, name, setter)                                                \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed BINDABLE bindable_##name)                            \
    LUMVARDE_STORED_PROPERTY_BODY_(Class, Type, name, setter)

// Computed read-only properties: the property and its getter's declaration in one line; the
// getter is defined in the source. LUMVARDE_COMPUTED notifies on the class's `changed` signal,
// LUMVARDE_COMPUTED_ON on the one named, LUMVARDE_CONSTANT never changes. Like the stored ones,
// they leave the following declarations private.
//
//     LUMVARDE_COMPUTED(QString, statusLine)                      // QString statusLine() const;
//     LUMVARDE_COMPUTED_ON(bool, isProbing, readinessChanged)
//     LUMVARDE_CONSTANT(lumvarde::ui::RecordListModel *, rows)
#define LUMVARDE_COMPUTED_GETTER_(Type, name)                                                                \
public:                                                                                                      \
    [[nodiscard]] Type name() const;                                                                         \
                                                                                                             \
private:

#define LUMVARDE_COMPUTED_ON(Type, name, signal)                                                             \
    Q_PROPERTY(Type name READ name NOTIFY signal)                                                            \
    LUMVARDE_COMPUTED_GETTER_(Type, name)

#define LUMVARDE_COMPUTED(Type, name) LUMVARDE_COMPUTED_ON(Type, name, changed)

#define LUMVARDE_CONSTANT(Type, name)                                                                        \
    Q_PROPERTY(Type name READ name CONSTANT)                                                                 \
    LUMVARDE_COMPUTED_GETTER_(Type, name)

namespace lumvarde::support {

// Stores `value` in `member` only when it differs; true when it was stored. For setters that
// notify only on a real change:
//
//     if (support::assignIfChanged(m_title, title))
//         Q_EMIT titleChanged();
template <typename T, typename V> bool assignIfChanged(T &member, V &&value)
{
    if (member == value)
        return false;
    member = std::forward<V>(value);
    return true;
}

} // namespace lumvarde::support
