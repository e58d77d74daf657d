/*
 * Turns a title into a headline of one or two upper-case lines and an accent word. The title is
 * cut into grapheme clusters, the clusters are gathered into words, the words are packed greedily
 * into lines, and the accent is chosen among the words that found a place. Splitting and measuring
 * go through the same cluster helper, so the line limit and the accent comparison count alike.
 */
#include "thumbnails/ThumbnailOverlayText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails::ThumbnailOverlayText {

namespace {

// The finder starts at position 0 and stops at each cluster boundary, so every stop closes the
// piece that began at the last one. An empty text gives an empty list.
QStringList graphemes(const QString &text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

qsizetype length(const QString &text)
{
    return graphemes(text).size();
}

// Unicode space separators and the tab.
bool isBlank(const QString &piece)
{
    for (const char32_t c : piece.toUcs4()) {
        if (c != U'\t' && QChar::category(c) != QChar::Separator_Space)
            return false;
    }
    return true;
}

bool startsUpperCase(const QString &word)
{
    const QStringList clusters = graphemes(word);
    if (clusters.isEmpty())
        return false;
    const QString first = clusters.first();
    const QList<uint> scalars = first.toUcs4();
    if (scalars.size() == 1 && QChar::isUpper(char32_t(scalars.first())))
        return true;
    // A cluster such as "A" with a combining mark: upper-case when it is cased and already upper.
    return first.toUpper() == first && first.toLower() != first;
}

// Full stop, comma, colon, semicolon, ! ? " ' ( ) [ ], „ “ ”, en and em dash.
bool isTrimmed(QChar c)
{
    static const QString set = u".,:;!?\"'()[]\u201E\u201C\u201D\u2013\u2014"_s;
    return set.contains(c);
}

// Works from both ends and leaves punctuation inside the word alone: "(don't!)" becomes "don't". A
// word made of nothing but these marks comes back empty, because the two indexes meet.
QString trimmedPunctuation(const QString &word)
{
    qsizetype begin = 0;
    qsizetype end = word.size();
    while (begin < end && isTrimmed(word.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(word.at(end - 1)))
        --end;
    return word.mid(begin, end - begin);
}

} // namespace

Proposal derive(const QString &title)
{
    QString text = title;
    // Em dash and colon separate words even without spaces around them, so "Rome:Day" gives "Rome"
    // and "Day". An en dash is not replaced and stays in its word.
    text.replace(QChar(0x2014), u' ');
    text.replace(u':', u' ');

    // Split at single-character separators only: "\r\n" is one character and stays in its word.
    QStringList words;
    QString current;
    const auto closeWord = [&] {
        if (!current.isEmpty() && !isBlank(current))
            words.append(current);
        current.clear();
    };
    for (const QString &cluster : graphemes(text)) {
        if (cluster == u" "_s || cluster == u"\t"_s || cluster == u"\n"_s)
            closeWord();
        else
            current += cluster;
    }
    closeWord();
    if (words.isEmpty())
        return {};

    // Greedy packing: "My trip to the old harbour" fills the first line with "My trip to the",
    // exactly 14 clusters, and "old harbour" opens the second. The first word that no longer fits
    // the second line ends the loop, so later words are dropped too, even short ones that would
    // fit.
    QList<QStringList> lines{{words.first()}};
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString joined = (lines.last() + QStringList{words.at(i)}).join(u' ');
        if (length(joined) <= kLineLength)
            lines.last().append(words.at(i));
        else if (lines.size() == 1)
            lines.append(QStringList{words.at(i)});
        else
            break;
    }

    QStringList headline;
    QStringList placed;
    for (const QStringList &line : std::as_const(lines)) {
        headline.append(line.join(u' ').toUpper());
        placed.append(line);
    }

    // The longest word with an upper-case start wins, and the strict comparison keeps the earlier
    // of two equally long ones. The words still have the title's own case here; in the upper-cased
    // headline the test would tell nothing. Lengths include punctuation, which is trimmed only on
    // return.
    std::optional<QString> accent;
    qsizetype accentLength = -1;
    for (const QString &word : std::as_const(placed)) {
        if (!startsUpperCase(word))
            continue;
        const qsizetype n = length(word);
        if (n > accentLength) {
            accent = word;
            accentLength = n;
        }
    }
    // Without a capitalised word the last placed one serves. The list cannot be empty here, since
    // the first word of the title is placed without a length check.
    if (!accent)
        accent = placed.last();
    return {headline.join(u'\n'), trimmedPunctuation(*accent).toUpper()};
}

} // namespace lumvarde::thumbnails::ThumbnailOverlayText
