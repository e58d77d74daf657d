#pragma once

#include "project/CutDocument.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "project/TranscriptWords.h"
#include "support/EditFolder.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroFuture>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lumvarde::cut {

// The id of a pause or anomaly: start and end in milliseconds, rounded half away from zero,
// joined by "-" (12.3456 s to 13.0 s gives "12346-13000").
[[nodiscard]] QString segmentId(double startS, double endS);
// The ids of the cut's removed segments; a long cut holds thousands, looked up once each.
[[nodiscard]] QSet<QString> removedSegmentIds(const project::EDL &edl);

// One removed stretch of the cut that an editor lists and toggles.
struct EditWindow
{
    QString id;
    double startS = 0;
    double endS = 0;
    project::Reason reason = project::Reason::silence;
    std::optional<project::ContentRisk> contentRisk;

    friend bool operator==(const EditWindow &, const EditWindow &) = default;
};

// The windows of an analysis's entries (pauses or anomalies) that the user or a judge kept, in
// analysis order; the engine's own keeps ("mechanical") are stretches it never offered for cutting.
template <typename Entries, typename Decision>
[[nodiscard]] QList<EditWindow> windowsKeptByDecision(const Entries &entries, Decision keep,
                                                      project::Reason reason)
{
    QList<EditWindow> windows;
    for (const auto &entry : entries) {
        if (entry.decision == keep && entry.decidedBy != QStringLiteral("mechanical"))
            windows.append(
                {segmentId(entry.startS, entry.endS), entry.startS, entry.endS, reason, std::nullopt});
    }
    return windows;
}

// What a row of a single-segment editor shows of its window: where it lies, why it was removed,
// whether it is kept, and whether it lies in a force-cut or redacted span and so stays cut.
struct WindowRow
{
    QString id;
    double startS = 0;
    double endS = 0;
    project::Reason reason = project::Reason::silence;
    bool isKept = false;
    bool isProtected = false;

    [[nodiscard]] double durationS() const { return endS - startS; }
    friend bool operator==(const WindowRow &, const WindowRow &) = default;
};

// Where two single-segment editors (the pause map, the anomaly rows) differ. Every function is
// pure: the editor calls them on its worker thread.
struct EditorRules
{
    // "pause" or "anomaly", in the reasons of a refused change.
    QString noun;
    // The step a toggle holds the folder's writer lease as.
    QString toggleStepId;
    std::function<QString()> toggleStepName;
    // The windows a cut shows, in segment order.
    std::function<QList<EditWindow>(const project::EDL &)> windowsOf;
    // The windows the cut's analysis records as kept by a person or a judge (any decision not
    // made by the engine's mechanics), in analysis order, each of the kind that `words` tell. A
    // fresh list shows those that lie in kept content beside the removed ones, so a kept window
    // is listed again after a restart.
    std::function<QList<EditWindow>(const project::EDL &, const QList<project::TranscriptWord> &words)>
        keptByDecision;
    // The transcript's words that tell the kind of a kept window (none when the kind needs no
    // words). Reads the folder: called on the worker, once per editor.
    std::function<QList<project::TranscriptWord>(const support::EditFolder &)> kindWords;
    // Whether a change without provenance that leaves the cut as it was skips the write.
    bool skipsUnchangedWrites = false;
    // Records in the cut's analysis who decided this window: `windows` are the editor's list.
    std::function<void(project::EDL &, bool keep, const EditWindow &, const QList<EditWindow> &windows)>
        stampProvenance;
    // The decisions stored in the cut's analysis, in the order to apply them: (window, keep).
    std::function<QList<std::pair<EditWindow, bool>>(const project::EDL &, const QList<EditWindow> &windows)>
        suggestions;
    // Texts of the refusals that name the kind of window.
    std::function<QString(const QString &id)> unknownIdText;
    std::function<QString()> protectedKeepText;
};

// The shared core of the editors that write one segment of edit.edl.json at a time: they list
// the removed windows of the cut, keep or cut one window by rewriting the whole file, and apply
// the decisions an analysis stored in the cut.
//
// Every change is guarded three ways: the edit folder's writer lease (a change first waits for
// it, so it never lands inside another step's rewrite; the worker writes through it, and it
// refuses while an automatic cut run claims the folder), a comparison of the file with the exact
// bytes this editor last read or wrote (an outside change that leaves the segments equal is adopted silently,
// any other refreshes the list and refuses with "Nothing was changed." wording), and the cut's force-cut and
// redact spans, which are never kept. A refusal or failure leaves its text in lastError() and the file
// unchanged. An offered passage is the exception to the second guard: it is cut in the cut on disk
// as it is now, which it checks itself.
//
// The list outlives the cut it was made from: a toggle leaves the windows alone, and whenever the
// cut is read anew (a reload after any rewrite, a refresh before a change, a judge's cut handed
// over) a listed window stays as long as it lies in kept content, beside the windows the new cut
// removes. A fresh list (the editor's cut, then the first read of the file) also shows the windows
// the cut's analysis records as kept by the user or a judge.
//
// The editor lives on the GUI thread. Reading, comparing and writing the file run on one worker
// thread shared by all such editors, so two editors of one cut never interleave their
// read-compare-write. Operations run one after the other in call order; each ends with
// operationFinished(). The coroutines may be awaited or left to run.
class SingleSegmentEditor : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    // The state an operation works on, handed to the worker and back.
    struct State
    {
        project::EDL edl;
        std::optional<QByteArray> diskBytes;
        QList<EditWindow> windows;
        std::optional<QString> lastError;
        // Whether the file was read or written since the editor was made.
        bool hasRead = false;
        // The rules' kind words, once read.
        std::optional<QList<project::TranscriptWord>> kindWords;
    };

    ~SingleSegmentEditor() override;

    [[nodiscard]] const support::EditFolder &folder() const { return m_folder; }
    [[nodiscard]] const project::EDL &edl() const { return m_state.edl; }
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_state.lastError; }
    [[nodiscard]] QString lastErrorText() const { return m_state.lastError.value_or(QString()); }
    [[nodiscard]] const QList<EditWindow> &windows() const { return m_state.windows; }

    // Called after every successful save, on the GUI thread.
    void setDidWrite(std::function<void()> didWrite) { m_didWrite = std::move(didWrite); }

    // Kept content in seconds.
    [[nodiscard]] double remainingDurationS() const;
    // Removed content in seconds: every removed segment, a negative length counting 0.
    [[nodiscard]] double tiledCutDurationS() const;
    [[nodiscard]] double totalDurationS() const;

    // Re-reads the file; on success the listed windows that lie in kept content stay, beside
    // the windows of the new cut.
    QCoro::Task<> reloadFromDisk();

    // The exact bytes of the folder's cut when it holds the same approval-relevant content and
    // the same approval as `holding`; none otherwise. Reads the file: call it off the GUI thread.
    [[nodiscard]] static std::optional<QByteArray> bytes(const support::EditFolder &folder,
                                                         const project::EDL &holding);

    // Whether the cut on disk holds the same approval-relevant content and the same approval as
    // `holding`.
    [[nodiscard]] static bool holdsSameCut(const project::EDL &onDisk, const project::EDL &holding);

    // The folder's cut, read and decoded on the editors' worker; the failure's text when none.
    using ReadCut = std::pair<std::optional<project::EDL>, QString>;
    [[nodiscard]] static QFuture<ReadCut> readCut(const support::EditFolder &folder);

    // An editor of kind `Model` over a cut, or the read or decode failure when there is none.
    template <typename Model> struct Loaded
    {
        std::unique_ptr<Model> model;
        QString error;
    };
    // Reads and decodes the folder's cut off the GUI thread, then builds the editor.
    template <typename Model> [[nodiscard]] static QCoro::Task<Loaded<Model>> load(support::EditFolder folder)
    {
        QFuture<ReadCut> future = readCut(folder);
        const ReadCut read = co_await future;
        if (!read.first)
            co_return Loaded<Model>{nullptr, read.second};
        co_return Loaded<Model>{std::make_unique<Model>(*read.first, folder), QString()};
    }

Q_SIGNALS:
    void edlChanged();
    void lastErrorChanged();
    // The windows or the cut changed: rows derived from them are stale.
    void rowsChanged();
    void operationFinished();

protected:
    SingleSegmentEditor(std::shared_ptr<const EditorRules> rules, project::EDL edl,
                        support::EditFolder folder, QObject *parent);

    [[nodiscard]] const project::EDLWriteGate::Owner &owner() const { return m_owner; }
    void setOwner(const project::EDLWriteGate::Owner &owner) { m_owner = owner; }

    // Each change takes the folder's writer lease as the toggle step first; one already held by
    // the caller (a judge settling its run) is used instead.
    QCoro::Task<> toggleById(bool keep, QString id);
    // Cuts (true) or keeps again (false) the passage the cut's content guard offers under `id`
    // (its times as a segment id); see OfferedPassage.
    QCoro::Task<> togglePassage(bool cut, QString id);
    QCoro::Task<> applySuggestions();
    QCoro::Task<> applySuggestionsFrom(project::EDL edl,
                                       std::optional<project::CutLease> lease = std::nullopt);

private:
    class Engine;
    struct Outcome
    {
        State state;
        int writes = 0;
    };
    using Operation = std::function<void(Engine &)>;
    QCoro::Task<> runWriting(std::optional<project::CutLease> lease, Operation operation);
    QCoro::Task<> run(Operation operation, std::optional<project::CutLease> lease = std::nullopt);
    void apply(State next, int writes);

    std::shared_ptr<const EditorRules> m_rules;
    support::EditFolder m_folder;
    project::EDLWriteGate::Owner m_owner = project::EDLWriteGate::Owner::surface();
    State m_state;
    std::function<void()> m_didWrite;
    QFuture<void> m_tail;
};

} // namespace lumvarde::cut
