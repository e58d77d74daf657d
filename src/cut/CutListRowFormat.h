#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// Styled text of a row, for the row view.
class CutListRowFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // A row's words line: the words before, the removed ones (struck through unless they are a
    // notice) and the words after, in the given colours.
    Q_INVOKABLE static QString wordsLine(const QVariantMap &row, const QColor &secondary,
                                         const QColor &destructive, const QColor &ink);
};

} // namespace lumvarde::cut
