/*
 * Settles what the guidance views show: whether a callout has a button, how that is read aloud,
 * how many lines it may take, and which rows a popover lists. The functions keep no state;
 * popoverRows() does the most, bringing mixed QML input into one shape.
 */
#include "ui/Guidance.h"

#include <QJSValue>
#include <QVariantList>
#include <QVariantMap>

#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::ui {

bool Guidance::calloutOffersAction(const QString &actionLabel, bool hasAction)
{
    return hasAction && !actionLabel.isEmpty();
}

// Both places are filled in one pass, so a "%2" inside the label stays as it is.
QString Guidance::calloutActionName(const QString &actionLabel, const QString &hint)
{
    //: Accessibility label of a gate callout's button: the action, then its hint
    return tr("%1: %2").arg(actionLabel, hint);
}

int Guidance::calloutMaximumLines(int lineLimit)
{
    return lineLimit > 0 ? lineLimit : std::numeric_limits<int>::max();
}

namespace {

QVariantMap row(const QString &lead, const QString &text)
{
    return {{u"lead"_s, lead}, {u"text"_s, text}};
}

} // namespace

QVariantList Guidance::popoverRows(const QVariant &lines)
{
    // An array from QML can arrive wrapped in a QJSValue, and so can each line in it, hence the
    // same unwrapping again inside the loop.
    QVariant plain = lines;
    if (plain.canConvert<QJSValue>())
        plain = plain.value<QJSValue>().toVariant();
    QVariantList rows;
    for (const QVariant &line : plain.toList()) {
        QVariant value = line;
        if (value.canConvert<QJSValue>())
            value = value.value<QJSValue>().toVariant();
        if (value.typeId() == QMetaType::QString) {
            rows << row({}, value.toString());
        } else if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            rows << row(map.value(u"lead"_s).toString(), map.value(u"text"_s).toString());
        } else if (value.canConvert<QVariantList>()) {
            const QVariantList pair = value.toList();
            // Entries past the second are ignored, a single one becomes text without a lead, and
            // an empty list adds no row.
            if (pair.size() >= 2)
                rows << row(pair.at(0).toString(), pair.at(1).toString());
            else if (pair.size() == 1)
                rows << row({}, pair.at(0).toString());
        }
    }
    return rows;
}

} // namespace lumvarde::ui

#include "moc_Guidance.cpp"
