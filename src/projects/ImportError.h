#pragma once

#include "project/ProjectStore.h"
#include "project/SourceRelinkService.h"

#include <QCoreApplication>
#include <QString>

#include <variant>

namespace lumvarde::projects {

// The import service's own refusals of an offered file.
struct ImportError
{
    enum class Kind {
        notAMovie,     // the name is not a movie's, or the path is not a regular file
        sourceMissing, // nothing is at the path
        noAudio,       // a video without an audio track: nothing in it can be cut
        emptyFile,     // a file with a movie's name that holds nothing (0 bytes)
    };

    Kind kind = Kind::notAMovie;
    QString path; // the offered file, as offered

    [[nodiscard]] static ImportError notAMovie(QString path) { return {Kind::notAMovie, std::move(path)}; }
    [[nodiscard]] static ImportError sourceMissing(QString path)
    {
        return {Kind::sourceMissing, std::move(path)};
    }
    [[nodiscard]] static ImportError noAudio(QString path) { return {Kind::noAudio, std::move(path)}; }
    [[nodiscard]] static ImportError emptyFile(QString path) { return {Kind::emptyFile, std::move(path)}; }

    // "not a movie file: <path>", "source file does not exist: <path>", "no audio track: <path>",
    // "empty file (0 bytes), not a movie: <path>".
    [[nodiscard]] QString description() const;
    friend bool operator==(const ImportError &, const ImportError &) = default;
};

// A folder the import could not make, or could not write into. `code` is the system's errno, which
// tells a read-only volume and a missing permission apart from everything else.
struct ImportFileError
{
    QString path;
    int code = 0;
    QString detail; // names the folder and gives the system's reason

    [[nodiscard]] QString description() const { return detail; }
    friend bool operator==(const ImportFileError &, const ImportFileError &) = default;
};

// Every way an import can fail: the service's refusals, folder errors, and the project store's and
// the relinking's failures passed on unchanged.
using ImportServiceFailure =
    std::variant<ImportError, ImportFileError, project::ProjectFailure, project::SourceRelinkFailure>;

// The raw text of a failure, shown under the banner text.
[[nodiscard]] QString describe(const ImportServiceFailure &failure);

// What the import banner says about a failure.
enum class ImportFailure {
    readOnlyFolder,    // the video's folder lies on a read-only volume
    noWritePermission, // the user may not write in the video's folder
    videoGone,         // the video is no longer there
    noSound,           // the video has no audio track, so it cannot be cut
    otherFailure,      // anything else, a file that is not a movie included
};

// The first that fits: a missing source is videoGone; a video without audio noSound; a folder error with
// EROFS readOnlyFolder, with EPERM or EACCES noWritePermission; anything else otherFailure.
[[nodiscard]] ImportFailure importFailure(const ImportServiceFailure &failure);

// The banner text of a case, translated.
[[nodiscard]] QString bannerText(ImportFailure failure);

} // namespace lumvarde::projects
