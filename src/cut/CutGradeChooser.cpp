#include "cut/CutGradeChooser.h"

#include "cut/ModelFollow.h"
#include "cut/ScrubbableNumber.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

using Kind = execution::EngineClient::CutGrade::Kind;

constexpr Kind choices[] = {Kind::Gentle, Kind::Standard, Kind::Aggressive, Kind::Custom};

} // namespace

void CutGradeChooser::setModel(CutGradeModel *model)
{
    if (!cut::replaceModel(this, m_model, model))
        return;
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
    Q_EMIT stateChanged();
}

void CutGradeChooser::onGradesChanged()
{
    // A custom selection follows its two fields, but only when they really moved, so the model
    // is not told about a change it already holds.
    const execution::EngineClient::CutGrade &selected = m_model->selectedGrade();
    if (selected.kind() == Kind::Custom && (selected.minSilenceS() != m_model->customMinSilenceS() ||
                                            selected.breathingRoomS() != m_model->customBreathingRoomS())) {
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::custom(m_model->customMinSilenceS(),
                                                                            m_model->customBreathingRoomS()));
        return; // the model's next gradesChanged finishes the update
    }
    const int shown = choiceIndex();
    const bool segmentMoved = shown != m_shownChoice;
    m_shownChoice = shown;
    Q_EMIT gradesChanged();
    Q_EMIT stateChanged(); // hasUnappliedChange follows the selection
    if (segmentMoved && m_autoApply)
        m_model->apply();
}

QStringList CutGradeChooser::choiceTitles()
{
    return {tr("Gentle", "cut-level option"), tr("Standard", "cut-level option"),
            tr("Aggressive", "cut-level option"), tr("Custom", "cut-level option in the segmented control")};
}

QString CutGradeChooser::label(const execution::EngineClient::CutGrade &grade)
{
    return choiceTitles().at(int(grade.kind()));
}

QString CutGradeChooser::blurb(const execution::EngineClient::CutGrade &grade)
{
    switch (grade.kind()) {
    case Kind::Gentle:
        return tr("Calm cut for monologues, with long pauses preserved.", "cut-level description");
    case Kind::Standard:
        return tr("Balanced cut with breathing pauses.", "cut-level description");
    case Kind::Aggressive:
        return tr("Tightens hard: removes more silence and pauses.", "cut-level description");
    case Kind::Custom:
        return tr("Custom values for minimum silence and breathing pause.", "cut-level description");
    }
    return {};
}

QVariantList CutGradeChooser::levelLines()
{
    QVariantList lines;
    for (const execution::EngineClient::CutGrade &grade :
         {execution::EngineClient::CutGrade::gentle(), execution::EngineClient::CutGrade::standard(),
          execution::EngineClient::CutGrade::aggressive(), execution::EngineClient::CutGrade::custom(0, 0)})
        lines.append(QVariantMap{{u"label"_s, label(grade)}, {u"blurb"_s, blurb(grade)}});
    return lines;
}

QString CutGradeChooser::recommendedText()
{
    return tr("%1: recommended").arg(label(execution::EngineClient::CutGrade::gentle()));
}

QString CutGradeChooser::formatDuration(double seconds)
{
    const long long total = std::llround(seconds);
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
    return m_model ? int(m_model->selectedGrade().kind()) : -1;
}

void CutGradeChooser::setChoiceIndex(int index)
{
    if (!m_model || index < 0 || index >= int(std::size(choices)))
        return;
    switch (choices[index]) {
    case Kind::Gentle:
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::gentle());
        break;
    case Kind::Standard:
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::standard());
        break;
    case Kind::Aggressive:
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::aggressive());
        break;
    case Kind::Custom:
        m_model->setSelectedGrade(execution::EngineClient::CutGrade::custom(m_model->customMinSilenceS(),
                                                                            m_model->customBreathingRoomS()));
        break;
    }
}

QString CutGradeChooser::blurb() const
{
    return m_model ? blurb(m_model->selectedGrade()) : QString();
}

bool CutGradeChooser::customShown() const
{
    return m_model && m_model->selectedGrade().kind() == Kind::Custom;
}

double CutGradeChooser::customMinSilenceS() const
{
    return m_model ? m_model->customMinSilenceS() : 0;
}

void CutGradeChooser::setCustomMinSilenceS(double seconds)
{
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
