#include "readiness/ReadinessCopy.h"

#include "assistant/ModelCatalog.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::readiness::ReadinessCopy {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ReadinessModel", text);
}

QString fileStyle(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

QString freeSpace(qint64 bytes)
{
    //: Readiness: free space on the home volume; %1 is the amount
    return tr("%1 free").arg(fileStyle(bytes));
}

QString diskShort(const QString &volume, qint64 missingBytes)
{
    //: Readiness: the volume is too full; %1 volume name, %2 amount
    return tr("Not enough space on “%1”: free up %2 more.").arg(volume, fileStyle(missingBytes));
}

QString downloadProgress(double megabytes)
{
    const double bytes = megabytes * 1'000'000.0;
    // Only a malformed progress line gets here with such a value; it reads as nothing yet.
    const bool representable = std::isfinite(bytes) && bytes >= double(std::numeric_limits<qint64>::min()) &&
                               bytes < double(std::numeric_limits<qint64>::max());
    const qint64 count = representable ? qint64(bytes) : 0;
    //: Speech-model download progress; %1 is the amount downloaded so far
    return tr("%1 of about 1.5 GB downloaded")
        .arg(QLocale().formattedDataSize(count, 1, QLocale::DataSizeIecFormat));
}

QString speechModelInstallCommand()
{
    return u"sudo apt install python3-pocketsphinx pocketsphinx-en-us"_s;
}

QString speechModelMissing()
{
    //: Speech-model row: the model's system package is not installed; %1 is the install command
    return tr("Transcription needs the speech model of the pocketsphinx-en-us package, which is not "
              "installed. Install it in a terminal: %1, then check again.")
        .arg(speechModelInstallCommand());
}

QString speechModelCheckFailed()
{
    //: Speech-model row: checking the model again found it missing or unusable; %1 the install command
    return tr("The speech model is not installed or could not be loaded. Install it in a terminal: %1, "
              "then check again.")
        .arg(speechModelInstallCommand());
}

QString speechModelSheetTitle()
{
    //: Speech-model sheet title
    return tr("Speech model: a system package");
}

QString speechModelSheetBody()
{
    //: Speech-model sheet body; %1 is the install command
    return tr("Transcription uses the speech model of the pocketsphinx-en-us package. Lumvarde never "
              "downloads it: install it once in a terminal with %1. The transcription itself runs "
              "entirely on your computer. No video or audio is uploaded.")
        .arg(speechModelInstallCommand());
}

QString verified(const QString &model, const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    const QString when = QLocale().toString(local.date(), QLocale::ShortFormat) + u", "_s +
                         QLocale().toString(local.time(), QLocale::ShortFormat);
    //: Assistant row after a passed test; %1 model name, %2 date and time
    return tr("Verified for your account: %1, %2").arg(assistant::ModelCatalog::displayName(model), when);
}

QString cliOlderThanRecommended(const QString &installed, const QString &minimum)
{
    //: %1 installed version, %2 lowest recommended version
    return tr("Claude Code %1 is older than recommended (%2 or newer).").arg(installed, minimum);
}

QString modelUnavailable(const QString &from, const QString &ranWith)
{
    //: %1 refused model, %2 the model that answered instead
    return tr("%1 is not available for your account. The test ran with %2.")
        .arg(assistant::ModelCatalog::displayName(from), assistant::ModelCatalog::displayName(ranWith));
}

QString modelUnavailable(const QString &from)
{
    //: %1 refused model
    return tr("%1 is not available for your account. Choose another model, then test again.")
        .arg(assistant::ModelCatalog::displayName(from));
}

QString noAnswer(const QString &detail)
{
    //: %1 the error detail
    return tr("No answer from the assistant: %1").arg(detail);
}

QString assistantStatusLine(const assistant::BrainEgress &egress, const QString &providerTitle,
                            const QString &localBaseURL, bool framesAllowed)
{
    if (egress.isOnDevice())
        //: Assistant status line: the assistant runs on this computer
        return tr("AI on this computer");
    if (egress.provider == u"local"_s) {
        const QUrl url(localBaseURL, QUrl::StrictMode);
        const QString host = url.isValid() ? url.host() : QString();
        //: Assistant status line; %1 the other computer's host
        return tr("AI on another computer · %1").arg(host.isEmpty() ? localBaseURL : host);
    }
    return framesAllowed
               //: Assistant status line; %1 the provider's name
               ? tr("AI at %1 · texts allowed · video frames on").arg(providerTitle)
               //: Assistant status line; %1 the provider's name
               : tr("AI at %1 · texts allowed · video frames off").arg(providerTitle);
}

} // namespace lumvarde::readiness::ReadinessCopy
