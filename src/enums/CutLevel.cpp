/*
 * Answers every question about a cut level from its row in cutLevelRows, including which level a
 * recorded id or older policy means. Policies and arguments are stored as space-separated text and
 * split on each call.
 */
#include "enums/CutLevel.h"

namespace lumvarde::enums {

namespace {

QString text(std::string_view view)
{
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

QStringList words(std::string_view view)
{
    // Skipping empty parts gives Custom no policies at all, instead of one empty policy that an
    // empty text would match.
    return text(view).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

const CutLevel::Row &CutLevel::row(Level level)
{
    for (const Row &row : cutLevelRows) {
        if (row.level == level)
            return row;
    }
    // Ends after one more call, since the static_assert guarantees a row for the fallback.
    return row(fallback);
}

QList<CutLevel::Level> CutLevel::all()
{
    QList<Level> levels;
    for (const Row &row : cutLevelRows)
        levels.append(row.level);
    return levels;
}

QList<CutLevel::Level> CutLevel::presets()
{
    QList<Level> levels;
    for (const Row &row : cutLevelRows) {
        if (!row.chooserOnly)
            levels.append(row.level);
    }
    return levels;
}

QString CutLevel::id(Level level)
{
    return text(row(level).id);
}

std::optional<CutLevel::Level> CutLevel::fromId(QStringView id)
{
    for (const Row &row : cutLevelRows) {
        if (id == QLatin1StringView(row.id.data(), qsizetype(row.id.size())))
            return row.level;
    }
    return std::nullopt;
}

CutLevel::Level CutLevel::fromPolicy(QStringView policy)
{
    for (const Row &row : cutLevelRows) {
        // Whole words are compared and the first row wins: "conservative" gives Gentle, "auto"
        // gives Standard.
        if (words(row.policies).contains(policy))
            return row.level;
    }
    return fallback;
}

QString CutLevel::label(Level level)
{
    const Text &label = row(level).label;
    return tr(label.source, label.comment);
}

QString CutLevel::blurb(Level level)
{
    const Text &blurb = row(level).blurb;
    return tr(blurb.source, blurb.comment);
}

QStringList CutLevel::presetArguments(Level level)
{
    // Gentle yields six arguments, from "--policy" to "0.45"; no single argument can contain a
    // space.
    return words(row(level).arguments);
}

} // namespace lumvarde::enums

#include "moc_CutLevel.cpp"
