#pragma once

#include "execution/Run.h"

#include <QList>

#include <utility>

namespace lumvarde::execution {

// A run made of smaller runs done one after another, each a Run with its own label and work. The
// sequence is running while any step is; it follows the step at work (its message, percent and
// job become the sequence's), fails with the first step that fails, and is cancelled with the
// step at work when it is cancelled. A step may end the sequence early, successfully, with
// finishAfterThisStep().
//
//     auto *chain = new SequentialRun(this);
//     chain->add<RenderStep>(context);
//     chain->add<MasterStep>(context);
//     co_await chain->start();
class SequentialRun : public Run
{
    Q_OBJECT
    Q_PROPERTY(lumvarde::execution::Run *current READ current NOTIFY currentChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(lumvarde::execution::Run *failedStep READ failedStep NOTIFY stateChanged)

public:
    using Run::Run;

    // Appends a step made here, owned by the sequence, and returns it.
    template <typename Step, typename... Arguments> Step *add(Arguments &&...arguments)
    {
        auto *step = new Step(std::forward<Arguments>(arguments)...);
        append(step);
        return step;
    }
    // Appends `step`; the sequence becomes its parent. Only before the first start().
    void append(Run *step);

    [[nodiscard]] const QList<Run *> &steps() const { return m_steps; }
    [[nodiscard]] int count() const { return int(m_steps.size()); }
    // The step at work, or the last one that worked; none before the first start.
    [[nodiscard]] Run *current() const;
    [[nodiscard]] int currentIndex() const { return m_current; }
    // The step the sequence failed with, while it reads failed.
    [[nodiscard]] Run *failedStep() const;

    // Called from a step's work: once that step has succeeded the sequence ends, successfully,
    // without the steps after it.
    void finishAfterThisStep() { m_finishEarly = true; }

    void cancel() override;

Q_SIGNALS:
    void currentChanged();

protected:
    QCoro::Task<> work(RunGuard guard) override;

private:
    void follow(int index);

    QList<Run *> m_steps;
    int m_current = -1;
    bool m_finishEarly = false;
    Run *m_failed = nullptr;
    QList<QMetaObject::Connection> m_following;
};

} // namespace lumvarde::execution
