/*
 * Gives QML the counting, wording and tag rules of PublishTexts as plain calls, and adds the parts
 * that need Qt types: reading and showing the publish time, building picture addresses, and
 * opening files or web pages. The calls work on their arguments alone, so the caller keeps the
 * results. Parsing, refusal and display share one date format, so a time that is shown can be
 * typed back.
 */
#include "publish/PublishFormat.h"

#include "publish/PublishTexts.h"
#include "ui/RevealInFiles.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

int PublishFormat::titleLimit() const
{
    return PublishTexts::titleLimit;
}

int PublishFormat::descriptionLimit() const
{
    return PublishTexts::descriptionLimit;
}

int PublishFormat::tagsLimit() const
{
    return PublishTexts::tagsLimit;
}

int PublishFormat::graphemeCount(const QString &text) const
{
    return PublishTexts::graphemeCount(text);
}

int PublishFormat::tagsLength(const QStringList &tags) const
{
    return PublishTexts::tagsLength(tags);
}

bool PublishFormat::isOverLimit(int current, int limit) const
{
    return PublishTexts::isOverLimit(current, limit);
}

QString PublishFormat::counterText(int current, int limit) const
{
    return PublishTexts::counterText(current, limit);
}

QString PublishFormat::counterLabel(int current, int limit) const
{
    return PublishTexts::counterLabel(current, limit);
}

QString PublishFormat::percentText(double pct) const
{
    return PublishTexts::percentText(pct);
}

double PublishFormat::clampedPercent(double pct) const
{
    return PublishTexts::clampedPercent(pct);
}

QString PublishFormat::fileName(const QString &path) const
{
    return PublishTexts::fileName(path);
}

bool PublishFormat::canAddTag(const QString &draft) const
{
    return PublishTexts::canAddTag(draft);
}

TagAddition PublishFormat::addTag(const QStringList &tags, const QString &draft) const
{
    TagAddition addition{.added = false, .tags = tags, .draft = draft};
    // The call changes the list and the draft in place, so it is given the copies in the result;
    // the caller's own values stay as they were until QML assigns the returned ones.
    addition.added = PublishTexts::addTag(addition.tags, addition.draft);
    return addition;
}

QStringList PublishFormat::removeTag(const QStringList &tags, const QString &tag) const
{
    return PublishTexts::removeTag(tags, tag);
}

QString PublishFormat::removeTagLabel(const QString &tag) const
{
    //: Accessibility label of a tag chip's remove button
    return tr("Remove tag \u201C%1\u201D").arg(tag);
}

namespace {
constexpr QStringView dateTimeFormat = u"yyyy-MM-dd HH:mm";
}

QVariant PublishFormat::parseDateTime(const QString &text) const
{
    const QDateTime at = QDateTime::fromString(text.trimmed(), dateTimeFormat.toString());
    // An invalid QVariant reaches QML as undefined, which keeps text that is no moment apart from
    // a date.
    return at.isValid() ? QVariant(at) : QVariant();
}

QString PublishFormat::dateTimeRefusal(const QString &text, const QDateTime &minimum) const
{
    const QDateTime at = QDateTime::fromString(text.trimmed(), dateTimeFormat.toString());
    if (!at.isValid())
        //: Beside the publish time field when the typed text is no date and time
        return tr("Type the date and time as %1.").arg(dateTimeFormat.toString());
    // The field shows no seconds, so a minimum of 14:30:45 would turn down a typed 14:30. The
    // minute of grace lowers the floor to 14:29:45: 14:30 passes and 14:29 is refused.
    if (minimum.isValid() && at < minimum.addSecs(-60))
        //: Beside the publish time field when the typed time has passed; the field then shows the
        //: time it had before. %1 is the typed date and time
        return tr("%1 has passed, and YouTube takes no time in the past.").arg(dateTimeText(at));
    return {};
}

QString PublishFormat::dateTimeText(const QDateTime &at) const
{
    // The moment may be held in UTC; converting first makes the text match what parseDateTime
    // reads back as local time.
    return at.isValid() ? at.toLocalTime().toString(dateTimeFormat.toString()) : QString();
}

QUrl PublishFormat::pictureAddress(const QString &path, int revision) const
{
    if (path.isEmpty())
        return {};
    QUrl address = QUrl::fromLocalFile(path);
    // An Image caches by address, so a changed query makes it load again while the local path
    // stays the same. A revision of 0 or less leaves the plain file address.
    if (revision > 0)
        address.setQuery(u"revision="_s + QString::number(revision));
    return address;
}

void PublishFormat::reveal(const QString &path) const
{
    if (!path.isEmpty())
        ui::revealInFiles(path);
}

void PublishFormat::openInBrowser(const QString &url) const
{
    // QUrl lower-cases the scheme, so one written in capitals still matches below.
    const QUrl address(url);
    // Only web addresses: the watch address comes from the engine's output.
    if (address.isValid() && (address.scheme() == u"https" || address.scheme() == u"http"))
        QDesktopServices::openUrl(address);
}

} // namespace lumvarde::publish

#include "moc_PublishFormat.cpp"
