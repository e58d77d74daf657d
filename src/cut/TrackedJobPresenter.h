#pragma once

#include "cut/TrackedJobModel.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What a card shows of the run of the TrackedJobModel it presents: whether it runs, its progress
// line, the engine notices it holds; and the card's stop button. The card's own presenter derives
// from this and points it at its model.
class TrackedJobPresenter : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    LUMVARDE_COMPUTED_ON(bool, running, runChanged)
    // The job's message, or "Recomputing cut…" while it has none.
    LUMVARDE_COMPUTED_ON(QString, runningText, runChanged)
    LUMVARDE_COMPUTED_ON(QStringList, stickyNotices, runChanged)

public:
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void runChanged();

protected:
    using QObject::QObject;

    // Shows the run of `model` (none: nothing runs); runChanged follows its state, its message
    // and its notices.
    void followRun(TrackedJobModel *model);

private:
    QPointer<TrackedJobModel> m_run;
};

} // namespace lumvarde::cut
