#include "export/ExportPanePresenter.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde {

ExportPanePresenter::ExportPanePresenter(QObject *parent) : QObject(parent)
{
    connect(&m_alert, &DestinationConsentAlertModel::cancelled, this,
            &ExportPanePresenter::onConsentCancelled);
}

void ExportPanePresenter::setModel(ExportModel *model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_translateEnglish = m_model && m_model->translateEnglish();
    if (m_model) {
        connect(m_model, &ExportModel::pctChanged, this, &ExportPanePresenter::progressChanged);
        connect(m_model, &ExportModel::stateChanged, this, &ExportPanePresenter::progressChanged);
        connect(m_model, &ExportModel::optionsChanged, this, &ExportPanePresenter::onOptionsChanged);
    }
    Q_EMIT modelChanged();
    Q_EMIT progressChanged();
    Q_EMIT optionsChanged();
}

void ExportPanePresenter::setSettings(Settings *settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    Q_EMIT modelChanged();
}

QString ExportPanePresenter::percentText(double pct)
{
    if (!std::isfinite(pct))
        return u"0%"_s;
    return tr("%1%", "export progress percent").arg(std::llround(std::clamp(pct, 0.0, 100.0)));
}

QString ExportPanePresenter::percentText() const
{
    return percentText(m_model ? m_model->pct() : 0);
}

bool ExportPanePresenter::optionsEnabled() const
{
    return m_model && !m_model->isRunning();
}

bool ExportPanePresenter::musicBed() const
{
    return m_model && m_model->musicBed();
}

void ExportPanePresenter::setMusicBed(bool on)
{
    if (!m_model)
        return;
    m_model->setMusicBed(on);
    if (m_settings)
        m_settings->publishing()->setAutoExportMusicBed(on);
}

bool ExportPanePresenter::translateEnglish() const
{
    return m_model && m_model->translateEnglish();
}

void ExportPanePresenter::setTranslateEnglish(bool on)
{
    if (!m_model)
        return;
    m_model->setTranslateEnglish(on);
    if (m_settings)
        m_settings->publishing()->setAutoExportTranslateEnglish(on);
}

QString ExportPanePresenter::translateToggleLabel() const
{
    return m_model ? m_model->translateToggleLabel() : QString();
}

void ExportPanePresenter::onOptionsChanged()
{
    // The switch may move from the user or from the model itself; either way a turn on is checked
    // for consent, and a turn off never is.
    const bool on = m_model->translateEnglish();
    if (on != m_translateEnglish) {
        m_translateEnglish = on;
        if (const std::optional<AssistantDestination> destination = m_model->translateConsentToAsk(on))
            m_alert.ask(*destination);
    }
    Q_EMIT optionsChanged();
}

void ExportPanePresenter::onConsentCancelled()
{
    if (!m_model)
        return;
    m_model->setTranslateEnglish(false);
    if (m_settings)
        m_settings->publishing()->setAutoExportTranslateEnglish(false);
}

} // namespace lumvarde
