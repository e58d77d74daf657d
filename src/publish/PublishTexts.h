#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::publish {

// The publish step's counting and wording rules, shared by the form, the assets panel and the
// tag controls, so that a counter, the footer's warning and the percentages always agree.
namespace PublishTexts {

// YouTube's copy limits: YouTube refuses a video whose copy is over one, so the form and the
// upload refuse it first.
inline constexpr int titleLimit = 100;
inline constexpr int descriptionLimit = 5000;
inline constexpr int tagsLimit = 500;

// Characters as the user sees them: extended grapheme clusters, so an accented letter written as
// base letter plus mark, or a family emoji, counts one.
[[nodiscard]] int graphemeCount(const QString &text);
// The tags as YouTube counts them against its limit: each counted as above, two more for the
// quotation marks of a tag holding a space, one for each comma between tags; 0 without tags.
[[nodiscard]] int tagsLength(const QStringList &tags);
// Over only when longer than the limit: a field exactly at its limit is within it.
[[nodiscard]] constexpr bool isOverLimit(int current, int limit)
{
    return current > limit;
}
[[nodiscard]] bool hasLimitViolation(const QString &title, const QString &description,
                                     const QStringList &tags);

// YouTube refuses "<" and ">" in a title, a description or a tag.
[[nodiscard]] bool hasAngleBrackets(const QString &text);
[[nodiscard]] bool anyHasAngleBrackets(const QStringList &texts);
// Why YouTube would refuse this copy, naming the first field at fault (title, then description,
// then tags; brackets before length); none when it would take it.
[[nodiscard]] std::optional<QString> copyRefusal(const QString &title, const QString &description,
                                                 const QStringList &tags);

// "101/100".
[[nodiscard]] QString counterText(int current, int limit);
// "101 of 100 characters", with ": limit exceeded" when over.
[[nodiscard]] QString counterLabel(int current, int limit);

// A progress value as a whole percentage: not finite reads 0, values are held to 0-100 first,
// halves round away from zero ("43%").
[[nodiscard]] int wholePercent(double pct);
[[nodiscard]] QString percentText(double pct);
// The value a progress bar shows: the same clamping, without rounding.
[[nodiscard]] double clampedPercent(double pct);

// The form's dates: short date and short time in the user's locale as it is now.
[[nodiscard]] QString statusDate(const QDateTime &at);
// A publish time the form proposes by itself: at least `seconds` after `from`, on a whole minute,
// as the time field shows hours and minutes and what it shows is what is sent.
[[nodiscard]] QDateTime proposedPublishTime(const QDateTime &from, qint64 seconds);

// The tags typed into the field: a comma separates tags, as in youtube.md. Each part, trimmed and
// without the quotation marks a pasted tag may stand in ("packing tips"), is appended when it is not empty
// and not already a tag (exact, case-sensitive), after which the field is emptied. Returns whether any was
// added; when none was, both the list and the draft are left as they were.
bool addTag(QStringList &tags, QString &draft);
// Whether "Add" can run: the draft holds a tag, something besides white space and commas.
[[nodiscard]] bool canAddTag(const QString &draft);
// Removes every tag equal to `tag`, keeping the order of the rest.
[[nodiscard]] QStringList removeTag(const QStringList &tags, const QString &tag);

// The last component of a path, as the form shows file names.
[[nodiscard]] QString fileName(const QString &path);

} // namespace PublishTexts

} // namespace lumvarde::publish
