#pragma once

#include "execution/EngineError.h"
#include "execution/EngineFailurePresentation.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

namespace lumvarde::execution {

// A failed step as a view's failure card: what failed, what to do now and, when the error has
// one, its technical detail. A card without a failure is not shown and its texts are empty. Views
// read it as a value: `failure.shown`, `failure.headline`, `failure.hasDetail`, `failure.detail`.
class FailureCard
{
    Q_GADGET
    QML_VALUE_TYPE(failureCard)
    Q_PROPERTY(bool shown READ shown)
    Q_PROPERTY(QString headline READ headline)
    Q_PROPERTY(QString nextStep READ nextStep)
    // A detail may be present and empty: the retry step then still points at it.
    Q_PROPERTY(bool hasDetail READ hasDetail)
    Q_PROPERTY(QString detail READ detail)

public:
    FailureCard() = default;
    explicit FailureCard(EngineFailurePresentation presentation);

    [[nodiscard]] bool shown() const { return m_presentation.has_value(); }
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QString nextStep() const;
    [[nodiscard]] bool hasDetail() const;
    [[nodiscard]] QString detail() const;
    [[nodiscard]] const std::optional<EngineFailurePresentation> &presentation() const
    {
        return m_presentation;
    }

    friend bool operator==(const FailureCard &, const FailureCard &) = default;

private:
    std::optional<EngineFailurePresentation> m_presentation;
};

// The card of `error` told for `context`; a card that is not shown without an error.
[[nodiscard]] FailureCard failureCard(const std::optional<EngineError> &error, EngineFailureContext context);

} // namespace lumvarde::execution
