#include "cut/SingleSegmentEditor.h"
#include "execution/Run.h"

#include "cut/FileWorkers.h"
#include "support/FileBytes.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <variant>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

constexpr double kTolerance = 1e-6;

struct Failed
{
    QString reason;
};

QString quoted(const QString &id)
{
    return u"'"_s + id + u"'"_s;
}

} // namespace

QString segmentId(double startS, double endS)
{
    return QString::number(std::llround(startS * 1000.0)) + u"-"_s +
           QString::number(std::llround(endS * 1000.0));
}

// The operations of one editor on a copy of its state, run on the worker.
class SingleSegmentEditor::Engine
{
public:
    Engine(const EditorRules &rules, QString path, std::optional<QString> gateRefusal, State state)
        : rules(rules), path(std::move(path)), gateRefusal(std::move(gateRefusal)), state(std::move(state))
    {
    }

    const EditorRules &rules;
    const QString path;
    const std::optional<QString> gateRefusal;
    State state;
    int writes = 0;

    bool syncWithDisk(const std::optional<EditWindow> &target)
    {
        const support::FileBytes read = support::readFileBytes(path);
        // A file that cannot be read is never taken as unchanged: the write would replace it.
        if (!read.bytes) {
            state.lastError = tr("edit.edl.json can no longer be read: nothing was changed.");
            return false;
        }
        if (read.bytes == state.diskBytes)
            return true;
        project::EDLResult<project::EDL> decoded = project::EDL::decode(*read.bytes);
        if (!decoded) {
            state.lastError =
                tr("edit.edl.json changed on disk and cannot be read (%1). Nothing was changed.")
                    .arg(project::describe(decoded.error()));
            return false;
        }
        if (decoded->segments == state.edl.segments) {
            // Adopted silently; the first read still lists what the file records as kept.
            if (!state.hasRead) {
                follow(std::move(decoded).value(), read.bytes);
            } else {
                state.edl = std::move(decoded).value();
                state.diskBytes = read.bytes;
            }
            return true;
        }
        follow(std::move(decoded).value(), read.bytes);
        if (target && state.windows.contains(*target))
            return true;
        state.lastError =
            tr("The cut on disk changed since this list was loaded. The list now shows the current "
               "cut. Nothing was changed.");
        return false;
    }

    // Takes a cut just read from the file (or handed over as the file's) as the one to edit.
    void follow(project::EDL edl, std::optional<QByteArray> bytes)
    {
        state.windows = carried(rules, edl, state.windows, !state.hasRead);
        state.edl = std::move(edl);
        state.diskBytes = std::move(bytes);
        state.hasRead = true;
    }

    // The windows after the cut changed: the listed ones that still lie in kept content (kept
    // here or elsewhere), beside the windows the new cut removes, by start. A fresh list also
    // takes in the windows the cut's analysis records as kept.
    static QList<EditWindow> carried(const EditorRules &rules, const project::EDL &edl,
                                     const QList<EditWindow> &current, bool fresh)
    {
        QList<EditWindow> result;
        QSet<QString> ids;
        for (const EditWindow &window : current) {
            if (spanningKept(edl, window) >= 0 && !ids.contains(window.id)) {
                result.append(window);
                ids.insert(window.id);
            }
        }
        if (fresh && rules.keptByDecision) {
            for (const EditWindow &window : rules.keptByDecision(edl)) {
                if (spanningKept(edl, window) >= 0 && !ids.contains(window.id)) {
                    result.append(window);
                    ids.insert(window.id);
                }
            }
        }
        result += rules.windowsOf(edl);
        std::stable_sort(result.begin(), result.end(),
                         [](const EditWindow &a, const EditWindow &b) { return a.startS < b.startS; });
        return result;
    }

    static qsizetype spanningKept(const project::EDL &edl, const EditWindow &window)
    {
        for (qsizetype i = 0; i < edl.segments.size(); ++i) {
            const project::Segment &s = edl.segments[i];
            if (s.keep && s.startS <= window.startS + kTolerance && s.endS >= window.endS - kTolerance)
                return i;
        }
        return -1;
    }

    static qsizetype removedIndex(const project::EDL &edl, const EditWindow &window)
    {
        for (qsizetype i = 0; i < edl.segments.size(); ++i) {
            const project::Segment &s = edl.segments[i];
            if (!s.keep && segmentId(s.startS, s.endS) == window.id)
                return i;
        }
        return -1;
    }

    // Keeping merges the removed segment into a kept neighbour: the one before, else the one
    // after. Merging into a removed neighbour would leave the window cut while its row reads kept.
    std::variant<project::EDL, Failed> absorbing(const EditWindow &window, project::EDL edl) const
    {
        const qsizetype i = removedIndex(edl, window);
        if (i < 0)
            return edl;
        QList<project::Segment> &segments = edl.segments;
        if (i > 0 && segments[i - 1].keep) {
            segments[i - 1].endS = segments[i].endS;
        } else if (i + 1 < segments.size() && segments[i + 1].keep) {
            segments[i + 1].startS = segments[i].startS;
        } else if (i == 0) {
            return Failed{
                u"cannot keep the leading %1 %2: no preceding content segment to absorb it into"_s.arg(
                    rules.noun, quoted(window.id))};
        } else {
            return Failed{u"cannot keep the %1 %2: no kept segment next to it to absorb it into"_s.arg(
                rules.noun, quoted(window.id))};
        }
        segments.removeAt(i);
        return edl;
    }

    std::variant<project::EDL, Failed> cutting(const EditWindow &window, project::EDL edl) const
    {
        if (removedIndex(edl, window) >= 0)
            return edl;
        const qsizetype index = spanningKept(edl, window);
        if (index < 0)
            return Failed{u"cannot cut %1 %2: no kept segment spans it"_s.arg(rules.noun, quoted(window.id))};
        const project::Segment spanning = edl.segments[index];

        std::optional<project::Segment> leading;
        if (window.startS - spanning.startS > kTolerance) {
            leading = spanning;
            leading->endS = window.startS;
            leading->wordIdxRange.reset();
        }
        std::optional<project::Segment> trailing;
        if (spanning.endS - window.endS > kTolerance) {
            trailing = spanning;
            trailing->startS = window.endS;
            trailing->wordIdxRange.reset();
        }
        project::Segment pause;
        pause.keep = false;
        pause.startS = window.startS;
        pause.endS = window.endS;
        pause.reason = window.reason;
        pause.snappedToSilence = true;
        pause.contentRisk = window.contentRisk;

        splitWords(spanning, window, leading, trailing);

        QList<project::Segment> pieces;
        if (leading)
            pieces.append(*leading);
        pieces.append(pause);
        if (trailing)
            pieces.append(*trailing);
        edl.segments.removeAt(index);
        for (qsizetype k = 0; k < pieces.size(); ++k)
            edl.segments.insert(index + k, pieces[k]);
        return edl;
    }

    void splitWords(const project::Segment &spanning, const EditWindow &window,
                    std::optional<project::Segment> &leading, std::optional<project::Segment> &trailing) const
    {
        if (!spanning.wordIdxRange || spanning.wordIdxRange->size() != 2)
            return;
        const std::int64_t first = spanning.wordIdxRange->at(0);
        const std::int64_t last = spanning.wordIdxRange->at(1);
        if (rules.onePieceKeepsAllWords && bool(leading) != bool(trailing)) {
            (leading ? leading : trailing)->wordIdxRange = spanning.wordIdxRange;
            return;
        }
        if (last > first) {
            const std::int64_t n = last - first;
            const double length = spanning.endS - spanning.startS;
            const double fraction = length > kTolerance ? (window.startS - spanning.startS) / length : 0.5;
            const std::int64_t k = std::clamp<std::int64_t>(std::llround(fraction * double(n + 1)), 1, n);
            if (leading)
                leading->wordIdxRange = QList<std::int64_t>{first, first + k - 1};
            if (trailing)
                trailing->wordIdxRange = QList<std::int64_t>{first + k, last};
            return;
        }
        // One word: the leading piece takes it; the trailing one only when it stands alone.
        if (leading)
            leading->wordIdxRange = spanning.wordIdxRange;
        else if (trailing)
            trailing->wordIdxRange = spanning.wordIdxRange;
    }

    // False when the change was refused before anything was tried.
    bool toggle(bool keep, const EditWindow &window, bool stampProvenance)
    {
        if (gateRefusal) {
            state.lastError = gateRefusal;
            return false;
        }
        if (!syncWithDisk(window))
            return false;
        if (keep && state.edl.audit.protects(window.startS, window.endS)) {
            state.lastError = rules.protectedKeepText();
            return false;
        }
        std::variant<project::EDL, Failed> changed =
            keep ? absorbing(window, state.edl) : cutting(window, state.edl);
        if (const Failed *failed = std::get_if<Failed>(&changed)) {
            state.lastError = saveFailure(failed->reason);
            return true;
        }
        project::EDL next = std::get<project::EDL>(std::move(changed));
        if (stampProvenance)
            rules.stampProvenance(next, keep, window, state.windows);
        else if (rules.skipsUnchangedWrites && next == state.edl) {
            state.lastError.reset();
            return true;
        }
        const project::EDLResult<QByteArray> written = next.write(path);
        if (!written) {
            state.lastError = saveFailure(project::describe(written.error()));
            return true;
        }
        project::EDLResult<project::EDL> reread = project::EDL::decode(*written);
        if (!reread) {
            state.lastError = saveFailure(project::describe(reread.error()));
            return true;
        }
        ++writes;
        state.edl = std::move(reread).value();
        state.diskBytes = *written;
        state.lastError.reset();
        return true;
    }

    static QString saveFailure(const QString &reason)
    {
        return tr("The cut could not be saved: %1").arg(reason);
    }

    void toggleById(bool keep, const QString &id)
    {
        for (const EditWindow &window : std::as_const(state.windows)) {
            if (window.id == id) {
                const EditWindow target = window;
                toggle(keep, target, true);
                return;
            }
        }
        state.lastError = rules.unknownIdText(id);
    }

    void applySuggestions()
    {
        if (!syncWithDisk(std::nullopt))
            return;
        const QList<std::pair<EditWindow, bool>> decisions = rules.suggestions(state.edl, state.windows);
        for (const auto &[window, keep] : decisions) {
            if (!toggle(keep, window, false))
                return;
        }
    }

    void applySuggestionsFrom(const project::EDL &edl)
    {
        follow(edl, bytes(path, edl));
        applySuggestions();
    }

    void reload()
    {
        const support::FileBytes read = support::readFileBytes(path);
        std::optional<project::EDL> edl;
        if (read.bytes) {
            project::EDLResult<project::EDL> decoded = project::EDL::decode(*read.bytes);
            if (decoded)
                edl = std::move(decoded).value();
        }
        if (!edl) {
            state.lastError = tr("edit.edl.json can no longer be read: nothing was changed.");
            return;
        }
        follow(std::move(*edl), read.bytes);
        state.lastError.reset();
    }
};

// --- The object ----------------------------------------------------------------------------------

SingleSegmentEditor::SingleSegmentEditor(std::shared_ptr<const EditorRules> rules, project::EDL edl,
                                         QString edlPath, QObject *parent)
    : QObject(parent), m_rules(std::move(rules)), m_edlPath(std::move(edlPath))
{
    m_state.windows = Engine::carried(*m_rules, edl, {}, true);
    m_state.edl = std::move(edl);
}

SingleSegmentEditor::~SingleSegmentEditor() = default;

double SingleSegmentEditor::remainingDurationS() const
{
    return m_state.edl.remainingDurationS();
}

double SingleSegmentEditor::tiledCutDurationS() const
{
    double total = 0;
    for (const project::Segment &s : m_state.edl.segments) {
        if (!s.keep && s.endS - s.startS > 0)
            total += s.endS - s.startS;
    }
    return total;
}

double SingleSegmentEditor::totalDurationS() const
{
    return remainingDurationS() + tiledCutDurationS();
}

std::optional<QByteArray> SingleSegmentEditor::bytes(const QString &path, const project::EDL &holding)
{
    const support::FileBytes read = support::readFileBytes(path);
    if (!read.bytes)
        return std::nullopt;
    const project::EDLResult<project::EDL> decoded = project::EDL::decode(*read.bytes);
    if (!decoded)
        return std::nullopt;
    const project::Audit &a = decoded->audit;
    const project::Audit &b = holding.audit;
    if (!decoded->hasSameApprovalRelevantContent(holding) || a.approvedBy != b.approvedBy ||
        a.approvedDigest != b.approvedDigest || a.sourceFingerprint != b.sourceFingerprint)
        return std::nullopt;
    return read.bytes;
}

QFuture<SingleSegmentEditor::ReadCut> SingleSegmentEditor::readCut(const QString &path)
{
    return fileWorker(FileWork::segmentEdits).run([path] {
        project::EDLResult<project::EDL> edl = project::EDL::load(path);
        if (!edl)
            return ReadCut(std::nullopt, project::describe(edl.error()));
        return ReadCut(std::move(edl).value(), QString());
    });
}

QCoro::Task<> SingleSegmentEditor::reloadFromDisk()
{
    return run([](Engine &engine) { engine.reload(); });
}

QCoro::Task<> SingleSegmentEditor::toggleById(bool keep, QString id)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const project::EDLWriteStep step{m_rules->toggleStepId,
                                     m_rules->toggleStepName ? m_rules->toggleStepName() : QString()};
    // A refusal is left to the operation, which reports it like every other.
    QCoro::Task<std::optional<project::EDLWriteGate::Lease>> acquiring =
        project::EDLWriteGate::acquire(QFileInfo(m_edlPath).absolutePath(), m_owner, step);
    const std::optional<project::EDLWriteGate::Lease> lease = co_await std::move(acquiring);
    if (!alive.still())
        co_return;
    QCoro::Task<> toggling = run([keep, id](Engine &engine) { engine.toggleById(keep, id); });
    co_await std::move(toggling);
}

QCoro::Task<> SingleSegmentEditor::applySuggestions()
{
    return run([](Engine &engine) { engine.applySuggestions(); });
}

QCoro::Task<> SingleSegmentEditor::applySuggestionsFrom(project::EDL edl)
{
    return run([edl = std::move(edl)](Engine &engine) { engine.applySuggestionsFrom(edl); });
}

// Lets the next operation start however this one ends, also when the editor goes away.
struct PromiseFinisher
{
    std::shared_ptr<QPromise<void>> promise;
    ~PromiseFinisher() { promise->finish(); }
};

QCoro::Task<> SingleSegmentEditor::run(Operation operation)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Operations run in call order: each starts from the state the one before left.
    QFuture<void> previous = m_tail;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_tail = done->future();
    const PromiseFinisher finish{done};
    if (!previous.isFinished()) {
        co_await previous;
        if (!alive.still())
            co_return;
    }

    std::optional<QString> gate =
        project::EDLWriteGate::refusal(QFileInfo(m_edlPath).absolutePath(), m_owner);
    QFuture<Outcome> future =
        fileWorker(FileWork::segmentEdits)
            .run([rules = m_rules, path = m_edlPath, gate = std::move(gate), state = m_state, operation] {
                Engine engine(*rules, path, gate, state);
                operation(engine);
                return Outcome{std::move(engine.state), engine.writes};
            });
    const Outcome outcome = co_await future;
    if (!alive.still())
        co_return;
    apply(outcome.state, outcome.writes);
    Q_EMIT operationFinished();
}

void SingleSegmentEditor::apply(State next, int writes)
{
    for (int i = 0; i < writes; ++i) {
        if (m_didWrite)
            m_didWrite();
    }
    const bool edlChangedNow = !(next.edl == m_state.edl);
    const bool windowsChangedNow = next.windows != m_state.windows;
    const bool errorChanged = next.lastError != m_state.lastError;
    m_state = std::move(next);
    if (edlChangedNow)
        Q_EMIT edlChanged();
    if (errorChanged)
        Q_EMIT lastErrorChanged();
    if (edlChangedNow || windowsChangedNow)
        Q_EMIT rowsChanged();
}

} // namespace lumvarde::cut
