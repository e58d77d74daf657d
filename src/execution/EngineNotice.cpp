/*
 * Compares, merges and keeps the notices of engine runs. HeldEngineNotices::absorb() takes a job's
 * notices along two paths: sticky ones are merged into the held list, and a successful job's full
 * list becomes the last run, numbered by a process-wide counter. EngineRunNotices::latest()
 * compares those numbers to choose between runs.
 */
#include "execution/EngineNotice.h"

#include "execution/Job.h"

#include <algorithm>

namespace lumvarde::execution {

namespace {

// The run counter lives and changes on the GUI thread only, like the models that take runs.
int g_lastRunOrder = 0;

// A notice without a code is never sticky.
bool isStickyCode(const std::optional<QString> &code)
{
    return code && MessageCodes::noticeClassOf(code) == MessageCodes::NoticeClass::Sticky;
}

QStringList withoutRepeats(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts) {
        if (!kept.contains(text))
            kept.append(text);
    }
    return kept;
}

} // namespace

MessageCodes::NoticeClass EngineNotice::noticeClass() const
{
    return MessageCodes::noticeClassOf(code);
}

bool EngineNotice::duplicates(const EngineNotice &a, const EngineNotice &b)
{
    if (!a.code && !b.code)
        return a.text == b.text;
    if (a.code && b.code)
        return *a.code == *b.code && a.params == b.params;
    return false;
}

// The first of several duplicates is kept, with its own text and fallback.
QList<EngineNotice> EngineNotice::merged(std::initializer_list<QList<EngineNotice>> lists)
{
    QList<EngineNotice> kept;
    for (const auto &list : lists) {
        for (const auto &notice : list) {
            const bool seen = std::any_of(kept.cbegin(), kept.cend(),
                                          [&](const EngineNotice &k) { return duplicates(k, notice); });
            if (!seen)
                kept.append(notice);
        }
    }
    return kept;
}

EngineRunNotices EngineRunNotices::next(const QList<EngineNotice> &notices)
{
    // Incremented before use, so the first run gets 1 and ranks above the default order of 0.
    return {++g_lastRunOrder, notices};
}

QStringList EngineRunNotices::texts(MessageCodes::NoticeClass noticeClass) const
{
    QStringList result;
    for (const auto &notice : notices) {
        if (notice.noticeClass() == noticeClass)
            result.append(notice.text);
    }
    return result;
}

std::optional<EngineRunNotices> EngineRunNotices::latest(const QList<std::optional<EngineRunNotices>> &runs)
{
    std::optional<EngineRunNotices> best;
    for (const auto &run : runs) {
        // The strict comparison keeps the earlier entry on a tie: orders 3, 5, 5 select the
        // second.
        if (run && (!best || run->order > best->order))
            best = run;
    }
    return best;
}

void HeldEngineNotices::absorb(const Job &job)
{
    holdSticky(job.notices());
    if (job.state().kind() == Job::StateKind::Succeeded)
        lastRun = EngineRunNotices::next(job.notices());
}

void HeldEngineNotices::holdSticky(const QList<EngineNotice> &notices)
{
    QList<EngineNotice> selected;
    for (const auto &notice : notices) {
        if (isStickyCode(notice.code))
            selected.append(notice);
    }
    // The held notices go first, so they keep their place and win over a new duplicate.
    stickyNotices = EngineNotice::merged({stickyNotices, selected});
}

void HeldEngineNotices::dismissSticky(const QStringList &texts)
{
    stickyNotices.removeIf([&](const EngineNotice &notice) { return texts.contains(notice.text); });
}

QStringList HeldEngineNotices::sticky() const
{
    QStringList texts;
    for (const auto &notice : stickyNotices)
        texts.append(notice.text);
    // Notices with different codes or parameters are both held even when their texts match, so
    // equal texts are dropped here; dismissSticky() then removes all of them by that one text.
    return withoutRepeats(texts);
}

} // namespace lumvarde::execution
