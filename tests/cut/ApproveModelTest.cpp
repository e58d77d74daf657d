/*
 * Drives ApproveModel through a scripted shell engine and follows an approval from the refusal
 * checks to the approve step, the read-back of the cut and the project note. init() gives each
 * test a new fake engine and edit folder; the test then writes a cut, drops switch files beside
 * the script, and awaits the model. Results are read from the model's state, from the cut on disk
 * and from the script's logs. The script logs a call before doing anything else, so an empty
 * calls.log means that no step was started. The registry is declared before the model, so the
 * model is destroyed first.
 */
#include "CutFixtures.h"
#include "TestMain.h"

#include "../execution/FakeEngine.h"
#include "support/EditFolder.h"

#include "cut/ApproveModel.h"
#include "execution/EngineClient.h"
#include "execution/MessageCodes.h"
#include "project/CutDocument.h"
#include "project/EDLWriteGate.h"
#include "project/ProjectState.h"
#include "project/RedactionWarningLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

// The fake engine: records every call in calls.log; its approve step copies stamp.json over the
// cut when that file exists; its project_md step appends the payload to notes.log and names the
// payload file in payload-path. Files beside the script switch on failures and a hang.
const QByteArray kEngineScript = R"(
root=$(cd "$(dirname "$0")/../../.." && pwd)
echo "$*" >> "$root/calls.log"
module=$2
shift 2
case "$module" in
helpers.approve)
    if [ -f "$root/hang" ]; then
        trap 'exit 130' INT
        echo '{"event":"start","step":"approve","msg":"fingerprinting the source"}'
        sleep 30 &
        wait $!
        exit 0
    fi
    while [ $# -gt 0 ]; do
        case "$1" in --edl) edl=$2; shift ;; esac
        shift
    done
    if [ -f "$root/approve-fail" ]; then
        echo '{"event":"error","step":"approve","error":"The approval needs the source video.","fatal":true}'
        exit 1
    fi
    if [ -f "$root/stamp.json" ]; then cp "$root/stamp.json" "$edl"; fi
    echo '{"event":"done","step":"approve"}'
    ;;
helpers.project_md)
    echo "$3" > "$root/payload-path"
    cat "$3" >> "$root/notes.log"
    echo >> "$root/notes.log"
    if [ -f "$root/note-fail" ]; then
        echo '{"event":"error","step":"project_md","error":"project.md is read-only","fatal":true}'
        exit 1
    fi
    echo '{"event":"done","step":"project_md"}'
    ;;
esac
)";

// Serves two roles: written as the cut itself it is an already approved cut, and written as
// stamp.json it is what the fake approve step copies over the cut. The name and the fingerprint
// entry belong together, because readsTheStampOnDisk shows that a name with an empty list does not
// count as an approval.
Json approvedDocument(const char *by = "tester")
{
    Json document = test::cuts::document(test::cuts::threeSegments());
    document["audit"]["approved_by"] = by;
    document["audit"]["approved_digest"] = "sha256:abc";
    // The explicit Json::array keeps this a list holding one object. The inner pairs of a string
    // and a value become that object's keys, so the result has the shape [{"role": "source",
    // ...}], and a plain object here would read as not approved.
    document["audit"]["source_fingerprint"] = Json::array({{{"role", "source"},
                                                            {"name", "talk.mov"},
                                                            {"size_bytes", 10},
                                                            {"duration_s", 30.0},
                                                            {"algorithm", "sha256"},
                                                            {"sha256", "00"}}});
    return document;
}

// A file that cannot be opened reads as empty. Tests rely on this to check that nothing was
// called, since calls.log does not exist until the script has run once.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs init() before each test function and before each data row, so a switch file or log
// left by one row is not seen by the next. m_edl is only a path until a test writes a cut there.
class ApproveModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::FakeEngine> m_fake;
    std::unique_ptr<test::TempDir> m_dir;
    QString m_editDir;
    QString m_edl;

    [[nodiscard]] EngineClient engine() const { return EngineClient(m_fake->runner(3, 2), QString()); }
    [[nodiscard]] QString fakeFile(const QString &name) const { return m_fake->filePath(name); }
    // Gives the whole log as text, one line per engine process with its arguments joined by
    // spaces. That lets a test look for a module name to see which step ran, or for a longer piece
    // such as "--source <path>" to check what the step was given.
    [[nodiscard]] QByteArray calls() const { return readAll(fakeFile(u"calls.log"_s)); }

    // Reads the cut before building the model and falls back to a default EDL when the read fails,
    // which is how feedbackGoesToTheNotes gets a model without a cut on disk. Changes a test makes
    // to the file after this call reach the model only through its own reads. "tester" is the
    // approver used when approve() is given no name.
    std::unique_ptr<ApproveModel> makeModel(ActiveJobRegistry &registry,
                                            RedactionWarningLedger *ledger = nullptr)
    {
        const auto loaded = CutDocument::readNow(support::EditFolder::holding(m_edl)).result();
        project::EDL edl = loaded.ok() ? loaded.value() : project::EDL{};
        auto model = std::make_unique<ApproveModel>(engine(), edl, support::EditFolder(m_editDir),
                                                    u"tester"_s, 0.02, registry, ledger);
        return model;
    }

    void writeCut(const Json &document) { QVERIFY(test::cuts::write(m_edl, document)); }

private Q_SLOTS:
    // The order matters: the edit folder's path comes from m_dir and the cut's path from the edit
    // folder. mkpath creates both levels, edit and talk, so that tests can write straight to
    // m_edl.
    void init()
    {
        m_fake = std::make_unique<test::FakeEngine>(kEngineScript);
        m_dir = std::make_unique<test::TempDir>();
        m_editDir = m_dir->filePath(u"edit/talk"_s);
        QVERIFY(QDir().mkpath(m_editDir));
        m_edl = m_editDir + u"/edit.edl.json"_s;
    }

    // An approval counts when the name is not empty and source_fingerprint is a list with at least
    // one entry. What the entry holds is not looked at: [{}] is enough for "ana". The empty-name
    // row has a filled list, so there the name alone decides. Broken JSON, or a list where an
    // object belongs, has to read as no approval.
    void readsTheStampOnDisk_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("approved") << QByteArray(
                                         R"({"audit":{"approved_by":"ana","source_fingerprint":[{}]}})")
                                  << u"ana"_s;
        QTest::newRow("empty fingerprint list")
            << QByteArray(R"({"audit":{"approved_by":"ana","source_fingerprint":[]}})") << QString();
        QTest::newRow("empty name") << QByteArray(R"({"audit":{"approved_by":"","source_fingerprint":[1]}})")
                                    << QString();
        QTest::newRow("fingerprint not a list")
            << QByteArray(R"({"audit":{"approved_by":"ana","source_fingerprint":{}}})") << QString();
        QTest::newRow("audit not an object") << QByteArray(R"({"audit":[]})") << QString();
        QTest::newRow("not JSON") << QByteArray("{") << QString();
        QTest::newRow("top level a list") << QByteArray("[]") << QString();
    }
    void readsTheStampOnDisk()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QVERIFY(test::writeFile(m_edl, content));
        const auto name = ApproveModel::approvedByOnDisk(support::EditFolder::holding(m_edl));
        // value_or folds a missing value into an empty string, so an expected QString() stands for
        // no approval. The check after it covers a folder that has no cut, where the result must
        // be nullopt itself.
        QCOMPARE(name.value_or(QString()), expected);
        QVERIFY(!ApproveModel::approvedByOnDisk(support::EditFolder(m_dir->filePath(u"missing"_s))));
    }

    // The rows sit on both sides of contract 1.6. A higher minor number (1.7) or major number
    // (2.0) is refused, while the same, an older, an absent or an unparsable contract goes on to
    // the engine.
    void aNewerContractRefusesBeforeAnyStep_data()
    {
        QTest::addColumn<std::optional<std::string>>("contract");
        QTest::addColumn<bool>("refused");
        QTest::newRow("1.7") << std::optional<std::string>("1.7") << true;
        QTest::newRow("2.0") << std::optional<std::string>("2.0") << true;
        QTest::newRow("1.6") << std::optional<std::string>("1.6") << false;
        QTest::newRow("1.5") << std::optional<std::string>("1.5") << false;
        QTest::newRow("none") << std::optional<std::string>() << false;
        QTest::newRow("unparsable") << std::optional<std::string>("x") << false;
    }
    // Both outcomes end in Failed, so the state alone cannot tell them apart; the error and
    // calls.log do. A refused row has a contract mismatch and an empty log. The other rows reach
    // the engine, and since there is no stamp.json the cut stays unapproved although the step
    // reports done.
    void aNewerContractRefusesBeforeAnyStep()
    {
        QFETCH(std::optional<std::string>, contract);
        QFETCH(bool, refused);
        writeCut(test::cuts::document(test::cuts::threeSegments(), Json::array(), Json::array(), contract));
        const QByteArray before = readAll(m_edl);
        ActiveJobRegistry registry;
        auto model = makeModel(registry);

        test::await(model->approve(std::nullopt, false));

        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        const EngineError &error = *model->state().error();
        if (refused) {
            QCOMPARE(error, EngineError::contractMismatch(QString::fromStdString(*contract), u"1.6"_s));
            QCOMPARE(
                error.presentation(model->failureContext(), true).nextStep,
                u"This project was saved by a newer version of Lumvarde. Update the app, then try again."_s);
            QVERIFY(calls().isEmpty());
        } else {
            // The fake step reports success without stamping: the read-back catches it.
            QVERIFY(calls().contains("helpers.approve --edl " + m_edl.toUtf8() + " --approver tester"));
            QCOMPARE(error, EngineError::launchFailed(u"helpers.approve"_s,
                                                      u"approve reported done but wrote no approval"_s));
            QVERIFY(!model->approvedOnDisk());
            // The note step comes after the read-back has found the approval, so a step that
            // stamped nothing must not leave a note saying that the cut was approved.
            QVERIFY(!calls().contains("helpers.project_md"));
        }
        // Comparing bytes instead of parsed JSON also catches a rewrite that keeps the values but
        // changes the layout.
        QCOMPARE(readAll(m_edl), before);
    }

    // Follows the successful path to its end. The cut starts without an approval and the
    // approver's name comes in through stamp.json, so the changed label and approvedBy() show that
    // the model has taken up what the step wrote to disk.
    void aStampedCutIsProvedAndNoted()
    {
        writeCut(test::cuts::document(test::cuts::threeSegments()));
        QVERIFY(test::cuts::write(fakeFile(u"stamp.json"_s), approvedDocument("tester")));
        ActiveJobRegistry registry;
        auto model = makeModel(registry);
        QCOMPARE(model->approveLabel(), u"Approve"_s);

        test::await(model->approve(std::nullopt, false));

        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Idle);
        QVERIFY(model->approvedOnDisk());
        QCOMPARE(model->approvedBy(), u"tester"_s);
        QCOMPARE(model->approveLabel(), u"Re-approve"_s);
        // The context is Approve even though the note step ran last. It is ProjectNote when that
        // step fails, as aFailedDecisionBlockLeavesTheApprovalStanding expects, and also after
        // feedback has been sent.
        QCOMPARE(model->failureContext(), EngineFailureContext::Approve);
        // The script appends each payload to the same log, so parsing it as one JSON document
        // works only if exactly one note was sent. The newline added after the payload is
        // whitespace to the parser.
        const Json note = Json::parse(readAll(fakeFile(u"notes.log"_s)).toStdString());
        QVERIFY2(note == (Json{{"text", "Cut approved by tester."}, {"outcome", "approved"}}),
                 note.dump().c_str());
        const QString payload = QString::fromUtf8(readAll(fakeFile(u"payload-path"_s))).trimmed();
        QVERIFY2(QFileInfo(payload).fileName().contains(u"feedback-"_s), qPrintable(payload));
        // The payload travels to the step as a file, and the model's side has to remove it
        // afterwards. The check polls, so the removal may come shortly after approve() has
        // returned.
        QTRY_VERIFY(!QFileInfo::exists(payload));
        QVERIFY(!model->hasRunningJob());
    }

    // The second argument of approve() forces a new run on a cut that already has an approval. The
    // forced call comes first and fails, which leaves a Failed state behind; the unforced call
    // must then return without starting a step, without clearing that failure and without taking
    // over the name "other".
    void anApprovedCutIsLeftAloneUnlessForced()
    {
        writeCut(approvedDocument("ana"));
        ActiveJobRegistry registry;
        auto model = makeModel(registry);
        // Polls until the model knows of the approval. The unforced call below depends on that
        // knowledge, and the test does not assume it is there right after construction.
        QTRY_VERIFY(model->approvedOnDisk());
        // An earlier failure stays when nothing runs.
        QVERIFY(test::writeFile(fakeFile(u"approve-fail"_s), ""));
        test::await(model->approve(std::nullopt, true));
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        QVERIFY(calls().contains("helpers.approve"));
        // Clears the log of the forced run, so that the emptiness check below speaks for the
        // second call alone.
        QFile::remove(fakeFile(u"calls.log"_s));

        test::await(model->approve(u"other"_s, false));
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        QVERIFY(calls().isEmpty());
        QCOMPARE(model->approvedBy(), u"ana"_s);
    }

    // The expected texts are matched as parts of the error's description. The row for the
    // unreadable cut ends in a colon because the reason for the failed read follows it.
    void refusalsStartNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder held by a run") << u"gate"_s << u"Waits until the automatic cut is done."_s;
        QTest::newRow("unreadable cut")
            << u"unreadable"_s << u"The approval could not be saved: the saved cut could not be read: "_s;
        QTest::newRow("another source file") << u"source"_s
                                             << u"This file belongs to a different card or version. Insert "
                                                u"the original card or link the right "
                                                "file."_s;
    }
    // Each obstacle is set up after the model was built from a good cut, so approve() has to look
    // at the gate, the file and the source when it is called and cannot rely on what was loaded
    // earlier.
    void refusalsStartNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        writeCut(test::cuts::document(test::cuts::threeSegments()));
        ActiveJobRegistry registry;
        auto model = makeModel(registry);
        const QUuid run = QUuid::createUuid();
        if (kind == u"gate")
            project::EDLWriteGate::claim(m_editDir, run);
        if (kind == u"unreadable")
            QVERIFY(test::writeFile(m_edl, "{ not json"));
        // The file has 10 bytes and both identities carry 10, so card-a against card-b is the only
        // difference and must be enough to refuse. The identity function is replaced because the
        // test cannot put a file on another card.
        if (kind == u"source") {
            const QString source = m_dir->filePath(u"talk.mov"_s);
            QVERIFY(test::writeFile(source, "0123456789"));
            const auto state =
                project::ProjectState::imported(u"talk"_s, source, m_editDir, QDateTime::currentDateTimeUtc(),
                                                std::nullopt, project::SourceIdentity{u"card-a"_s, 10});
            const std::string text = project::sidecar::writeState(state).dump();
            QVERIFY(test::writeFile(m_editDir + u"/project.app.json"_s, QByteArray::fromStdString(text)));
            model->setCurrentIdentity([](const QString &) {
                return project::SourceIdentity{u"card-b"_s, 10};
            });
        }

        test::await(model->approve(std::nullopt, false));
        // Released before the checks, since a failing check returns from the function and would
        // leave the folder claimed. Rows that claimed nothing pass through here as well.
        project::EDLWriteGate::release(m_editDir, run);

        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        const EngineError &error = *model->state().error();
        QVERIFY2(error.description().contains(expected), qPrintable(error.description()));
        QVERIFY(calls().isEmpty());
    }

    // Counterpart to the "source" row of refusalsStartNothing: an identity that differs refuses,
    // but one that cannot be read does not. The recorded path is still handed to the engine, which
    // then decides about the missing file. The final state is not checked, because the fake stamps
    // nothing here.
    void aRecordedSourceThatCannotBeComparedDoesNotRefuse()
    {
        writeCut(test::cuts::document(test::cuts::threeSegments()));
        const QString source = m_dir->filePath(u"talk.mov"_s);
        const auto state =
            project::ProjectState::imported(u"talk"_s, source, m_editDir, QDateTime::currentDateTimeUtc(),
                                            std::nullopt, project::SourceIdentity{u"card-a"_s, 10});
        QVERIFY(test::writeFile(m_editDir + u"/project.app.json"_s,
                                QByteArray::fromStdString(project::sidecar::writeState(state).dump())));
        ActiveJobRegistry registry;
        auto model = makeModel(registry);
        // The source file is missing: its identity cannot be read.
        test::await(model->approve(std::nullopt, false));
        QVERIFY(calls().contains("--source " + source.toUtf8()));
    }

    // An open warning closes approval in two places: the control is disabled, and approve()
    // refuses when it is called anyway. Acknowledging the warning has to lift both.
    void openRedactionWarningsKeepApprovalClosed()
    {
        writeCut(test::cuts::document(test::cuts::threeSegments()));
        RedactionWarningLedger ledger(m_editDir);
        const EngineNotice warning = {u"legacy_redactions_not_carried"_s,
                                      u"Removed passages from before could not be carried."_s,
                                      u"engine text"_s, std::nullopt};
        test::await(ledger.record({warning}));
        ActiveJobRegistry registry;
        auto model = makeModel(registry, &ledger);

        const QStringList shown = ledger.texts();
        QCOMPARE(shown.size(), 1);
        QVERIFY(!model->approveEnabled());
        QCOMPARE(model->blockingWarnings(), shown);
        test::await(model->approve(std::nullopt, false));
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        const EngineError &error = *model->state().error();
        // The refusal text is built from the same texts the ledger shows, so the user can read in
        // the error which warning is still open.
        QCOMPARE(error, EngineError::appRefusal(u"approve"_s, ApproveModel::ledgerRefusalText(shown)));
        QVERIFY(error.description().contains(shown.first()));
        QVERIFY(calls().isEmpty());

        // Created after the refused call, so it records only signals sent from here on and shows
        // that the acknowledgement alone refreshes the controls.
        QSignalSpy controls(model.get(), &ApproveModel::controlsChanged);
        QVERIFY(test::await(ledger.acknowledge({warning}, false)));
        QVERIFY(!controls.isEmpty());
        QVERIFY(model->approveEnabled());
        // Only the call to the engine matters here. Without stamp.json the run itself still ends
        // as a failure.
        test::await(model->approve(std::nullopt, false));
        QVERIFY(calls().contains("helpers.approve"));
    }

    // The approval and its note can fail separately. By the time note-fail stops the second step
    // the stamp is already in the cut, so the state is Failed with a headline about the note,
    // while the model and the file both keep the approval.
    void aFailedDecisionBlockLeavesTheApprovalStanding()
    {
        writeCut(test::cuts::document(test::cuts::threeSegments()));
        QVERIFY(test::cuts::write(fakeFile(u"stamp.json"_s), approvedDocument("tester")));
        QVERIFY(test::writeFile(fakeFile(u"note-fail"_s), ""));
        ActiveJobRegistry registry;
        auto model = makeModel(registry);

        test::await(model->approve(std::nullopt, false));

        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        QCOMPARE(model->failureContext(), EngineFailureContext::ProjectNote);
        QCOMPARE(model->failureValue().headline(), u"The note could not be saved to project.md."_s);
        QVERIFY(model->approvedOnDisk());
        QCOMPARE(ApproveModel::approvedByOnDisk(support::EditFolder::holding(m_edl)),
                 std::optional<QString>(u"tester"_s));
    }

    // The script exits with 1 after sending an error event. The headline comes from the approval
    // context, the engine's own sentence has to survive in the description, and the note step must
    // not follow.
    void aFailedApproveStepKeepsItsError()
    {
        writeCut(test::cuts::document(test::cuts::threeSegments()));
        QVERIFY(test::writeFile(fakeFile(u"approve-fail"_s), ""));
        ActiveJobRegistry registry;
        auto model = makeModel(registry);
        test::await(model->approve(std::nullopt, false));
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Failed);
        QCOMPARE(model->failureValue().headline(), u"The approval failed."_s);
        QVERIFY(model->state().error()->description().contains(u"needs the source video"_s));
        QVERIFY(!calls().contains("helpers.project_md"));
    }

    // Runs without a cut on disk, since feedback needs only the notes step. A draft of blanks and
    // line breaks counts as empty: sending is disabled and a direct submit does nothing. The
    // second draft, "  Keep the intro shorter.\n", is sent without its outer whitespace and is
    // cleared on success. Its payload has no "outcome" key, unlike the note of an approval.
    void feedbackGoesToTheNotes()
    {
        ActiveJobRegistry registry;
        auto model = makeModel(registry);
        model->setFeedbackDraft(u" \n "_s);
        QVERIFY(!model->sendEnabled());
        test::await(model->submitFeedback(model->feedbackDraft()));
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Idle);
        QVERIFY(calls().isEmpty());

        model->setFeedbackDraft(u"  Keep the intro shorter.\n"_s);
        QVERIFY(model->sendEnabled());
        test::await(model->submitFeedback(model->feedbackDraft()));
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Idle);
        QCOMPARE(model->feedbackDraft(), QString());
        QCOMPARE(model->failureContext(), EngineFailureContext::ProjectNote);
        const Json note = Json::parse(readAll(fakeFile(u"notes.log"_s)).toStdString());
        QVERIFY2(note == (Json{{"text", "Keep the intro shorter."}}), note.dump().c_str());
    }

    // The hang file makes the approve step send one start event and then wait, which leaves time
    // to look at the running state. The model adds itself to the registry when it is built, so
    // cancelAll() reaches it without the test naming it.
    void cancelReturnsToIdleAndDropsTheStaleRun()
    {
        writeCut(test::cuts::document(test::cuts::threeSegments()));
        QVERIFY(test::writeFile(fakeFile(u"hang"_s), ""));
        ActiveJobRegistry registry;
        auto model = makeModel(registry);
        QCOMPARE(registry.models().size(), 1);

        // The task is kept and not awaited, because awaiting it here would block until the step
        // ends. The polling checks below run the event loop, which lets the process start and its
        // message arrive.
        auto running = model->approve(std::nullopt, false);
        QTRY_COMPARE(model->stateKind(), ApproveModel::StateKind::Approving);
        QTRY_COMPARE(model->message(), std::optional<QString>(u"fingerprinting the source"_s));
        QCOMPARE(model->progressText(), u"fingerprinting the source"_s);
        // A second call while one runs changes nothing.
        test::await(model->submitFeedback(u"later"_s));
        QVERIFY(!calls().contains("helpers.project_md"));

        QSignalSpy running_(model.get(), &ApproveModel::hasRunningJobChanged);
        QCOMPARE(registry.cancelAll(), 1);
        // Cancelling resets the state and the message at once, but the job counts as running until
        // its process has ended. A caller that must wait for the engine to let go has to watch
        // hasRunningJob(), not the state.
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Idle);
        QCOMPARE(model->message(), std::nullopt);
        QVERIFY(model->hasRunningJob());
        // Lets the cancelled run finish. However its process ends, the late result must not turn
        // Idle into Failed or start the note step.
        test::await(std::move(running));
        QTRY_VERIFY(!model->hasRunningJob());
        QCOMPARE(model->stateKind(), ApproveModel::StateKind::Idle);
        QVERIFY(!calls().contains("helpers.project_md"));
    }
};

LUMVARDE_TEST(ApproveModelTest)
#include "ApproveModelTest.moc"
