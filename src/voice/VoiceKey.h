#pragma once

#include <QObject>
#include <QString>

namespace lumvarde::voice {

// The voice service key in the desktop keyring. Whoever stores or removes it goes through here,
// so a live voice session learns at once that its key is gone.
namespace VoiceKey {

// The keyring account: "settings.openAIAPIKey".
[[nodiscard]] QString account();

// Stores the text trimmed of white space at both ends; an empty result removes the item instead.
// Throws KeychainError. May be called from any thread.
void save(const QString &text);
// Removes the item; a missing item is fine. Throws KeychainError. May be called from any thread.
void remove();

// Announces on the GUI thread that the stored key was removed.
class Watch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Emits removed() on the watch's thread, from any thread.
    void announceRemoved();
Q_SIGNALS:
    void removed();
};

// The application's one watch; made on first use, which must be on the GUI thread.
[[nodiscard]] Watch *watch();

} // namespace VoiceKey
} // namespace lumvarde::voice
