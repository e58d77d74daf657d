/*
 * Turns the model's pool, selection and run state into texts, limits and enabled flags for the
 * card, and passes slider moves and the apply click back to the model. Nearly everything is
 * computed on reading, so one changed signal is enough to refresh the view. Attaching a model
 * first records its count and target as seen; after that each selection signal is compared with
 * those two values to find which one moved. Without a model or pool the readers fall back to zeros
 * and empty values.
 */
#include "cut/KeepMorePresenter.h"

#include "support/ClockText.h"
#include "support/ModelFollow.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

void KeepMorePresenter::setModel(KeepMoreModel *model)
{
    // Leaving early for the same model also keeps the connections below from being made twice.
    if (!support::replaceModel(this, m_model, model))
        return;
    if (m_model) {
        // What the card first shows is taken as seen: showing it derives nothing.
        m_seenN = m_model->selectedN();
        m_seenTarget = m_model->targetLengthS();
        connect(m_model, &KeepMoreModel::selectionChanged, this, &KeepMorePresenter::onSelectionChanged);
        for (auto signal : {&KeepMoreModel::poolChanged, &KeepMoreModel::appliedChanged})
            connect(m_model, signal, this, &KeepMorePresenter::changed);
        for (auto signal : {&cut::TrackedJobModel::stateChanged, &cut::TrackedJobModel::messageChanged,
                            &cut::TrackedJobModel::engineNoticesChanged})
            connect(m_model, signal, this, &KeepMorePresenter::changed);
    }
    followRun(m_model);
    Q_EMIT modelChanged();
    Q_EMIT changed();
}

// With lengths 100, 90, 75 and count 0, a target of 80 sets the count to 1; that signal re-enters
// here and moves the target to 90, which resolves to 1 again and ends the chain. If the count was
// already 1, the target stays at 80.
void KeepMorePresenter::onSelectionChanged()
{
    // Each value remembered before the model is asked, so the change the model makes in answer
    // (which comes back through here) is not answered again.
    if (m_model->selectedN() != m_seenN) {
        m_seenN = m_model->selectedN();
        m_model->updateTargetFromN();
    }
    if (m_model->targetLengthS() != m_seenTarget) {
        m_seenTarget = m_model->targetLengthS();
        m_model->updateNFromTarget();
    }
    Q_EMIT changed();
}

double KeepMorePresenter::keptPercent(double estimatedS, double sourceS)
{
    return sourceS > 0 ? estimatedS / sourceS * 100 : 0;
}

bool KeepMorePresenter::hasPool() const
{
    return m_model && m_model->pool();
}

// Asks for the percentage too, so recommendationText() can dereference both optionals.
bool KeepMorePresenter::recommendationShown() const
{
    return m_model && m_model->recommendedN() && m_model->recommendedKeptPercent();
}

QString KeepMorePresenter::recommendationText() const
{
    if (!recommendationShown())
        return {};
    return tr("Recommended: N=%1 → ~%2 % kept")
        .arg(*m_model->recommendedN())
        .arg(*m_model->recommendedKeptPercent());
}

int KeepMorePresenter::poolCount() const
{
    return hasPool() ? int(m_model->pool()->count()) : 0;
}

double KeepMorePresenter::count() const
{
    return m_model ? double(m_model->selectedN()) : 0;
}

void KeepMorePresenter::setCount(double value)
{
    // NaN and infinity are turned away first, as llround has no defined result for them.
    if (!m_model || !std::isfinite(value))
        return;
    const qint64 n = std::llround(value);
    if (n != m_model->selectedN())
        m_model->setSelectedN(n);
}

QString KeepMorePresenter::countText() const
{
    return tr("%1 of %2", "waiting pauses trimmed of those in the pool")
        .arg(m_model ? m_model->selectedN() : 0)
        .arg(poolCount());
}

// Stricter than targetEnabled(): a pool that lists no pauses leaves the count nothing to choose
// from.
bool KeepMorePresenter::countEnabled() const
{
    return !running() && poolCount() > 0;
}

double KeepMorePresenter::targetLengthS() const
{
    return m_model ? m_model->targetLengthS() : 0;
}

void KeepMorePresenter::setTargetLengthS(double seconds)
{
    if (m_model && std::isfinite(seconds))
        m_model->setTargetLengthS(seconds);
}

double KeepMorePresenter::targetMaximumS() const
{
    // A slider needs a range; a source of no length still gets a sliver.
    return std::max(hasPool() ? m_model->pool()->sourceDurationS : 0.0, 0.0001);
}

QString KeepMorePresenter::targetText() const
{
    return support::formatTimecode(targetLengthS());
}

bool KeepMorePresenter::targetEnabled() const
{
    return !running() && hasPool();
}

// Read from the table at the selected count, not from the target, so it can be longer than the
// target: 90 for a target of 80 in a table of 100, 90, 75.
double KeepMorePresenter::estimatedS() const
{
    return hasPool() ? m_model->pool()->remaining(m_model->selectedN()) : 0;
}

QString KeepMorePresenter::estimatedText() const
{
    return support::formatTimecode(estimatedS());
}

QString KeepMorePresenter::sourceText() const
{
    return tr("of %1", "the source's length beside the estimated one")
        .arg(support::formatTimecode(hasPool() ? m_model->pool()->sourceDurationS : 0));
}

QString KeepMorePresenter::keptText() const
{
    const double percent = keptPercent(estimatedS(), hasPool() ? m_model->pool()->sourceDurationS : 0);
    // Rounded to a whole percent, 500 s of 600 s giving 83; a quotient that is not finite shows as
    // 0.
    return tr("(%1 % kept)").arg(std::isfinite(percent) ? std::llround(percent) : 0);
}

bool KeepMorePresenter::applyShown() const
{
    return hasPool() && !running();
}

execution::FailureCard KeepMorePresenter::failure() const
{
    return hasPool() ? m_model->failureCard(execution::EngineFailureContext::KeepMore)
                     : execution::FailureCard();
}

// The returned task is not awaited: a QCoro task starts at once and runs on after its handle is
// gone, so this call returns at the first suspension.
void KeepMorePresenter::apply()
{
    if (m_model && m_model->pool())
        m_model->apply();
}

} // namespace lumvarde::cut

#include "moc_KeepMorePresenter.cpp"
