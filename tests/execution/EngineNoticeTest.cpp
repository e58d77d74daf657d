/*
 * Checks how engine notices are merged, sorted by class and held from one run to the next. Jobs
 * are fed JSON progress lines, and HeldEngineNotices absorbs each job: a successful one replaces
 * the last run, while sticky notices gather in a list of their own that later runs do not clear.
 * The helpers build notices and feed lines, so that each slot shows only what differs.
 */
#include "TestMain.h"

#include "execution/EngineNotice.h"
#include "execution/Job.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// The end is fixed at 2.0, so two notices with the same code differ in their parameters only
// through the start.
EngineNotice coded(const QString &code, const QString &text, std::optional<double> startS = 1.0)
{
    MessageParams params;
    params.startS = startS;
    params.endS = 2.0;
    return EngineNotice{code, text, u"engine"_s, params};
}

EngineNotice plain(const QString &text, const QString &fallback = u"engine"_s)
{
    return EngineNotice{std::nullopt, text, fallback, std::nullopt};
}

void applyLine(Job &job, const char *line)
{
    // value() throws when the line gives no event, so a mistyped line cannot pass unnoticed.
    job.apply(ProgressEvent::fromLine(line).value());
}

} // namespace

class EngineNoticeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Five notices go in and three come out. For coded ones the code and the parameters count, not
    // the text: "other text" is dropped, while a start of 5.0 makes a notice of its own. The first
    // of equal notices stays, in its place.
    void mergingDropsDuplicates()
    {
        // Same text, different fallback: one notice. Coded and uncoded never match.
        const auto merged =
            EngineNotice::merged({{plain(u"a"_s, u"x"_s), coded(u"no_audio_stream"_s, u"a"_s)},
                                  {plain(u"a"_s, u"y"_s), coded(u"no_audio_stream"_s, u"other text"_s),
                                   coded(u"no_audio_stream"_s, u"a"_s, 5.0)}});
        QCOMPARE(merged.size(), 3);
        QCOMPARE(merged[0].fallback, u"x"_s);
        QCOMPARE(merged[1].text, u"a"_s);
        QCOMPARE(merged[2].params->startS, std::optional<double>(5.0));
        QVERIFY(EngineNotice::merged({}).isEmpty());
    }

    // The highest order wins, missing runs are passed over, and of two runs with order 5 the one
    // listed first is kept.
    void latestRun()
    {
        const EngineRunNotices three{3, {plain(u"3"_s)}};
        const EngineRunNotices five{5, {plain(u"5a"_s)}};
        const EngineRunNotices otherFive{5, {plain(u"5b"_s)}};
        QCOMPARE(EngineRunNotices::latest({std::nullopt, three, five, otherFive}), std::optional(five));
        QVERIFY(!EngineRunNotices::latest({}));
        QVERIFY(!EngineRunNotices::latest({std::nullopt, std::nullopt}));
    }

    void runTextsByClass()
    {
        // A notice without a code and one with an unknown code both count as warnings, so neither
        // gets lost.
        const EngineRunNotices run{1,
                                   {plain(u"free"_s), coded(u"made_up_code"_s, u"unknown"_s),
                                    coded(u"untranscribed_speech_kept"_s, u"kept"_s),
                                    coded(u"redact_edge_word_boundary"_s, u"seam"_s),
                                    coded(u"legacy_redactions_not_carried"_s, u"legacy"_s)}};
        QCOMPARE(run.texts(MessageCodes::NoticeClass::Warning), (QStringList{u"free"_s, u"unknown"_s}));
        QCOMPARE(run.texts(MessageCodes::NoticeClass::NoticeOnly), (QStringList{u"kept"_s, u"seam"_s}));
        QCOMPARE(run.texts(MessageCodes::NoticeClass::Sticky), QStringList{u"legacy"_s});
    }

    void absorbingRuns()
    {
        HeldEngineNotices held;
        Job first(u"cut_decision"_s);
        applyLine(first, R"({"event":"error","step":"cut_decision","fatal":false,"error":"first warning"})");
        applyLine(first, R"({"event":"done","step":"cut_decision"})");
        held.absorb(first);
        QVERIFY(held.lastRun);
        // Later checks compare with this order and never with a fixed number.
        const int firstOrder = held.lastRun->order;
        QCOMPARE(held.lastRun->texts(MessageCodes::NoticeClass::Warning), QStringList{u"first warning"_s});

        // A failure keeps the previous run's warnings but holds its sticky notice.
        Job failed(u"redact"_s);
        applyLine(
            failed,
            R"({"event":"error","step":"redact","fatal":false,"msg_code":"redact_edge_raw_no_transcript","params":{"start_s":3,"end_s":4}})");
        applyLine(failed, R"({"event":"error","step":"redact","fatal":false,"error":"dropped"})");
        // Without a "fatal" field the error ends the job as a failure, unlike the two lines before
        // it.
        applyLine(failed, R"({"event":"error","step":"redact","error":"boom"})");
        held.absorb(failed);
        QCOMPARE(held.lastRun->order, firstOrder);
        QCOMPARE(held.stickyNotices.size(), 1);

        // A clean success replaces the last run with an empty, later one.
        Job clean(u"cut_decision"_s);
        applyLine(clean, R"({"event":"done","step":"cut_decision"})");
        held.absorb(clean);
        QVERIFY(held.lastRun->order > firstOrder);
        QVERIFY(held.lastRun->notices.isEmpty());
        QCOMPARE(held.stickyNotices.size(), 1);
    }

    void stickyNotices()
    {
        HeldEngineNotices held;
        const auto legacy = coded(u"legacy_redactions_not_carried"_s, u"legacy"_s);
        const auto edgeAt1 = coded(u"redact_edge_raw_no_transcript"_s, u"edge"_s, 1.0);
        const auto edgeAt7 = coded(u"redact_edge_raw_no_transcript"_s, u"edge"_s, 7.0);
        held.holdSticky({legacy, coded(u"no_audio_stream"_s, u"not sticky"_s), plain(u"plain"_s)});
        held.holdSticky({legacy, edgeAt1});
        held.holdSticky({edgeAt7});
        // The second legacy notice is a duplicate, but the two edge notices start at 1.0 and 7.0
        // and both stay. sticky() lists texts, so "edge" appears there once.
        QCOMPARE(held.stickyNotices, (QList<EngineNotice>{legacy, edgeAt1, edgeAt7}));
        QCOMPARE(held.sticky(), (QStringList{u"legacy"_s, u"edge"_s}));

        // Dismissal goes by text, so one "edge" removes both notices that carry it.
        held.dismissSticky({u"edge"_s});
        QCOMPARE(held.stickyNotices, QList<EngineNotice>{legacy});
    }
};

LUMVARDE_TEST(EngineNoticeTest)
#include "EngineNoticeTest.moc"
