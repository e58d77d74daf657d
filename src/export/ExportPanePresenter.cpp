/*
 * Turns an ExportModel's state into the texts, switches and gates of the export pane, and passes
 * the user's choices back to it. Model signals are folded into a few coarse ones: progressChanged,
 * optionsChanged, gateChanged and modelChanged, after which views read the getters again. The
 * getters accept a missing model, and those about progress compute their answer from the run at
 * the moment of the call. Switches write to the model and, if settings are attached, to the stored
 * preferences too. Turning on English subtitles may also raise the consent alert, and declining it
 * turns the switch off.
 */
#include "export/ExportPanePresenter.h"

#include "export/steps/ExportStep.h"

#include "execution/ProgressActivity.h"
#include "pipeline/PipelinePhaseList.h"

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace lumvarde {

ExportPanePresenter::ExportPanePresenter(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    connect(&m_alert, &assistant::DestinationConsentAlertModel::cancelled, this,
            &ExportPanePresenter::onConsentCancelled);
    // Approval and the source's block reason both decide exportEnabled() and the callout, so a
    // change of either is passed on as one gateChanged.
    connect(this, &ExportPanePresenter::approvedChanged, this, &ExportPanePresenter::gateChanged);
    connect(this, &ExportPanePresenter::sourceBlockReasonChanged, this, &ExportPanePresenter::gateChanged);
}

void ExportPanePresenter::setModel(ExportModel *model)
{
    if (m_model == model)
        return;
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        // The run is a sender of its own, so dropping the model's connections would leave the old
        // run's progress still arriving here.
        disconnect(m_model->render(), nullptr, this, nullptr);
    }
    m_model = model;
    // Taken over before optionsChanged is connected: a model that arrives with the switch already
    // on then counts as no change and raises no consent question.
    m_translateEnglish = m_model && m_model->translateEnglish();
    // The state the pane first shows is not news: only a later change to done is told.
    m_done.restart(m_model ? m_model->stateKind() : ExportModel::StateKind::Idle);
    if (m_model) {
        connect(m_model->render(), &execution::Run::percentChanged, this,
                &ExportPanePresenter::progressChanged);
        connect(m_model->render(), &execution::Run::messageChanged, this,
                &ExportPanePresenter::progressChanged);
        connect(m_model, &ExportModel::stateChanged, this, &ExportPanePresenter::onStateChanged);
        connect(m_model, &ExportModel::optionsChanged, this, &ExportPanePresenter::onOptionsChanged);
    }
    m_delivered.setModel(m_model);
    Q_EMIT modelChanged();
    Q_EMIT progressChanged();
    Q_EMIT optionsChanged();
    Q_EMIT gateChanged();
}

void ExportPanePresenter::onStateChanged()
{
    const bool finished = m_done.arrived(m_model->stateKind());
    Q_EMIT progressChanged();
    // Sent after progressChanged, so views have been told to re-read the finished state before
    // anyone reacts to the new delivery.
    if (finished)
        Q_EMIT produced();
}

bool ExportPanePresenter::running() const
{
    return m_model && m_model->isRunning();
}

QString ExportPanePresenter::stepLabel(ExportModel::StateKind state)
{
    return ExportStep::runningText(state);
}

QString ExportPanePresenter::stepLabel() const
{
    return stepLabel(m_model ? m_model->stateKind() : ExportModel::StateKind::Idle);
}

// Read against the clock, so the answer can change with time alone, without a signal from the run;
// tick() covers that.
std::optional<pipeline::PipelinePhaseRow::Running> ExportPanePresenter::status() const
{
    if (!running())
        return std::nullopt;
    return m_model->render()->status(m_clock());
}

QString ExportPanePresenter::trailingText() const
{
    const std::optional<pipeline::PipelinePhaseRow::Running> now = status();
    if (!now)
        return {};
    return pipeline::PipelinePhaseList::trailingText(*now).value_or(QString());
}

QString ExportPanePresenter::engineLine() const
{
    if (!running())
        return {};
    const std::optional<pipeline::PipelinePhaseRow::Running> now = status();
    // A running export may still have no status, in which case the engine's message is shown as
    // for an active step.
    const execution::ProgressActivity activity = now ? now->activity : execution::ProgressActivity::active();
    const QString message = m_model->render()->message();
    return execution::ProgressStallDetector::engineMessageLine(
               message.isEmpty() ? std::nullopt : std::optional(message), activity)
        .value_or(QString());
}

QString ExportPanePresenter::stallWarning() const
{
    const std::optional<pipeline::PipelinePhaseRow::Running> now = status();
    if (!now || !now->activity.isStalled())
        return {};
    return execution::ProgressStallDetector::warning(now->activity).value_or(QString());
}

execution::FailureCard ExportPanePresenter::failure() const
{
    if (!m_model || m_model->stateKind() != ExportModel::StateKind::Failed || !m_model->state().error())
        return {};
    return execution::failureCard(m_model->state().error(), execution::EngineFailureContext::Export);
}

bool ExportPanePresenter::notApproved() const
{
    return m_model && m_model->stateKind() == ExportModel::StateKind::NotApproved;
}

// Approval comes first: while it is missing, a blocked source is not mentioned, and only then does
// the callout offer an action.
QString ExportPanePresenter::calloutReason() const
{
    if (!approved())
        return tr("Approve first");
    return sourceBlockReason();
}

bool ExportPanePresenter::calloutHasAction() const
{
    return !approved();
}

int ExportPanePresenter::calloutLineLimit() const
{
    return approved() ? 0 : 2;
}

QString ExportPanePresenter::exportButtonTitle() const
{
    if (m_model && m_model->stateKind() == ExportModel::StateKind::Done)
        return tr("Export again", "Export button title after a finished export");
    return tr("Export", "Export button title");
}

bool ExportPanePresenter::exportEnabled() const
{
    return approved() && sourceBlockReason().isEmpty();
}

// Called repeatedly by the pane's owner to refresh time-dependent texts such as the stall warning;
// it does nothing while no step runs.
void ExportPanePresenter::tick()
{
    if (running())
        Q_EMIT progressChanged();
}

void ExportPanePresenter::startExport(bool includeMaster)
{
    // The gate is checked again here, so a call that comes when the button should be disabled
    // starts nothing.
    if (m_model && !running() && exportEnabled())
        m_model->startExport(includeMaster);
}

void ExportPanePresenter::setSettings(preferences::Settings *settings)
{
    if (m_settings == settings)
        return;
    // The observer handle belongs to the old settings, so it is given back before the pointer and
    // the handle are overwritten.
    if (m_settings)
        m_settings->assistant()->removeAssistantPermissionObserver(m_assistantObserver);
    m_settings = settings;
    if (m_settings) {
        // The switch names where the subtitles go; it follows a change of the assistant.
        QPointer<ExportPanePresenter> self(this);
        m_assistantObserver = m_settings->assistant()->addAssistantPermissionObserver([self] {
            if (self)
                Q_EMIT self->optionsChanged();
        });
    }
    Q_EMIT modelChanged();
}

// The settings may outlive the pane, so the callback registered with them is taken back here.
ExportPanePresenter::~ExportPanePresenter()
{
    if (m_settings)
        m_settings->assistant()->removeAssistantPermissionObserver(m_assistantObserver);
}

QString ExportPanePresenter::percentText(double pct)
{
    // Tested before clamping, since a NaN passes through std::clamp and has no defined rounding.
    // Infinity also gives 0%, while finite values are clamped and then rounded half up: 130 gives
    // 100%, -3 gives 0% and 42.5 gives 43%.
    if (!std::isfinite(pct))
        return u"0%"_s;
    return tr("%1%", "export progress percent").arg(std::llround(std::clamp(pct, 0.0, 100.0)));
}

QString ExportPanePresenter::percentText() const
{
    return percentText(m_model ? m_model->render()->percent() : 0);
}

// Approval and the source play no part here, so options can be chosen before the cut may be
// exported.
bool ExportPanePresenter::optionsEnabled() const
{
    return m_model && !m_model->isRunning();
}

// Both arguments are member function pointers, called on the model and on the publishing
// preferences. Without a model nothing is remembered either; without settings the choice lives in
// the model only.
template <typename Apply, typename Remember>
void ExportPanePresenter::setSwitch(bool on, Apply apply, Remember remember)
{
    if (!m_model)
        return;
    std::invoke(apply, *m_model, on);
    if (m_settings)
        std::invoke(remember, *m_settings->publishing(), on);
}

bool ExportPanePresenter::musicBed() const
{
    return m_model && m_model->musicBed();
}

void ExportPanePresenter::setMusicBed(bool on)
{
    setSwitch(on, &ExportModel::setMusicBed, &preferences::PublishingPreferences::setAutoExportMusicBed);
}

bool ExportPanePresenter::translateEnglish() const
{
    return m_model && m_model->translateEnglish();
}

void ExportPanePresenter::setTranslateEnglish(bool on)
{
    setSwitch(on, &ExportModel::setTranslateEnglish,
              &preferences::PublishingPreferences::setAutoExportTranslateEnglish);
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
    // optionsChanged covers every option, so the last seen value tells whether this switch moved;
    // otherwise changing the music bed would ask for consent again. It is updated before asking,
    // so a nested call compares with the new value.
    if (on != m_translateEnglish) {
        m_translateEnglish = on;
        if (const std::optional<assistant::AssistantDestination> destination =
                m_model->translateConsentToAsk(on))
            m_alert.ask(*destination);
    }
    Q_EMIT optionsChanged();
}

// Uses the user's own setter, so model and preferences end up alike.
void ExportPanePresenter::onConsentCancelled()
{
    // Declined: the switch goes off and is remembered off.
    setTranslateEnglish(false);
}

} // namespace lumvarde

#include "moc_ExportPanePresenter.cpp"
