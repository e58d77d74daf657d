/*
 * Tests how a project gets its source file back when it has moved: evaluate() decides whether the
 * recorded path, the bookmark or neither leads to it, recordedState() reads the path out of a
 * folder, and relink() points the sidecar, the cut and the transcripts at a new file. init() makes
 * a real edit folder and a new source, and the private relink() helper runs the service with them.
 * The service writes the sidecar before the other files, and an EDLWriteGate claim can stop it
 * ahead of either step, so cleanup() has to release what a slot claimed.
 */
#include "EDLTestSupport.h"
#include "ProjectTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "project/CutDocument.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "project/SourceRelinkService.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using lumvarde::test::edl::Json;
namespace relinkFixture = ::lumvarde::test::project;

namespace {

// This identity and the next share the first field and differ in the second alone, 1000 against
// 999, so a comparison that stops at the first would take them for one file.
const SourceIdentity kSource{u"uuid-a"_s, 1000};
const SourceIdentity kOther{u"uuid-a"_s, 999};

Json relinkParsed(const QByteArray &bytes)
{
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

} // namespace

class SourceRelinkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sidecar is not written here and the recorded talk.mov is not created. A slot that needs
    // a sidecar calls writeSidecar(); a relink works without one too.
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_edit = m_dir->filePath(u"talk_edit"_s);
        QVERIFY(QDir().mkpath(m_edit));
        m_newSource = m_dir->filePath(u"moved/talk-final.mov"_s);
        QVERIFY(test::writeFile(m_newSource, "new frames"));
        m_state = ProjectState::imported(u"talk"_s, m_dir->filePath(u"talk.mov"_s), m_edit,
                                         QDateTime::fromString(u"2026-05-04T10:00:00Z"_s, Qt::ISODate));
    }

    void cleanup() { project::EDLWriteGate::release(m_edit, m_run); }

    // fileExists, bookmark resolution and identity are all the test's: paths listed in `present`
    // exist, "bm" resolves to /resolved (stale as given), identities are looked up in `ids`.
    void evaluate_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("hasBookmark");
        QTest::addColumn<bool>("resolves");
        QTest::addColumn<bool>("hasStoredIdentity");
        QTest::addColumn<int>("pathIdentity");     // 0 none, 1 same, 2 other
        QTest::addColumn<int>("resolvedIdentity"); // the same
        QTest::addColumn<int>("expected");         // 0 available, 1 healable, 2 missing

        QTest::newRow("path holds the source, bookmark ignored")
            << QStringList{u"/rec"_s, u"/resolved"_s} << true << true << true << 1 << 2 << 0;
        QTest::newRow("no stored identity: no check")
            << QStringList{u"/rec"_s} << false << false << false << 2 << 0 << 0;
        // An identity counts against a file only if both sides are known and differ. Here nothing
        // can be read at the path, so the file there is accepted.
        QTest::newRow("identity unreadable at the path")
            << QStringList{u"/rec"_s} << false << false << true << 0 << 0 << 0;
        QTest::newRow("another size at the path, bookmark finds the source")
            << QStringList{u"/rec"_s, u"/resolved"_s} << true << true << true << 2 << 1 << 1;
        QTest::newRow("another file at the path, no bookmark")
            << QStringList{u"/rec"_s} << false << false << true << 2 << 0 << 2;
        QTest::newRow("bookmark leads where nothing is")
            << QStringList{} << true << true << true << 0 << 0 << 2;
        QTest::newRow("bookmark does not resolve")
            << QStringList{u"/resolved"_s} << true << false << true << 0 << 1 << 2;
        QTest::newRow("bookmark finds another file")
            << QStringList{u"/resolved"_s} << true << true << true << 0 << 2 << 2;
        QTest::newRow("bookmark target cannot be compared")
            << QStringList{u"/resolved"_s} << true << true << true << 0 << 0 << 1;
        // kOther sits at the target, but with no identity stored there is nothing to hold it
        // against, so it is accepted.
        QTest::newRow("gone, no identity stored")
            << QStringList{u"/resolved"_s} << true << true << false << 0 << 2 << 1;
    }

    void evaluate()
    {
        QFETCH(QStringList, present);
        QFETCH(bool, hasBookmark);
        QFETCH(bool, resolves);
        QFETCH(bool, hasStoredIdentity);
        QFETCH(int, pathIdentity);
        QFETCH(int, resolvedIdentity);
        QFETCH(int, expected);

        const auto identityFor = [](int which) -> std::optional<SourceIdentity> {
            if (which == 0)
                return std::nullopt;
            return which == 1 ? kSource : kOther;
        };
        const SourceAvailability availability = SourceRelinkService::evaluate(
            u"/rec"_s, hasBookmark ? std::optional(QByteArray("bm")) : std::nullopt,
            hasStoredIdentity ? std::optional(kSource) : std::nullopt,
            [&](const QString &path) { return present.contains(path); },
            [&](const QByteArray &) -> std::optional<ResolvedBookmark> {
                if (!resolves)
                    return std::nullopt;
                return ResolvedBookmark{u"/resolved"_s, true};
            },
            [&](const QString &path) {
                return identityFor(path == u"/rec"_s ? pathIdentity : resolvedIdentity);
            });

        // The order must follow the numbers of the expected column. A healable outcome carries the
        // resolved path and the stale flag, so the comparison checks these two as well.
        const QList<SourceAvailability> outcomes{SourceAvailability::available(),
                                                 SourceAvailability::healable(u"/resolved"_s, true),
                                                 SourceAvailability::missing()};
        QCOMPARE(availability, outcomes[expected]);
    }

    // A patch is a list of JSON pointers with new values, applied to a valid sidecar; the empty
    // one leaves it valid as it is. Each of the others spoils one member.
    void recordedState_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<bool>("found");
        QTest::newRow("absolute source, this folder") << QByteArray() << true;
        QTest::newRow("empty source") << QByteArray(R"([["/sourcePath", ""]])") << false;
        QTest::newRow("relative source") << QByteArray(R"([["/sourcePath", "talk.mov"]])") << false;
        // A sidecar names the folder it belongs to. One that was copied along with its folder
        // still names the old place and must not be believed.
        QTest::newRow("copied from another folder")
            << QByteArray(R"([["/editDirPath", "/elsewhere/talk_edit"]])") << false;
        QTest::newRow("newer format") << QByteArray(R"([["/schemaVersion", 2]])") << false;
    }

    void recordedState()
    {
        QFETCH(QByteArray, patch);
        QFETCH(bool, found);
        QVERIFY(test::writeFile(m_edit + u"/project.app.json"_s, relinkFixture::sidecarBytes(m_edit, patch)));
        // The trailing slash differs from the folder recorded in the sidecar, so the two paths
        // cannot be compared as raw strings.
        const auto state = SourceRelinkService::recordedState(m_edit + u"/"_s);
        QCOMPARE(state.has_value(), found);
        if (found)
            QCOMPARE(state->sourcePath, u"/videos/talk.mov"_s);
    }

    // The folder is empty, not even a sidecar is there, so relink() must create it from the state
    // it was given. Files that do not exist count as not patched and not as errors.
    void aFolderWithoutCutOrTranscriptsPatchesOnlyTheSidecar()
    {
        const auto outcome = relink(m_state);
        QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : describe(outcome.error())));
        // The flags stand for the sidecar, the cut, the transcript and the clean transcript, in
        // this order.
        QCOMPARE(outcome.value().result, (SourceRelinkResult{true, false, false, false, {}}));
        const auto stored = relinkFixture::resultOf(m_store.readSidecar(m_edit));
        QVERIFY(stored.ok() && stored.value());
        QCOMPARE(stored.value()->sourcePath, m_newSource);
        QCOMPARE(*stored.value(), outcome.value().state);
    }

    // The sidecar gets the full path of the new file, the cut and the transcript just its name,
    // talk-final.mov.
    void theCutAndTranscriptsFollowTheNewFile()
    {
        writeSidecar(m_state);
        QVERIFY(test::writeFile(m_edit + u"/edit.edl.json"_s, test::edl::fixture("cut.edl.json")));
        // Here source is an object, and it is replaced as a whole by a plain string. The odd key
        // "x/y" and the word times must come through unchanged.
        QVERIFY(test::writeFile(
            m_edit + u"/transcript.json"_s,
            R"({"source": {"path": "/videos/talk.mov"}, "words": [{"word": "hi", "start": 0.5, "end": 0.75}], "x/y": 1})"));
        // Has no source key, so the file must stay as it is, byte for byte, and its flag stays
        // false without an error.
        const QByteArray clean = R"({"words": [], "language": "en"})";
        QVERIFY(test::writeFile(m_edit + u"/transcript.clean.json"_s, clean));

        const auto outcome = relink(m_state);
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value().result, (SourceRelinkResult{true, true, true, false, {}, false, false}));

        const auto cut =
            CutDocument::readNow(support::EditFolder::holding(m_edit + u"/edit.edl.json"_s)).result();
        QVERIFY(cut.ok());
        QCOMPARE(cut->source.path, u"talk-final.mov"_s);

        const QByteArray transcript = test::readFile(m_edit + u"/transcript.json"_s);
        const Json json = relinkParsed(transcript);
        QVERIFY(json.at("source") == Json("talk-final.mov"));
        QVERIFY(json.at("words").at(0).at("start") == Json(0.5));
        QVERIFY(json.at("x/y") == Json(1));
        QVERIFY(transcript.contains("\"x/y\""));
        QCOMPARE(test::readFile(m_edit + u"/transcript.clean.json"_s), clean);

        const auto stored = relinkFixture::resultOf(m_store.readSidecar(m_edit));
        QCOMPARE(stored.value()->sourcePath, m_newSource);
    }

    // The approval covers the source's file name: a move that keeps the name keeps it, a new
    // name withdraws it, and the result says so, as the user must be told why it went.
    void aNewFileNameWithdrawsTheApprovalAndSaysSo_data()
    {
        // The last two columns are both false for a cut that was never approved: it has no
        // approval afterwards, yet none was withdrawn, so the user must not be told of one.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("cut");
        QTest::addColumn<bool>("approvedAfter");
        QTest::addColumn<bool>("withdrawn");
        const QByteArray approved = test::edl::fixture("approved.edl.json");
        QTest::newRow("moved, same name") << u"moved/talk.mov"_s << approved << true << false;
        QTest::newRow("renamed") << u"moved/talk renamed.mov"_s << approved << false << true;
        QTest::newRow("never approved")
            << u"moved/talk renamed.mov"_s << test::edl::fixture("cut.edl.json") << false << false;
    }

    void aNewFileNameWithdrawsTheApprovalAndSaysSo()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, cut);
        QFETCH(bool, approvedAfter);
        QFETCH(bool, withdrawn);
        writeSidecar(m_state);
        QVERIFY(test::writeFile(m_edit + u"/edit.edl.json"_s, cut));
        m_newSource = m_dir->filePath(target);
        QVERIFY(test::writeFile(m_newSource, "frames"));

        const auto outcome = relink(m_state);
        QVERIFY(outcome.ok());
        QVERIFY(outcome.value().result.edlPatched);
        QCOMPARE(outcome.value().result.approvalWithdrawn, withdrawn);
        const auto written =
            CutDocument::readNow(support::EditFolder::holding(m_edit + u"/edit.edl.json"_s)).result();
        QVERIFY(written.ok());
        QCOMPARE(written->audit.hasSourceBoundApproval(), approvedAfter);
    }

    // A file that cannot be changed does not fail the relink. The outcome is ok, the sidecar is
    // patched, and the errors name the files that could not be handled.
    void filesThatCannotBeRewrittenAreNamed()
    {
        writeSidecar(m_state);
        const QByteArray badCut =
            test::edl::patched(test::edl::fixture("cut.edl.json"), R"([["/segments/0/keep", "yes"]])");
        QVERIFY(test::writeFile(m_edit + u"/edit.edl.json"_s, badCut));
        QVERIFY(test::writeFile(m_edit + u"/transcript.json"_s, "{not json"));
        // Valid JSON, but an array with no source key to set. That leaves the file unpatched
        // without an error, so two errors are expected for three unpatched files.
        QVERIFY(test::writeFile(m_edit + u"/transcript.clean.json"_s, R"(["source"])"));

        const auto outcome = relink(m_state);
        QVERIFY(outcome.ok());
        const SourceRelinkResult &result = outcome.value().result;
        QVERIFY(result.sidecarPatched);
        QVERIFY(!result.edlPatched && !result.transcriptPatched && !result.cleanTranscriptPatched);
        QCOMPARE(result.errors.size(), 2);
        QVERIFY(result.errors[0].startsWith(u"edit.edl.json: "_s));
        QVERIFY(result.errors[1].startsWith(u"transcript.json: "_s));
        QCOMPARE(test::readFile(m_edit + u"/edit.edl.json"_s), badCut);
    }

    // A claim made before the call refuses the whole relink, the sidecar included. The snapshot is
    // taken of the folder before the claim, so a file changed by the refused call would show.
    void aFolderHeldByARunRefusesAndKeepsEveryByte()
    {
        writeSidecar(m_state);
        QVERIFY(test::writeFile(m_edit + u"/edit.edl.json"_s, test::edl::fixture("cut.edl.json")));
        QVERIFY(test::writeFile(m_edit + u"/transcript.json"_s, R"({"source": "talk.mov", "words": []})"));
        QVERIFY(
            test::writeFile(m_edit + u"/transcript.clean.json"_s, R"({"source": "talk.mov", "words": []})"));
        const auto before = relinkFixture::contents(m_edit);

        project::EDLWriteGate::claim(m_edit, m_run);
        const auto outcome = relink(m_state);
        QVERIFY(!outcome.ok());
        QVERIFY(std::holds_alternative<project::EDLWriteGate::Refused>(outcome.error()));
        QCOMPARE(describe(outcome.error()), u"Waits until the automatic cut is done."_s);
        QCOMPARE(relinkFixture::contents(m_edit), before);
    }

    // The run claims the folder while the sidecar is being written: the cut and the transcripts
    // are left to the run.
    void aClaimDuringTheSidecarWriteKeepsTheCut()
    {
        writeSidecar(m_state);
        const QByteArray cut = test::edl::fixture("cut.edl.json");
        QVERIFY(test::writeFile(m_edit + u"/edit.edl.json"_s, cut));
        const QByteArray transcript = R"({"source": "talk.mov", "words": []})";
        QVERIFY(test::writeFile(m_edit + u"/transcript.json"_s, transcript));

        // Keeps the store's worker busy so the relink's sidecar write waits behind it.
        QSemaphore gate;
        // The semaphore starts at zero, so the callback blocks until release() below. It works on
        // another folder, so it holds up the relink through the store's worker and not through
        // shared files.
        auto blocker = m_store.mutate(m_dir->filePath(u"elsewhere"_s), m_state,
                                      [&gate](ProjectState &) { gate.acquire(); });
        // The order of the next steps matters. relink() must be called before the claim, or it
        // would be refused as a whole; the claim must stand before the semaphore is released, or
        // the cut might be written already.
        auto task =
            SourceRelinkService::relink(m_state, m_newSource, m_store, SandboxAccessMode::direct, grants());
        project::EDLWriteGate::claim(m_edit, m_run);
        gate.release();
        // The callback holds a reference to gate, so it must be done before gate goes out of
        // scope.
        blocker.waitForFinished();
        const auto outcome = test::await(std::move(task));

        QVERIFY(outcome.ok());
        // The gate is asked again after the sidecar, and its refusal is reported for each file
        // that was left alone.
        QCOMPARE(outcome.value().result.errors,
                 (QStringList{u"edit.edl.json: Waits until the automatic cut is done."_s,
                              u"transcript.json: Waits until the automatic cut is done."_s}));
        QVERIFY(!outcome.value().result.edlPatched);
        QCOMPARE(test::readFile(m_edit + u"/edit.edl.json"_s), cut);
        QCOMPARE(test::readFile(m_edit + u"/transcript.json"_s), transcript);
    }

    // The last line of the output decides. In the first row the trailing line break and the text
    // before the file name do not matter; in the second the refusal is followed by "retrying", so
    // the error stays. The step must be render as well.
    void onlyASourceApprovalRefusalIsCleared_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("refusal") << u"render"_s << u"checking\nrender: talk.mov is not the approved clip\n"_s
                                 << true;
        QTest::newRow("refusal on an earlier line")
            << u"render"_s << u"talk.mov is not the approved clip\nretrying"_s << false;
        QTest::newRow("another failure") << u"render"_s << u"ffmpeg exited with 1"_s << false;
        QTest::newRow("another step") << u"captions"_s << u"talk.mov is not the approved clip"_s << false;
    }

    void onlyASourceApprovalRefusalIsCleared()
    {
        QFETCH(QString, step);
        QFETCH(QString, tail);
        QFETCH(bool, cleared);
        ProjectState state = m_state;
        state.lastRenderError = RenderErrorInfo{
            step, 1, tail, QDateTime::fromString(u"2026-05-04T11:00:00Z"_s, Qt::ISODate), true};
        // Stored with the error in place, so the check further down can tell whether the file lost
        // it too, not just the returned state.
        writeSidecar(state);
        const auto outcome = relink(state);
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value().state.lastRenderError.has_value(), !cleared);
        const auto stored = relinkFixture::resultOf(m_store.readSidecar(m_edit));
        QCOMPARE(stored.value()->lastRenderError.has_value(), !cleared);
    }

    // A relink makes a new bookmark for the new file. If that fails, the old bookmark is worth
    // more than none and stays.
    void theBookmarkIsRenewedOrKept()
    {
        ProjectState state = m_state;
        state.sourceBookmark = QByteArray("old bookmark");
        auto outcome = relink(state);
        QVERIFY(outcome.ok());
        QVERIFY(outcome.value().state.sourceBookmark.has_value());
        QVERIFY(outcome.value().state.sourceBookmark != QByteArray("old bookmark"));
        const auto resolved =
            SandboxScope::resolveBookmark(*outcome.value().state.sourceBookmark, SandboxAccessMode::direct);
        QCOMPARE(resolved, (ResolvedBookmark{m_newSource, false}));

        // A file the bookmark cannot be made for (it is gone by now): the old grant stays.
        const QString vanished = m_dir->filePath(u"vanished.mov"_s);
        QTest::ignoreMessage(QtCriticalMsg,
                             "relink: bookmark mint failed for <private> — keeping the existing grant");
        outcome = test::await(
            SourceRelinkService::relink(state, vanished, m_store, SandboxAccessMode::direct, grants()));
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value().state.sourceBookmark, QByteArray("old bookmark"));
        // No identity can be read from a file that is gone, and evaluate() skips the check when
        // none is stored.
        QCOMPARE(outcome.value().state.sourceIdentity, std::nullopt);
        QCOMPARE(outcome.value().state.sourcePath, vanished);
    }

    // The old value may be a string, an object, a number or null, and is replaced. A document
    // without the key does not gain one, and a source inside an array is not searched for.
    void patchSourceKeyOverwritesAnyValue_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("patched");
        QTest::newRow("string") << QByteArray(R"({"source": "a.mov"})") << true;
        QTest::newRow("object") << QByteArray(R"({"source": {"path": "/v/a.mov"}})") << true;
        QTest::newRow("number") << QByteArray(R"({"source": 3})") << true;
        QTest::newRow("null") << QByteArray(R"({"source": null})") << true;
        QTest::newRow("no source key") << QByteArray(R"({"words": []})") << false;
        QTest::newRow("an array") << QByteArray(R"([{"source": "a.mov"}])") << false;
    }

    void patchSourceKeyOverwritesAnyValue()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, patched);
        const QString path = m_dir->filePath(u"t.json"_s);
        QVERIFY(test::writeFile(path, document));
        const auto outcome = SourceRelinkService::patchSourceKey(path, u"clip.mov"_s);
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value(), patched);
        if (patched)
            QVERIFY(relinkParsed(test::readFile(path)).at("source") == Json("clip.mov"));
        else
            QCOMPARE(test::readFile(path), document);
    }

private:
    Result<SourceRelinkOutcome, SourceRelinkFailure> relink(const ProjectState &state)
    {
        return test::await(
            SourceRelinkService::relink(state, m_newSource, m_store, SandboxAccessMode::direct, grants()));
    }

    // write() reports a failure as an optional value, so empty means success. QVERIFY2 returns
    // from this helper alone, so the calling slot runs on after a failure.
    void writeSidecar(const ProjectState &state)
    {
        const auto failure = relinkFixture::resultOf(m_store.write(state));
        QVERIFY2(!failure, qPrintable(failure ? describe(*failure) : QString()));
    }

    // One store serves the slots: in direct mode it registers nothing, and without a location it
    // has no file to write.
    static SandboxGrantStore &grants()
    {
        static SandboxGrantStore store(SandboxAccessMode::direct, std::nullopt);
        return store;
    }

    std::unique_ptr<test::TempDir> m_dir;
    QString m_edit;
    QString m_newSource;
    ProjectState m_state;
    ProjectStore m_store;
    // Created once for the test object, so cleanup() releases the same run that a slot claimed.
    const QUuid m_run = QUuid::createUuid();
};

LUMVARDE_TEST(SourceRelinkTest)
#include "SourceRelinkTest.moc"
