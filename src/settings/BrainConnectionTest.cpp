/*
 * Shows the assistant's connection state from the readiness model and starts a test of it, asking
 * for consent first when the destination still needs it. testConnection() either verifies at once
 * or parks the destination in m_testConsent, which supplies the title and text of the question.
 * allowTestConsent() then records the consent and verifies, while cancelTestConsent() drops the
 * question. Without a readiness model the state reads as empty, not ready and not busy.
 */
#include "settings/BrainConnectionTest.h"

#include "assistant/AssistantConsentScope.h"
#include "preferences/Settings.h"
#include "readiness/ReadinessModel.h"
#include "support/Detach.h"

namespace lumvarde::settings {

BrainConnectionTest::BrainConnectionTest(preferences::Settings *settings,
                                         readiness::ReadinessModel *readinessModel, QObject *parent)
    : QObject(parent), m_settings(settings), m_readinessModel(readinessModel)
{
    if (readinessModel) {
        // The signal covers several readiness checks; those other than the assistant's are
        // filtered out.
        connect(readinessModel, &readiness::ReadinessModel::statusChanged, this,
                [this](readiness::ReadinessCheck check) {
                    if (check == readiness::ReadinessCheck::assistant)
                        Q_EMIT connectionChanged();
                });
        connect(readinessModel, &readiness::ReadinessModel::assistantActivityChanged, this,
                &BrainConnectionTest::connectionChanged);
    }
}

void BrainConnectionTest::recheck()
{
    if (m_readinessModel)
        m_readinessModel->recheckAssistant();
}

QString BrainConnectionTest::connectionLine() const
{
    if (!m_readinessModel)
        return {};
    return m_readinessModel->status(readiness::ReadinessCheck::assistant).line().value_or(QString());
}

bool BrainConnectionTest::connectionReady() const
{
    return m_readinessModel && m_readinessModel->status(readiness::ReadinessCheck::assistant)
                                   .is(readiness::ReadinessStatus::Kind::ready);
}

bool BrainConnectionTest::connectionTestBusy() const
{
    return m_readinessModel && m_readinessModel->assistantActivity().has_value();
}

void BrainConnectionTest::testConnection()
{
    // A test isn't started while the assistant check is already active.
    if (!m_readinessModel || m_readinessModel->assistantActivity())
        return;
    if (const std::optional<assistant::AssistantDestination> pending =
            m_readinessModel->assistantConsentPending()) {
        // Nothing is sent yet: the destination is kept for the question, and the test waits for
        // the answer.
        m_testConsent = pending;
        Q_EMIT testConsentChanged();
        return;
    }
    verify();
}

void BrainConnectionTest::allowTestConsent()
{
    if (!m_testConsent)
        return;
    // Copied before the reset, which destroys the stored value. Consent thus goes to the
    // destination the question named, even if the settings have changed meanwhile.
    const assistant::AssistantDestination destination = *m_testConsent;
    m_testConsent.reset();
    Q_EMIT testConsentChanged();
    // The test runs only if the grant succeeds; otherwise the question is closed and nothing more
    // happens.
    if (m_settings->assistant()->grantAssistantConsent(destination) && m_readinessModel)
        verify();
}

void BrainConnectionTest::cancelTestConsent()
{
    if (!m_testConsent)
        return;
    m_testConsent.reset();
    Q_EMIT testConsentChanged();
}

QString BrainConnectionTest::testConsentTitle() const
{
    if (!m_testConsent)
        return {};
    return tr("Allow requests to %1?", "#422 consent alert title; names the destination")
        .arg(m_testConsent->displayLabel());
}

QString BrainConnectionTest::testConsentMessage() const
{
    if (!m_testConsent)
        return {};
    const QString label = m_testConsent->displayLabel();
    // Read from the current settings at each call, whereas the provider and label come from the
    // parked destination.
    const QString thumbnailProvider = m_settings->assistant()->imageGenDestination().provider;
    return assistant::AssistantConsentScope::text(m_testConsent->provider, thumbnailProvider, label) + u'\n' +
           assistant::AssistantConsentScope::testQuestionNote(label);
}

// Callers check m_readinessModel first, as it is used here without a test. The task is detached,
// so this returns without waiting, and the outcome arrives through the signals connected in the
// constructor.
void BrainConnectionTest::verify()
{
    support::detach(m_readinessModel->verifyAssistant());
}

} // namespace lumvarde::settings

#include "moc_BrainConnectionTest.cpp"
