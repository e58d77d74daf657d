/*
 * Checks how AnomalyRowModel turns a cut into rows and writes a row's keep switch back to the cut
 * file. A test builds a cut as JSON, and model() writes it to a fresh temporary folder and hands
 * the same cut to the row model in memory. The test then toggles rows by id and reads the file
 * again to compare segments, analysis entries or raw bytes. Memory and file can differ on purpose:
 * some tests replace the file or load a second model from it.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "cut/AnomalyRowModel.h"
#include "project/EDLWriteGate.h"

#include <QFile>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>
#include <utime.h>

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using cuts::decoded;
using cuts::fileJson;
using cuts::Json;
using cuts::segment;

namespace {

// Builds one analysis entry as the engine would store it. The default decided_by is the judge's,
// so a test can tell an untouched entry from one the app has rewritten as "app".
Json anomalyEntry(double start, double end, const char *decision, const char *klass = "cough-sneeze")
{
    return {{"start_s", start},     {"end_s", end},
            {"confidence", 0.8},    {"class", klass},
            {"source", "yamnet"},   {"overlaps_speech", false},
            {"decision", decision}, {"decided_by", "mlx:judge"}};
}

// Kept 0-10, anomaly 10-11, kept 11-20, anomaly 20-21, kept 21-30, silence 30-31 with a
// word-loss note, kept 31-40.
Json anomalyCut(const char *first = "defer", const char *second = "cut")
{
    // The silence is changed after it is built, because its word-loss note is not among the
    // arguments given to segment().
    Json silence = segment(false, 30, 31, nullptr);
    silence["content_risk"] = {{"word_count", 2}, {"preview", "so"}};
    Json cut = cuts::document(
        Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 11, nullptr, "anomaly"),
                     segment(true, 11, 20, {10, 19}), segment(false, 20, 21, nullptr, "anomaly"),
                     segment(true, 21, 30, {20, 29}), silence, segment(true, 31, 40, {30, 39})}));
    // Entries repeat the times of the two anomaly segments, 10-11 and 20-21. The rows get their
    // class and confidence from here, not from the segments.
    cut["anomaly_analysis"] = {{"entries", Json::array({anomalyEntry(10, 11, first, "second-speaker"),
                                                        anomalyEntry(20, 21, second)})}};
    return cut;
}

// Gives the modification time with its nanoseconds. The empty braces zero the struct, so a path
// that cannot be read yields time 0.
timespec modified(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

} // namespace

class AnomalyRowModelTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempDir> m_dir;
    QString m_path;

    // Writes the cut to m_path and builds the model from the same JSON, so both start out equal.
    // Returns null when the file cannot be written.
    std::unique_ptr<AnomalyRowModel> model(const Json &cut)
    {
        if (!cuts::write(m_path, cut))
            return nullptr;
        return std::make_unique<AnomalyRowModel>(decoded(cut), support::EditFolder::holding(m_path));
    }

private Q_SLOTS:
    void init()
    {
        // A new folder for each test and each data row, so no file or claim carries over.
        m_dir = std::make_unique<TempDir>();
        m_path = m_dir->filePath(u"edit.edl.json"_s);
    }

    void rowsListOnlyAnomalies()
    {
        Json cut = anomalyCut();
        // The span 10.2-10.4 lies inside the first anomaly, 10-11, and is enough to make that
        // whole row protected.
        cut["audit"]["redact_spans"] = Json::array({cuts::span(10.2, 10.4)});
        cut["anomaly_analysis"]["entries"][1]["start_s"] = 19.9994; // reaches out of its window
        const auto m = model(cut);
        const QList<AnomalyRowModel::AnomalyRow> rows = m->anomalies();
        // Seven segments give two rows: the kept pieces and the silence are left out.
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].isProtected);
        QVERIFY(rows[0].isSecondSpeaker()); // a protected row keeps its entry data
        QCOMPARE(rows[0].confidence, std::optional<double>(0.8));
        // The second segment is still listed, but its entry now starts 0.6 ms before the segment
        // does, so it no longer matches and the row has neither class nor decider.
        QVERIFY(!rows[1].anomalyClass);
        QVERIFY(!rows[1].decidedBy);
    }

    void deferredAnomaliesAreKeptAndUnchangedDecisionsWriteNothing()
    {
        const auto m = model(anomalyCut("defer", "cut"));
        int writes = 0;
        m->setDidWrite([&writes] { ++writes; });
        await(m->applyAnomalySuggestions());
        QCOMPARE(m->lastError(), std::nullopt);
        // One write covers the whole batch. The deferred first row turns to kept, and the second
        // was already cut.
        QCOMPARE(writes, 1);
        QVERIFY(m->anomalies()[0].isKept);
        QVERIFY(!m->anomalies()[1].isKept);
        // The entries keep the judge's own provenance.
        QVERIFY(fileJson(m_path)["anomaly_analysis"]["entries"][0]["decided_by"] == "mlx:judge");

        // Sets the file's time far into the past. A second write would then show as a changed time
        // even if it stored the same bytes within one tick of the file system's clock.
        struct utimbuf old
        {
            1000000, 1000000
        };
        QCOMPARE(::utime(QFile::encodeName(m_path).constData(), &old), 0);
        const timespec before = modified(m_path);
        const QByteArray bytes = readFile(m_path);
        await(m->applyAnomalySuggestions());
        QCOMPARE(m->lastError(), std::nullopt);
        QCOMPARE(writes, 1);
        QCOMPARE(readFile(m_path), bytes);
        QCOMPARE(modified(m_path).tv_sec, before.tv_sec);
        QCOMPARE(modified(m_path).tv_nsec, before.tv_nsec);
    }

    void cuttingDividesTheWordsByPosition_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QByteArray>("expected");
        // Without the transcript the words are taken as one a second, and none is cut on a guess:
        // one guessed under the noise stays with the piece after it.
        QTest::newRow("two seconds in") << 12.0 << 13.0 << QByteArray("[[10,11],null,[12,19]]");
        // Word 12 is taken to fill 12-13, just where the noise is. It is not dropped but opens the
        // next piece, so the cut segment gets null and the ranges still cover 10 to 19.
        QTest::newRow("at the start") << 10.0 << 11.0 << QByteArray("[null,[10,19]]");
        // Word 12 has its middle at 12.5, before the noise starts at 12.6, and word 13 at 13.5,
        // after it ends at 13.4. Each goes to its own side.
        QTest::newRow("between two words' middles") << 12.6 << 13.4 << QByteArray("[[10,12],null,[13,19]]");
    }

    void cuttingDividesTheWordsByPosition()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QByteArray, expected);
        // Ids are the start and end in milliseconds, so 12.0 and 13.0 give 12000-13000.
        const QString id = segmentId(start, end);
        // The anomaly was kept earlier; it stays in the list and is cut again.
        Json cut = cuts::document(
            Json::array({segment(true, 0, 10, {0, 9}), segment(true, 10, start, {10, 10}),
                         segment(false, start, end, nullptr, "anomaly"), segment(true, end, 20, {11, 19})}));
        // With the noise at 10.0 the piece before it would have no length, so this cut goes
        // without it.
        if (start == 10.0)
            cut = cuts::document(
                Json::array({segment(true, 0, 10, {0, 9}), segment(false, start, end, nullptr, "anomaly"),
                             segment(true, end, 20, {10, 19})}));
        const auto m = model(cut);
        // Replaces the file with a cut in which the noise is kept as part of 10-20, while the
        // model still lists its row. setKeep() therefore has to divide that segment afresh.
        QVERIFY(cuts::write(m_path, cuts::document(Json::array(
                                        {segment(true, 0, 10, {0, 9}), segment(true, 10, 20, {10, 19})}))));
        await(m->setKeep(false, id));
        QCOMPARE(m->lastErrorText(), QString());
        const Json segments = fileJson(m_path)["segments"];
        Json ranges = Json::array();
        // Starts at 1 because segment 0, 0-10, lies before the noise and is not under test.
        for (size_t i = 1; i < segments.size(); ++i)
            ranges.push_back(segments[i]["word_idx_range"]);
        QCOMPARE(QByteArray::fromStdString(ranges.dump()), expected);
    }

    // A kept anomaly stays listed when the cut is read again, and a fresh list (after a
    // restart) finds it in the analysis; its switch cuts it again.
    // The engine cuts a noise wider than it heard it: the entry may lie inside its window.
    void aKeptAnomalyStaysListedAndIsFoundAgainAfterARestart_data()
    {
        QTest::addColumn<double>("entryStart");
        QTest::addColumn<double>("entryEnd");
        QTest::newRow("entry on the window's bounds") << 10.0 << 11.0;
        // The entry covers 10.35-10.8 while the cut segment covers 10-11, so the two have
        // different ids.
        QTest::newRow("entry inside the window") << 10.35 << 10.8;
    }
    void aKeptAnomalyStaysListedAndIsFoundAgainAfterARestart()
    {
        QFETCH(double, entryStart);
        QFETCH(double, entryEnd);
        Json cut = anomalyCut();
        cut["anomaly_analysis"]["entries"][0]["start_s"] = entryStart;
        cut["anomaly_analysis"]["entries"][0]["end_s"] = entryEnd;
        const auto m = model(cut);
        QVERIFY(m->anomalies()[0].isSecondSpeaker());
        // This model built its row from the segment, so the id follows the segment's bounds in
        // both data rows.
        await(m->setKeep(true, u"10000-11000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        await(m->reloadFromDisk());
        QCOMPARE(m->anomalies().size(), 2);
        QVERIFY(m->anomalies()[0].isKept);

        // After a restart the row lies where the engine heard the noise.
        const QString id = segmentId(entryStart, entryEnd);
        // Loads from the file alone, so the row can only come from the analysis entry that
        // setKeep() marked as kept.
        AnomalyRowModel::Loaded fresh =
            await(AnomalyRowModel::loadingFrom(lumvarde::support::EditFolder::holding(m_path)));
        QVERIFY(fresh.model);
        QList<AnomalyRowModel::AnomalyRow> rows = fresh.model->anomalies();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].id, id);
        QVERIFY(rows[0].isKept);
        QVERIFY(rows[0].isSecondSpeaker());
        // The toggle replaced the judge as decider. This is what sets a noise the user kept apart
        // from one the engine left in.
        QCOMPARE(rows[0].decidedBy, std::optional<QString>(u"app"_s));

        await(fresh.model->setKeep(false, id));
        QCOMPARE(fresh.model->lastError(), std::nullopt);
        QVERIFY(!fresh.model->anomalies()[0].isKept);
        const Json json = fileJson(m_path);
        // Index 1 holds only if everything before the noise is a single kept segment again. With
        // the entry at 10.35 that piece runs from 0 to 10.35, and the new cut is narrower than the
        // first one.
        QVERIFY(json["segments"][1]["keep"] == false);
        QCOMPARE(json["segments"][1]["start_s"].get<double>(), entryStart);
        QCOMPARE(json["segments"][1]["end_s"].get<double>(), entryEnd);
        QVERIFY(json["segments"][1]["reason"] == "anomaly");
        QVERIFY(json["anomaly_analysis"]["entries"][0]["decision"] == "cut");
    }

    // The engine's own keeps and the anomalies left for later were never cut: no rows.
    void aFreshListLeavesOutAnomaliesNobodyKept()
    {
        Json cut = cuts::document(
            Json::array({segment(true, 0, 20, {0, 19}), segment(false, 20, 21, nullptr, "anomaly"),
                         segment(true, 21, 30, {20, 29})}));
        // This entry and the deferred one at 12-13 both lie inside the kept piece 0-20. Only 20-21
        // has a cut segment of its own, so one row remains.
        Json mechanical = anomalyEntry(5, 6, "keep");
        mechanical["decided_by"] = "mechanical";
        cut["anomaly_analysis"] = {{"entries", Json::array({mechanical, anomalyEntry(12, 13, "defer"),
                                                            anomalyEntry(20, 21, "cut")})}};
        const auto m = model(cut);
        QCOMPARE(m->anomalies().size(), 1);
        QCOMPARE(m->anomalies()[0].id, u"20000-21000"_s);
    }

    void everyToggleWaitsForAnAutomaticRun()
    {
        const auto m = model(anomalyCut());
        const QUuid run = QUuid::createUuid();
        // Claims the folder under another run's id, as an automatic cut would. The toggle must
        // then fail with a message and leave every byte of the file as it was.
        project::EDLWriteGate::claim(m_dir->path(), run);
        const QByteArray before = readFile(m_path);
        await(m->setKeep(true, u"20000-21000"_s));
        QCOMPARE(m->lastErrorText(), u"Waits until the automatic cut is done."_s);
        QCOMPARE(readFile(m_path), before);
        project::EDLWriteGate::release(m_dir->path(), run);
        // The same call succeeds once the claim is gone; the refusal leaves nothing behind that
        // blocks a later toggle.
        await(m->setKeep(true, u"20000-21000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        QVERIFY(fileJson(m_path)["anomaly_analysis"]["entries"][1]["decided_by"] == "app");
    }

    void unknownIdAndProtectedKeep()
    {
        Json cut = anomalyCut();
        // The span 20.2-20.4 covers only part of the second anomaly, yet keeping the row is
        // refused as a whole.
        cut["audit"]["force_cut_spans"] = Json::array({cuts::span(20.2, 20.4)});
        const auto m = model(cut);
        await(m->setKeep(true, u"1-2"_s));
        QCOMPARE(m->lastErrorText(), u"no anomaly found for id '1-2'"_s);
        await(m->setKeep(true, u"20000-21000"_s));
        QCOMPARE(
            m->lastErrorText(),
            u"This anomaly lies in a passage you removed or redacted, so it stays cut. Nothing was changed."_s);
    }
};

LUMVARDE_TEST(AnomalyRowModelTest)
#include "AnomalyRowModelTest.moc"
