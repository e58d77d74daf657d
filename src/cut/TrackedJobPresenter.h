#pragma once

#include "cut/TrackedJobModel.h"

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
    Q_PROPERTY(bool running READ running NOTIFY runChanged)
    Q_PROPERTY(QString runningText READ runningText NOTIFY runChanged)
    Q_PROPERTY(QStringList stickyNotices READ stickyNotices NOTIFY runChanged)

public:
    [[nodiscard]] bool running() const;
    // The job's message, or "Recomputing cut…" while it has none.
    [[nodiscard]] QString runningText() const;
    [[nodiscard]] QStringList stickyNotices() const;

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
