/*
 * Collects a start and an end position and hands them to the model as a range to remove.
 * setStart() and setEnd() fill the pair, canAdd() judges it, and add() passes it on and clears it.
 * The model's signals are forwarded as the editor's own, which is how the computed properties and
 * the range rows stay current. Without a model, add(), remove() and recompute() do nothing.
 */
#include "cut/ForceCutEditor.h"

#include "support/ModelFollow.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

ForceCutEditor::ForceCutEditor(QObject *parent)
    : TrackedJobPresenter(parent),
      // A range's identity is its own id: two ranges over the same times stay two rows.
      m_ranges(new ui::RecordListModel({u"id"_s, u"times"_s, u"length"_s, u"removeName"_s}, u"id"_s, this))
{
    // Bound to the editor's own signal rather than the model's, so the rows are rebuilt both when
    // the ranges change and when the model is swapped.
    connect(this, &ForceCutEditor::rangesChanged, this, [this] { m_ranges->setRecords(rangeRecords()); });
}

void ForceCutEditor::setModel(ForceCutModel *model)
{
    if (!support::replaceModel(this, m_model, model))
        return;
    if (m_model) {
        connect(m_model, &TrackedJobModel::stateChanged, this, &ForceCutEditor::stateChanged);
        // canAdd also depends on whether a run is going on but is announced by pendingChanged, so
        // a change of the model's state has to raise that signal too.
        connect(m_model, &TrackedJobModel::stateChanged, this, &ForceCutEditor::pendingChanged);
        connect(m_model, &TrackedJobModel::messageChanged, this, &ForceCutEditor::stateChanged);
        connect(m_model, &ForceCutModel::warningMessageChanged, this, &ForceCutEditor::stateChanged);
        connect(m_model, &ForceCutModel::rangesChanged, this, &ForceCutEditor::rangesChanged);
    }
    followRun(m_model);
    // A new model, or none, can change every property, so all four signals go out, after the
    // connections are made.
    Q_EMIT modelChanged();
    Q_EMIT stateChanged();
    Q_EMIT pendingChanged();
    Q_EMIT rangesChanged();
}

QString ForceCutEditor::formatTimestamp(double seconds)
{
    if (std::isnan(seconds) || std::isinf(seconds) || seconds < 0)
        return u"?:??"_s;
    // Player positions never come near it, but a huge value must not overflow the integer.
    const double rounded = std::round(seconds);
    // The largest long long becomes 2^63 as a double, one more than fits, so the comparison has to
    // include equality.
    if (rounded >= double(std::numeric_limits<long long>::max()))
        return u"?:??"_s;
    const long long s = (long long)rounded;
    // The choice is made on the rounded value: 3599.6 becomes 3600 and reads "1:00:00", not
    // "59:60". 75 reads "1:15".
    if (s < 3600)
        return u"%1:%2"_s.arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return u"%1:%2:%3"_s.arg(s / 3600)
        .arg(s % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ForceCutEditor::startLabel() const
{
    if (!m_pendingStart)
        return tr("Set start", "Redaction start button");
    return tr("Start: %1", "Redaction start button").arg(formatTimestamp(*m_pendingStart));
}

QString ForceCutEditor::endLabel() const
{
    if (!m_pendingEnd)
        return tr("Set end", "Redaction end button");
    return tr("End: %1", "Redaction end button").arg(formatTimestamp(*m_pendingEnd));
}

bool ForceCutEditor::bothValid() const
{
    // A position the player did not know is no position to compare.
    return m_pendingStart && m_pendingEnd && !std::isnan(*m_pendingStart) && !std::isnan(*m_pendingEnd);
}

QString ForceCutEditor::validationText() const
{
    // Equal positions are refused as well, since they enclose nothing. While one is unset or
    // unknown there is no message, yet canAdd() stays false.
    if (bothValid() && *m_pendingStart >= *m_pendingEnd)
        return tr("End must be after start.");
    return {};
}

bool ForceCutEditor::canAdd() const
{
    return m_model && bothValid() && *m_pendingStart < *m_pendingEnd && !running();
}

bool ForceCutEditor::succeeded() const
{
    return m_model && m_model->stateKind() == TrackedJobModel::StateKind::Succeeded;
}

QString ForceCutEditor::message() const
{
    return m_model ? m_model->messageText() : QString();
}

QString ForceCutEditor::warningMessage() const
{
    return m_model ? m_model->warningMessage().value_or(QString()) : QString();
}

execution::FailureCard ForceCutEditor::failure() const
{
    return m_model ? m_model->failureCard(execution::EngineFailureContext::ForceCut)
                   : execution::FailureCard();
}

// Rows are in the order of the model's ranges, so a row's index is the one remove() expects.
QList<QVariantMap> ForceCutEditor::rangeRecords() const
{
    QList<QVariantMap> rows;
    if (!m_model)
        return rows;
    for (const ForceCutModel::Range &range : m_model->ranges()) {
        const QString start = formatTimestamp(range.start);
        const QString end = formatTimestamp(range.end);
        rows.append(QVariantMap{
            {u"id"_s, range.id.toString(QUuid::WithoutBraces)},
            {u"times"_s, tr("%1 – %2", "a range to remove").arg(start, end)},
            {u"length"_s,
             tr("(%1)", "length of a range to remove").arg(formatTimestamp(range.end - range.start))},
            {u"removeName"_s, tr("Remove range %1–%2").arg(start, end)},
        });
    }
    return rows;
}

QString ForceCutEditor::rangesHeading() const
{
    return tr("Ranges to remove (%1)").arg(m_model ? m_model->ranges().size() : 0);
}

// Tells only whether there is something to remove; recompute() checks for a run in progress
// separately.
bool ForceCutEditor::canRecompute() const
{
    return m_model && !m_model->ranges().isEmpty();
}

QString ForceCutEditor::recomputeHint() const
{
    return canRecompute() ? tr("Recomputes the cut and removes the marked ranges unconditionally.")
                          : tr("Please add at least one range first.");
}

void ForceCutEditor::setStart(double seconds)
{
    m_pendingStart = seconds;
    Q_EMIT pendingChanged();
}

void ForceCutEditor::setEnd(double seconds)
{
    m_pendingEnd = seconds;
    Q_EMIT pendingChanged();
}

void ForceCutEditor::add()
{
    if (!canAdd())
        return;
    // canAdd() has made sure that both positions are set. They are read here before the resets
    // empty them, ready for the next range.
    m_model->addRange(*m_pendingStart, *m_pendingEnd);
    m_pendingStart.reset();
    m_pendingEnd.reset();
    Q_EMIT pendingChanged();
}

void ForceCutEditor::remove(int index)
{
    // The index comes from the view, so it is checked against the model's present ranges. During a
    // run the ranges stay as they are.
    if (m_model && !running() && index >= 0 && index < m_model->ranges().size())
        m_model->removeRange(index);
}

void ForceCutEditor::recompute()
{
    if (m_model && canRecompute() && !running())
        m_model->recompute();
}

} // namespace lumvarde::cut

#include "moc_ForceCutEditor.cpp"
