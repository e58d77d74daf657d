#pragma once

#include "support/Property.h"

#include <QObject>
#include <QString>

#include <optional>

namespace lumvarde::assistant {

// One model substitution: the model asked for and the model that ran instead.
struct ModelFallback
{
    QString from;
    QString to;

    friend bool operator==(const ModelFallback &, const ModelFallback &) = default;
};

// The application's record of the last model substitution made by a command-line assistant: one
// made at launch and handed to the assistants, their preferences and readiness. Lives on the GUI
// thread; observers follow lastFallbackChanged(), which fires only when the record really changes.
class ModelFallbackNotice : public QObject
{
    Q_OBJECT
    // "Model “<from>” is unavailable at the provider: running “<to>”.", empty without a record.
    LUMVARDE_COMPUTED_ON(QString, calloutText, lastFallbackChanged)

public:
    using QObject::QObject;

    [[nodiscard]] std::optional<ModelFallback> lastFallback() const { return m_lastFallback; }
    // No value clears the record.
    void setLastFallback(std::optional<ModelFallback> fallback);

    // Keeps a substitution and logs it once; the same pair again changes nothing.
    void record(const QString &from, const QString &to);

Q_SIGNALS:
    void lastFallbackChanged();

private:
    std::optional<ModelFallback> m_lastFallback;
};

} // namespace lumvarde::assistant
