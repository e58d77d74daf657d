/*
 * Keeps a folder's thumbnail inputs in memory and writes the user's changes back one write at a
 * time. change() marks the fields and sets m_pending; it or recordFreed() starts writeAll() when
 * no write is going and the record is free. m_writing keeps a second writer out, and the running
 * loop picks up whatever is pending.
 */
#include "publish/ThumbnailInputs.h"

#include "support/Detach.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace lumvarde::publish {

ThumbnailInputs::ThumbnailInputs(QString editDir, std::function<bool()> recordBusy, QObject *parent)
    : QObject(parent), m_editDir(std::move(editDir)), m_recordBusy(std::move(recordBusy))
{
}

void ThumbnailInputs::adopt(const Values &read)
{
    if (!(m_changedHere & ThumbnailRecord::portraitInput))
        m_values.referencePortrait = read.referencePortrait;
    if (!(m_changedHere & ThumbnailRecord::badgeInput)) {
        m_values.overlayBadge = read.overlayBadge;
        m_values.overlayCut = read.overlayCut;
    }
    if (!(m_changedHere & ThumbnailRecord::sideInput))
        m_values.overlaySide = read.overlaySide;
    Q_EMIT adopted();
}

void ThumbnailInputs::change(const Values &values, int fields)
{
    const Values before = m_values;
    m_changedHere |= fields;
    if (fields & ThumbnailRecord::portraitInput)
        m_values.referencePortrait = values.referencePortrait;
    if (fields & ThumbnailRecord::badgeInput) {
        m_values.overlayBadge = values.overlayBadge;
        m_values.overlayCut = values.overlayCut;
    }
    if (fields & ThumbnailRecord::sideInput)
        m_values.overlaySide = values.overlaySide;
    // Equal values need no write unless one is still waiting. The fields stay marked as changed
    // either way, so a later adopt() leaves them alone.
    if (m_values == before && !m_pending)
        return;
    m_pending = true;
    if (!m_writing && !(m_recordBusy && m_recordBusy()))
        support::detach(writeAll());
}

void ThumbnailInputs::recordFreed()
{
    if (m_pending && !m_writing && !(m_recordBusy && m_recordBusy()))
        support::detach(writeAll());
}

QCoro::Task<> ThumbnailInputs::writeAll()
{
    QPointer<ThumbnailInputs> self = this;
    m_writing = true;
    while (m_pending) {
        // The flag is cleared before the write: a change() during the await sets it again and the
        // loop writes once more. Cleared afterwards, that change would be lost.
        m_pending = false;
        // Only what was changed here: the rest stays as the folder has it, read or not.
        QFuture<bool> writing =
            QtConcurrent::run(&ThumbnailRecord::recordInputs, m_values, m_editDir, m_changedHere);
        co_await writing;
        if (!self)
            co_return;
        // A run that started meanwhile has the record now; the rest waits for its end.
        if (m_pending && m_recordBusy && m_recordBusy())
            break;
    }
    m_writing = false;
    if (!m_pending)
        Q_EMIT written();
}

} // namespace lumvarde::publish

#include "moc_ThumbnailInputs.cpp"
