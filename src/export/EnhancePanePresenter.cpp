/*
 * Turns the state of an EnhanceModel and the workspace's approval and source facts into the texts
 * and switches an enhance pane shows, and passes the user's actions back to the model. The model's
 * signals are regrouped into gate, state, options and progress signals, and the values are
 * computed afresh on each read, so a missing signal means a stale display. Starting a run and
 * loading bed settings are queued on the event loop, while cancelling and changing options act
 * directly. The model is held by a weak pointer, so the accessors also have to answer without one.
 */
#include "export/EnhancePanePresenter.h"

#include "execution/EngineFailurePresentation.h"
#include "support/Detach.h"
#include "ui/RevealInFiles.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {
// Shown while the model has no speed of its own; it is not written to the model.
constexpr int defaultSpeed = 10;
constexpr int minSpeed = 2;
constexpr int maxSpeed = 40;
} // namespace

EnhancePanePresenter::EnhancePanePresenter(QObject *parent) : QObject(parent)
{
    for (auto signal :
         {&EnhancePanePresenter::isApprovedChanged, &EnhancePanePresenter::sourceBlockReasonChanged,
          &EnhancePanePresenter::canJumpToApproveChanged})
        connect(this, signal, this, &EnhancePanePresenter::gateChanged);
}

// Swaps the watched model; null is allowed and leaves the pane with its fallback texts. The model
// and its run are separate senders, so both are disconnected, or the old run would go on moving
// the percent.
void EnhancePanePresenter::setModel(EnhanceModel *model)
{
    if (m_model == model)
        return;
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(m_model->run(), nullptr, this, nullptr);
    }
    m_model = model;
    if (m_model) {
        // A done that was there before the pane showed is not a new result.
        m_done.restart(m_model->stateKind());
        connect(m_model, &EnhanceModel::stateChanged, this, &EnhancePanePresenter::onStateChanged);
        // Options include the timelapse switch, which is one of the start gates, so the gate is
        // announced along with them.
        connect(m_model, &EnhanceModel::optionsChanged, this, [this] {
            Q_EMIT optionsChanged();
            Q_EMIT gateChanged();
        });
        connect(m_model, &EnhanceModel::bedChanged, this, &EnhancePanePresenter::optionsChanged);
        connect(m_model->run(), &execution::Run::percentChanged, this,
                &EnhancePanePresenter::progressChanged);
        // producedName and showResult are notified by stateChanged, so a new file has to raise
        // that signal. It is emitted directly, without passing through the check for a new result.
        connect(m_model, &EnhanceModel::producedFileChanged, this, &EnhancePanePresenter::stateChanged);
    }
    // All values derive from the model, so each group is announced after a swap, even when the new
    // model is null.
    Q_EMIT modelChanged();
    Q_EMIT stateChanged();
    Q_EMIT optionsChanged();
    Q_EMIT gateChanged();
    Q_EMIT progressChanged();
}

void EnhancePanePresenter::onStateChanged()
{
    // Fed with each state change, not just Done, because an arrival can be told only from the
    // states before it.
    const bool becameDone = m_done.arrived(m_model->stateKind());
    // Sent before produced(), so bindings already show the result when a handler of produced()
    // runs.
    Q_EMIT stateChanged();
    if (becameDone)
        Q_EMIT produced();
}

QString EnhancePanePresenter::buttonTitle() const
{
    if (m_model && m_model->stateKind() == EnhanceModel::StateKind::Done)
        //: enhance button title after success
        return tr("Create again");
    //: enhance button title
    return tr("Create enhanced version");
}

bool EnhancePanePresenter::running() const
{
    return m_model && m_model->stateKind() == EnhanceModel::StateKind::Enhancing;
}

bool EnhancePanePresenter::startEnabled() const
{
    // A running step does not turn this off; enhance() itself ignores a start while one is under
    // way.
    return m_model && isApproved() && m_model->timelapseEnabled() && sourceBlockReason().isEmpty();
}

QString EnhancePanePresenter::calloutReason() const
{
    // Gates are named one at a time, in the order the user can clear them. With no approval and
    // the timelapse switch off, the text is about approval; the switch is named once approval is
    // there.
    if (!isApproved())
        //: gate callout reason
        return tr("Approve first");
    if (m_model && !m_model->timelapseEnabled())
        // The switch that opens this gate sits in this pane, so the callout names it there.
        //: gate callout reason
        return tr("Turn on \"Timelapse instead of cut\" above");
    return sourceBlockReason();
}

QString EnhancePanePresenter::calloutAction() const
{
    // Approval is the one gate with a jump. The other reasons, or a workspace that cannot offer
    // the jump, give an empty text, which also empties the hint.
    if (!isApproved() && canJumpToApprove())
        //: gate callout action
        return tr("Go to approval");
    return {};
}

QString EnhancePanePresenter::calloutHint() const
{
    if (calloutAction().isEmpty())
        return {};
    //: accessibility hint for the gate action button
    return tr("jumps to approval");
}

int EnhancePanePresenter::calloutLineLimit() const
{
    // The two fixed gate texts are held to two lines. A source reason comes from outside with
    // unknown length, so it is not limited.
    if (!isApproved() || (m_model && !m_model->timelapseEnabled()))
        return 2;
    return 0;
}

int EnhancePanePresenter::speed() const
{
    if (!m_model || !m_model->timelapseSpeed())
        return defaultSpeed;
    // The model stores a fraction while the pane shows whole steps: 7.5 is shown as 8.
    return static_cast<int>(std::lround(*m_model->timelapseSpeed()));
}

void EnhancePanePresenter::setSpeed(int speed)
{
    // Compared with the shown speed, so setting 10 while none is chosen leaves the model without a
    // speed.
    if (!m_model || speed == this->speed())
        return;
    // Values outside 2 to 40 are pulled to the nearest end: 1 becomes 2 and 55 becomes 40.
    m_model->setTimelapseSpeed(double(std::clamp(speed, minSpeed, maxSpeed)));
}

QString EnhancePanePresenter::speedText() const
{
    return u"%1×"_s.arg(speed());
}

QString EnhancePanePresenter::volumeText() const
{
    // Two decimals with a point in any locale, such as 0.25. The fallback equals the model's
    // initial volume.
    return QString::asprintf("%.2f", m_model ? m_model->bedVolume() : 0.25);
}

bool EnhancePanePresenter::hasMusicFile() const
{
    // Tells that a path is set, not that the file exists.
    return m_model && m_model->bedPath().has_value();
}

QString EnhancePanePresenter::musicCaption() const
{
    if (!hasMusicFile())
        return tr("Choose a music file first to enable the music bed.");
    return tr("Ducked music bed under the speech.");
}

QString EnhancePanePresenter::musicButtonTitle() const
{
    return hasMusicFile() ? tr("Change music file…") : tr("Choose music file…");
}

QString EnhancePanePresenter::musicFileText() const
{
    if (!hasMusicFile())
        return tr("No music file selected");
    return QFileInfo(*m_model->bedPath()).fileName();
}

QString EnhancePanePresenter::percentText() const
{
    const double pct = m_model ? m_model->run()->percent() : 0;
    // Rounded to the nearest whole number, so 42.5 reads 43%; without a model it reads 0%.
    return u"%1%"_s.arg(static_cast<long long>(std::llround(pct)));
}

QString EnhancePanePresenter::producedName() const
{
    // A new run does not clear the file, so the name of the last result stays available while the
    // next run is going.
    if (!m_model || !m_model->producedFile())
        return {};
    return QFileInfo(*m_model->producedFile()).fileName();
}

bool EnhancePanePresenter::showResult() const
{
    // Done is required as well, which hides an earlier file while a new run is going or after it
    // failed.
    return m_model && m_model->stateKind() == EnhanceModel::StateKind::Done && m_model->producedFile();
}

bool EnhancePanePresenter::notApproved() const
{
    return m_model && m_model->stateKind() == EnhanceModel::StateKind::NotApproved;
}

std::optional<execution::EngineFailurePresentation> EnhancePanePresenter::failurePresentation() const
{
    if (!m_model || !m_model->state().error())
        return std::nullopt;
    return m_model->state().error()->presentation(execution::EngineFailureContext::Enhance, true);
}

QString EnhancePanePresenter::failureHeadline() const
{
    const std::optional<execution::EngineFailurePresentation> failure = failurePresentation();
    return failure ? failure->headline : QString();
}

QString EnhancePanePresenter::failureNextStep() const
{
    const std::optional<execution::EngineFailurePresentation> failure = failurePresentation();
    return failure ? failure->nextStep : QString();
}

QString EnhancePanePresenter::failureDetail() const
{
    const std::optional<execution::EngineFailurePresentation> failure = failurePresentation();
    // Two things can be absent, the failure and its detail; both give an empty text.
    return failure ? failure->detail.value_or(QString()) : QString();
}

void EnhancePanePresenter::chooseBedFile(const QUrl &file)
{
    if (!m_model || file.isEmpty())
        return;
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty())
        return;
    m_model->setBedPath(path);
}

void EnhancePanePresenter::start()
{
    if (!startEnabled())
        return;
    // The model is the timer's context, so a model destroyed before the timer fires drops the
    // call. The lambda does not use the presenter, so the run still starts if the pane has closed
    // by then.
    QTimer::singleShot(0, m_model.data(), [model = m_model] {
        if (model)
            model->startEnhance();
    });
}

void EnhancePanePresenter::revealProduced() const
{
    if (!m_model || !m_model->producedFile())
        return;
    ui::revealInFiles(*m_model->producedFile());
}

void EnhancePanePresenter::cancel()
{
    // Needs no queueing, as it starts no coroutine from the QML call.
    if (m_model)
        m_model->cancel();
}

void EnhancePanePresenter::loadBedSettings()
{
    if (!m_model)
        return;
    QTimer::singleShot(0, m_model.data(), [model = m_model] {
        // Nobody awaits the load, so the task is detached; its results reach the pane through
        // bedChanged.
        if (model)
            support::detach(model->loadPersistedBedSettings());
    });
}

} // namespace lumvarde

#include "moc_EnhancePanePresenter.cpp"
