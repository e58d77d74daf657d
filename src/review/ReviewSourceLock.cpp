/*
 * Turns three facts about the source file into one text that says why export and enhance are
 * locked. The signals of the three facts are joined into changed, and blockReason works the text
 * out from the current facts at each call.
 */
#include "review/ReviewSourceLock.h"

#include "review/SourceStatusModel.h"

namespace lumvarde::review {

std::optional<QString> sourceBlockReason(bool sourceAvailable, const QString &sourceStatusText,
                                         bool autoHealing)
{
    if (sourceAvailable)
        return std::nullopt;
    // During an automatic relink the user has nothing to do yet, so the sentence that asks for a
    // relink is left out.
    if (autoHealing)
        return sourceStatusText;
    return sourceStatusText + u' ' + SourceStatusModel::lockSentence();
}

ReviewSourceLock::ReviewSourceLock(QObject *parent) : QObject(parent)
{
    // Nothing locks until the source check says the file is gone.
    setAvailable(true);
    for (auto signal : {&ReviewSourceLock::availableChanged, &ReviewSourceLock::statusTextChanged,
                        &ReviewSourceLock::autoHealingChanged})
        connect(this, signal, this, &ReviewSourceLock::changed);
}

QString ReviewSourceLock::blockReason() const
{
    return sourceBlockReason(available(), statusText(), autoHealing()).value_or(QString());
}

} // namespace lumvarde::review

#include "moc_ReviewSourceLock.cpp"
