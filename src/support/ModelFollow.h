#pragma once

#include <QObject>
#include <QPointer>

namespace lumvarde::support {

// Points a presenter at another model: every connection from the old model to the presenter
// ends. False when it is the model the presenter already shows.
template <typename Model> bool replaceModel(QObject *presenter, QPointer<Model> &current, Model *next)
{
    if (current == next)
        return false;
    if (current)
        QObject::disconnect(current, nullptr, presenter, nullptr);
    current = next;
    return true;
}

} // namespace lumvarde::support
