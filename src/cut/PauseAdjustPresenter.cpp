/*
 * Turns a pause model into the lists, selection and summary texts of a panel. A change of the
 * model's rows starts reload(), which builds new rows on a worker; take() stores them and
 * publish() refills both lists before it signals. The texts and flags keep no state of their own
 * but are worked out at each read from the stored rows, the selected id and the model. Keep and
 * cut requests go straight to the model, and the rows here change only once it reports a change.
 */
#include "cut/PauseAdjustPresenter.h"

#include "cut/FileWorkers.h"
#include "cut/PauseRowText.h"
#include "cut/SingleSegmentEditor.h"
#include "support/ClockText.h"
#include "support/ModelFollow.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

using cut::SingleSegmentEditor;

// The three lists are children of the presenter and stay the same objects for its whole life; only
// their contents change, which is what lets their properties be constant.
PauseAdjustPresenter::PauseAdjustPresenter(QObject *parent)
    : QObject(parent), m_rowModel(new PauseListModel(PauseListModel::Kind::rows, this)),
      m_tileModel(new PauseListModel(PauseListModel::Kind::tiles, this)),
      m_bannerSpans(new ui::RecordListModel(
          {u"id"_s, u"range"_s, u"words"_s, u"quote"_s, u"isCut"_s, u"keepLabel"_s, u"actionLabel"_s},
          u"id"_s, this))
{
}

void PauseAdjustPresenter::setModel(PauseMapModel *model)
{
    if (!support::replaceModel(this, m_model, model))
        return;
    if (m_model) {
        // Every change of the cut comes with rowsChanged as well: one reading of the rows a change.
        connect(m_model, &SingleSegmentEditor::rowsChanged, this, &PauseAdjustPresenter::reload);
        // The error text is read from the model each time, so a signal is enough and no rows need
        // building.
        connect(m_model, &SingleSegmentEditor::lastErrorChanged, this, &PauseAdjustPresenter::changed);
    }
    Q_EMIT modelChanged();
    // The rows of another model's cut are not this one's.
    m_loaded = false;
    m_rows.clear();
    m_strip.clear();
    // Empties the lists right away, as the new rows arrive only after the worker is done.
    publish();
    reload();
}

void PauseAdjustPresenter::reload()
{
    // Only a change of the cut can change the guard's spans.
    m_bannerSpans->setRecords(bannerShown() ? PauseRowText::bannerSpans(*m_model->removedWordsGuard(),
                                                                        [this](const auto &span) {
                                                                            return m_model->cutsSpan(span);
                                                                        })
                                            : QVariantList());
    // Raised before the check for a model, so that removing the model also outdates a build still
    // running for it.
    const quint64 building = ++m_building;
    if (!m_model) {
        // Without a model the empty rows count as loaded, so the panel reads as empty and not as
        // still waiting.
        take({}, {});
        return;
    }
    using Rows = QList<PauseMapModel::PauseRow>;
    // The cut and its windows share their data with the model's, so the copy costs nothing here.
    fileWorker(FileWork::pauseRows)
        .run([cut = m_model->edl(), windows = m_model->windows()] {
            // Runs on the worker, so it uses only the captured copies and static functions, and
            // touches no member of the presenter.
            Rows rows = PauseMapModel::pausesOf(cut, windows);
            Rows strip = stripRows(rows);
            return std::pair{std::move(rows), std::move(strip)};
        })
        .then(this, [this, building](const std::pair<Rows, Rows> &built) {
            // Always on a later turn of the event loop, also when the worker was done before this
            // continuation was set: the list is never made in the same stretch as the panel.
            QMetaObject::invokeMethod(
                this,
                [this, building, built] {
                    // Compared in this later turn and not when the worker ends, because another
                    // reload() may have started in between.
                    if (building == m_building)
                        take(built.first, built.second);
                },
                Qt::QueuedConnection);
        });
}

// Nothing else sets m_loaded to true, so the counts and the empty state appear together with the
// rows they describe.
void PauseAdjustPresenter::take(QList<PauseMapModel::PauseRow> rows, QList<PauseMapModel::PauseRow> strip)
{
    m_rows = std::move(rows);
    m_strip = std::move(strip);
    m_loaded = true;
    publish();
}

// Needs m_rows and m_strip to be in place, since the resolved id comes from the strip. The signal
// goes last, so that whoever reads on it finds the lists already refilled.
void PauseAdjustPresenter::publish()
{
    const QString resolved = resolvedId();
    m_rowModel->set(m_rows, resolved);
    m_tileModel->set(m_strip, resolved);
    Q_EMIT changed();
}

void PauseAdjustPresenter::setSelectedPauseId(const QString &id)
{
    if (m_selectedPauseId == id)
        return;
    // Stored without checking that such a pause exists. An id set before the rows are built
    // therefore takes effect when they arrive.
    m_selectedPauseId = id;
    publish();
}
QList<PauseMapModel::PauseRow> PauseAdjustPresenter::stripRows(const QList<PauseMapModel::PauseRow> &rows)
{
    QList<PauseMapModel::PauseRow> strip;
    strip.reserve(rows.size());
    for (const PauseMapModel::PauseRow &row : rows) {
        if (row.reason == project::Reason::silence)
            strip.append(row);
    }
    return strip;
}

// With strip ids a, b and c, selecting b gives b, while an unknown or empty id gives a; an empty
// strip gives an empty id.
QString PauseAdjustPresenter::resolvedSelection(const QString &selected,
                                                const QList<PauseMapModel::PauseRow> &strip)
{
    for (const PauseMapModel::PauseRow &row : strip) {
        if (!selected.isEmpty() && row.id == selected)
            return row.id;
    }
    return strip.isEmpty() ? QString() : strip.first().id;
}

QString PauseAdjustPresenter::resolvedId() const
{
    return resolvedSelection(m_selectedPauseId, m_strip);
}

// Searches the strip and not all rows, so a filler is never the selected row, even if its id was
// passed to select().
std::optional<PauseMapModel::PauseRow> PauseAdjustPresenter::selectedRow() const
{
    const QString resolved = resolvedId();
    for (const PauseMapModel::PauseRow &row : m_strip) {
        if (row.id == resolved)
            return row;
    }
    return std::nullopt;
}

QVariantList PauseAdjustPresenter::rows() const
{
    QVariantList list;
    for (qsizetype i = 0; i < m_rowModel->count(); ++i)
        list.append(m_rowModel->record(i));
    return list;
}

QVariantList PauseAdjustPresenter::tiles() const
{
    QVariantList list;
    for (qsizetype i = 0; i < m_tileModel->count(); ++i)
        list.append(m_tileModel->record(i));
    return list;
}

bool PauseAdjustPresenter::isEmpty() const
{
    // Looks at the rows of every reason: a cut with fillers but no silences reads "0 pauses found"
    // and is still not empty.
    return m_loaded && m_rows.isEmpty();
}

bool PauseAdjustPresenter::stripScrolls() const
{
    // Seven tiles stay still; the eighth makes the strip scroll.
    return m_strip.size() > 7;
}

QString PauseAdjustPresenter::pausesFoundText() const
{
    if (!m_loaded)
        return {};
    if (m_strip.size() == 1)
        return tr("1 pause found");
    return tr("%1 pauses found").arg(m_strip.size());
}

QString PauseAdjustPresenter::keptCutText() const
{
    if (!m_loaded)
        return {};
    const auto kept =
        std::count_if(m_strip.begin(), m_strip.end(), [](const auto &row) { return row.isKept; });
    // Whatever is not kept counts as cut: 12 silences with 5 kept read "5 kept · 7 cut".
    return tr("%1 kept · %2 cut").arg(kept).arg(m_strip.size() - kept);
}

QString PauseAdjustPresenter::shortestText() const
{
    if (m_strip.isEmpty())
        return {};
    // Starting from the first row is possible only because an empty strip has returned above.
    double shortest = m_strip.first().durationS();
    for (const PauseMapModel::PauseRow &row : m_strip)
        shortest = std::min(shortest, row.durationS());
    return support::formatSeconds(shortest);
}

bool PauseAdjustPresenter::hasSelection() const
{
    return selectedRow().has_value();
}

bool PauseAdjustPresenter::selectedKept() const
{
    const auto row = selectedRow();
    return row && row->isKept;
}

QString PauseAdjustPresenter::selectedKeepLabel() const
{
    // Reads "cut" also when nothing is selected; hasSelection() tells the two cases apart.
    return selectedKept() ? tr("kept") : tr("cut");
}

bool PauseAdjustPresenter::errorShown() const
{
    return m_model && m_model->lastError().has_value();
}

QString PauseAdjustPresenter::errorText() const
{
    return m_model ? m_model->lastErrorText() : QString();
}

// When this is true, both the model and its guard exist; reload() and bannerLabel() rely on that
// when they dereference them.
bool PauseAdjustPresenter::bannerShown() const
{
    if (!m_model)
        return false;
    const auto guard = m_model->removedWordsGuard();
    return guard && !guard->autoKeptSpans.isEmpty();
}

QString PauseAdjustPresenter::bannerLabel() const
{
    return bannerShown()
               ? PauseRowText::bannerLabel(*m_model->removedWordsGuard(),
                                           [this](const auto &span) { return m_model->cutsSpan(span); })
               : QString();
}

void PauseAdjustPresenter::select(const QString &id)
{
    setSelectedPauseId(id);
}

void PauseAdjustPresenter::setKeep(const QString &id, bool keep)
{
    // No row is changed here, so a write the model refuses leaves the panel showing the actual
    // state.
    if (m_model && !id.isEmpty())
        m_model->setKeep(keep, id);
}

void PauseAdjustPresenter::setSpanCut(const QString &id, bool cut)
{
    if (m_model)
        m_model->setSpanCut(cut, id);
}

void PauseAdjustPresenter::setSelectedKeep(bool keep)
{
    // Uses the resolved id, not the stored one, so the switch acts on the pause shown as selected
    // even if no tile was pressed.
    const QString id = resolvedId();
    if (!id.isEmpty())
        setKeep(id, keep);
}

} // namespace lumvarde::cut

#include "moc_PauseAdjustPresenter.cpp"
