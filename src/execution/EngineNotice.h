#pragma once

#include "execution/MessageCodes.h"
#include "execution/ProgressEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::execution {

class Job;

// One non-fatal condition an engine step reported: a placeholder written, speech without words,
// a redaction cut at a word boundary. `code` is the "msg_code" as sent (possibly one this build
// does not know); `text` is what the user reads; `fallback` is the engine's own wording.
struct EngineNotice
{
    std::optional<QString> code;
    QString text;
    QString fallback;
    std::optional<MessageParams> params;

    // Its class: the code's when the code is known, otherwise a warning.
    [[nodiscard]] MessageCodes::NoticeClass noticeClass() const;

    // The lists concatenated, each notice dropped when it duplicates one already kept: uncoded
    // notices by text; coded ones by code and parameters (their texts and fallbacks are not
    // compared). A coded notice never duplicates an uncoded one.
    [[nodiscard]] static QList<EngineNotice> merged(std::initializer_list<QList<EngineNotice>> lists);
    [[nodiscard]] static bool duplicates(const EngineNotice &a, const EngineNotice &b);

    friend bool operator==(const EngineNotice &, const EngineNotice &) = default;
};

// The notices of one finished run. `order` comes from one counter for the whole process, so runs
// of different models can be ordered by when their notices were taken.
struct EngineRunNotices
{
    int order = 0;
    QList<EngineNotice> notices;

    // A new run with the next number of the process-wide counter (GUI thread only).
    [[nodiscard]] static EngineRunNotices next(const QList<EngineNotice> &notices);

    // The texts of the notices of one class, in order.
    [[nodiscard]] QStringList texts(MessageCodes::NoticeClass noticeClass) const;

    // The latest run: the highest order, the earlier one on a tie; absent entries are skipped.
    [[nodiscard]] static std::optional<EngineRunNotices>
    latest(const QList<std::optional<EngineRunNotices>> &runs);

    friend bool operator==(const EngineRunNotices &, const EngineRunNotices &) = default;
};

// The notices a job-running model shows: those of its last successful run, plus the sticky ones
// (they concern the cut itself) that survive later runs, failed ones included, until the user
// dismisses them. A model that clears its warnings replaces this with an empty store.
struct HeldEngineNotices
{
    QList<EngineNotice> stickyNotices;
    std::optional<EngineRunNotices> lastRun;

    // Takes a finished job's notices: its sticky ones always, and all of them as the new last run
    // only when the job succeeded, so a failure leaves the previous run's warnings in view.
    void absorb(const Job &job);
    void holdSticky(const QList<EngineNotice> &notices);
    // Removes every held sticky notice whose text is one of these.
    void dismissSticky(const QStringList &texts);
    // The texts of the held sticky notices, each distinct text once.
    [[nodiscard]] QStringList sticky() const;

    friend bool operator==(const HeldEngineNotices &, const HeldEngineNotices &) = default;
};

} // namespace lumvarde::execution
