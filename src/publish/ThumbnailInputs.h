#pragma once

#include "publish/ThumbnailRecord.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace lumvarde::publish {

// What the user gave the thumbnail pick of one edit folder (the reference portrait, the overlay's
// badge and text side), kept in the folder's thumbnail.json so a restart finds them again. The
// publishing model hands over what it read from the folder (adopt()); the pick hands over what
// the user changed (change()), which is written on a worker, one write after the other, the
// newest values each time. While a thumbnail run is going the record is the run's to write: a
// change waits until the run has ended (recordFreed()). GUI thread only.
class ThumbnailInputs : public QObject
{
    Q_OBJECT

public:
    using Values = ThumbnailRecord::Inputs;

    // `recordBusy` answers whether a run is writing the record now.
    ThumbnailInputs(QString editDir, std::function<bool()> recordBusy, QObject *parent = nullptr);

    [[nodiscard]] const Values &values() const { return m_values; }

    // The folder's record as read on a worker. An input the user changed here is newer than what
    // was read and stays.
    void adopt(const Values &read);
    // The user's change of the given fields (ThumbnailRecord::InputField); only those are written,
    // once the record is free.
    void change(const Values &values, int fields);
    // A run that wrote the record has ended: a change that waited is written now.
    void recordFreed();

Q_SIGNALS:
    // Values read from the folder arrived.
    void adopted();
    // Every change handed over so far is on disk (or failed to be, which the log says).
    void written();

private:
    QCoro::Task<> writeAll();

    const QString m_editDir;
    const std::function<bool()> m_recordBusy;
    Values m_values;
    // The fields the user changed here.
    int m_changedHere = 0;
    bool m_pending = false;
    bool m_writing = false;
};

} // namespace lumvarde::publish
