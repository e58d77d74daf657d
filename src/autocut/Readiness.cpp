#include "autocut/Readiness.h"

#include <QCoreApplication>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

QString FixAction::name() const
{
    switch (m_kind) {
    case Kind::freeDiskSpace:
        return u"freeDiskSpace"_s;
    case Kind::retry:
        return u"retry"_s;
    case Kind::downloadSpeechModel:
        return u"downloadSpeechModel"_s;
    case Kind::setUpAssistant:
        return u"setUpAssistant"_s;
    case Kind::allowAssistant:
        return u"allowAssistant"_s;
    case Kind::other:
        return m_name;
    }
    return m_name;
}

QString FixAction::label() const
{
    switch (m_kind) {
    case Kind::freeDiskSpace:
        //: Fix button: the volume of the edit folder is too full
        return QCoreApplication::translate("FixAction", "Check space again");
    case Kind::retry:
        //: Fix button: look again after the user fixed something outside the app
        return QCoreApplication::translate("FixAction", "Check again");
    case Kind::downloadSpeechModel:
        //: Fix button: allow the one-time download of the speech model
        return QCoreApplication::translate("FixAction", "Download speech model");
    case Kind::setUpAssistant:
        //: Fix button: opens the assistant settings
        return QCoreApplication::translate("FixAction", "Set up assistant");
    case Kind::allowAssistant:
        //: Fix button: opens the assistant settings where frames may be allowed
        return QCoreApplication::translate("FixAction", "Allow assistant");
    case Kind::other:
        return m_label.isEmpty() ? m_name : m_label;
    }
    return m_label;
}

ReadinessStatus ReadinessModel::status(ReadinessCheck check) const
{
    return m_statuses.value(check, ReadinessStatus::checking());
}

void ReadinessModel::setStatus(ReadinessCheck check, const ReadinessStatus &status)
{
    if (this->status(check) == status)
        return;
    m_statuses.insert(check, status);
    Q_EMIT statusChanged(check);
}

QString ReadinessModel::diskShort(const QString &volume, qint64 missingBytes)
{
    //: Readiness: the edit folder's volume is too full; %1 volume name, %2 amount
    return QCoreApplication::translate("ReadinessModel", "Not enough space on “%1”: free up %2 more.")
        .arg(volume, QLocale().formattedDataSize(missingBytes, 1, QLocale::DataSizeSIFormat));
}

} // namespace lumvarde::autocut
