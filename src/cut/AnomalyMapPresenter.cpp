/*
 * Turns an AnomalyRowModel into the texts and row records that a QML list binds to. The model's
 * three change signals are joined into the presenter's one changed signal, which rebuilds the
 * records and tells bindings to read the computed texts again. Nothing is cached apart from the
 * record list; the getters ask the model each time and cope with having none.
 */
#include "cut/AnomalyMapPresenter.h"

#include "cut/AnomalyRowText.h"
#include "cut/SingleSegmentEditor.h"
#include "support/ClockText.h"
#include "support/ModelFollow.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

// Calls the presenter's `changed` whenever the editor's rows, its cut or its error line change.
template <typename Presenter>
void followEditor(SingleSegmentEditor *editor, Presenter *presenter, void (Presenter::*changed)())
{
    if (!editor)
        return;
    // The loop works because the three signals share one signature; a signal with parameters could
    // not join this list.
    for (auto signal : {&SingleSegmentEditor::rowsChanged, &SingleSegmentEditor::edlChanged,
                        &SingleSegmentEditor::lastErrorChanged})
        QObject::connect(editor, signal, presenter, changed);
}

} // namespace

AnomalyMapPresenter::AnomalyMapPresenter(QObject *parent)
    : QObject(parent),
      m_rows(new ui::RecordListModel({u"id"_s, u"startS"_s, u"timeRange"_s, u"isKept"_s}, u"id"_s, this))
{
    // Connected in the constructor and therefore ahead of outside listeners. Qt calls slots in
    // connection order, so those listeners find the rows already updated.
    connect(this, &AnomalyMapPresenter::changed, this, [this] { m_rows->setRecords(rowRecords()); });
}

void AnomalyMapPresenter::setModel(AnomalyRowModel *model)
{
    if (!support::replaceModel(this, m_model, model))
        return;
    followEditor(m_model.data(), this, &AnomalyMapPresenter::changed);
    Q_EMIT modelChanged();
    // Also sent when the model was set to null, which empties the rows and puts the three
    // durations back to zero.
    Q_EMIT changed();
}

QString AnomalyMapPresenter::remainingText() const
{
    return support::formatTimecode(m_model ? m_model->remainingDurationS() : 0);
}

QString AnomalyMapPresenter::cutText() const
{
    return support::formatTimecode(m_model ? m_model->tiledCutDurationS() : 0);
}

QString AnomalyMapPresenter::totalText() const
{
    return support::formatTimecode(m_model ? m_model->remainingDurationS() + m_model->tiledCutDurationS()
                                           : 0);
}

bool AnomalyMapPresenter::errorShown() const
{
    return m_model && m_model->lastError().has_value();
}

QString AnomalyMapPresenter::errorText() const
{
    return m_model ? m_model->lastErrorText() : QString();
}

QList<QVariantMap> AnomalyMapPresenter::rowRecords() const
{
    QList<QVariantMap> list;
    if (!m_model)
        return list;
    for (const AnomalyRowModel::AnomalyRow &row : m_model->anomalies())
        list.append(AnomalyRowText::row(row));
    return list;
}

bool AnomalyMapPresenter::isEmpty() const
{
    return !m_model || m_model->anomalies().isEmpty();
}

// Changes no presenter state itself: the switch's new position arrives through the model's
// signals, so a refused change leaves the rows as the model has them.
void AnomalyMapPresenter::setKeep(const QString &id, bool keep)
{
    if (m_model)
        m_model->setKeep(keep, id);
}

} // namespace lumvarde::cut

#include "moc_AnomalyMapPresenter.cpp"
