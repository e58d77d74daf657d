/*
 * Joins warning lists into one without repeats and words the headline that counts them. The QML
 * singleton only turns its variants into string lists and passes them to the same static rule, so
 * C++ and QML callers get the same result.
 */
#include "ui/WarningsSection.h"

#include <QCoreApplication>
#include <QSet>

namespace lumvarde::ui {

QStringList WarningsSection::merged(const QList<QStringList> &lists)
{
    QStringList result;
    QSet<QString> seen;
    for (const QStringList &list : lists) {
        for (const QString &text : list) {
            // The composed form is only the comparison key. "é" as one code point and as "e" plus
            // a combining accent give one entry, spelled as it first came.
            const QString key = text.normalized(QString::NormalizationForm_C);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            result << text;
        }
    }
    return result;
}

QString WarningsSection::headline(qsizetype count)
{
    if (count == 1)
        return QCoreApplication::translate("WarningsSection", "1 warning",
                                           "Headline of the warnings block; plural depends on count");
    return QCoreApplication::translate("WarningsSection", "%n warnings",
                                       "Headline of the warnings block; plural depends on count", int(count));
}

QStringList Warnings::merged(const QVariantList &lists) const
{
    QList<QStringList> converted;
    converted.reserve(lists.size());
    for (const QVariant &list : lists)
        converted << list.toStringList();
    return WarningsSection::merged(converted);
}

} // namespace lumvarde::ui

#include "moc_WarningsSection.cpp"
