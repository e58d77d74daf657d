/*
 * Builds the rich text of a row's words line from the record made by CutListRowTexts::entry, whose
 * keys it looks up by name.
 */
#include "cut/CutListRowFormat.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

QString CutListRowFormat::wordsLine(const QVariantMap &row, const QColor &secondary,
                                    const QColor &destructive, const QColor &ink)
{
    const auto span = [](const QString &text, const QColor &colour, bool struck) {
        const QString style =
            u"color:%1;"_s.arg(colour.name()) + (struck ? u"text-decoration:line-through;"_s : QString());
        // Escaping keeps a "<" or "&" in a word from being read as markup. Both values go into one
        // arg() call, so a "%1" among the words is not replaced.
        return u"<span style=\"%1\">%2</span>"_s.arg(style, text.toHtmlEscaped());
    };
    const bool struck = row.value(u"removedStruck"_s).toBool();
    return span(row.value(u"before"_s).toString() + u' ', secondary, false) +
           span(row.value(u"removed"_s).toString(), struck ? destructive : secondary, struck) +
           span(u' ' + row.value(u"after"_s).toString(), ink, false);
}

} // namespace lumvarde::cut

#include "moc_CutListRowFormat.cpp"
