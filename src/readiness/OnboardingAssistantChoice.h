#pragma once

#include "preferences/Settings.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::readiness {

// The assistant choice at the end of the "Get ready" list: one card per provider (those that need
// a command-line tool first), Claude Code marked as recommended, and under the selected Claude Code
// card the Claude model. Writes only the provider and the Claude model of the settings; everything
// it shows follows the settings, whoever changes them.
class OnboardingAssistantChoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::preferences::Settings *settings READ settings WRITE setSettings NOTIFY changed)
    // Each {id, title, subtitle, recommended, selected}.
    LUMVARDE_COMPUTED(QVariantList, cards)
    LUMVARDE_COMPUTED(bool, showsModelChoice)
    // Each {id, label, selected}.
    LUMVARDE_COMPUTED(QVariantList, models)
public:
    using QObject::QObject;

    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }
    void setSettings(preferences::Settings *settings);

    // The provider ids in the order of the cards.
    [[nodiscard]] static QStringList displayOrder();
    // The two offered Claude models, and the stored one third when it is another.
    [[nodiscard]] static QStringList claudeModels(const QString &stored);

    Q_INVOKABLE void choose(const QString &providerID);
    Q_INVOKABLE void chooseModel(const QString &model);

Q_SIGNALS:
    void changed();

private:
    QPointer<preferences::Settings> m_settings;
    QMetaObject::Connection m_providerWatch;
    QMetaObject::Connection m_modelWatch;
};

} // namespace lumvarde::readiness
