/*
 * Splits a Markdown text into title, description and tags in one pass over its lines, and compares
 * file times to tell whether such a text predates the cut. Parsing is a small state machine: a
 * heading line switches the current section, and an ordinary line is handled by the section it
 * falls in. Reading is a separate step that checks the file and its encoding, so parse() works on
 * text alone.
 */
#include "publish/YoutubeMDParser.h"

#include "support/EditFolder.h"
#include "support/ProjectFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::publish::YoutubeMDParser {

namespace {

enum class Section { none, title, description, tags, skipped };

struct Keyword
{
    QStringView text;
    Section opens;
    bool mayBeFollowed; // by " " or "/" and more text
};

// With the flag set, "TITEL / TITLE" opens the title because a space follows the keyword. Without
// it, a line such as "TITLE of the song" stays ordinary text.
constexpr std::array<Keyword, 8> keywords{{
    {u"TITEL", Section::title, true},
    {u"TITLE", Section::title, false},
    {u"BESCHREIBUNG", Section::description, true},
    {u"DESCRIPTION", Section::description, false},
    {u"TAGS", Section::tags, true},
    {u"KAPITEL", Section::skipped, true},
    {u"THUMBNAIL", Section::skipped, true},
    {u"UPLOAD", Section::skipped, true},
}};

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimHorizontal(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line[start]))
        ++start;
    while (end > start && isHorizontalSpace(line[end - 1]))
        --end;
    return line.sliced(start, end - start);
}

const Keyword *heading(QStringView trimmed)
{
    for (const Keyword &keyword : keywords) {
        if (trimmed == keyword.text)
            return &keyword;
        // The size test comes first because the character after the keyword is read below. "TAGSX"
        // passes both tests but is no heading, since its next character is "X".
        if (keyword.mayBeFollowed && trimmed.size() > keyword.text.size() &&
            trimmed.startsWith(keyword.text)) {
            const QChar next = trimmed[keyword.text.size()];
            if (next == u' ' || next == u'/')
                return &keyword;
        }
    }
    return nullptr;
}

} // namespace

Parsed parse(const QString &text)
{
    Section section = Section::none;
    std::optional<QString> title;
    QStringList description;
    QStringList tagLines;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (const QStringView line : lines) {
        const QStringView trimmed = trimHorizontal(line);
        if (const Keyword *keyword = heading(trimmed)) {
            // The section stays description here, so the chapter lines that follow are appended
            // too. The heading itself is kept untrimmed.
            if (keyword->text == u"KAPITEL" && section == Section::description)
                description.append(line.toString());
            else
                section = keyword->opens;
            continue;
        }
        switch (section) {
        case Section::none:
        case Section::skipped:
            break;
        case Section::title:
            // The first line with content wins; later lines, even under a second title heading, do
            // not replace it.
            if (!trimmed.isEmpty() && !title)
                title = trimmed.toString();
            break;
        case Section::description:
            // The untrimmed line is kept, so indentation and blank lines between paragraphs
            // survive.
            description.append(line.toString());
            break;
        case Section::tags:
            if (!trimmed.isEmpty())
                tagLines.append(trimmed.toString());
            break;
        }
    }

    Parsed parsed;
    parsed.title = title.value_or(QString());
    parsed.description = description.join(u'\n');
    // Drops blank lines at the end. A last line holding only spaces stops the loop and stays.
    while (parsed.description.endsWith(u'\n'))
        parsed.description.chop(1);
    // Line ends count as commas: the lines "a, b" and "c" become "a, b,c" and give three tags.
    // Without tag lines the split yields one empty item, which is dropped below.
    const QStringList items = tagLines.join(u',').split(u',');
    for (const QString &item : items) {
        const QString tag = item.trimmed();
        if (!tag.isEmpty())
            parsed.tags.append(tag);
    }
    return parsed;
}

std::optional<QDateTime> modificationDate(const QString &path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Milliseconds are what QDateTime holds; two times within one millisecond count as equal,
    // which the age test reads as "older": the safe side.
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool isOlderThanEDL(const std::optional<QDateTime> &modified, const QString &editDir)
{
    if (!modified)
        return true;
    const support::EditFolder folder(editDir);
    for (const support::EditFile file : {support::EditFile::cut, support::EditFile::legacyCut}) {
        const std::optional<QDateTime> cut = modificationDate(folder.file(file));
        if (cut && *modified <= *cut)
            return true;
    }
    return false;
}

TextRead readTextReporting(const QString &path)
{
    const support::projectfile::Read read = support::projectfile::read(path, support::projectfile::sentText);
    if (!read.bytes)
        return {std::nullopt,
                read.refusal == support::projectfile::Refusal::none ? QString() : read.message(path)};
    // Stateless makes a character cut off at the end of the bytes an error instead of leaving it
    // pending for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The assignment to QString runs the decoding, so hasError() has a meaning only after it.
    QString text = decoder.decode(*read.bytes);
    if (decoder.hasError())
        return {};
    return {std::move(text), {}};
}

std::optional<QString> readText(const QString &path)
{
    return readTextReporting(path).text;
}

} // namespace lumvarde::publish::YoutubeMDParser
