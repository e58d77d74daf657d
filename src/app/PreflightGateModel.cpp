#include "app/PreflightGateModel.h"

#include "preferences/Settings.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

void logRunFailure(const char *what)
{
    qCWarning(Log::app) << "preflight run failed:" << what;
}

} // namespace

PreflightGateModel::PreflightGateModel(Settings *settings, Runner runner, QString engineFolder,
                                       QObject *parent)
    : QObject(parent), m_settings(settings), m_runner(std::move(runner)),
      m_engineFolder(std::move(engineFolder))
{
    refresh();
}

PreflightGateModel::~PreflightGateModel()
{
    m_cancellation.cancel();
}

void PreflightGateModel::refresh()
{
    m_cancellation.cancel();
    m_cancellation = CancellationToken();
    m_running = true;
    Q_EMIT changed();
    run(++m_generation, m_cancellation);
}

QCoro::Task<> PreflightGateModel::run(quint64 generation, CancellationToken cancellation)
{
    QPointer<PreflightGateModel> self(this);
    PreflightResult result;
    try {
        // The runner and the task it returns live in this frame: the model may go while they
        // run, and GCC 12 destroys the temporary of a co_await expression twice.
        const Runner runner = m_runner;
        QCoro::Task<PreflightResult> running = runner(cancellation);
        result = co_await std::move(running);
    } catch (const std::exception &error) {
        // A preflight reports problems as failed rows; anything thrown is a fault of ours. The
        // gate then shows no rows and offers another run instead of a way forward.
        logRunFailure(error.what());
    }
    if (!self || generation != self->m_generation || cancellation.isCancelled())
        co_return;
    self->m_result = std::move(result);
    self->m_running = false;
    Q_EMIT self->changed();
}

QVariantList PreflightGateModel::checksVariant() const
{
    QVariantList rows;
    if (!m_result)
        return rows;
    for (const PreflightCheck &check : m_result->checks) {
        rows << QVariantMap{
            {u"name"_s, check.name},
            {u"title"_s, PreflightCheck::displayName(check.name)},
            {u"summary"_s, check.userFacingSummary()},
            {u"detail"_s, check.detail},
            {u"ok"_s, check.ok},
            {u"required"_s, check.required},
        };
    }
    return rows;
}

bool PreflightGateModel::canContinue() const
{
    return !m_running && m_result && !m_result->checks.isEmpty() && m_result->allRequiredOK();
}

QString PreflightGateModel::statusText() const
{
    if (m_running)
        //: Set-up gate while the checks run
        return QCoreApplication::translate("PreflightGate", "Checking this computer…");
    if (canContinue())
        //: Set-up gate when every required check passed
        return QCoreApplication::translate("PreflightGate", "Everything Lumvarde needs to cut is here.");
    if (m_result && m_result->checks.isEmpty())
        //: Set-up gate when the checks could not run at all
        return QCoreApplication::translate("PreflightGate", "The checks could not run. Please check again.");
    //: Set-up gate when a required check failed
    return QCoreApplication::translate(
        "PreflightGate",
        "Lumvarde cannot cut on this computer yet. Fix what says \"Setup required\", then check again.");
}

bool PreflightGateModel::continueSetup()
{
    if (!canContinue() || !m_settings)
        return false;
    m_settings->engine()->completeOnboarding(m_engineFolder);
    qCInfo(Log::app) << "set-up completed with the bundled engine";
    return true;
}

} // namespace lumvarde::app
