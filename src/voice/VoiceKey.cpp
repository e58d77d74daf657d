/*
 * Keeps the voice key under one keyring account and announces a removal only once the keyring call
 * has returned without throwing.
 */
#include "voice/VoiceKey.h"

#include "support/KeychainHelper.h"

using namespace Qt::StringLiterals;

namespace lumvarde::voice::VoiceKey {

QString account()
{
    return u"settings.openAIAPIKey"_s;
}

void save(const QString &text)
{
    const QString key = text.trimmed();
    if (key.isEmpty()) {
        remove();
        return;
    }
    support::KeychainHelper::set(key, account());
}

void remove()
{
    support::KeychainHelper::remove(account());
    watch()->announceRemoved();
}

void Watch::announceRemoved()
{
    // Runs at once on the watch's own thread; from another thread it is queued there.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT removed(); });
}

Watch *watch()
{
    static Watch *const instance = new Watch;
    return instance;
}

} // namespace lumvarde::voice::VoiceKey

#include "moc_VoiceKey.cpp"
