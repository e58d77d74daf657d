/*
 * Pins the rules that turn facts about a cut into the user's place in an eight-phase review: which
 * phase is current, how each step is marked, when an approval has to be renewed and when a render
 * counts. Most rules are tables: Qt Test runs the function ending in _data first, then the
 * matching test once per row. The two tests at the end write real files into a temporary folder
 * and read them back through ReviewArtifactCheck, which supplies facts such as renderExists and
 * published.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "review/CutPhase.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

using P = CutPhase;
using S = StepState;

// The step states of all eight phases, in phase order, for the user at `current`.
QList<StepState> states(P current, const CutPhaseInputs &inputs)
{
    // Positions count from zero: grad is at 1, freigabe at 4 and publish at 7. The expected lists
    // below depend on this order.
    QList<StepState> all;
    for (P phase : CutPhases::all())
        all.append(CutPhases::stepState(phase, current, inputs));
    return all;
}

// Without a level, cutGrade stays unset instead of becoming an empty string. Facts that have no
// parameter keep their defaults, and a row that needs them sets them afterwards.
CutPhaseInputs facts(bool grade, bool approved, bool render, bool published = false)
{
    CutPhaseInputs inputs;
    if (grade)
        inputs.cutGrade = u"standard"_s;
    inputs.isApproved = approved;
    inputs.renderExists = render;
    inputs.published = published;
    return inputs;
}

// Carries only the step and the time, the two things the render check is tested on.
project::RenderErrorInfo failure(const QString &step, const QDateTime &at)
{
    project::RenderErrorInfo info;
    info.step = step;
    info.timestamp = at;
    return info;
}

} // namespace

class CutPhaseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void currentPhaseFollowsTheFacts_data()
    {
        QTest::addColumn<CutPhaseInputs>("inputs");
        QTest::addColumn<P>("current");
        // The first missing fact decides: no level gives grad, no approval gives freigabe, no
        // render gives exportPhase, and with all three the user is at publish.
        QTest::newRow("nothing yet") << facts(false, false, false) << P::grad;
        QTest::newRow("level, not approved") << facts(true, false, false) << P::freigabe;
        QTest::newRow("approved, no render") << facts(true, true, false) << P::exportPhase;
        QTest::newRow("approved, rendered") << facts(true, true, true) << P::publish;
        // Publish is the last phase, so a published video leaves the user there.
        QTest::newRow("published too") << facts(true, true, true, true) << P::publish;
        // Approval and render do not make up for a missing level: the order of the facts counts,
        // not their number.
        QTest::newRow("approved without a level") << facts(false, true, true) << P::grad;
        CutPhaseInputs optionalOnly = facts(true, false, false);
        optionalOnly.anomalyScanned = true;
        optionalOnly.enhancedExists = true;
        QTest::newRow("optional facts never move it") << optionalOnly << P::freigabe;
    }
    void currentPhaseFollowsTheFacts()
    {
        QFETCH(CutPhaseInputs, inputs);
        QFETCH(P, current);
        QCOMPARE(CutPhases::current(inputs), current);
    }

    // Each row gives the user's phase separately from the facts, so the two may disagree, as when
    // an approval is lost after the export was reached. In that row positions 4 and 5 are both
    // active: more than one step can be.
    void stepStates_data()
    {
        QTest::addColumn<CutPhaseInputs>("inputs");
        QTest::addColumn<P>("current");
        QTest::addColumn<QList<StepState>>("expected");
        // Position 2 is done although it lies ahead of the user and no fact is set, while the
        // other phases ahead are upcoming.
        QTest::newRow("all facts false") << facts(false, false, false) << P::grad
                                         << QList<S>{S::Done,     S::Active,   S::Done,     S::Upcoming,
                                                     S::Upcoming, S::Upcoming, S::Upcoming, S::Upcoming};
        // Position 4 is ahead of the user at 1 and still done, because its own fact, the approval,
        // holds. The step before it stays upcoming.
        QTest::newRow("approved without level: approval after the user is done")
            << facts(false, true, false) << P::grad
            << QList<S>{S::Done, S::Active,   S::Done,     S::Upcoming,
                        S::Done, S::Upcoming, S::Upcoming, S::Upcoming};
        // A step behind the user is done whatever its own fact says: an optional one that never
        // ran stays open to the user, who can still run it.
        QTest::newRow("published: publish is active, not done; enhance never ran but is behind")
            << facts(true, true, true, true) << P::publish
            << QList<S>{S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Active};
        // Expects the same list as the row above, where no enhanced video exists: behind the user,
        // that fact makes no difference.
        CutPhaseInputs enhanced = facts(true, true, true);
        enhanced.enhancedExists = true;
        QTest::newRow("enhanced video made: enhance is done")
            << enhanced << P::publish
            << QList<S>{S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Active};
        // The export at position 5 is done without a render. Only a missing approval overrides the
        // rule for steps behind the user, as the last row shows.
        QTest::newRow("reached publish without a render: every phase behind the user is done")
            << facts(true, true, false) << P::publish
            << QList<S>{S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Active};
        // The user reached the export once, then the approval was lost on disk.
        QTest::newRow("lost approval behind the user is never done")
            << facts(true, false, false) << P::exportPhase
            << QList<S>{S::Done, S::Done, S::Done, S::Done, S::Active, S::Active, S::Upcoming, S::Upcoming};
    }
    void stepStates()
    {
        QFETCH(CutPhaseInputs, inputs);
        QFETCH(P, current);
        QFETCH(QList<StepState>, expected);
        QCOMPARE(states(current, inputs), expected);
    }

    // A renewal is due when there is a named approver but no source fingerprint, whether the list
    // is absent or empty. An empty approver counts as never approved.
    void needsReapproval_data()
    {
        QTest::addColumn<std::optional<QString>>("approvedBy");
        QTest::addColumn<std::optional<int>>("fingerprints");
        QTest::addColumn<bool>("needs");
        QTest::newRow("never approved") << std::optional<QString>() << std::optional<int>() << false;
        QTest::newRow("empty approver") << std::optional<QString>(u""_s) << std::optional<int>() << false;
        QTest::newRow("approver, no list")
            << std::optional<QString>(u"ann"_s) << std::optional<int>() << true;
        QTest::newRow("approver, empty list")
            << std::optional<QString>(u"ann"_s) << std::optional<int>(0) << true;
        QTest::newRow("bound to the source")
            << std::optional<QString>(u"ann"_s) << std::optional<int>(1) << false;
    }
    void needsReapproval()
    {
        QFETCH(std::optional<QString>, approvedBy);
        QFETCH(std::optional<int>, fingerprints);
        QFETCH(bool, needs);
        project::Audit audit;
        audit.approvedBy = approvedBy;
        // The number stands for three cases: unset leaves the audit without a list, 0 gives a list
        // that is present but empty, and 1 gives one default fingerprint. Only the presence of an
        // entry is tested, not its content.
        if (fingerprints)
            audit.sourceFingerprint = QList<project::SourceFingerprint>(*fingerprints);
        QCOMPARE(CutPhaseInputs::needsReapprovalOf(audit), needs);
    }

    void phaseNumbersAndRawValues()
    {
        // Two ways of counting meet here: fromInt() takes 0 to 7, while number() counts from 1. So
        // 8 is out of range for the first and yet the number of the last phase.
        QCOMPARE(CutPhases::fromInt(8), std::nullopt);
        QCOMPARE(CutPhases::fromInt(-1), std::nullopt);
        QCOMPARE(CutPhases::fromInt(4), P::freigabe);
        QCOMPARE(CutPhases::number(P::publish), 8);
        QVERIFY(!CutPhases::opensAdjustSheet(P::freigabe));
        QVERIFY(CutPhases::isOptional(P::stoergeraeusche) && CutPhases::isOptional(P::aufwerten));
        QCOMPARE(CutPhases::title(P::grad), u"Cut level"_s);
    }

    void renderCountsOnlyWhenNoNewerRenderFailureIsStored_data()
    {
        // Has to be the same moment as in the test function below, because the rows place their
        // failures 60 s before or after it.
        const QDateTime rendered = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        QTest::addColumn<bool>("file");
        QTest::addColumn<std::optional<project::RenderErrorInfo>>("stored");
        QTest::addColumn<bool>("verified");
        QTest::newRow("no file") << false << std::optional<project::RenderErrorInfo>() << false;
        QTest::newRow("file, no failure") << true << std::optional<project::RenderErrorInfo>() << true;
        QTest::newRow("older render failure")
            << true << std::optional(failure(u"render"_s, rendered.addSecs(-60))) << true;
        QTest::newRow("render failed after the file was written")
            << true << std::optional(failure(u"render"_s, rendered.addSecs(60))) << false;
        QTest::newRow("captions failed later: the render itself stands")
            << true << std::optional(failure(u"export_captions"_s, rendered.addSecs(60))) << true;
    }
    void renderCountsOnlyWhenNoNewerRenderFailureIsStored()
    {
        QFETCH(bool, file);
        QFETCH(std::optional<project::RenderErrorInfo>, stored);
        QFETCH(bool, verified);
        const QDateTime rendered = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        // The render time is passed even in the row without a file, so a known time alone must not
        // make a render count.
        QCOMPARE(renderIsVerified(file, rendered, stored), verified);
    }

    void artifactCheckReadsTheEditFolder()
    {
        test::TempDir dir;
        const QString edit = dir.path();
        // An empty byte array creates the file with a length of zero.
        QVERIFY(test::writeFile(edit + u"/render.mp4"_s, QByteArray()));
        QVERIFY(QDir().mkpath(edit + u"/published.json"_s));
        // The link's target is a real file with content, so the enhanced video can only be refused
        // for being a link, not for being empty or missing.
        QVERIFY(test::writeFile(edit + u"/elsewhere.mp4"_s, "bytes"));
        QVERIFY(QFile::link(edit + u"/elsewhere.mp4"_s, edit + u"/enhanced.mp4"_s));

        const ReviewArtifactCheck check = ReviewArtifactCheck::read(edit);
        QVERIFY2(!check.facts.renderExists, "a zero-byte render is no render");
        // The time is reported even for a render that does not count, so having a time does not
        // mean having a render.
        QVERIFY(check.renderModifiedAt.has_value());
        QVERIFY2(check.facts.published, "a folder named published.json counts");
        QVERIFY2(!check.facts.enhancedExists, "a link is not a file the enhance step wrote");

        // A folder that does not exist is no error: the result equals a default-constructed check,
        // with no facts set.
        const ReviewArtifactCheck missing = ReviewArtifactCheck::read(edit + u"/gone"_s);
        QCOMPARE(missing, ReviewArtifactCheck());
    }

    // The offset is the render's time minus the cut's, in seconds. At 0 the render counts as
    // outdated, since equal times cannot show which file was written first.
    void aRenderNoNewerThanTheCutIsOutdated_data()
    {
        QTest::addColumn<int>("renderAfterCutS");
        QTest::addColumn<bool>("olderThanCut");
        QTest::newRow("rendered after the cut was written") << 60 << false;
        QTest::newRow("the cut rewritten after the render") << -60 << true;
        QTest::newRow("same moment") << 0 << true;
    }
    void aRenderNoNewerThanTheCutIsOutdated()
    {
        QFETCH(int, renderAfterCutS);
        QFETCH(bool, olderThanCut);
        test::TempDir dir;
        const QString edit = dir.path();
        QVERIFY(test::writeFile(edit + u"/edit.edl.json"_s, "{}"));
        QVERIFY(test::writeFile(edit + u"/render.mp4"_s, "frames"));
        // Times are set explicitly because two files written in a row could carry the same time
        // stamp.
        const QDateTime cutWritten = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        QFile cut(edit + u"/edit.edl.json"_s);
        QFile render(edit + u"/render.mp4"_s);
        // Qt can set a file time only on an open file. ReadWrite does not truncate, so the render
        // keeps its bytes and still counts as existing.
        QVERIFY(cut.open(QIODevice::ReadWrite) && render.open(QIODevice::ReadWrite));
        QVERIFY(cut.setFileTime(cutWritten, QFileDevice::FileModificationTime));
        QVERIFY(render.setFileTime(cutWritten.addSecs(renderAfterCutS), QFileDevice::FileModificationTime));
        cut.close();
        render.close();

        const ReviewArtifactCheck check = ReviewArtifactCheck::read(edit);
        QVERIFY2(check.facts.renderExists, "the file itself is there");
        // Existing and being outdated are separate answers: an old render is still reported as
        // there.
        QCOMPARE(check.renderOlderThanCut, olderThanCut);
    }
};

LUMVARDE_TEST(CutPhaseTest)
#include "CutPhaseTest.moc"
