/*
 * Finds the engine's placeholder in title, description and tags by searching for two fixed
 * markers, cuts it out of a text, and builds the form's warning. holds() is the test for a single
 * text; the list of field names rests on it, and the warning rests on that list. Everything is
 * static and keeps no state between calls.
 */
#include "publish/PlaceholderCopy.h"

// The texts keep the publishing model's translation context.
#include "publish/PublishModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

namespace {

// Both markers stop before the closing bracket, so they match whatever detail the placeholder
// carries after them. The search is case-sensitive.
constexpr QStringView placeholderMarkerEnglish = u"[BRAIN ENDPOINT NEEDED";
constexpr QStringView placeholderMarkerGerman = u"[BRAIN-ENDPUNKT NÖTIG";

bool anyHoldsPlaceholder(const QStringList &texts)
{
    return std::any_of(texts.cbegin(), texts.cend(), &PlaceholderCopy::holds);
}

bool containsMarker(const QString &title, const QString &description, const QStringList &tags,
                    QStringView marker)
{
    return title.contains(marker) || description.contains(marker) ||
           std::any_of(tags.cbegin(), tags.cend(),
                       [marker](const QString &tag) { return tag.contains(marker); });
}

} // namespace

bool PlaceholderCopy::holds(const QString &text)
{
    return text.contains(placeholderMarkerEnglish) || text.contains(placeholderMarkerGerman);
}

QString PlaceholderCopy::without(const QString &text)
{
    // Text without a marker goes back untouched, with its outer whitespace kept.
    if (!holds(text))
        return text;
    QString rest = text;
    for (const QStringView marker : {placeholderMarkerEnglish, placeholderMarkerGerman}) {
        // The search resumes at the same index because the removal has moved the following text
        // there.
        for (qsizetype at = rest.indexOf(marker); at >= 0; at = rest.indexOf(marker, at)) {
            const qsizetype close = rest.indexOf(u']', at);
            // In "Hi [BRAIN ENDPOINT NEEDED: title]!" at is 3 and close is 32, so 30 characters go
            // and "Hi !" stays. With no closing bracket, everything from the marker to the end
            // goes.
            rest.remove(at, close < 0 ? rest.size() - at : close + 1 - at);
        }
    }
    return rest.trimmed();
}

QStringList PlaceholderCopy::fields(const QString &title, const QString &description, const QStringList &tags)
{
    QStringList names;
    if (holds(title))
        //: Name of the title field in the placeholder warnings of the publish form
        names.append(PublishModel::tr("Title"));
    if (holds(description))
        //: Name of the description field in the placeholder warnings of the publish form
        names.append(PublishModel::tr("Description"));
    if (anyHoldsPlaceholder(tags))
        names.append(u"Tags"_s);
    return names;
}

QStringList PlaceholderCopy::warnings(const QString &title, const QString &description,
                                      const QStringList &tags)
{
    const QStringList names = fields(title, description, tags);
    if (names.isEmpty())
        return {};
    //: Warning of the publish form; %1 names the fields, e.g. "Title, Tags"
    return {PublishModel::tr("%1: engine placeholder: no assistant could be reached. Check and replace the "
                             "title/description before uploading.")
                .arg(names.join(u", "_s))};
}

QStringView PlaceholderCopy::marker(const QString &title, const QString &description, const QStringList &tags)
{
    // The German marker is also the answer when no field holds either one, so the result alone
    // does not tell that a placeholder is present.
    return containsMarker(title, description, tags, placeholderMarkerEnglish) ? placeholderMarkerEnglish
                                                                              : placeholderMarkerGerman;
}

} // namespace lumvarde::publish
