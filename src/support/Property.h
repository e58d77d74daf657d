#pragma once

#include <QObject>
#include <QProperty>

// Stored properties whose setter does nothing but store and notify: one line declares the
// property, its getter, its setter, its change signal and its bindable storage. The setter
// notifies only when the value changes. Use inside a Q_OBJECT class; the macro leaves the
// following declarations private.
//
//     LUMVARDE_PROPERTY(PublishModel, QString, title, setTitle)          // writable from QML
//     LUMVARDE_READONLY_PROPERTY(PublishModel, bool, busy, setBusy)      // set from C++ only
//
// A type with a comma in it needs an alias first.
#define LUMVARDE_STORED_PROPERTY_BODY_(Class, Type, name, setter)                                     \
public:                                                                                              \
    [[nodiscard]] Type name() const { return m_##name.value(); }                                     \
    void setter(const Type &value) { m_##name.setValue(value); }                                     \
    [[nodiscard]] QBindable<Type> bindable_##name() { return QBindable<Type>(&m_##name); }           \
    Q_SIGNAL void name##Changed();                                                                   \
                                                                                                     \
private:                                                                                             \
    Q_OBJECT_BINDABLE_PROPERTY(Class, Type, m_##name, &Class::name##Changed)

#define LUMVARDE_PROPERTY(Class, Type, name, setter)                                                 \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed BINDABLE bindable_##name)       \
    LUMVARDE_STORED_PROPERTY_BODY_(Class, Type, name, setter)

#define LUMVARDE_READONLY_PROPERTY(Class, Type, name, setter)                                        \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed BINDABLE bindable_##name)                    \
    LUMVARDE_STORED_PROPERTY_BODY_(Class, Type, name, setter)
