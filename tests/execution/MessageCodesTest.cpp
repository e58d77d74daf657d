/*
 * Checks how the message catalogue turns engine codes into text and how a failed engine step
 * becomes a refusal. The first tests cover the list of codes and its exact match with raw strings.
 * The next ones pass time spans and reasons to localizedText. The last ones give dumpRefusal an
 * error, with the tail of its output and the lines the step printed, and compare the whole
 * resulting error. Two helpers build the parameters and the JSON event lines used in the data
 * rows.
 */
#include "TestMain.h"

#include "execution/MessageCodes.h"

#include <QSet>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Takes optionals so that a row can leave out either bound; without a third argument the reason
// stays unset.
MessageParams span(std::optional<double> start, std::optional<double> end, std::optional<QString> reason = {})
{
    MessageParams p;
    p.startS = start;
    p.endS = end;
    p.reason = reason;
    return p;
}

// The extra text goes in unescaped right after the code's closing quote, so it must be empty or
// start with a comma: ,"fatal":false gives a line ending in "msg_code":"x","fatal":false}. The
// three-argument arg replaces in one pass, so a percent sign in an argument is not expanded again.
QString errorLine(const QString &step, const QString &code, const QString &extra = {})
{
    return uR"({"event":"error","step":"%1","msg_code":"%2"%3})"_s.arg(step, code, extra);
}

} // namespace

class MessageCodesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogueIsComplete()
    {
        const auto &codes = MessageCodes::all();
        // The totals are fixed numbers, so adding a code fails this test until they are raised,
        // along with the sticky or notice-only count if the code falls in that class.
        QCOMPARE(codes.size(), 36);
        QSet<QString> raws;
        QSet<QString> texts;
        int sticky = 0;
        int noticeOnly = 0;
        for (qsizetype i = 0; i < codes.size(); ++i) {
            // Each enum value must equal its position in the list; a reordered or skipped entry
            // fails here.
            QCOMPARE(int(codes[i]), int(i));
            const QString raw = MessageCodes::rawValue(codes[i]);
            QCOMPARE(MessageCodes::fromRawValue(raw), std::optional<MessageCode>(codes[i]));
            raws.insert(raw);
            texts.insert(MessageCodes::localizedText(codes[i]));
            // The comparison adds 1 when true and 0 when false, so the sum counts the matching
            // codes.
            sticky += MessageCodes::noticeClass(codes[i]) == MessageCodes::NoticeClass::Sticky;
            noticeOnly += MessageCodes::noticeClass(codes[i]) == MessageCodes::NoticeClass::NoticeOnly;
        }
        // Sets drop duplicates, so a full 36 in both proves that no two codes share a raw string
        // or a text without parameters.
        QCOMPARE(raws.size(), 36);
        QCOMPARE(texts.size(), 36);
        QCOMPARE(sticky, 2);
        QCOMPARE(noticeOnly, 3);
        QCOMPARE(MessageCodes::rawValue(MessageCode::CopyPlaceholderNoBrainEndpoint),
                 u"copy_placeholder_no_brain_endpoint"_s);
        QCOMPARE(MessageCodes::rawValue(MessageCode::RedactKeptContentCut), u"redact_kept_content_cut"_s);
    }

    void codesMatchExactly_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("capital") << u"Cut_file_unreadable"_s;
        QTest::newRow("trailing space") << u"cut_file_unreadable "_s;
        QTest::newRow("unknown") << u"cut_file_gone"_s;
        QTest::newRow("empty") << QString();
    }

    void codesMatchExactly()
    {
        QFETCH(QString, raw);
        QVERIFY(!MessageCodes::fromRawValue(raw));
        // A string the catalogue does not know still gets a class, Warning, rather than an error
        // or no answer.
        QCOMPARE(MessageCodes::noticeClassOf(raw), MessageCodes::NoticeClass::Warning);
    }

    void passageTexts_data()
    {
        QTest::addColumn<QString>("code");
        // The optional keeps "no parameters at all" apart from parameters whose fields are unset;
        // both occur in the rows.
        QTest::addColumn<std::optional<MessageParams>>("params");
        QTest::addColumn<QString>("expected");

        const QString keptWith =
            u"Someone speaks at %1 in the source video, but the transcript has no words there. "
            u"The passage stays in the cut; the transcript and the captions are missing it."_s;
        const QString keptWithout =
            u"Someone speaks in a passage the transcript has no words for. The passage stays "
            u"in the cut; the transcript and the captions are missing it."_s;
        const QString kept = u"untranscribed_speech_kept"_s;
        // The start is rounded down and the end up, so the shown range covers the whole passage:
        // 61.4 becomes 1:01 and 65.2 becomes 1:06.
        QTest::newRow("minutes") << kept << std::optional(span(61.4, 65.2))
                                 << keptWith.arg(u"1:01\u20131:06"_s);
        // From 3600 seconds on, the hours appear and the minutes take two digits; 3725.5 rounds up
        // to 3726, which is 1:02:06.
        QTest::newRow("hours") << kept << std::optional(span(3600, 3725.5))
                               << keptWith.arg(u"1:00:00\u20131:02:06"_s);
        // A span is used only when both ends are present and finite, the start is not negative and
        // it does not come after the end. These rows each break one of those rules and must get
        // the sentence without times.
        QTest::newRow("start after end") << kept << std::optional(span(70, 65)) << keptWithout;
        QTest::newRow("negative start") << kept << std::optional(span(-1, 65)) << keptWithout;
        QTest::newRow("no end") << kept << std::optional(span(1, std::nullopt)) << keptWithout;
        QTest::newRow("infinite end") << kept << std::optional(span(1, qInf())) << keptWithout;
        QTest::newRow("no params") << kept << std::optional<MessageParams>() << keptWithout;
        // A JSON string where an object is expected must come out as parameters without a usable
        // span, not as an exception.
        QTest::newRow("params a string")
            << kept << std::optional(MessageParams::fromJson(nlohmann::json("x"))) << keptWithout;

        const QString boundary = u"redact_edge_word_boundary"_s;
        const QString seam = u" The seam may sound abrupt; listen to it in the preview."_s;
        QTest::newRow("no pause")
            << boundary << std::optional(span(5, 7, u"no_pause"_s))
            << u"The redaction at 0:05\u20130:07 found no pause near its edge, so it was cut at a "
               u"word boundary instead."_s +
                   seam;
        // Only no_pause gets the wording about a missing pause; an unknown reason and, in the next
        // row, an absent one share the "could not be measured" text.
        QTest::newRow("other reason")
            << boundary << std::optional(span(5, 7, u"gap"_s))
            << u"The pauses around the redaction at 0:05\u20130:07 could not be measured, so "
               u"it was cut at a word boundary instead."_s +
                   seam;
        QTest::newRow("no reason")
            << boundary << std::optional(span(5, 7))
            << u"The pauses around the redaction at 0:05\u20130:07 could not be measured, so it "
               u"was cut at a word boundary instead."_s +
                   seam;
        // Without a start there is no passage to name, and the reason is then left out too:
        // no_pause does not bring back its own wording.
        QTest::newRow("no passage, no pause")
            << boundary << std::optional(span(std::nullopt, 7, u"no_pause"_s))
            << u"A redaction was cut at a word boundary instead of in a pause."_s + seam;
        QTest::newRow("fixed text ignores params")
            << u"cut_file_unreadable"_s << std::optional(span(1, 2))
            << u"The cut file is missing or invalid. Suggest a new cut."_s;
    }

    void passageTexts()
    {
        QFETCH(QString, code);
        QFETCH(std::optional<MessageParams>, params);
        QFETCH(QString, expected);
        const auto known = MessageCodes::fromRawValue(code);
        QVERIFY(known);
        QCOMPARE(MessageCodes::localizedText(*known, params), expected);
    }

    void dumpRefusal_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("text");
        const QString stale =
            u"The captions belong to an earlier cut. Export the captions again from the current "
            u"cut, then translate them."_s;
        const QString generic = u"English subtitles could not be generated."_s;
        const QString step = u"translate_captions"_s;
        // The line has no "fatal" member and still counts as a refusal; only an explicit false,
        // two rows down, rules it out. The plain "Traceback" line before it is passed over.
        QTest::newRow("refusal line last")
            << u"Traceback\n"_s + errorLine(step, u"caption_source_stale"_s) << step << stale;
        QTest::newRow("plain lines after it")
            << errorLine(step, u"caption_source_stale"_s, uR"(,"params":{"start_s":1,"end_s":2})"_s) +
                   u"\n  exiting  \n"_s
            << step << stale;
        QTest::newRow("not fatal") << errorLine(step, u"caption_source_stale"_s, uR"(,"fatal":false)"_s)
                                   << step << generic;
        // The code would explain this step, but the line names another one, so only the general
        // sentence for the requested step is left.
        QTest::newRow("other step") << errorLine(u"copy_gen"_s, u"caption_source_stale"_s) << step << generic;
        QTest::newRow("model post refused") << errorLine(step, u"model_post_refused"_s) << step << generic;
        // Taking just the last line would fail here: no_audio_stream gives no explanation for the
        // step, so the search has to reach the transcript_unreadable line above it.
        QTest::newRow("earlier refusal wins over later noise")
            << errorLine(step, u"transcript_unreadable"_s) + u"\n"_s + errorLine(step, u"no_audio_stream"_s)
            << step << u"The transcript is missing or unreadable. Transcribe the project again."_s;
        // With nothing to read in the tail, the general sentence depends on the step, so copy_gen
        // differs from translate_captions above.
        QTest::newRow("copy step") << u"nothing"_s << u"copy_gen"_s
                                   << u"The YouTube texts could not be generated."_s;
    }

    void dumpRefusal()
    {
        QFETCH(QString, tail);
        QFETCH(QString, step);
        QFETCH(QString, text);
        const auto refusal =
            MessageCodes::dumpRefusal(EngineError::nonZeroExit(u"helpers.x"_s, 3, tail), step);
        QCOMPARE(refusal, EngineError::appRefusal(step, text));
    }

    // The engine prints a dump's fatal line on standard output, with its other progress lines.
    void dumpRefusalReadsWhatTheStepPrinted_data()
    {
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail"); // empty: none
        const QString step = u"copy_gen"_s;
        const QString transcript =
            u"The transcript is missing or unreadable. Transcribe the project again."_s;
        const QString generic = u"The YouTube texts could not be generated."_s;
        const QString sentence =
            u"The cut keeps no spoken words, so there is nothing to write the texts from."_s;
        // The %1 is filled by arg in each row before the result is passed to errorLine as its
        // extra text, which is why it starts with a comma.
        const QString said = uR"(,"error":"%1","fatal":true)"_s;
        // The engine's own text, a path here, must not come through as the detail; compare the
        // text_source_changed row, where it does.
        QTest::newRow("refusal printed")
            << QStringList{errorLine(step, u"transcript_unreadable"_s, said.arg(u"no /p/transcript.json"_s))}
            << u"Traceback"_s << transcript << QString();
        // A code the catalogue can explain beats a later line with an unknown code, and that
        // line's sentence is not added as a detail either.
        QTest::newRow("printed refusal over a later line without a code")
            << QStringList{errorLine(step, u"copy_edl_mismatch"_s),
                           errorLine(step, u"x"_s, said.arg(sentence))}
            << QString()
            << u"The cut does not match the transcript. Suggest a new cut from the current transcript, "
               u"approve it, then generate the YouTube texts again."_s
            << QString();
        // A coded refusal in the tail also beats a sentence that was only printed, so both sources
        // are searched for a code before a sentence is used.
        QTest::newRow("refusal on standard error over a sentence printed")
            << QStringList{errorLine(step, u"x"_s, said.arg(sentence))}
            << errorLine(step, u"transcript_unreadable"_s) << transcript << QString();
        // The detail is trimmed: " marks moved " is expected back as "marks moved".
        QTest::newRow("engine text kept as the detail")
            << QStringList{errorLine(step, u"text_source_changed"_s, said.arg(u" marks moved "_s))}
            << QString() << u"The cut or the project's redaction marks changed. Generate the texts again."_s
            << u"marks moved"_s;
        // With an unknown code the headline stays general, but the engine's sentence is kept as
        // the detail so the reason is not lost.
        QTest::newRow("sentence under a code the catalogue does not know")
            << QStringList{errorLine(step, u"unheard_of"_s, said.arg(sentence))} << QString() << generic
            << sentence;
        QTest::newRow("sentence of another step")
            << QStringList{errorLine(u"youtube_assets"_s, u"unheard_of"_s, said.arg(sentence))} << QString()
            << generic << QString();
        // Unlike an unknown code, a known one without an explanation for this step also drops the
        // sentence that came with it.
        QTest::newRow("a known code that explains nothing")
            << QStringList{errorLine(step, u"no_audio_stream"_s, said.arg(sentence))} << QString() << generic
            << QString();
        // Two spaces trim to nothing, which must give no detail rather than an empty one.
        QTest::newRow("blank sentence")
            << QStringList{errorLine(step, u"x"_s, said.arg(u"  "_s))} << QString() << generic << QString();
    }

    void dumpRefusalReadsWhatTheStepPrinted()
    {
        QFETCH(QStringList, printed);
        QFETCH(QString, tail);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        const QString step = u"copy_gen"_s;
        // An empty detail column stands for no detail, so it is turned into std::nullopt before
        // the comparison.
        QCOMPARE(MessageCodes::dumpRefusal(EngineError::nonZeroExit(u"helpers.copy_gen"_s, 1, tail), step,
                                           printed),
                 EngineError::appRefusal(step, text,
                                         detail.isEmpty() ? std::nullopt : std::optional<QString>(detail)));
    }

    void dumpRefusalOfOtherErrors()
    {
        // Neither error is a non-zero exit, so there is no output tail to search. The result is
        // the general sentence, and their own texts, x and y, must not appear as a detail.
        for (const auto &error : {EngineError::helper(u"copy_gen"_s, u"x"_s, true),
                                  EngineError::launchFailed(u"helpers.copy_gen"_s, u"y"_s)}) {
            QCOMPARE(MessageCodes::dumpRefusal(error, u"copy_gen"_s),
                     EngineError::appRefusal(u"copy_gen"_s, u"The YouTube texts could not be generated."_s));
        }
    }
};

LUMVARDE_TEST(MessageCodesTest)
#include "MessageCodesTest.moc"
