/*
 * Puts a CutGradeModel into the form a segmented control can bind to: an index, texts and footer
 * flags computed from the model on each read. User input goes the other way, through setters that
 * only write to the model. The model answers with gradesChanged, onGradesChanged finishes the
 * update, and the chooser's own signals then make the bindings read again. With autoApply set, a
 * move to another segment also starts a run from there. Without a model the getters fall back to
 * neutral values and the setters do nothing.
 */
#include "cut/CutGradeChooser.h"

#include "support/ModelFollow.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

using Level = enums::CutLevel::Level;

} // namespace

void CutGradeChooser::setModel(CutGradeModel *model)
{
    if (!support::replaceModel(this, m_model, model))
        return;
    // Recorded before any signal can arrive, so the new model's starting level does not count as a
    // moved segment and cannot start an automatic run.
    m_shownChoice = choiceIndex();
    if (m_model) {
        connect(m_model, &CutGradeModel::gradesChanged, this, &CutGradeChooser::onGradesChanged);
        connect(m_model, &CutGradeModel::durationsChanged, this, &CutGradeChooser::durationsChanged);
        connect(m_model, &CutGradeModel::durationsChanged, this, &CutGradeChooser::stateChanged);
        connect(m_model, &cut::TrackedJobModel::stateChanged, this, &CutGradeChooser::stateChanged);
        connect(m_model, &cut::TrackedJobModel::messageChanged, this, &CutGradeChooser::stateChanged);
        connect(m_model, &cut::TrackedJobModel::engineNoticesChanged, this, &CutGradeChooser::stateChanged);
    }
    followRun(m_model);
    // Another model can change every computed value, so each of the notifying signals is sent
    // once.
    Q_EMIT modelChanged();
    Q_EMIT gradesChanged();
    Q_EMIT durationsChanged();
    Q_EMIT stateChanged();
}

void CutGradeChooser::setAutoApply(bool autoApply)
{
    if (m_autoApply == autoApply)
        return;
    m_autoApply = autoApply;
    Q_EMIT autoApplyChanged();
    // applyShown and applyEnabled read m_autoApply but are notified by stateChanged.
    Q_EMIT stateChanged();
}

void CutGradeChooser::onGradesChanged()
{
    // A custom selection follows its two fields, but only when they really moved, so the model
    // is not told about a change it already holds.
    const execution::EngineClient::CutGrade &selected = m_model->selectedGrade();
    // Ends the recursion too: after the write below the selection equals the two fields, so the
    // nested call passes this test.
    if (enums::CutLevel::row(selected.kind()).chooserOnly &&
        (selected.minSilenceS() != m_model->customMinSilenceS() ||
         selected.breathingRoomS() != m_model->customBreathingRoomS())) {
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::custom(m_model->customMinSilenceS(),
                                                                            m_model->customBreathingRoomS()));
        return; // the model's next gradesChanged finishes the update
    }
    const int shown = choiceIndex();
    // Editing a custom field keeps the same index and so never applies by itself. A level taken
    // over by followCut does move the segment, but apply() then returns early while the model is
    // idle, because that level is already the applied one.
    const bool segmentMoved = shown != m_shownChoice;
    m_shownChoice = shown;
    Q_EMIT gradesChanged();
    Q_EMIT stateChanged(); // hasUnappliedChange follows the selection
    if (segmentMoved && m_autoApply)
        m_model->apply();
}

QStringList CutGradeChooser::choiceTitles()
{
    QStringList titles;
    // The order must stay that of all(), since choiceIndex and setChoiceIndex use positions in the
    // same list.
    for (const Level level : enums::CutLevel::all())
        titles.append(enums::CutLevel::label(level));
    return titles;
}

QString CutGradeChooser::label(const execution::EngineClient::CutGrade &grade)
{
    return enums::CutLevel::label(grade.kind());
}

QString CutGradeChooser::blurb(const execution::EngineClient::CutGrade &grade)
{
    return enums::CutLevel::blurb(grade.kind());
}

QVariantList CutGradeChooser::levelLines()
{
    QVariantList lines;
    for (const Level level : enums::CutLevel::all()) {
        lines.append(QVariantMap{{u"label"_s, enums::CutLevel::label(level)},
                                 {u"blurb"_s, enums::CutLevel::blurb(level)}});
    }
    return lines;
}

QString CutGradeChooser::recommendedText()
{
    return tr("%1: recommended").arg(enums::CutLevel::label(enums::CutLevel::recommended));
}

QString CutGradeChooser::formatDuration(double seconds)
{
    // Rounding comes before the split into fields, so 59.6 gives "1:00" and not "0:60", and 3599.5
    // already takes the hour form "1:00:00".
    const long long total = std::llround(seconds);
    // The sign is taken off first because / and % on a negative number would give negative fields:
    // -75 becomes "-1:15". A value such as -0.4 rounds to 0 and gets no sign.
    const long long magnitude = total < 0 ? -total : total;
    const QString sign = total < 0 ? u"-"_s : QString();
    if (magnitude < 3600)
        return sign + u"%1:%2"_s.arg(magnitude / 60).arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return sign + u"%1:%2:%3"_s.arg(magnitude / 3600)
                      .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'))
                      .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

int CutGradeChooser::choiceIndex() const
{
    return m_model ? int(enums::CutLevel::all().indexOf(m_model->selectedGrade().kind())) : -1;
}

void CutGradeChooser::setChoiceIndex(int index)
{
    const QList<Level> levels = enums::CutLevel::all();
    if (!m_model || index < 0 || index >= levels.size())
        return;
    const Level level = levels.at(index);
    // The custom grade is built from the model's current fields, so onGradesChanged finds nothing
    // to correct.
    if (enums::CutLevel::row(level).chooserOnly) {
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::custom(m_model->customMinSilenceS(),
                                                                            m_model->customBreathingRoomS()));
    } else {
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::preset(level));
    }
}

QString CutGradeChooser::blurb() const
{
    return m_model ? blurb(m_model->selectedGrade()) : QString();
}

bool CutGradeChooser::customShown() const
{
    return m_model && enums::CutLevel::row(m_model->selectedGrade().kind()).chooserOnly;
}

double CutGradeChooser::customMinSilenceS() const
{
    return m_model ? m_model->customMinSilenceS() : 0;
}

void CutGradeChooser::setCustomMinSilenceS(double seconds)
{
    // While a preset is selected this only stores the value; it enters a grade once the custom
    // level is chosen.
    if (m_model)
        m_model->setCustomMinSilenceS(seconds);
}

double CutGradeChooser::customBreathingRoomS() const
{
    return m_model ? m_model->customBreathingRoomS() : 0;
}

void CutGradeChooser::setCustomBreathingRoomS(double seconds)
{
    if (m_model)
        m_model->setCustomBreathingRoomS(seconds);
}

bool CutGradeChooser::hasRemaining() const
{
    return m_model && m_model->remainingDuration().has_value();
}

QString CutGradeChooser::remainingText() const
{
    if (!hasRemaining())
        return u"--:--"_s;
    return formatDuration(*m_model->remainingDuration());
}

QString CutGradeChooser::sourceText() const
{
    if (!hasRemaining())
        return {};
    const std::optional<double> source = m_model->sourceDuration();
    // Written as a negated comparison so that NaN is turned away along with 0 and negative
    // lengths.
    if (!source || !(*source > 0))
        return {};
    return tr("of %1", "the source's length beside the cut's").arg(formatDuration(*source));
}

bool CutGradeChooser::applyShown() const
{
    return m_model && !running() && !m_autoApply;
}

bool CutGradeChooser::applyEnabled() const
{
    // applyShown() must come first: it is also the null check for m_model.
    return applyShown() && m_model->hasUnappliedChange();
}

execution::FailureCard CutGradeChooser::failure() const
{
    return m_model ? m_model->failureCard(execution::EngineFailureContext::CutGrade)
                   : execution::FailureCard();
}

void CutGradeChooser::apply()
{
    if (m_model)
        m_model->apply();
}

} // namespace lumvarde::cut

#include "moc_CutGradeChooser.cpp"
