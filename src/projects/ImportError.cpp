/*
 * Turns a failed import into two texts: one with the details and a translated one for the banner.
 * describe() gets the first straight from the failure. The second takes two steps: importFailure()
 * reduces the failure to a case, and bannerText() words that case. No state is shared, so both
 * texts can be made from the same failure in either order.
 */
#include "projects/ImportError.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace lumvarde::projects {

QString ImportError::description() const
{
    switch (kind) {
    case Kind::notAMovie:
        return u"not a movie file: "_s + path;
    case Kind::sourceMissing:
        return u"source file does not exist: "_s + path;
    case Kind::noAudio:
        return u"no audio track: "_s + path;
    case Kind::emptyFile:
        return u"empty file (0 bytes), not a movie: "_s + path;
    }
    // Reached only when kind holds a value outside its enumerators. Without a default label,
    // compilers can warn about a new Kind that has no text.
    return {};
}

QString describe(const ImportServiceFailure &failure)
{
    return std::visit(
        [](const auto &error) -> QString {
            using T = std::decay_t<decltype(error)>;
            // The lambda is compiled once per alternative, so the choice must be made at compile
            // time: the two project types need not have a description() member. A new alternative
            // must have one or be listed here.
            if constexpr (std::is_same_v<T, project::ProjectFailure> ||
                          std::is_same_v<T, project::SourceRelinkFailure>)
                return project::describe(error);
            else
                return error.description();
        },
        failure);
}

ImportFailure importFailure(const ImportServiceFailure &failure)
{
    if (const auto *refusal = std::get_if<ImportError>(&failure)) {
        if (refusal->kind == ImportError::Kind::sourceMissing)
            return ImportFailure::videoGone;
        if (refusal->kind == ImportError::Kind::noAudio)
            return ImportFailure::noSound;
        // notAMovie and emptyFile end here; only describe() tells them apart.
        return ImportFailure::otherFailure;
    }
    // EACCES gives noWritePermission, for example, while the EINVAL of a refused project folder
    // takes the default and ends as otherFailure.
    if (const auto *fileError = std::get_if<ImportFileError>(&failure)) {
        switch (fileError->code) {
        case EROFS:
            return ImportFailure::readOnlyFolder;
        case EPERM:
        case EACCES:
            return ImportFailure::noWritePermission;
        default:
            break;
        }
    }
    // Project store and relinking failures land here unexamined, so a permission problem gets its
    // own banner only when it arrives as an ImportFileError.
    return ImportFailure::otherFailure;
}

QString bannerText(ImportFailure failure)
{
    // Context and English text together are the translation key: rewording a sentence loses its
    // existing translations until they are updated.
    switch (failure) {
    case ImportFailure::readOnlyFolder:
        //: Import banner: the footage folder is on a read-only volume
        return QCoreApplication::translate("ImportFailure",
                                           "Lumvarde cannot write next to this video because the folder is "
                                           "read-only. Copy the video into a folder you can write to, then "
                                           "import it again.");
    case ImportFailure::noWritePermission:
        //: Import banner: no write permission in the footage folder
        return QCoreApplication::translate("ImportFailure",
                                           "Lumvarde may not write next to this video. Copy the video into a "
                                           "folder you can write to, then import it again.");
    case ImportFailure::videoGone:
        //: Import banner: the dropped video does not exist anymore
        return QCoreApplication::translate(
            "ImportFailure", "The video is no longer there. It may have been moved or deleted.");
    case ImportFailure::noSound:
        //: Import banner: the video has no audio track
        return QCoreApplication::translate("ImportFailure",
                                           "This video has no sound. Lumvarde cuts a recording by what is "
                                           "said in it, so a video without an audio track cannot be cut.");
    case ImportFailure::otherFailure:
        //: Import banner: any other import failure; the raw error is shown below
        return QCoreApplication::translate("ImportFailure", "The video could not be imported.");
    }
    return {};
}

} // namespace lumvarde::projects
