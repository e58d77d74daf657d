#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui {

// The decisions behind the small guidance views (GateCallout, InfoPopoverBody), kept out of QML
// so that they are the same wherever a view draws one.
class Guidance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // A callout offers its button only when it has both a label and somebody to handle it.
    [[nodiscard]] Q_INVOKABLE static bool calloutOffersAction(const QString &actionLabel, bool hasAction);
    // What assistive technology reads for the callout's button: "<label>: <hint>".
    [[nodiscard]] Q_INVOKABLE static QString calloutActionName(const QString &actionLabel,
                                                               const QString &hint);
    // The line limit as Text.maximumLineCount takes it; none (0 or less) means unlimited.
    [[nodiscard]] Q_INVOKABLE static int calloutMaximumLines(int lineLimit);

    // The rows of a popover body, in order, each {lead, text} with lead empty when it has none.
    // Accepts plain strings, [lead, text] pairs and {lead, text} maps, mixed; rows are told apart
    // by position, so two equal lines stay two rows.
    [[nodiscard]] Q_INVOKABLE static QVariantList popoverRows(const QVariant &lines);
};

} // namespace lumvarde::ui
