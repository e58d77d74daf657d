#include "execution/PreflightCheck.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

QString PreflightCheck::userFacingSummary() const
{
    if (ok && required)
        //: Preflight summary: required check passed
        return QCoreApplication::translate("Preflight", "Ready");
    if (ok)
        //: Preflight summary: optional check passed
        return QCoreApplication::translate("Preflight", "Optional: ready");
    if (required)
        //: Preflight summary: required check failed
        return QCoreApplication::translate("Preflight", "Setup required");
    //: Preflight summary: optional check failed
    return QCoreApplication::translate("Preflight", "Optional: install if needed");
}

const QHash<QString, QString> &PreflightCheck::displayNames()
{
    // Built once, in the language the application had then.
    static const QHash<QString, QString> names = {
        //: Preflight tool display name
        {u"engine-repo"_s, QCoreApplication::translate("Preflight", "Cut engine")},
        //: Preflight tool display name
        {u"engine"_s, QCoreApplication::translate("Preflight", "Runtime (included in the app)")},
        //: Preflight tool display name
        {u"uv"_s, QCoreApplication::translate("Preflight", "uv (developer runtime)")},
        //: Preflight tool display name
        {u"python"_s, QCoreApplication::translate("Preflight", "Python")},
        //: Preflight tool display name
        {u"ffmpeg"_s, QCoreApplication::translate("Preflight", "Video encoder (ffmpeg)")},
        //: Preflight tool display name
        {u"ffprobe"_s, QCoreApplication::translate("Preflight", "Video analysis (ffprobe)")},
        //: Preflight tool display name
        {u"auto-editor"_s, QCoreApplication::translate("Preflight", "auto-editor (optional)")},
        //: Preflight tool display name
        {u"youtube-publish"_s, QCoreApplication::translate("Preflight", "YouTube upload (optional)")},
        //: Preflight tool display name
        {u"face-gate"_s, QCoreApplication::translate("Preflight", "Face check for thumbnails (optional)")},
        //: Preflight tool display name
        {u"mlx-whisper"_s, QCoreApplication::translate("Preflight", "Speech recognition (pocketsphinx)")},
        //: Preflight tool display name
        {u"claude"_s, QCoreApplication::translate("Preflight", "Claude assistant (optional)")},
        //: Preflight tool display name
        {u"codex"_s, QCoreApplication::translate("Preflight", "Codex assistant (optional)")},
        //: Preflight tool display name
        {u"gemini"_s, QCoreApplication::translate("Preflight", "Gemini assistant (optional)")},
    };
    return names;
}

QString PreflightCheck::displayName(const QString &name)
{
    return displayNames().value(name, name);
}

QString PreflightCheck::technicalName(const QString &name)
{
    return name == u"mlx-whisper"_s ? u"pocketsphinx"_s : name;
}

bool PreflightResult::allRequiredOK() const
{
    return std::all_of(checks.cbegin(), checks.cend(),
                       [](const PreflightCheck &check) { return check.ok || !check.required; });
}

QList<PreflightCheck> PreflightResult::fatalMissing() const
{
    QList<PreflightCheck> missing;
    for (const PreflightCheck &check : checks) {
        if (check.required && !check.ok)
            missing << check;
    }
    return missing;
}

} // namespace lumvarde::execution
