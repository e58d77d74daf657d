/*
 * Ties one window's notice to a claim held in the settings: claim() takes it and sets m_shown, and
 * dismiss() or the destructor gives it back. While m_shown is true this object holds the claim, so
 * an instance that never got it releases nothing.
 */
#include "app/MigrationNotice.h"

#include "assistant/BrainProviderOption.h"
#include "preferences/AssistantPreferences.h"

#include <QCoreApplication>

namespace lumvarde::app {

MigrationNotice::MigrationNotice(preferences::Settings *settings, std::function<void()> openImageGeneration,
                                 QObject *parent)
    : QObject(parent), m_settings(settings), m_openImageGeneration(std::move(openImageGeneration))
{
    // text() is built from the current provider on each read, so a provider change has to emit
    // changed() for bindings to read it again.
    if (m_settings)
        connect(m_settings->assistant(), &preferences::AssistantPreferences::brainProviderChanged, this,
                &MigrationNotice::changed);
}

MigrationNotice::~MigrationNotice()
{
    if (m_shown && m_settings)
        m_settings->releaseOpenRouterMigrationNotice();
}

QString MigrationNotice::text() const
{
    const QString provider = m_settings ? m_settings->assistant()->brainProvider() : QString();
    //: One-time notice after the retired OpenRouter assistant was replaced; %1 names the new one
    return QCoreApplication::translate(
               "MigrationNotice",
               "Your assistant is now %1. OpenRouter is no longer offered as an assistant in this version.")
        .arg(assistant::BrainProviderOption::option(provider).title());
}

void MigrationNotice::claim()
{
    // The claim comes last because it has an effect: a repeated call stops at m_shown.
    if (m_shown || !m_settings || !m_settings->claimOpenRouterMigrationNotice())
        return;
    m_shown = true;
    // Recorded on showing, not in dismiss(), so closing the window without "OK" still counts.
    m_settings->assistant()->setOpenRouterAssistantMigrationNoticeShown(true);
    Q_EMIT changed();
}

void MigrationNotice::openImageGeneration()
{
    if (m_openImageGeneration)
        m_openImageGeneration();
}

void MigrationNotice::dismiss()
{
    if (!m_shown)
        return;
    // Cleared so that the destructor does not release a second time.
    m_shown = false;
    if (m_settings)
        m_settings->releaseOpenRouterMigrationNotice();
    Q_EMIT changed();
}

} // namespace lumvarde::app

#include "moc_MigrationNotice.cpp"
