#pragma once

#include "cut/CutListBuilder.h"
#include "cut/CutListRowTexts.h"
#include "execution/Run.h"
#include "support/EditFolder.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace lumvarde::cut {

// The cut list of one edit folder's edit.edl.json: reads the cut and the transcript it names
// (preferring the cleaned one beside it) off the GUI thread, keeps the transcript's words while
// the file is unchanged, and builds the list. A list on screen stays until its replacement is
// ready; of overlapping refreshes only the latest one's result is shown.
class CutListModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A CutListModel is built for an edit folder's cut")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // The section's header count, its notice about the words, and one entry of texts per row
    // (see CutListRowTexts::entry).
    LUMVARDE_COMPUTED_ON(QString, countText, listChanged)
    LUMVARDE_COMPUTED_ON(QString, notice, listChanged)
    // One record per row (see CutListRowTexts::entry); rows that stay across a reload stay put.
    Q_PROPERTY(lumvarde::ui::RecordListModel *rowModel READ rowModel CONSTANT)

public:
    enum class Phase { Loaded, Loading, Failed };
    Q_ENUM(Phase)

    struct TranscriptCache
    {
        QString path;
        QDateTime modified;
        QList<project::TranscriptWord> words;
        friend bool operator==(const TranscriptCache &, const TranscriptCache &) = default;
    };
    struct Loaded
    {
        Phase phase = Phase::Failed;
        std::optional<CutList> list;
        std::optional<TranscriptCache> cache;
        // The list's rows as the view's records, made with the list on the worker.
        QList<QVariantMap> records;
    };

    explicit CutListModel(support::EditFolder folder, QObject *parent = nullptr);

    [[nodiscard]] Phase phase() const { return m_phase; }
    // The list while loaded.
    [[nodiscard]] const std::optional<CutList> &cutList() const { return m_list; }
    [[nodiscard]] const std::optional<TranscriptCache> &cache() const { return m_cache; }
    [[nodiscard]] const support::EditFolder &folder() const { return m_folder; }

    [[nodiscard]] ui::RecordListModel *rowModel() const { return m_rowModel; }

    QCoro::Task<> refresh();
    // Starts a refresh; for the view, which reloads whenever the pause map or anomaly rows hold
    // a different cut.
    Q_INVOKABLE void reload();

    // Reads and builds; never fails (an unreadable cut gives Failed and `cache` unchanged). Reads
    // files: call it off the GUI thread.
    [[nodiscard]] static Loaded load(const support::EditFolder &folder,
                                     const std::optional<TranscriptCache> &cache);
    // One record per row (see CutListRowTexts::entry). A long cut makes thousands: any thread.
    [[nodiscard]] static QList<QVariantMap> records(const CutList &list);
    // The transcript file a cut in `editDir` names, inside that folder only, preferring the
    // cleaned transcript beside it; none when the reference leaves the folder or is empty.
    [[nodiscard]] static std::optional<QString> transcriptFile(const project::EDL &edl,
                                                               const QString &editDir);

Q_SIGNALS:
    void phaseChanged();
    void listChanged();

private:
    const support::EditFolder m_folder;
    Phase m_phase = Phase::Loading;
    std::optional<CutList> m_list;
    std::optional<TranscriptCache> m_cache;
    // The reading of the moment: a later refresh makes an earlier one's answer stale.
    execution::Run *m_reading = new execution::Run(this);
    ui::RecordListModel *m_rowModel;
};

} // namespace lumvarde::cut
