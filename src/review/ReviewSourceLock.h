#pragma once

#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::review {

// Why the source file locks export and enhance; none while the file is there. During an
// automatic relink the source bar's status text alone.
[[nodiscard]] std::optional<QString> sourceBlockReason(bool sourceAvailable, const QString &sourceStatusText,
                                                       bool autoHealing);

// Whether the source file locks export and enhance, as the source status bar reports it: the
// screen fills in what the bar's check found, the export and enhance panes read the reason.
class ReviewSourceLock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review screen model makes its source lock")
    // Why export and enhance are locked; empty while the file is there.
    LUMVARDE_COMPUTED(QString, blockReason)
    LUMVARDE_PROPERTY(ReviewSourceLock, bool, available, setAvailable)
    LUMVARDE_PROPERTY(ReviewSourceLock, QString, statusText, setStatusText)
    LUMVARDE_PROPERTY(ReviewSourceLock, bool, autoHealing, setAutoHealing)

public:
    explicit ReviewSourceLock(QObject *parent = nullptr);

Q_SIGNALS:
    // Any of the three facts changed.
    void changed();
};

} // namespace lumvarde::review
