#pragma once

#include "cut/SingleSegmentEditor.h"

#include <QObject>
#include <QPointer>

namespace lumvarde::cut {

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

// Calls the presenter's `changed` whenever the editor's rows, its cut or its error line change.
template <typename Presenter>
void followEditor(SingleSegmentEditor *editor, Presenter *presenter, void (Presenter::*changed)())
{
    if (!editor)
        return;
    for (auto signal : {&SingleSegmentEditor::rowsChanged, &SingleSegmentEditor::edlChanged,
                        &SingleSegmentEditor::lastErrorChanged})
        QObject::connect(editor, signal, presenter, changed);
}

} // namespace lumvarde::cut
