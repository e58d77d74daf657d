/*
 * Exercises writing a cut to disk: which bytes land there, which values are refused, and when the
 * approval stored in the existing file survives a rewrite. Tests work in a temporary folder, place
 * a file there directly when they need one, and then go through writeCut(), which takes the
 * folder's writer lease. The main rule is that approval comes from the file on disk and not from
 * the value being written, and that it is dropped once approved content differs. Refused writes
 * must leave the folder as it was, so tests compare the file's bytes or the folder's entries
 * afterwards.
 */
#include "EDLTestSupport.h"
#include "TestMain.h"

#include "project/CutDocument.h"
#include "project/EDL.h"

#include <QDir>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using test::edl::fixture;
using test::edl::patched;

namespace {

// Lists hidden entries too, so a leftover temporary file shows up even when its name starts with a
// dot. Sorting by name makes the list comparable with a fixed one.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes the cut of the folder that holds `path` through that folder's writer lease.
EDLResult<QByteArray> writeCut(const EDL &edl, const QString &path)
{
    // The lease object lives until the function returns, so the write below happens while it is
    // held.
    const std::optional<CutLease> lease = CutRegistry::tryLease(
        support::EditFolder::holding(path), CutOwner::surface(), {u"test"_s, u"the test"_s});
    // A refused lease becomes an ordinary failure, so the calling test reports it through its own
    // ok() check instead of dereferencing an empty optional.
    if (!lease)
        return EDLFileError{u"the folder's lease is held"_s};
    return lease->write(edl);
}

} // namespace

// The tests share no state: those that write create their own temporary folder, so they can run
// alone or in any order.
class EDLWriteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeReturnsExactlyTheBytesOnDisk()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"edit.edl.json"_s);
        const EDL edl = EDL::decode(fixture("cut.edl.json")).value();

        // No file yet: it is created.
        const EDLResult<QByteArray> first = writeCut(edl, path);
        QVERIFY2(first.ok(), qPrintable(test::edl::failureText(first)));
        // The returned bytes must equal the file's, so a caller may keep them as the file's
        // content without reading it again.
        QCOMPARE(test::readFile(path), *first);
        // JSON allows a slash to be written with a backslash before it; the writer must leave
        // slashes plain.
        QVERIFY(!first->contains("\\/"));
        // The keys are checked with ordered_json, which keeps the order of the text. The default
        // nlohmann type sorts keys on parsing and would hide a wrong order.
        QVERIFY(test::edl::keysSorted(*first));
        // A single entry means that no temporary or lock file stays behind in the folder after a
        // successful write.
        QCOMPARE(folderEntries(dir.path()), QStringList{u"edit.edl.json"_s});

        // Over an existing file.
        EDL changed = edl;
        changed.pauseAnalysis->pauses[0].decision = PauseDecision::keep;
        // The name has to be one the decided_by check accepts, or the write would fail validation.
        changed.pauseAnalysis->pauses[0].decidedBy = u"app"_s;
        const EDLResult<QByteArray> second = writeCut(changed, path);
        QVERIFY(second.ok());
        QCOMPARE(test::readFile(path), *second);
        // Decoding what was written gives back a value equal to the one passed in, so the edit
        // survives the round trip.
        QCOMPARE(EDL::decode(*second).value(), changed);
        QCOMPARE(folderEntries(dir.path()), QStringList{u"edit.edl.json"_s});
    }

    void aFailedWriteLeavesNoTemporaryFile()
    {
        test::TempDir dir;
        // A folder where the file should be: the replacement cannot happen.
        const QString path = dir.filePath(u"edit.edl.json"_s);
        // This makes a directory with the cut's own name, so the write gets as far as the file
        // system and fails there.
        QVERIFY(QDir().mkpath(path));
        const EDLResult<QByteArray> result = writeCut(EDL::decode(fixture("cut.edl.json")).value(), path);
        QVERIFY(!result.ok());
        // The kind matters: the cut itself is valid, so a validation error here would mean the
        // wrong step had failed.
        QVERIFY(std::holds_alternative<EDLFileError>(result.error()));
        QCOMPARE(folderEntries(dir.path()), QStringList{u"edit.edl.json"_s});
        QVERIFY(QFileInfo(path).isDir());
    }

    // One row is newer in the minor number and one in the major number; both must be refused.
    void aNewerContractIsNeverWritten_data()
    {
        QTest::addColumn<QString>("contract");
        QTest::newRow("1.7") << u"1.7"_s;
        QTest::newRow("2.0") << u"2.0"_s;
    }

    void aNewerContractIsNeverWritten()
    {
        QFETCH(QString, contract);
        test::TempDir dir;
        const QString path = dir.filePath(u"edit.edl.json"_s);
        // The patch is assembled from the row, for example [["/audit/contract_version", "1.7"]].
        const QByteArray onDisk = patched(fixture("approved.edl.json"),
                                          "[[\"/audit/contract_version\", \"" + contract.toUtf8() + "\"]]");
        QVERIFY(test::writeFile(path, onDisk));

        // Reading a newer contract works; the refusal comes when the value is encoded.
        EDL edl = EDL::decode(onDisk).value();
        // The edit makes the value differ from the file, so the byte comparison at the end would
        // notice a write that went through.
        edl.pauseAnalysis->pauses[0].decision = PauseDecision::keep;
        const QString expected =
            u"The cut file's format "_s + contract +
            u" is newer than this build's 1.6; the file is read-only until the app is updated"_s;

        // Encoding alone must already refuse, before any file is involved. The write further down
        // has to report the same text.
        const EDLResult<QByteArray> encoded = edl.encoded();
        QVERIFY(!encoded.ok());
        QCOMPARE(encoded.error(), EDLFailure(EDLWriteError::contractNewerThanBuild(contract, u"1.6"_s)));
        QCOMPARE(describe(encoded.error()), expected);

        const EDLResult<QByteArray> written = writeCut(edl, path);
        QVERIFY(!written.ok());
        QCOMPARE(describe(written.error()), expected);
        QCOMPARE(test::readFile(path), onDisk);
        QCOMPARE(folderEntries(dir.path()), QStringList{u"edit.edl.json"_s});
    }

    void olderOrAbsentContractsAreWritten_data()
    {
        QTest::addColumn<QByteArray>("patch");
        // An empty patch leaves the fixture's own contract version in place.
        QTest::newRow("1.6") << QByteArray();
        QTest::newRow("1.5") << QByteArray(R"([["/audit/contract_version", "1.5"]])");
        QTest::newRow("absent") << QByteArray(R"([["/audit/contract_version"]])");
        // A version that cannot be read as a number does not count as newer, so "v7" does not
        // block the write.
        QTest::newRow("unreadable") << QByteArray(R"([["/audit/contract_version", "v7"]])");
    }

    void olderOrAbsentContractsAreWritten()
    {
        QFETCH(QByteArray, patch);
        test::TempDir dir;
        QVERIFY(writeCut(EDL::decode(patched(fixture("cut.edl.json"), patch)).value(),
                         dir.filePath(u"edit.edl.json"_s))
                    .ok());
    }

    void anInvalidCutIsNotWritten()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"edit.edl.json"_s);
        QVERIFY(test::writeFile(path, fixture("cut.edl.json")));
        EDL edl = EDL::decode(fixture("cut.edl.json")).value();
        // Segment 0 now ends at 1.5 while segment 1 still starts at 2.0, a gap the contiguity
        // check refuses.
        edl.segments[0].endS = 1.5;
        const EDLResult<QByteArray> result = writeCut(edl, path);
        QVERIFY(!result.ok());
        QVERIFY(std::holds_alternative<EDLValidationError>(result.error()));
        // The check has to come before the file is touched: the earlier content is still there
        // byte for byte.
        QCOMPARE(test::readFile(path), fixture("cut.edl.json"));
    }

    // The two patches start from the same approved fixture: one makes the file on disk, the other
    // the value written over it. The last column says whether the disk's approval must survive.
    void approvalCarryOver_data()
    {
        QTest::addColumn<QByteArray>("diskPatch");  // applied to the approved fixture on disk
        QTest::addColumn<QByteArray>("valuePatch"); // applied to the same fixture for the value written
        QTest::addColumn<bool>("kept");

        QTest::newRow("nothing changed") << QByteArray() << QByteArray() << true;
        // Pause and anomaly decisions lie outside what was approved, so they may change freely.
        QTest::newRow("pause decision changed")
            << QByteArray()
            << QByteArray(
                   R"([["/pause_analysis/pauses/0/decision", "keep"], ["/pause_analysis/pauses/0/decided_by", "app"]])")
            << true;
        QTest::newRow("anomaly decision changed")
            << QByteArray() << QByteArray(R"([["/anomaly_analysis/entries/0/decision", "cut"]])") << true;
        // The unknown top-level key "note" is also outside the approval, unlike unknown keys
        // inside a segment.
        QTest::newRow("fields outside the approval changed")
            << QByteArray()
            << QByteArray(R"([["/transcript_ref", "t2.json"], ["/policy", "aggressive"], ["/source/fps", 25],
                             ["/audit/contract_version", "1.5"], ["/audit/cut_grade", "gentle"], ["/note", 4]])")
            << true;
        // Even a change of a segment's reason, with times and words untouched, drops the approval.
        QTest::newRow("segment reason changed")
            << QByteArray() << QByteArray(R"([["/segments/1/reason", "filler"]])") << false;
        QTest::newRow("loudness target changed")
            << QByteArray() << QByteArray(R"([["/render/loudnorm_lufs", -16.0]])") << false;
        QTest::newRow("one force-cut span more")
            << QByteArray()
            << QByteArray(
                   R"([["/audit/force_cut_spans", [{"start": 2.5, "end": 3.0}, {"start": 8, "end": 9}]]])")
            << false;
        // The disk lists 8-9 then 2.5-3.0; the value lists 2.5-3.0, 8-9 and 2.5-3.0 again. Order
        // and repeats are ignored, so both are the same set.
        QTest::newRow("force-cut spans as a set")
            << QByteArray(
                   R"([["/audit/force_cut_spans", [{"start": 8, "end": 9}, {"start": 2.5, "end": 3.0}]]])")
            << QByteArray(R"([["/audit/force_cut_spans", [{"start": 2.5, "end": 3.0}, {"start": 8, "end": 9},
                                                          {"start": 2.5, "end": 3.0}]]])")
            << true;
        QTest::newRow("redact span moved")
            << QByteArray() << QByteArray(R"([["/audit/redact_spans", [{"start": 6.5, "end": 7.5}]]])")
            << false;
        QTest::newRow("music zone changed")
            << QByteArray() << QByteArray(R"([["/music_plan/zones/0/gain_db", -18]])") << false;
        QTest::newRow("music plan removed") << QByteArray() << QByteArray(R"([["/music_plan"]])") << false;
        // A default written out counts as equal to one left out, so this is not a change.
        QTest::newRow("b-roll default spelled out")
            << QByteArray() << QByteArray(R"([["/broll/inserts/0/mode", "fullscreen"]])") << true;
        QTest::newRow("b-roll moved")
            << QByteArray() << QByteArray(R"([["/broll/inserts/0/pos", "center"]])") << false;
        QTest::newRow("duration changed")
            << QByteArray() << QByteArray(R"([["/source/duration_s", 10.5]])") << false;
        QTest::newRow("audio stream changed")
            << QByteArray() << QByteArray(R"([["/source/audio_stream_idx", 0]])") << false;
        QTest::newRow("audio stream dropped")
            << QByteArray() << QByteArray(R"([["/source/audio_stream_idx"]])") << false;
        // The file name of the source is compared, not its folder: talk.mov may move, but
        // talk2.mov in the next row is another source.
        QTest::newRow("same file name in another folder")
            << QByteArray() << QByteArray(R"([["/source/path", "/moved/elsewhere/talk.mov"]])") << true;
        QTest::newRow("other file name")
            << QByteArray() << QByteArray(R"([["/source/path", "/videos/talk2.mov"]])") << false;
        // Unknown keys inside a segment belong to the approved content, so 4 against 5 is a
        // difference.
        QTest::newRow("segment unknown key changed") << QByteArray(R"([["/segments/0/note", 4]])")
                                                     << QByteArray(R"([["/segments/0/note", 5]])") << false;
        QTest::newRow("whole number in a segment's unknown key")
            << QByteArray(R"([["/segments/0/note", 4]])") << QByteArray(R"([["/segments/0/note", 4]])")
            << true;
        // Disk and value agree here, yet the approval is dropped: a whole number among render's
        // unknown keys is enough. The rows around it show that 3.0 counts as whole, that 2.5 does
        // not, and that a segment's unknown keys are exempt.
        QTest::newRow("integer among render's unknown keys")
            << QByteArray(R"([["/render/gain", 3]])") << QByteArray(R"([["/render/gain", 3]])") << false;
        QTest::newRow("whole float among render's unknown keys")
            << QByteArray(R"([["/render/gain", 3.0]])") << QByteArray(R"([["/render/gain", 3.0]])") << false;
        QTest::newRow("fraction among render's unknown keys")
            << QByteArray(R"([["/render/gain", 2.5]])") << QByteArray(R"([["/render/gain", 2.5]])") << true;
        // The search goes into nested values: the 1 sits in an array within an array within an
        // object.
        QTest::newRow("whole number deep in a cue's unknown key")
            << QByteArray(R"([["/broll/inserts/0/cue/x", {"a": ["s", [1]]}]])")
            << QByteArray(R"([["/broll/inserts/0/cue/x", {"a": ["s", [1]]}]])") << false;
        // The value is left alone; a whole number in the disk's own fingerprint is enough to lose
        // the approval.
        QTest::newRow("whole number in a fingerprint's unknown key")
            << QByteArray(R"([["/audit/source_fingerprint/0/frames", 300]])") << QByteArray() << false;
        // The digest's prefix is matched by case, so an approval with "SHA256:" is not carried
        // over.
        QTest::newRow("digest in capitals")
            << QByteArray(R"([["/audit/approved_digest", "SHA256:9f86d081884c7d659a2feaa0c55ad015"]])")
            << QByteArray() << false;
        QTest::newRow("digest of another kind")
            << QByteArray(R"([["/audit/approved_digest", "md5:9f86d081"]])") << QByteArray() << false;
        QTest::newRow("empty approver")
            << QByteArray(R"([["/audit/approved_by", ""]])") << QByteArray() << false;
        QTest::newRow("no approval on disk")
            << QByteArray(
                   R"([["/audit/approved_by"], ["/audit/approved_digest"], ["/audit/source_fingerprint"]])")
            << QByteArray() << false;
        // The value written is valid, but the file on disk fails its snapping check, and an
        // approval is not taken from a file that does not decode.
        QTest::newRow("disk fails its checks")
            << QByteArray(R"([["/segments/1/snapped_to_silence", false]])") << QByteArray() << false;
    }

    void approvalCarryOver()
    {
        QFETCH(QByteArray, diskPatch);
        QFETCH(QByteArray, valuePatch);
        QFETCH(bool, kept);

        test::TempDir dir;
        const QString path = dir.filePath(u"edit.edl.json"_s);
        const QByteArray onDisk = patched(fixture("approved.edl.json"), diskPatch);
        // The file is placed directly and not through writeCut(), which would apply the approval
        // rules to it already.
        QVERIFY(test::writeFile(path, onDisk));

        const EDLResult<EDL> value = EDL::decode(patched(fixture("approved.edl.json"), valuePatch));
        QVERIFY2(value.ok(), qPrintable(test::edl::failureText(value)));
        // The write is expected to succeed in every row; losing the approval is not an error.
        const EDLResult<QByteArray> written = writeCut(*value, path);
        QVERIFY2(written.ok(), qPrintable(test::edl::failureText(written)));
        QCOMPARE(test::readFile(path), *written);

        const Audit after = EDL::decode(*written).value().audit;
        if (kept) {
            // The expected approval is read from the disk's bytes, since that is where the kept
            // one must come from.
            const Audit approval = EDL::decode(onDisk).value().audit;
            QCOMPARE(after.approvedBy, approval.approvedBy);
            QCOMPARE(after.approvedDigest, approval.approvedDigest);
            QCOMPARE(after.sourceFingerprint, approval.sourceFingerprint);
            QVERIFY(after.hasSourceBoundApproval());
        } else {
            // The raw JSON is inspected so that the keys themselves must be gone; a key left with
            // a null would fail here.
            const auto json = test::edl::parsed(*written).at("audit");
            QVERIFY(!json.contains("approved_by"));
            QVERIFY(!json.contains("approved_digest"));
            QVERIFY(!json.contains("source_fingerprint"));
        }
    }

    // A cut as the engine leaves it (its cut decision, a redaction, then its approval) passes the
    // checks, counts as approved, protects the redacted words, and keeps its approval over a
    // rewrite that leaves what was approved alone.
    void anEngineApprovedCutIsAcceptedAndKeepsItsApproval()
    {
        const QByteArray bytes = fixture("engine-approved.edl.json");
        const EDLResult<EDL> decoded = EDL::decode(bytes);
        QVERIFY2(decoded.ok(), qPrintable(test::edl::failureText(decoded)));
        QVERIFY(decoded->audit.hasSourceBoundApproval());
        QVERIFY(decoded->audit.approvedDigest->startsWith(u"sha256:"_s));
        // The span from 1.3 to 1.6 s lies in the part the engine redacted.
        QVERIFY(decoded->audit.protects(1.3, 1.6));

        test::TempDir dir;
        const QString path = dir.filePath(u"edit.edl.json"_s);
        QVERIFY(test::writeFile(path, bytes));
        EDL changed = *decoded;
        // The pauses are checked first because the next lines index the first one.
        QVERIFY(changed.pauseAnalysis && !changed.pauseAnalysis->pauses.isEmpty());
        changed.pauseAnalysis->pauses[0].decision = PauseDecision::keep;
        changed.pauseAnalysis->pauses[0].decidedBy = u"app"_s;
        const EDLResult<QByteArray> written = writeCut(changed, path);
        QVERIFY2(written.ok(), qPrintable(test::edl::failureText(written)));
        const Audit after = EDL::decode(*written).value().audit;
        QVERIFY(after.hasSourceBoundApproval());
        QCOMPARE(after.approvedDigest, decoded->audit.approvedDigest);
        QCOMPARE(after.sourceFingerprint, decoded->audit.sourceFingerprint);
    }

    // The value's own approval never reaches the file, also when it hides among unknown keys.
    void theValueNeverBringsItsOwnApproval()
    {
        // The file on disk comes from the plain cut fixture, while the value written over it comes
        // from the approved one.
        test::TempDir dir;
        const QString path = dir.filePath(u"edit.edl.json"_s);
        QVERIFY(test::writeFile(path, fixture("cut.edl.json")));

        EDL edl = EDL::decode(fixture("approved.edl.json")).value();
        edl.audit.approvedBy = u"someone"_s;
        // These unknown fields reuse names of known ones. If the encoder merged them in last, they
        // would put an approval back after the known fields had been cleared.
        edl.audit.unknownFields[u"approved_by"_s] = EDLJSONValue::fromString(u"smuggled"_s);
        edl.audit.unknownFields[u"source_fingerprint"_s] = EDLJSONValue::fromArray({});
        // An empty object under "audit" would wipe out the real audit block if unknown fields won
        // over known ones; the proposed_by comparison below shows that they do not.
        edl.unknownFields[u"audit"_s] = EDLJSONValue::fromObject({});
        const EDLResult<QByteArray> written = writeCut(edl, path);
        QVERIFY(written.ok());
        const auto json = test::edl::parsed(*written);
        QVERIFY(!json.at("audit").contains("approved_by"));
        QVERIFY(!json.at("audit").contains("approved_digest"));
        QVERIFY(!json.at("audit").contains("source_fingerprint"));
        QCOMPARE(QByteArray::fromStdString(json.at("audit").at("proposed_by").get<std::string>()),
                 QByteArray("helpers.cut_decision"));

        // With no file at all, the same.
        QVERIFY(QDir().mkpath(dir.filePath(u"fresh"_s)));
        // A new folder has no earlier cut, so there is no approval to carry over and the value's
        // own must still be left out.
        const QString fresh = dir.filePath(u"fresh/edit.edl.json"_s);
        const EDLResult<QByteArray> created = writeCut(edl, fresh);
        QVERIFY(created.ok());
        QVERIFY(!EDL::decode(*created).value().audit.approvedBy);
    }
};

LUMVARDE_TEST(EDLWriteTest)
#include "EDLWriteTest.moc"
