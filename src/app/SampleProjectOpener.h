#pragma once

#include "project/EDLErrors.h"

#include <QCoreApplication>
#include <QString>

#include <QCoroTask>

namespace lumvarde::app {

class AppStore;

// The sample clip that ships in the application's resources becomes an ordinary project: it is
// copied into a folder of its own under the application's data folder (so its project folder
// has a writable place beside it, and the shipped clip stays untouched) and imported from there.
class SampleProjectOpener
{
    Q_DECLARE_TR_FUNCTIONS(SampleProjectOpener)

public:
    struct SampleProjectError
    {
        enum class Kind { notBundled, noApplicationSupportDirectory, fileSystem };
        Kind kind = Kind::notBundled;
        // The system's text for a file-system failure.
        QString systemText;

        [[nodiscard]] QString description() const;
        friend bool operator==(const SampleProjectError &, const SampleProjectError &) = default;
    };
    template <typename T> using Result = project::Result<T, SampleProjectError>;

    // Copies the clip when needed and imports the copy through the store, selecting its project.
    // A failure before the import is shown in the store's import banner without a title; a
    // failed import is reported by the store like any other.
    static QCoro::Task<> open(AppStore *store, QString resourcesDir);
    // The same with the user's data folder given.
    static QCoro::Task<> open(AppStore *store, QString resourcesDir, Result<QString> applicationSupport);

    // "sample-clip.mp4" in the resources.
    [[nodiscard]] static QString resourceClipPath(const QString &resourcesDir);
    // The user's data folder ($XDG_DATA_HOME), the one the application's own folder lies in.
    [[nodiscard]] static Result<QString> defaultApplicationSupport();
    // "Lumvarde/SampleProject" under it.
    [[nodiscard]] static QString copyFolder(const QString &applicationSupport);

    // Makes sure the copy exists and returns its path. A copy of the shipped clip's size is used
    // as it is; anything else at its place (a truncated copy, a folder, a link) is replaced.
    [[nodiscard]] static Result<QString> materializeSampleClip(const QString &resourcesDir,
                                                               const QString &applicationSupport);
};

} // namespace lumvarde::app
