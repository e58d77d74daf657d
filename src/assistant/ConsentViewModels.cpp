/*
 * Presents consent state held by AssistantPermissions as properties and rows that a QML view can
 * bind to. The alert model holds at most one destination: asking sets it, the texts are computed
 * from it on each read, and every way out empties it. The list model keeps its own copy of the
 * allowed destinations and replaces it when the permissions signal a change. A grant made in the
 * alert reaches the list through a permissions object given to both.
 */
#include "assistant/ConsentViewModels.h"

#include "assistant/AssistantConsentScope.h"
#include "support/Property.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

void DestinationConsentAlertModel::setPermissions(AssistantPermissions *permissions)
{
    if (m_permissions == permissions)
        return;
    m_permissions = permissions;
    Q_EMIT permissionsChanged();
    // The message names the thumbnail provider of the permissions, so bound text must be read
    // again after a switch.
    Q_EMIT contentChanged();
}

void DestinationConsentAlertModel::setAllowSendsTestQuestion(bool value)
{
    if (support::assignIfChanged(m_allowSendsTestQuestion, value))
        Q_EMIT contentChanged();
}

QString DestinationConsentAlertModel::title() const
{
    if (unusable())
        return AssistantConsentScope::unusableEndpointTitle();
    return QCoreApplication::translate("DestinationConsentAlert", "Allow requests to %1?",
                                       "Consent alert title naming the destination")
        .arg(m_destination ? m_destination->displayLabel() : QString());
}

QString DestinationConsentAlertModel::message() const
{
    if (!m_destination)
        return {};
    if (unusable())
        return AssistantConsentScope::unusableEndpointText();
    const QString label = m_destination->displayLabel();
    const QString thumbnailProvider = m_permissions ? m_permissions->thumbnailProvider() : u"imagegen"_s;
    QString text = AssistantConsentScope::text(m_destination->provider, thumbnailProvider, label);
    // This notice goes in front of the consent text, while the test question note below is
    // appended, so the order is notice, consent, note.
    if (AssistantDestination::isServedByAnotherAccount(m_destination->origin)) {
        text = QCoreApplication::translate("DestinationConsentAlert",
                                           "Another account on this computer answers at %1, so what is sent "
                                           "there is treated as leaving this computer.",
                                           "Consent alert: why a loopback address needs consent")
                   .arg(label) +
               u'\n' + text;
    }
    if (m_allowSendsTestQuestion)
        text += u'\n' + AssistantConsentScope::testQuestionNote(label);
    return text;
}

void DestinationConsentAlertModel::ask(const AssistantDestination &destination)
{
    if (support::assignIfChanged(m_destination, destination))
        Q_EMIT contentChanged();
}

void DestinationConsentAlertModel::clear()
{
    if (!m_destination)
        return;
    m_destination.reset();
    Q_EMIT contentChanged();
}

void DestinationConsentAlertModel::allow()
{
    // Copied because clear() empties the member. Closing comes before the grant, so the alert is
    // gone whether or not consent is recorded, and a handler of allowed() can ask about another
    // destination without this call wiping it.
    const auto destination = m_destination;
    clear();
    if (!destination || !destination->isUsable() || !m_permissions)
        return;
    if (m_permissions->grantConsent(*destination))
        Q_EMIT allowed();
}

void DestinationConsentAlertModel::cancel()
{
    if (!m_destination)
        return;
    clear();
    Q_EMIT cancelled();
}

// Closes without emitting cancelled(). After Allow or Cancel the destination is already gone, so a
// dismissal that follows changes nothing.
void DestinationConsentAlertModel::dismiss()
{
    clear();
}

void AllowedDestinationsModel::setPermissions(AssistantPermissions *permissions)
{
    if (m_permissions == permissions)
        return;
    // Dropped first, or the previous permissions would go on triggering reloads.
    disconnect(m_connection);
    m_permissions = permissions;
    if (permissions)
        m_connection =
            connect(permissions, &AssistantPermissions::changed, this, &AllowedDestinationsModel::reload);
    // Runs for null too, which empties the list, and before the signal so that its handlers see
    // the new rows.
    reload();
    Q_EMIT permissionsChanged();
}

QString AllowedDestinationsModel::header() const
{
    return QCoreApplication::translate("AllowedDestinationsSection", "Allowed services",
                                       "Settings section header: destinations the assistant may send to");
}

int AllowedDestinationsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so no row has children.
    return parent.isValid() ? 0 : int(m_destinations.size());
}

QVariant AllowedDestinationsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_destinations.size())
        return {};
    const auto &destination = m_destinations[index.row()];
    switch (role) {
    case LabelRole:
    case Qt::DisplayRole:
        return destination.displayLabel();
    case KeyRole:
        return destination.key();
    default:
        return {};
    }
}

QHash<int, QByteArray> AllowedDestinationsModel::roleNames() const
{
    return {{LabelRole, "label"}, {KeyRole, "key"}};
}

void AllowedDestinationsModel::withdraw(int row)
{
    if (!m_permissions || row < 0 || row >= m_destinations.size())
        return;
    m_permissions->withdrawConsent(m_destinations[row]);
    // The permissions announce the change; reloading here as well covers one that does not.
    reload();
}

void AllowedDestinationsModel::reload()
{
    const QList<AssistantDestination> destinations =
        m_permissions ? m_permissions->allowedDestinations() : QList<AssistantDestination>();
    if (destinations == m_destinations)
        return;
    // count() reads the list being replaced, so the old value is taken first. Swapping one of
    // three destinations for another resets the model but leaves countChanged() silent.
    const int oldCount = count();
    beginResetModel();
    m_destinations = destinations;
    endResetModel();
    if (count() != oldCount)
        Q_EMIT countChanged();
}

} // namespace lumvarde::assistant

#include "moc_ConsentViewModels.cpp"
