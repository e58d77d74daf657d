// The pause panel over a long cut: opens it on a cut of many removed pauses (each with its
// analysis entry, so every row shows a frame strip) in a window already shown, waits until its
// list holds every row and shows the first and every frame it asked for is decoded, then toggles rows one
// after another (the first half of the toggles keeps rows, the second half cuts the same rows again) and
// scrolls the list to its end and back. Prints the GUI thread's longest stall and longest time away from its
// event loop (wall, with its CPU time) while opening, toggling and scrolling, each stall next to the longest
// stall of an idle event loop measured in the same run, and the memory: before opening, open (once every
// frame asked for is decoded), after the toggles, after the scrolling and the process's peak.
//
//     bench_pausepanel CLIP [PAUSES] [TOGGLES, default 100]
//
// LUMVARDE_BENCH_SOURCE_AS_PATH hands the panel the clip's path instead of its file:// address;
// LUMVARDE_BENCH_SHOT=FILE saves a picture of the panel once scrolled back.

#include "cut/FileWorkers.h"
#include "cut/PauseAdjustPresenter.h"
#include "cut/PauseFrameStrip.h"
#include "cut/PauseMapModel.h"
#include "support/EventLoopMarks.h"
#include "support/FreedMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_CutPlugin)

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

// The longest time the event loop went without running a 1 ms timer.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// The GUI thread's longest stretches away from its event loop, from the marks the loop writes
// (support/EventLoopMarks.h): wall time, whatever the thread does meanwhile, with its CPU time.
class LoopMeter
{
public:
    void start() { m_since = support::eventloopmarks::nowNs(); }
    // "W ms away from the event loop (C ms of CPU), W ms without rest" since start().
    QString stop() const
    {
        using namespace support::eventloopmarks;
        const std::int64_t until = nowNs();
        const Longest away = longest(Kind::Away, m_since, until);
        const Longest busy = longest(Kind::WithoutRest, m_since, until);
        return u"%1 ms away from the event loop (%2 ms of CPU), %3 ms without rest"_s.arg(
            QString::number(away.wallMs, 'f', 0), QString::number(away.cpuMs, 'f', 0),
            QString::number(busy.wallMs, 'f', 0));
    }

private:
    std::int64_t m_since = 0;
};

// A line of /proc/self/status in MB: "VmRSS:" now, "VmHWM:" at its peak.
double statusMB(const QByteArray &key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double residentMB()
{
    return statusMB("VmRSS:");
}

QString mb(double value)
{
    return QString::number(value, 'f', 0) + u" MB"_s;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A cut of `pauses` removed silences spread over `durationS`, each with an ambiguous analysis entry.
Json longCut(int pauses, double durationS)
{
    Json segments = Json::array();
    Json entries = Json::array();
    const double step = durationS / pauses;
    double at = 0;
    for (int i = 0; i < pauses; ++i) {
        const double pauseStart = at + step * 0.7;
        const double pauseEnd = at + step * 0.95;
        segments.push_back({{"keep", true},
                            {"start_s", at},
                            {"end_s", pauseStart},
                            {"word_idx_range", {i, i}},
                            {"reason", "content"},
                            {"snapped_to_silence", false}});
        segments.push_back({{"keep", false},
                            {"start_s", pauseStart},
                            {"end_s", pauseEnd},
                            {"word_idx_range", nullptr},
                            {"reason", "silence"},
                            {"snapped_to_silence", true}});
        entries.push_back({{"start_s", pauseStart},
                           {"end_s", pauseEnd},
                           {"freeze_ratio", 0.5},
                           {"motion_score", 0.3},
                           {"class", "ambiguous"},
                           {"decision", "cut"},
                           {"decided_by", "mechanical"}});
        at = pauseEnd;
    }
    segments.push_back({{"keep", true},
                        {"start_s", at},
                        {"end_s", durationS},
                        {"word_idx_range", {pauses, pauses}},
                        {"reason", "content"},
                        {"snapped_to_silence", false}});
    return {{"version", 1},
            {"source",
             {{"path", "/videos/long.mov"}, {"fps", 30}, {"duration_s", durationS}, {"sample_rate", 48000}}},
            {"transcript_ref", "transcript.json"},
            {"policy", "standard"},
            {"segments", segments},
            {"pause_analysis", {{"pauses", entries}}},
            {"render", {{"reencode", true}, {"loudnorm_lufs", -14.0}, {"avoid_negative_ts", "make_zero"}}},
            {"audit",
             {{"proposed_by", "helpers.cut_decision"},
              {"force_cut_spans", Json::array()},
              {"redact_spans", Json::array()},
              {"contract_version", "1.6"}}}};
}

// Waits until every frame strip in the window has decoded, or `timeoutMs` passed.
bool awaitFrames(QQuickWindow &window, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QSet<PauseFrameStrip *> done;
    while (clock.elapsed() < timeoutMs) {
        const auto strips = window.contentItem()->findChildren<PauseFrameStrip *>();
        bool all = true;
        for (PauseFrameStrip *strip : strips) {
            if (done.contains(strip))
                continue;
            // A strip whose source is no file path never decodes anything.
            if (strip->frames()->rowCount() != 0 || !QFileInfo(strip->source()).isAbsolute())
                done.insert(strip);
            else
                all = false;
        }
        if (all)
            return true;
        spin(20);
    }
    return false;
}

// Waits until the frame strips' worker has decoded everything asked of it so far (rows made and
// let go while the list laid itself out included) and the decoded frames have reached their strips,
// so that memory read afterwards is the settled figure, not one taken halfway through decoding.
void settleDecoding()
{
    for (int pass = 0; pass < 2; ++pass) {
        QFuture<void> drained = fileWorker(FileWork::frameStrip).run([] {});
        while (!drained.isFinished())
            spin(20);
        // The strips store what came back.
        spin(300);
    }
    // The workers hand the memory they freed back a second after their last job.
    spin(1500);
}

} // namespace

int main(int argc, char **argv)
{
    // As the application does.
    support::keepLargeBlocksMapped();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        out << "usage: bench_pausepanel CLIP [PAUSES] [TOGGLES]\n";
        return 2;
    }
    const QString clip = QFileInfo(arguments[1]).absoluteFilePath();
    const int pauses = arguments.size() > 2 ? arguments[2].toInt() : 5000;
    const int toggles = arguments.size() > 3 ? arguments[3].toInt() : 100;
    if (pauses < toggles || toggles < 2) {
        out << "there must be at least as many pauses as toggles\n";
        return 2;
    }

    // The review hands the panel a file:// address; an older panel read frames only from a path.
    const bool sourceAsPath = qEnvironmentVariableIsSet("LUMVARDE_BENCH_SOURCE_AS_PATH");
    QTemporaryDir dir;
    const QString edlPath = dir.filePath(u"edit.edl.json"_s);
    {
        QFile file(edlPath);
        const std::string text = longCut(pauses, 3 * 3600.0).dump();
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0) {
            out << "the cut could not be written\n";
            return 1;
        }
    }
    auto read = cut::SingleSegmentEditor::readCut(support::EditFolder(dir.path()));
    read.waitForFinished();
    if (!read.result().first) {
        out << "the cut was refused: " << read.result().second << "\n";
        return 1;
    }
    PauseMapModel model(*read.result().first, support::EditFolder(dir.path()));

    if (!support::eventloopmarks::install(dir.filePath(u"loop-marks"_s))) {
        out << "the event loop cannot be watched\n";
        return 1;
    }
    StallMeter meter;
    LoopMeter loop;
    // The floor: an idle event loop, for as long as the meter will run at most between settles.
    meter.start();
    spin(1000);
    const qint64 idleStall = std::max<qint64>(1, meter.stop());
    out << "pauses: " << pauses << "; idle event loop, longest stall: " << idleStall << " ms (the floor)"
        << Qt::endl;

    const double before = residentMB();
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQuickWindow window;
    window.resize(980, 720);
    // The sheet opens in a window that is already there: the window's own first frame is not part
    // of the opening.
    window.show();
    {
        QEventLoop drawn;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &drawn, &QEventLoop::quit);
        QTimer::singleShot(60000, &drawn, &QEventLoop::quit);
        drawn.exec();
    }
    // The review that opens the sheet has its player, so the media backend is up before the sheet.
    QQmlComponent playerComponent(&engine);
    playerComponent.setData("import QtMultimedia\nMediaPlayer {}", QUrl::fromLocalFile(u"/player.qml"_s));
    const std::unique_ptr<QObject> reviewPlayer(playerComponent.create());
    // As many rows as the panel lists, counted before the clock starts.
    const int listed = int(model.pauses().size());
    QElapsedTimer openClock;
    openClock.start();
    meter.start();
    loop.start();
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Lumvarde.Cut\nPauseAdjustPanel { width: 980; height: 720 }",
                      QUrl::fromLocalFile(u"/bench.qml"_s));
    const std::unique_ptr<QQuickItem> panel(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{u"model"_s, QVariant::fromValue(&model)},
         {u"source"_s, sourceAsPath ? clip : QUrl::fromLocalFile(clip).toString()}})));
    if (!panel) {
        out << component.errorString() << "\n";
        return 1;
    }
    panel->setParentItem(window.contentItem());
    // The opening lasts until the list holds every row and shows the first, whether the panel built
    // them at once or in steps.
    const bool listedAll = [&] {
        const QQuickItem *rows = panel->findChild<QQuickItem *>(u"rowList"_s);
        const auto showsARow = [rows] {
            const auto *content = rows->property("contentItem").value<QQuickItem *>();
            const QList<QQuickItem *> items = content ? content->childItems() : QList<QQuickItem *>();
            return std::any_of(items.cbegin(), items.cend(), [](const QQuickItem *item) {
                return item->objectName().startsWith(u"row_"_s);
            });
        };
        QElapsedTimer clock;
        clock.start();
        while (rows && clock.elapsed() < 600000) {
            if (rows->property("count").toInt() == listed && showsARow())
                return true;
            spin(20);
        }
        return false;
    }();
    const bool decoded = listedAll && awaitFrames(window, 600000);
    const qint64 openStall = meter.stop();
    const QString openStretch = loop.stop();
    const qint64 openMs = openClock.elapsed();
    settleDecoding();
    const double opened = residentMB();
    const double added = opened - before;
    out << "opening: " << openMs << " ms, longest GUI stall " << openStall
        << " ms = " << double(openStall) / double(idleStall) << "x the floor"
        << (decoded ? "" : " (frames still decoding)") << "; GUI thread's longest: " << openStretch << "\n";
    out << "memory added by the open panel: " << QString::number(added, 'f', 1) << " MB" << Qt::endl;

    auto *presenter = panel->findChild<PauseAdjustPresenter *>();
    if (!presenter) {
        out << "the panel has no presenter\n";
        return 1;
    }
    const QList<PauseMapModel::PauseRow> rows = model.pauses();
    // Each row is kept once, then cut again: half of them in view at the top, half spread over
    // the list.
    const int distinct = toggles / 2;
    meter.start();
    loop.start();
    QElapsedTimer toggleClock;
    toggleClock.start();
    for (int i = 0; i < toggles; ++i) {
        const int n = i % distinct;
        const qsizetype at = n < distinct / 2 ? n : qsizetype(rows.size()) * n / distinct;
        QEventLoop finished;
        QObject::connect(&model, &cut::SingleSegmentEditor::operationFinished, &finished, &QEventLoop::quit);
        presenter->setKeep(rows[at].id, i < distinct);
        finished.exec();
    }
    spin(100);
    const qint64 toggleStall = meter.stop();
    const QString toggleStretch = loop.stop();
    const qint64 toggleMs = toggleClock.elapsed();
    const QList<PauseMapModel::PauseRow> after = model.pauses();
    const auto kept = std::count_if(after.cbegin(), after.cend(), [](const auto &row) { return row.isKept; });

    out << "toggling " << toggles << " times (" << kept << " kept after): " << toggleMs
        << " ms, longest GUI stall " << toggleStall << " ms = " << double(toggleStall) / double(idleStall)
        << "x the floor; GUI thread's longest: " << toggleStretch << Qt::endl;
    // Read once what the toggles had decoded has come and the workers' freed memory has gone back.
    settleDecoding();
    const double toggled = residentMB();

    // Scrolling: the list of rows from its top to its end, 12.5 pages a step as a flick goes, each
    // step drawn and let rest before the next, so the stretch is the longest one step made.
    auto *list = panel->findChild<QQuickItem *>(u"rowList"_s);
    if (!list) {
        out << "the panel has no list of rows\n";
        return 1;
    }
    meter.start();
    loop.start();
    QElapsedTimer scrollClock;
    scrollClock.start();
    int pages = 0;
    const double page = list->height();
    while (!list->property("atYEnd").toBool() && pages < 400) {
        list->setProperty("contentY", list->property("contentY").toDouble() + page * 12.5);
        ++pages;
        spin(150);
    }
    awaitFrames(window, 60000);
    const qint64 scrollStall = meter.stop();
    const QString scrollStretch = loop.stop();
    out << "scrolling the rows to the end (" << pages << " steps of 12.5 pages): " << scrollClock.elapsed()
        << " ms, longest GUI stall " << scrollStall << " ms = " << double(scrollStall) / double(idleStall)
        << "x the floor; GUI thread's longest: " << scrollStretch << Qt::endl;

    // Scrolled to the end and back: the rows passed are made, shown and let go again.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    spin(300);
    awaitFrames(window, 600000);
    settleDecoding();
    const double scrolled = residentMB();
    // LUMVARDE_BENCH_SHOT names a picture of the panel scrolled back, its strips made again.
    if (const QString shot = qEnvironmentVariable("LUMVARDE_BENCH_SHOT"); !shot.isEmpty())
        window.grabWindow().save(shot);
    // Opening counts the QML engine's own start; the toggles count only what using the panel adds.
    out << "memory: " << mb(before) << " before opening, " << mb(opened)
        << " open, its frames decoded (the start), " << mb(toggled) << " after " << toggles << " toggles ("
        << QString::number(toggled - opened, 'f', 1) << " MB more than the start), " << mb(scrolled)
        << " after scrolling to the end and back (" << QString::number(scrolled - opened, 'f', 1)
        << " MB more); peak " << mb(statusMB("VmHWM:")) << Qt::endl;
    return 0;
}
