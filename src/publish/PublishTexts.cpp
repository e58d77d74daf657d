#include "publish/PublishTexts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumvarde::publish::PublishTexts {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PublishTexts", text);
}

} // namespace

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

int tagsLength(const QStringList &tags)
{
    // As YouTube counts its tags: the commas between them count, and a tag holding a space counts
    // as though it stood in quotation marks. The engine counts the same way, on the tags it sends
    // (white space runs made one space, empty tags left out).
    int length = 0;
    int counted = 0;
    for (const QString &tag : tags) {
        const QString sent = tag.simplified();
        if (sent.isEmpty())
            continue;
        length += graphemeCount(sent) + (sent.contains(u' ') ? 2 : 0);
        ++counted;
    }
    return counted == 0 ? 0 : length + counted - 1;
}

bool hasLimitViolation(const QString &title, const QString &description, const QStringList &tags)
{
    return isOverLimit(graphemeCount(title), titleLimit) ||
           isOverLimit(graphemeCount(description), descriptionLimit) ||
           isOverLimit(tagsLength(tags), tagsLimit);
}

bool hasAngleBrackets(const QString &text)
{
    return text.contains(u'<') || text.contains(u'>');
}

bool anyHasAngleBrackets(const QStringList &texts)
{
    return std::any_of(texts.cbegin(), texts.cend(),
                       [](const QString &text) { return hasAngleBrackets(text); });
}

std::optional<QString> copyRefusal(const QString &title, const QString &description, const QStringList &tags)
{
    struct Field
    {
        const char *bracketText;
        const char *lengthText;
        bool brackets;
        int length;
        int limit;
    };
    const Field fields[] = {
        //: Footer of the publish form and upload refusal
        {QT_TRANSLATE_NOOP("PublishTexts",
                           "The title holds < or >, which YouTube does not accept. Remove them."),
         //: Footer of the publish form and upload refusal; %1 the title's characters, %2 the limit
         QT_TRANSLATE_NOOP("PublishTexts",
                           "The title has %1 characters; YouTube takes at most %2. Shorten it."),
         hasAngleBrackets(title), graphemeCount(title), titleLimit},
        //: Footer of the publish form and upload refusal
        {QT_TRANSLATE_NOOP("PublishTexts",
                           "The description holds < or >, which YouTube does not accept. Remove them."),
         //: Footer of the publish form and upload refusal; %1 the description's characters, %2 the limit
         QT_TRANSLATE_NOOP("PublishTexts",
                           "The description has %1 characters; YouTube takes at most %2. Shorten it."),
         hasAngleBrackets(description), graphemeCount(description), descriptionLimit},
        //: Footer of the publish form and upload refusal
        {QT_TRANSLATE_NOOP("PublishTexts",
                           "The tags hold < or >, which YouTube does not accept. Remove them."),
         //: Footer of the publish form and upload refusal; %1 the tags' characters, %2 the limit
         QT_TRANSLATE_NOOP("PublishTexts",
                           "The tags have %1 characters as YouTube counts them (the commas between "
                           "tags, and quotation marks around each tag with a space); YouTube takes at "
                           "most %2. Remove some."),
         anyHasAngleBrackets(tags), tagsLength(tags), tagsLimit},
    };
    for (const Field &field : fields) {
        if (field.brackets)
            return tr(field.bracketText);
        if (isOverLimit(field.length, field.limit))
            return tr(field.lengthText).arg(field.length).arg(field.limit);
    }
    return std::nullopt;
}

QString counterText(int current, int limit)
{
    return u"%1/%2"_s.arg(current).arg(limit);
}

QString counterLabel(int current, int limit)
{
    if (isOverLimit(current, limit))
        return tr("%1 of %2 characters: limit exceeded").arg(current).arg(limit);
    return tr("%1 of %2 characters").arg(current).arg(limit);
}

double clampedPercent(double pct)
{
    if (!std::isfinite(pct))
        return 0;
    return std::clamp(pct, 0.0, 100.0);
}

int wholePercent(double pct)
{
    // std::round takes halves away from zero.
    return static_cast<int>(std::round(clampedPercent(pct)));
}

QString percentText(double pct)
{
    //: A progress percentage, e.g. "43%"
    return tr("%1%").arg(wholePercent(pct));
}

QString statusDate(const QDateTime &at)
{
    // A fresh QLocale each time follows a change of the default locale.
    return QLocale().toString(at.toLocalTime(), QLocale::ShortFormat);
}

QDateTime proposedPublishTime(const QDateTime &from, qint64 seconds)
{
    const QDateTime at = from.addSecs(seconds);
    QDateTime minute = at;
    minute.setTime(QTime(at.time().hour(), at.time().minute()));
    return minute < at ? minute.addSecs(60) : minute;
}

namespace {

// A tag pasted as YouTube shows a tag with a space, in quotation marks, is the tag without them:
// the marks are YouTube's way of counting it, not part of it.
QString withoutQuotationMarks(const QString &tag)
{
    static constexpr std::pair<char16_t, char16_t> marks[] = {
        {u'"', u'"'}, {u'\u201C', u'\u201D'}, {u'\u201E', u'\u201C'}, {u'\u00AB', u'\u00BB'}};
    if (tag.size() < 2)
        return tag;
    for (const auto &[open, close] : marks) {
        if (tag.front() == open && tag.back() == close)
            return tag.sliced(1, tag.size() - 2).trimmed();
    }
    return tag;
}

// The tags a draft holds: its parts between commas, as youtube.md's writer and reader split them,
// each without its outer white space and quotation marks.
QStringList draftTags(const QString &draft)
{
    QStringList tags;
    for (const QString &part : draft.split(u',')) {
        const QString tag = withoutQuotationMarks(part.trimmed());
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

} // namespace

bool canAddTag(const QString &draft)
{
    return !draftTags(draft).isEmpty();
}

bool addTag(QStringList &tags, QString &draft)
{
    bool added = false;
    for (const QString &tag : draftTags(draft)) {
        if (tags.contains(tag, Qt::CaseSensitive))
            continue;
        tags.append(tag);
        added = true;
    }
    if (added)
        draft.clear();
    return added;
}

QStringList removeTag(const QStringList &tags, const QString &tag)
{
    QStringList rest;
    for (const QString &each : tags) {
        if (each != tag)
            rest.append(each);
    }
    return rest;
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace lumvarde::publish::PublishTexts
