/*
 * Turns a quality tier into its translated badge text, and a recorded text back into a tier.
 */
#include "thumbnails/ThumbnailQuality.h"

#include <QCoreApplication>

namespace lumvarde::thumbnails {

QString label(ThumbnailQuality quality)
{
    // There is no default branch, so a compiler can warn when a new tier lacks its text; the
    // return after the switch serves values outside the enumerators.
    switch (quality) {
    case ThumbnailQuality::unknown:
        return {};
    case ThumbnailQuality::series:
        //: Thumbnail quality badge
        return QCoreApplication::translate("ThumbnailQuality", "Series standard (AI image)");
    case ThumbnailQuality::safe:
        //: Thumbnail quality badge
        return QCoreApplication::translate("ThumbnailQuality", "Zero drift (real portrait)");
    case ThumbnailQuality::emergency:
        //: Thumbnail quality badge
        return QCoreApplication::translate("ThumbnailQuality", "Emergency thumbnail: below series standard");
    }
    return {};
}

ThumbnailQuality thumbnailQualityFromRecord(const QString &raw)
{
    // A text that matches no entry gives an empty optional, which becomes unknown rather than an
    // error.
    return support::fromRawValue<ThumbnailQuality>(QStringView(raw)).value_or(ThumbnailQuality::unknown);
}

} // namespace lumvarde::thumbnails
