/*
 * Builds the state of the optional YouTube card from two sources: the stored account list tells
 * whether a channel is connected, and the account model tells how a running attempt goes. The step
 * itself remembers just the presence of a client secret and the picker's last error; the other
 * values are computed when read, after a shared changed signal. A successful connection and a skip
 * both end in the onFinished callback, if one is set.
 */
#include "onboarding/OnboardingYouTubeStep.h"

#include "execution/Run.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "support/Detach.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::onboarding {

OnboardingYouTubeStep::OnboardingYouTubeStep(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_settings(m_deps.settings), m_model(m_deps.model)
{
    if (m_model) {
        connect(m_model, &publish::YouTubeAccountModel::stateChanged, this, &OnboardingYouTubeStep::changed);
        connect(m_model, &publish::YouTubeAccountModel::messageChanged, this,
                &OnboardingYouTubeStep::changed);
    }
    if (m_settings) {
        // A channel connected or removed in the settings may have come with a client-secret file
        // installed there.
        connect(m_settings->publishing(), &preferences::PublishingPreferences::youtubeAccountsChanged, this,
                [this] {
                    // The refresh signals only when the secret's presence flips, so changed is
                    // emitted separately for connected() and its text.
                    refreshClientSecretPresence();
                    Q_EMIT changed();
                });
        // A client file chosen elsewhere (Settings › YouTube) is one the card needs no more.
        connect(m_settings->publishing(), &preferences::PublishingPreferences::youtubeClientSecretPathChanged,
                this, &OnboardingYouTubeStep::refreshClientSecretPresence);
    }
    refreshClientSecretPresence();
}

bool OnboardingYouTubeStep::connected() const
{
    return m_settings && !m_settings->publishing()->youtubeAccounts().isEmpty();
}

QString OnboardingYouTubeStep::connectedText() const
{
    if (!m_settings)
        return {};
    const preferences::YouTubeAccounts accounts = m_settings->publishing()->youtubeAccounts();
    if (accounts.isEmpty())
        return {};
    if (accounts.size() == 1)
        return QCoreApplication::translate("OnboardingYouTubeStep", "Connected: %1")
            .arg(accounts.first().channelName);
    // With three accounts this names the first channel and adds "+2 more", from 3 - 1.
    return QCoreApplication::translate("OnboardingYouTubeStep", "Connected: %1 +%2 more")
        .arg(accounts.first().channelName)
        .arg(accounts.size() - 1);
}

bool OnboardingYouTubeStep::busy() const
{
    return m_model && m_model->state().isBusy();
}

bool OnboardingYouTubeStep::failed() const
{
    return m_model && m_model->stateKind() == publish::YouTubeAccountModel::StateKind::Failed;
}

QString OnboardingYouTubeStep::failureText() const
{
    return failed() ? m_model->failureText() : QString();
}

QString OnboardingYouTubeStep::statusText() const
{
    // busy() is true only with a live model, so m_model needs no further test below.
    if (!busy())
        return {};
    const QString message = m_model->messageText();
    return message.isEmpty()
               ? QCoreApplication::translate("OnboardingYouTubeStep", "Waiting for browser confirmation…")
               : message;
}

bool OnboardingYouTubeStep::connectEnabled() const
{
    // Refusing while busy keeps a second attempt from starting over the first. The supplied test,
    // when set, replaces the model's own.
    if (!m_model || busy())
        return false;
    return m_deps.canConnect ? m_deps.canConnect() : m_model->canConnect();
}

void OnboardingYouTubeStep::refreshClientSecretPresence()
{
    // A supplied test decides alone; otherwise the settings are searched, and without settings the
    // answer is no.
    const bool present =
        m_deps.clientSecretPresent
            ? m_deps.clientSecretPresent()
            : m_settings &&
                  publish::YouTubeAccountModel::resolveClientSecretURL(*m_settings->publishing()).has_value();
    if (m_hasClientSecret == present)
        return;
    m_hasClientSecret = present;
    Q_EMIT changed();
}

void OnboardingYouTubeStep::clientSecretPicked(const QString &error)
{
    // An empty text clears an earlier error. The presence is looked up again in either case.
    if (m_clientSecretError != error) {
        m_clientSecretError = error;
        Q_EMIT changed();
    }
    refreshClientSecretPresence();
}

void OnboardingYouTubeStep::connectYouTube()
{
    if (!connectEnabled())
        return;
    support::detach(runConnect());
}

QCoro::Task<> OnboardingYouTubeStep::runConnect()
{
    // The guard and the model pointer are locals because the step may be destroyed during the
    // await; no member is read until the guard confirms it is still there.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const QPointer<publish::YouTubeAccountModel> model = m_model;
    auto connecting = model->connect();
    co_await std::move(connecting);
    if (!alive.still())
        co_return;
    // Decided from the stored accounts: with none there, onFinished is not called.
    if (connected() && m_deps.onFinished)
        m_deps.onFinished();
}

void OnboardingYouTubeStep::cancel()
{
    if (m_model)
        m_model->cancel();
}

void OnboardingYouTubeStep::skip()
{
    // Stored before the signal, since listeners read the flag again when changed arrives; the
    // gate's showYouTubeStep() is one of them.
    if (m_deps.defaults && !m_deps.skippedKey.isEmpty())
        m_deps.defaults->setBool(m_deps.skippedKey, true);
    Q_EMIT changed();
    if (m_deps.onFinished)
        m_deps.onFinished();
}

} // namespace lumvarde::onboarding

#include "moc_OnboardingYouTubeStep.cpp"
