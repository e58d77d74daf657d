#pragma once

#include "project/EDL.h"

#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace lumvarde::project {

// The redaction marks of one edit folder: its own cut's and every sibling cut's. Two stands are
// compared to tell whether anything that must stay hidden changed between the preparation of a
// send and the send itself. Reading one fails (none) whenever the folder's redaction-warning
// ledger holds an open warning or cannot be read, or a sibling cannot be read or lacks complete
// marks. read() reads files: call it off the GUI thread.
struct RedactionStand
{
    struct CutMarks
    {
        QList<project::CutSpan> marks;    // force-cut and redact spans together, sorted
        bool complete = true;             // the cut carries complete marks (also with no own cut)
        QList<project::CutSpan> cutSpans; // without complete marks: every removed segment, sorted

        [[nodiscard]] static CutMarks of(const std::optional<project::EDL> &edl);
        friend bool operator==(const CutMarks &, const CutMarks &) = default;
    };

    CutMarks own;
    QMap<QString, QList<project::CutSpan>> siblingMarks; // file name → its marks, sorted

    // Ascending by start, then by end; stable.
    [[nodiscard]] static QList<project::CutSpan> sorted(QList<project::CutSpan> spans);

    [[nodiscard]] static std::optional<RedactionStand>
    read(const QString &editDir, const std::optional<QString> &ownName, bool requiresOwn);

    friend bool operator==(const RedactionStand &, const RedactionStand &) = default;
};

// A cheap re-check of one folder's stand: the stand is read again only when the status of a cut
// file, of "edit.edl.json" or of the ledger changed (through the link and its target). Not
// thread-safe: use it from one thread, off the GUI thread, since it reads files.
class RedactionStandProbe
{
public:
    using Reader = std::function<std::optional<RedactionStand>(const QString &editDir)>;

    struct Stamp
    {
        QString name;
        // device, inode, size, mtime s, mtime ns, ctime s, ctime ns; none when the item (or for
        // `stat`, the link's target) does not exist.
        std::optional<std::array<std::int64_t, 7>> lstat;
        std::optional<std::array<std::int64_t, 7>> stat;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };

    // The default reader: the stand of "edit.edl.json", which need not exist.
    explicit RedactionStandProbe(QString editDir, Reader read = {});

    [[nodiscard]] std::optional<RedactionStand> current();

private:
    [[nodiscard]] std::optional<QList<Stamp>> stamps() const;

    QString m_editDir;
    Reader m_read;
    std::optional<std::pair<QList<Stamp>, std::optional<RedactionStand>>> m_cached;
};

} // namespace lumvarde::project
