#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "support/Property.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::assistant {

// The alert that asks whether assistant data may go to one destination. The destination being
// asked about is the whole state: ask() sets it, and Allow, Cancel and a dismissal clear it.
// Allow records consent through the permissions and emits allowed() only when that worked (a
// destination whose endpoint changed while the alert was open records nothing). An unusable
// endpoint address is not asked about: the alert says how to fix it and offers only OK.
class DestinationConsentAlertModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::assistant::AssistantPermissions *permissions READ permissions WRITE setPermissions
                   NOTIFY permissionsChanged)
    Q_PROPERTY(bool allowSendsTestQuestion READ allowSendsTestQuestion WRITE setAllowSendsTestQuestion NOTIFY
                   contentChanged)
    Q_PROPERTY(bool presented READ presented NOTIFY contentChanged)
    Q_PROPERTY(bool unusable READ unusable NOTIFY contentChanged)
    // "Allow requests to <label>?", empty while nothing is asked.
    LUMVARDE_COMPUTED_ON(QString, title, contentChanged)
    LUMVARDE_COMPUTED_ON(QString, message, contentChanged)

public:
    using QObject::QObject;

    [[nodiscard]] AssistantPermissions *permissions() const { return m_permissions; }
    void setPermissions(AssistantPermissions *permissions);
    [[nodiscard]] bool allowSendsTestQuestion() const { return m_allowSendsTestQuestion; }
    void setAllowSendsTestQuestion(bool value);

    [[nodiscard]] std::optional<AssistantDestination> destination() const { return m_destination; }
    [[nodiscard]] bool presented() const { return m_destination.has_value(); }
    [[nodiscard]] bool unusable() const { return m_destination && !m_destination->isUsable(); }

    void ask(const AssistantDestination &destination);
    Q_INVOKABLE void ask(const QString &provider, const QString &origin)
    {
        ask(AssistantDestination{provider, origin});
    }
    Q_INVOKABLE void allow();
    Q_INVOKABLE void cancel();
    // The alert went away without a button (Escape, the window closed).
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void permissionsChanged();
    void contentChanged();
    void allowed();
    void cancelled();

private:
    void clear();

    QPointer<AssistantPermissions> m_permissions;
    std::optional<AssistantDestination> m_destination;
    bool m_allowSendsTestQuestion = false;
};

// The allowed services of the assistant settings: one row per destination on the consent list,
// in list order, each with a way to withdraw it. Follows every change of the permissions.
class AllowedDestinationsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::assistant::AssistantPermissions *permissions READ permissions WRITE setPermissions
                   NOTIFY permissionsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "Allowed services".
    LUMVARDE_CONSTANT(QString, header)

public:
    enum Role { LabelRole = Qt::UserRole + 1, KeyRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] AssistantPermissions *permissions() const { return m_permissions; }
    void setPermissions(AssistantPermissions *permissions);
    [[nodiscard]] int count() const { return int(m_destinations.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void withdraw(int row);

Q_SIGNALS:
    void permissionsChanged();
    void countChanged();

private:
    void reload();

    QPointer<AssistantPermissions> m_permissions;
    QMetaObject::Connection m_connection;
    QList<AssistantDestination> m_destinations;
};

} // namespace lumvarde::assistant
