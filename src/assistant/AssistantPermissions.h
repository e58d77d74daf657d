#pragma once

#include "assistant/AssistantDestination.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::assistant {

// What the user allowed assistant data to do: the destinations on the consent list, the frame
// permission and the selected assistant. The settings implement it over their consent list; the
// send gate, the consent alert and the allowed-services list read it through this interface only.
// Lives on the GUI thread.
class AssistantPermissions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings provide the permissions")

public:
    using QObject::QObject;

    // Whether the consent list holds the destination's key, exactly.
    [[nodiscard]] virtual bool hasConsent(const AssistantDestination &destination) const = 0;
    // The well-formed consent entries as destinations, in list order.
    [[nodiscard]] virtual QList<AssistantDestination> allowedDestinations() const = 0;
    // "Assistant may send frames from the video".
    [[nodiscard]] virtual bool sendsFrames() const = 0;
    // The current destination of the selected assistant.
    [[nodiscard]] virtual AssistantDestination selectedDestination() const = 0;
    // The provider of the image-generation destination ("openrouter" or "imagegen").
    [[nodiscard]] virtual QString thumbnailProvider() const = 0;
    // Records consent for a provider's current destination; false with nothing changed for an
    // empty provider, an unusable origin or a destination that is no longer the current one.
    virtual bool grantConsent(const AssistantDestination &destination) = 0;
    // Removes the destination's entry and its subtitle marker.
    virtual void withdrawConsent(const AssistantDestination &destination) = 0;

Q_SIGNALS:
    // After every change of the selected assistant, the consent list, the frame permission or an
    // endpoint's address. Gated runs re-check themselves on it.
    void changed();
};

} // namespace lumvarde::assistant
