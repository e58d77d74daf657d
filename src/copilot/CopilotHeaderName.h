#pragma once

#include "assistant/BrainProvider.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace lumvarde::copilot {

// The name the Copilot's header gives the assistant: at once the provider's name without a model
// it has not confirmed, then, as the back end answers, the model it confirmed it serves. An answer
// about a provider shown no longer is dropped.
//
// The Copilot model owns one; its work lives as long as the owner does. GUI thread only.
class CopilotHeaderName : public QObject
{
    Q_OBJECT

public:
    using Provider = std::shared_ptr<const assistant::BrainProvider>;

    explicit CopilotHeaderName(QObject *owner);

    [[nodiscard]] const QString &text() const { return m_text; }
    // The header names `provider` from now on (none: no name).
    void show(const Provider &provider);
    // The name for an answer of `provider`: the header's, while the header names it, so that no
    // model the back end has not confirmed is named; else the provider's own.
    [[nodiscard]] QString nameOf(const Provider &provider) const
    {
        if (provider && provider == m_provider && !m_text.isEmpty())
            return m_text;
        return provider ? provider->displayName() : QString();
    }

Q_SIGNALS:
    void textChanged();

private:
    QCoro::Task<> confirm(Provider provider);

    QString m_text;
    Provider m_provider;
};

} // namespace lumvarde::copilot
