/*
 * Looks up content profiles in contentProfileRows, by case or by id, and hands out their texts.
 * Each accessor goes through row() or scans the table itself, so a change to a row reaches them
 * all.
 */
#include "enums/ContentProfile.h"

namespace lumvarde::enums {

const ContentProfile::Row &ContentProfile::row(Profile profile)
{
    for (const Row &row : contentProfileRows) {
        if (row.profile == profile)
            return row;
    }
    // Reached only for a value outside the enum. The recursion ends because the header's
    // static_assert guarantees a row for Auto.
    return row(Profile::Auto);
}

QString ContentProfile::id(Profile profile)
{
    const std::string_view id = row(profile).id;
    return QString::fromLatin1(id.data(), qsizetype(id.size()));
}

std::optional<ContentProfile::Profile> ContentProfile::fromId(QStringView id)
{
    for (const Row &row : contentProfileRows) {
        // "auto" is recognised here although offered() leaves it out.
        if (id == QLatin1StringView(row.id.data(), qsizetype(row.id.size())))
            return row.profile;
    }
    return std::nullopt;
}

QList<ContentProfile::Profile> ContentProfile::offered()
{
    QList<Profile> profiles;
    for (const Row &row : contentProfileRows) {
        if (row.title)
            profiles.append(row.profile);
    }
    return profiles;
}

QString ContentProfile::title(Profile profile)
{
    const char *title = row(profile).title;
    // Auto's title is null, which must not reach tr.
    return title ? tr(title) : QString();
}

QString ContentProfile::detectedLabel(Profile profile)
{
    const char *detected = row(profile).detected;
    return detected ? tr(detected) : QString();
}

QString ContentProfile::glyph(Profile profile)
{
    const std::string_view glyph = row(profile).glyph;
    return QString::fromLatin1(glyph.data(), qsizetype(glyph.size()));
}

} // namespace lumvarde::enums

#include "moc_ContentProfile.cpp"
