/*
 * Answers permission questions in tests from plain fields. Both the selected destination and the
 * check before a grant go through destinationOf(), so a test has to map a provider in `current`
 * before anything but its command-line destination can be granted. Writing a field directly is
 * silent; the setters notify, which matters to code that listens for changed().
 */
#pragma once

#include "assistant/AssistantPermissions.h"

#include <QHash>
#include <QStringList>

namespace lumvarde::test {

// Permissions over a plain consent list of "v4|provider|origin" keys, as the settings keep it.
// `current` maps a provider to its current destination; a provider missing there is its own
// command-line destination.
class FakePermissions : public assistant::AssistantPermissions
{
public:
    QStringList consent;
    bool frames = false;
    QString selected = QStringLiteral("claude");
    QString thumbnails = QStringLiteral("imagegen");
    QHash<QString, assistant::AssistantDestination> current;

    [[nodiscard]] assistant::AssistantDestination destinationOf(const QString &provider) const
    {
        return current.value(provider, assistant::AssistantDestination{provider, provider});
    }

    bool hasConsent(const assistant::AssistantDestination &destination) const override
    {
        return consent.contains(destination.key());
    }
    QList<assistant::AssistantDestination> allowedDestinations() const override
    {
        QList<assistant::AssistantDestination> list;
        for (const QString &entry : consent) {
            // Exactly three parts are required: "v4|a|b" is listed, while "subtitles|v4|a|b"
            // splits into four and is left out.
            const QStringList parts = entry.split(u'|', Qt::SkipEmptyParts);
            if (parts.size() == 3 && parts[0] == QStringLiteral("v4"))
                list.append({parts[1], parts[2]});
        }
        return list;
    }
    bool sendsFrames() const override { return frames; }
    assistant::AssistantDestination selectedDestination() const override { return destinationOf(selected); }
    QString thumbnailProvider() const override { return thumbnails; }
    bool grantConsent(const assistant::AssistantDestination &destination) override
    {
        // Only the provider's current destination can be granted. One that has since been replaced
        // in `current` is refused and the list stays as it was.
        if (destination.provider.isEmpty() || !destination.isUsable() ||
            destinationOf(destination.provider) != destination)
            return false;
        // Granting twice returns true both times but stores and signals once.
        if (!consent.contains(destination.key())) {
            consent.append(destination.key());
            Q_EMIT changed();
        }
        return true;
    }
    void withdrawConsent(const assistant::AssistantDestination &destination) override
    {
        const QString key = destination.key();
        // One withdrawal takes the plain entry and its "subtitles|" twin; changed() follows even
        // when neither was listed.
        consent.removeIf([&](const QString &entry) {
            return entry == key || entry == QStringLiteral("subtitles|") + key;
        });
        Q_EMIT changed();
    }

    // Assignments that notify, as the settings do.
    void setConsent(const QStringList &list)
    {
        consent = list;
        Q_EMIT changed();
    }
    void setFrames(bool value)
    {
        frames = value;
        Q_EMIT changed();
    }
    void setSelected(const QString &provider)
    {
        selected = provider;
        Q_EMIT changed();
    }
    void setCurrent(const QString &provider, const assistant::AssistantDestination &destination)
    {
        current.insert(provider, destination);
        Q_EMIT changed();
    }
};

} // namespace lumvarde::test
