/*
 * Checks, on small hand-built cuts, when AutoCutCoordinator returns a warning in place of a silent
 * automatic approval. Two checks are told apart: the share of the video that is kept, which
 * depends on the content profile, and the length of a single cut that nothing but mechanics
 * decided. The tables are built so that one check stays quiet while the other is tried. The
 * remaining tests cover the helpers beside them: the union of ranges, the approver stamp and the
 * arguments of a rerun. The coordinator is used through static calls, so no queue or engine runs.
 */
#include "TestMain.h"

#include "autocut/AutoCutCoordinator.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::autocut;
using namespace Qt::StringLiterals;

namespace {

using Ranges = QList<QPair<double, double>>;

// One stretch of the video in seconds: kept when `keep` is true, cut out when it is false.
struct Seg
{
    bool keep;
    double start;
    double end;
};

// Leaving out `profile` gives a cut that records no content profile, which is a case of its own
// for the ratio check.
project::EDL edlOf(const QList<Seg> &segments, std::optional<QString> profile = std::nullopt)
{
    project::EDL edl;
    for (const Seg &s : segments) {
        project::Segment segment;
        segment.keep = s.keep;
        segment.startS = s.start;
        segment.endS = s.end;
        edl.segments.append(segment);
    }
    edl.audit.contentProfile = std::move(profile);
    return edl;
}

// `decidedBy` is what the single-cut check looks at: “app” counts as a confirmation, “mechanical”
// does not.
project::PauseEntry pause(double start, double end, const QString &decidedBy)
{
    project::PauseEntry entry;
    entry.startS = start;
    entry.endS = end;
    entry.decidedBy = decidedBy;
    return entry;
}

} // namespace

// Which cuts an unattended run may approve.
class KeepRatioGuardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepRatio_data()
    {
        QTest::addColumn<double>("kept");
        QTest::addColumn<QString>("profile");
        // An empty text in this column means that no warning is expected.
        QTest::addColumn<QString>("expected");
        QTest::newRow("screencast 38 of 100") << 38.0 << u"screencast-demo"_s
                                              << u"An unusually large portion was cut (38 % kept, profile "
                                                 u"“screencast-demo”). Please review the cut."_s;
        // The limit is applied to the exact share and the text shows the rounded one. 49.51 is
        // below 50 and warns, although the message then says 50 %.
        QTest::newRow("mixed 49.51 % rounds to 50")
            << 49.51 << u"mixed"_s
            << u"An unusually large portion was cut (50 % kept, profile "
               u"“mixed”). Please review the cut."_s;
        // The limit itself passes: a share of exactly 50 % gives no warning.
        QTest::newRow("exactly half") << 50.0 << u"screencast-demo"_s << QString();
        QTest::newRow("talking head is not guarded") << 10.0 << u"talking-head"_s << QString();
        QTest::newRow("no profile") << 10.0 << QString() << QString();
    }
    void keepRatio()
    {
        QFETCH(double, kept);
        QFETCH(QString, profile);
        QFETCH(QString, expected);
        // The cut part stays at 90 s or less, so the single-cut check has nothing to say.
        const QList<Seg> exact{{true, 0, kept}, {false, kept, 100}};
        // A table column holds a QString and not an optional, so a null string stands for a
        // missing profile and is turned back into nullopt here.
        const auto warning = AutoCutCoordinator::autoApproveKeepRatioWarning(
            edlOf(exact, profile.isNull() ? std::nullopt : std::optional<QString>(profile)));
        QCOMPARE(warning.value_or(QString()), expected);
    }

    void singleCut_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("forceCut");
        QTest::addColumn<QString>("pauseBy");
        QTest::addColumn<QString>("expected");
        // The message rounds the length, so a cut of 120.4 s is reported as 120 s.
        const QString text = u"A single 120 s cut was decided purely mechanically: please check."_s;
        QTest::newRow("mechanical 120.4 s") << 120.4 << 0.0 << QString() << text;
        // Seconds covered by a force-cut span are taken off before the limit is applied: 120.4 −
        // 40 = 80.4, which is under 90.
        QTest::newRow("40 s force-cut leaves 80 s") << 120.4 << 40.0 << QString() << QString();
        QTest::newRow("confirmed pause clears it") << 120.4 << 0.0 << u"app"_s << QString();
        QTest::newRow("mechanical pause does not") << 120.4 << 0.0 << u"mechanical"_s << text;
        // The limit is exclusive, so a cut of exactly 90 s is still accepted.
        QTest::newRow("exactly 90 s") << 90.0 << 0.0 << QString() << QString();
    }
    void singleCut()
    {
        QFETCH(double, length);
        QFETCH(double, forceCut);
        QFETCH(QString, pauseBy);
        QFETCH(QString, expected);
        // The cut lies between two long kept parts, so with 120.4 s removed about 94 % of the 2000
        // s remain. The talking-head profile keeps the ratio check out as well.
        project::EDL edl = edlOf({{true, 0, 1000}, {false, 1000, 1000 + length}, {true, 1000 + length, 2000}},
                                 u"talking-head"_s);
        if (forceCut > 0)
            edl.audit.forceCutSpans = {project::CutSpan{1000, 1000 + forceCut}};
        if (!pauseBy.isEmpty()) {
            project::PauseAnalysis analysis;
            // The pause covers 2 s inside the cut, which starts at 1000. A single confirmed pause
            // is enough to clear the whole cut, however short it is.
            analysis.pauses = {pause(1010, 1012, pauseBy)};
            edl.pauseAnalysis = analysis;
        }
        QCOMPARE(AutoCutCoordinator::autoApproveKeepRatioWarning(edl).value_or(QString()), expected);
    }

    void talkingHeadWithLittleKeptStillChecksTheSingleCut()
    {
        // 10 of 130 s is about 8 % kept, which this profile lets pass. The 120 s cut is still
        // caught, so being exempt from one check must not skip the other.
        const project::EDL edl = edlOf({{true, 0, 10}, {false, 10, 130}}, u"talking-head"_s);
        QCOMPARE(AutoCutCoordinator::autoApproveKeepRatioWarning(edl).value_or(QString()),
                 u"A single 120 s cut was decided purely mechanically: please check."_s);
    }

    void noCutOrEmptyCutGivesNoWarning()
    {
        QVERIFY(!AutoCutCoordinator::autoApproveKeepRatioWarning(std::nullopt));
        QVERIFY(!AutoCutCoordinator::autoApproveKeepRatioWarning(edlOf({})));
        // The segment has no length, so kept and total time are both 0 and there is no share to
        // compute.
        QVERIFY(!AutoCutCoordinator::autoApproveKeepRatioWarning(edlOf({{false, 5, 5}}, u"mixed"_s)));
    }

    void coveredSeconds_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<double>("expected");
        QTest::newRow("none") << Ranges{} << 0.0;
        // The two ranges join to 10–40, which makes 30 s. Adding their lengths would give 40.
        QTest::newRow("overlapping counted once") << Ranges{{10, 30}, {20, 40}} << 30.0;
        QTest::newRow("nested") << Ranges{{10, 50}, {20, 30}} << 40.0;
        QTest::newRow("outside") << Ranges{{200, 300}} << 0.0;
        // Measured against the window 0–100, the first range adds 0–5 and the second 95–100, so 5
        // + 5 = 10.
        QTest::newRow("clipped") << Ranges{{-10, 5}, {95, 120}} << 10.0;
    }
    void coveredSeconds()
    {
        // The alias is needed by the macro: the comma inside QPair<double, double> would be read
        // as an argument separator.
        QFETCH(Ranges, ranges);
        QFETCH(double, expected);
        QCOMPARE(AutoCutCoordinator::coveredSeconds(0, 100, ranges), expected);
    }

    void approverStamp()
    {
        QCOMPARE(AutoCutCoordinator::autoApprover(u"1.4.2"_s), u"auto:1.4.2"_s);
        // Without a known version the stamp still names the approver as automatic.
        QCOMPARE(AutoCutCoordinator::autoApprover(std::nullopt), u"auto:unknown"_s);
    }

    void rerunArgumentsByLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("profile");
        QTest::newRow("gentle") << 0 << false;
        QTest::newRow("standard, profile") << 1 << true;
        QTest::newRow("aggressive") << 2 << false;
        QTest::newRow("aggressive, profile") << 2 << true;
        QTest::newRow("custom") << 3 << false;
    }
    void rerunArgumentsByLevel()
    {
        QFETCH(int, level);
        QFETCH(bool, profile);
        // `level` is an index into this list, so its order has to match the row names of the
        // table.
        const QList<EngineClient::CutGrade> grades{
            EngineClient::CutGrade::gentle(), EngineClient::CutGrade::standard(),
            EngineClient::CutGrade::aggressive(), EngineClient::CutGrade::custom(0.8, 0.2)};
        const std::optional<EngineClient::ContentProfile> named =
            profile ? std::optional(EngineClient::ContentProfile::ScreencastDemo) : std::nullopt;
        const QStringList arguments = AutoCutCoordinator::rerunRequest(support::EditFolder(u"/p/edit/"_s),
                                                                       u"/v/talk.mov"_s, grades[level], named)
                                          .request()
                                          .arguments;
        // The transcript and the output path are checked by position, the later options by the
        // value that follows their flag.
        QCOMPARE(arguments.mid(0, 3),
                 (QStringList{u"/p/edit/transcript.clean.json"_s, u"-o"_s, u"/p/edit/edit.edl.json"_s}));
        // If the flag were missing, indexOf would give −1 and at(0) the transcript path, so the
        // comparison fails without reading outside the list.
        QCOMPARE(arguments.at(arguments.indexOf(u"--cut-grade"_s) + 1),
                 EngineClient::gradeName(grades[level]));
        QCOMPARE(arguments.at(arguments.indexOf(u"--video"_s) + 1), u"/v/talk.mov"_s);
        // "auto" is never named: it would undo the profile the cut records.
        QVERIFY(!arguments.contains(u"auto"_s));
        // With a profile given, the flag and its value have to be the last two arguments. Without
        // one the flag must be absent.
        if (profile)
            QCOMPARE(arguments.mid(arguments.size() - 2),
                     (QStringList{u"--content-profile"_s, u"screencast-demo"_s}));
        else
            QVERIFY(!arguments.contains(u"--content-profile"_s));
    }
};

LUMVARDE_TEST(KeepRatioGuardTest)
#include "KeepRatioGuardTest.moc"
