/*
 * Passes the local endpoint's address and models straight through to the assistant preferences and
 * runs a two-step test: one request for reachability, then one for the list of models. The
 * preferences are read on each call and not copied here, so their change signals are enough to
 * keep the view current. The results of a test live in members that only doLocalTest() writes. The
 * note under the model field draws on both the preferences and the results, so either kind of
 * change renews it.
 */
#include "settings/BrainLocalEndpointModel.h"

#include "assistant/LocalEndpointProbe.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "support/Detach.h"

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

BrainLocalEndpointModel::BrainLocalEndpointModel(preferences::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    preferences::AssistantPreferences *assistant = m_settings->assistant();
    for (auto signal : {&preferences::AssistantPreferences::brainLocalBaseURLChanged,
                        &preferences::AssistantPreferences::brainLocalModelChanged,
                        &preferences::AssistantPreferences::visionModelChanged})
        connect(assistant, signal, this, &BrainLocalEndpointModel::localSettingsChanged);
    connect(this, &BrainLocalEndpointModel::localSettingsChanged, this,
            &BrainLocalEndpointModel::localNoteChanged);
    connect(this, &BrainLocalEndpointModel::localTestChanged, this,
            &BrainLocalEndpointModel::localNoteChanged);
}

QString BrainLocalEndpointModel::localModelNote() const
{
    const QString model = localModel();
    // An empty list proves nothing about the model, so there is no note before a test, while one
    // runs or after one that listed nothing. With "a" and "b" served and "c" set, the note says
    // that "c" is not served and names "a, b".
    if (m_availableModels.isEmpty() || model.isEmpty() || m_availableModels.contains(model))
        return {};
    //: Under the local model field after a connection test; %1 the set model, %2 the models served
    return tr("This endpoint does not serve %1. It serves: %2.").arg(model, m_availableModels.join(u", "_s));
}

QString BrainLocalEndpointModel::localBaseURL() const
{
    return m_settings->assistant()->brainLocalBaseURL();
}

QString BrainLocalEndpointModel::localBaseURLPlaceholder()
{
    return u"http://127.0.0.1:1234/v1"_s;
}

void BrainLocalEndpointModel::commitLocalBaseURL(const QString &text)
{
    // Ending an edit without a change writes nothing to the settings.
    if (text != localBaseURL())
        m_settings->assistant()->setBrainLocalBaseURL(text);
}

QString BrainLocalEndpointModel::localModel() const
{
    return m_settings->assistant()->brainLocalModel();
}

void BrainLocalEndpointModel::setLocalModel(const QString &model)
{
    m_settings->assistant()->setBrainLocalModel(model);
}

QString BrainLocalEndpointModel::visionModel() const
{
    return m_settings->assistant()->visionModel();
}

void BrainLocalEndpointModel::setVisionModel(const QString &model)
{
    m_settings->assistant()->setVisionModel(model);
}

BrainLocalEndpointModel::Connection BrainLocalEndpointModel::localConnection() const
{
    if (!m_localConnectionOK)
        return Connection::Untested;
    return *m_localConnectionOK ? Connection::Reachable : Connection::Unreachable;
}

void BrainLocalEndpointModel::testLocalEndpoint()
{
    // doLocalTest() sets this flag before it first suspends, so a second call made while a test
    // runs returns here.
    if (m_isTestingConnection)
        return;
    support::detach(doLocalTest());
}

QCoro::Task<> BrainLocalEndpointModel::doLocalTest()
{
    m_isTestingConnection = true;
    // The old result goes before the signal, so the view shows Untested, with neither models nor
    // error, while the test runs.
    m_localConnectionOK.reset();
    m_localModelsError.reset();
    m_availableModels.clear();
    Q_EMIT localTestChanged();

    // Checked after every wait before a member is touched, because the run may have ended in the
    // meantime.
    const execution::RunGuard guard = execution::RunGuard::of(this);
    // One reading of the address for both requests.
    const QString baseURL = localBaseURL();
    QCoro::Task<bool> testing = assistant::testLocalConnection(baseURL, {}, 3);
    const bool reachable = co_await std::move(testing);
    if (!guard.still())
        co_return;
    m_localConnectionOK = reachable;
    if (reachable) {
        // Reachable is shown at once while the list is still loading; isTestingConnection stays
        // true until the end.
        Q_EMIT localTestChanged();
        try {
            QCoro::Task<QStringList> listing = assistant::fetchLocalModels(baseURL);
            const QStringList models = co_await std::move(listing);
            if (!guard.still())
                co_return;
            m_availableModels = models;
            if (models.isEmpty())
                m_localModelsError = tr("The endpoint responded, but reported no models.");
        } catch (const assistant::BrainLocalEndpointError &error) {
            // The error also arrives after a wait, so the guard is needed here as well. The
            // connection stays Reachable; only the list failed.
            if (!guard.still())
                co_return;
            m_localModelsError = tr("Could not load models: %1").arg(error.description());
        }
    }
    // Cleared before the signals, so a listener of localTestFinished() can start the next test. An
    // unreachable endpoint comes here directly, with an empty list and no models error.
    m_isTestingConnection = false;
    Q_EMIT localTestChanged();
    Q_EMIT localTestFinished();
}

} // namespace lumvarde::settings

#include "moc_BrainLocalEndpointModel.cpp"
