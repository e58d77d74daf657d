#pragma once

#include "enums/TableRows.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace lumvarde::enums {

// The kind of video the cut decision is told it sees, one row of `contentProfileRows` each: its
// id (what the engine takes and the cut's audit records), the picker's title, the review's text
// and symbol for a detected profile, and what the profile changes in the application.
class ContentProfile
{
    Q_GADGET
    Q_DECLARE_TR_FUNCTIONS(ContentProfile)

public:
    enum class Profile { ScreencastDemo, TalkingHead, Mixed, Auto };
    Q_ENUM(Profile)

    struct Row
    {
        Profile profile;
        std::string_view id;
        // The picker's title; none for a profile the user cannot pick ("auto" is the engine's
        // to tell from the picture).
        const char *title;
        // What the review says when the cut's audit records the profile.
        const char *detected;
        std::string_view glyph;
        // An automatic approval stops when less than half of the recording is kept.
        bool guardsKeepRatio = false;
    };

    [[nodiscard]] static const Row &row(Profile profile);
    [[nodiscard]] static QString id(Profile profile);
    // Exact, case-sensitive; any other text is no profile.
    [[nodiscard]] static std::optional<Profile> fromId(QStringView id);

    // The profiles the user can pick, in the table's order.
    [[nodiscard]] static QList<Profile> offered();
    // The picker's title; empty for a profile the user cannot pick.
    [[nodiscard]] static QString title(Profile profile);
    // The review's text and symbol for a cut that records the profile; empty when the table has
    // none for it.
    [[nodiscard]] static QString detectedLabel(Profile profile);
    [[nodiscard]] static QString glyph(Profile profile);
};

// The cases in QML, as `ContentProfile.<Case>` of Lumvarde.Enums. (A gadget's own QML name must begin
// with a lowercase letter, so the cases go through a namespace of that name.)
namespace ContentProfileForeign {
Q_NAMESPACE
QML_NAMED_ELEMENT(ContentProfile)
QML_FOREIGN_NAMESPACE(lumvarde::enums::ContentProfile)
} // namespace ContentProfileForeign

inline constexpr ContentProfile::Row contentProfileRows[] = {
    {ContentProfile::Profile::ScreencastDemo, "screencast-demo",
     QT_TRANSLATE_NOOP("ContentProfile", "Screencast-Demo"),
     QT_TRANSLATE_NOOP("ContentProfile", "Screencast demo detected: pauses are kept more often"), "display",
     true},
    {ContentProfile::Profile::TalkingHead, "talking-head",
     QT_TRANSLATE_NOOP("ContentProfile", "Talking-Head"),
     QT_TRANSLATE_NOOP("ContentProfile", "Talking-head detected"), "person.crop.square", false},
    {ContentProfile::Profile::Mixed, "mixed", QT_TRANSLATE_NOOP("ContentProfile", "Mixed"),
     QT_TRANSLATE_NOOP("ContentProfile", "Mixed detected"), "rectangle.on.rectangle", true},
    {ContentProfile::Profile::Auto, "auto", nullptr, nullptr, {}, false},
};

static_assert(rowsFollowCases(contentProfileRows, &ContentProfile::Row::profile),
              "a row for every content profile, in the order of the cases");

// The ids as support/TextTable.h reads them (rawValue, fromRawValue, allCases).
[[maybe_unused]] constexpr auto lumvardeTextTable(ContentProfile::Profile)
{
    return idsOf(contentProfileRows, &ContentProfile::Row::profile);
}

} // namespace lumvarde::enums
