/*
 * Pins down the wording and the decisions of EngineError: the technical description, the sentence
 * for the user, the verdict on cancellation and the presentation for a context. The slots mostly
 * build an error through a static factory and compare whole strings, so a changed wording in the
 * application has to be changed here too. The two readers of stderr text are tested on their own;
 * the exit cases show the same line picking from outside, through reason(). The later slots follow
 * a presentation on into FailureCard, whose properties are looked up by name, and check that the
 * contexts do not share headlines.
 */
#include "TestMain.h"

#include "execution/EngineError.h"
#include "execution/FailureCard.h"

#include <QSet>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a test. A slot with a partner named like it plus _data runs
// once for each row the partner adds, and QFETCH reads the columns by name and type, so both sides
// must agree on them.
class EngineErrorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Exit codes that come without a separate signal. 9 and 15 are SIGKILL and SIGTERM as bare
    // numbers, 137 = 128 + 9 and 143 = 128 + 15 are the same in the shell's form, and 130 = 128 +
    // 2 is SIGINT. The bare 2 must not follow that pattern: it stays an ordinary failure, like 1.
    void cancellationExitsReadCanceled_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("cancelled");
        // addRow formats the code into the row's name, so a failing row names its exit code.
        for (int code : {9, 15, 130, 137, 143})
            QTest::addRow("%d", code) << code << true;
        QTest::newRow("2") << 2 << false;
        QTest::newRow("1") << 1 << false;
    }

    void cancellationExitsReadCanceled()
    {
        QFETCH(int, code);
        QFETCH(bool, cancelled);
        // Of the two stderr lines only the last may reach the texts: the failing rows expect
        // "boom: it broke" and no trace of "Traceback".
        const auto error =
            EngineError::nonZeroExit(u"helpers.render"_s, code, u"Traceback\nboom: it broke"_s);
        QCOMPARE(error.isCancellation(), cancelled);
        if (cancelled) {
            // A cancellation drops the stderr line from both texts, although the error was given
            // one.
            QCOMPARE(error.description(), u"Canceled"_s);
            QCOMPARE(error.reason(), u"Canceled"_s);
        } else {
            QCOMPARE(error.description(),
                     u"nonZeroExit(helpers.render, code %1) \u2014 boom: it broke"_s.arg(code));
            QCOMPARE(error.reason(), u"boom: it broke"_s);
        }
    }

    // By its code alone 137 is a cancellation, as the rows above show. The fourth argument, the
    // signal that came from outside, overrules that. It also displaces the stderr line in
    // reason(), whereas description() carries the code, the signal and the line together.
    void signalFromOutsideIsNeverACancellation()
    {
        // Killed, but not by the application: the user must learn that the step failed and why.
        const auto error = EngineError::nonZeroExit(u"helpers.render"_s, 137, u"boom: it broke"_s, 9);
        QVERIFY(!error.isCancellation());
        QCOMPARE(error.reason(), u"The step was stopped from outside Lumvarde by the signal SIGKILL."_s);
        QCOMPARE(
            error.description(),
            u"nonZeroExit(helpers.render, code 137, ended by SIGKILL from outside the app) \u2014 boom: it broke"_s);
        // The headline has to be the failure headline of the context, not the "stopped" one that a
        // cancellation gets.
        const auto shown = error.presentation(EngineFailureContext::Export, true);
        QCOMPARE(shown.headline, EngineFailurePresentation::headlineFor(EngineFailureContext::Export));
        QCOMPARE(EngineError::signalName(15), u"SIGTERM"_s);
    }

    // Without a usable stderr line the description ends after the code, with no dash and nothing
    // behind it, and reason() falls back to a fixed sentence instead of an empty text.
    void exitWithoutReasonFallsBack()
    {
        const auto error = EngineError::nonZeroExit(u"helpers.transcribe"_s, 1, QString());
        QCOMPARE(error.description(), u"nonZeroExit(helpers.transcribe, code 1)"_s);
        QCOMPARE(error.reason(), u"The engine gave no reason."_s);

        // None of the three lines can serve as a reason: the first and the last are warnings and
        // the middle one is blank. "x WARNING: y" shows that the marker counts inside a line too,
        // not just at its start.
        const auto onlyWarnings =
            EngineError::nonZeroExit(u"helpers.transcribe"_s, 1, u"WARN: slow disk\n  \nx WARNING: y"_s);
        QCOMPARE(onlyWarnings.reason(), u"The engine gave no reason."_s);
    }

    // The rows fix how stderr is read. It is split at newlines, spaces and tabs are trimmed from
    // both ends, blank lines are skipped, lines with an upper-case marker are set aside as
    // warnings, and the last line left over is the meaningful one. Both readers get the same text,
    // so each row also shows that a line lands on one side only.
    void stderrReaders_data()
    {
        QTest::addColumn<QString>("stderrText");
        QTest::addColumn<QString>("meaningful"); // empty: none
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("warning after message") << u"first\nreal failure\nWARNING: ignored\n"_s
                                               << u"real failure"_s << QStringList{u"WARNING: ignored"_s};
        QTest::newRow("all warnings")
            << u"WARN: a\nWARN: b"_s << QString() << QStringList{u"WARN: a"_s, u"WARN: b"_s};
        // The warning loses the blanks and the tab around it but keeps the words before the
        // marker.
        QTest::newRow("warn in the middle, trimmed")
            << u"  \tthe codec WARN: fallback used  \nlast"_s << u"last"_s
            << QStringList{u"the codec WARN: fallback used"_s};
        // In lower case the word is no marker, so the line becomes the meaningful one and the list
        // of warnings stays empty.
        QTest::newRow("case matters")
            << u"warning: lower case"_s << u"warning: lower case"_s << QStringList{};
        // The split is at "\n" alone and trimming leaves "\r" in place, so Windows line ends show
        // up in the result.
        QTest::newRow("carriage return kept") << u"done\r\n"_s << u"done\r"_s << QStringList{};
        QTest::newRow("blank lines only") << u"\n   \n\t\n"_s << QString() << QStringList{};
    }

    void stderrReaders()
    {
        QFETCH(QString, stderrText);
        QFETCH(QString, meaningful);
        QFETCH(QStringList, warnings);
        const auto line = EngineError::meaningfulStderrTail(stderrText);
        // value_or makes a missing line look like an empty one, which is how the table writes
        // "none". The next check tells the two apart: a reader that returned an empty line instead
        // of nothing would pass here and fail there.
        QCOMPARE(line.value_or(QString()), meaningful);
        QCOMPARE(line.has_value(), !meaningful.isEmpty());
        QCOMPARE(EngineError::warnLines(stderrText), warnings);
    }

    // A missing message and a blank one lead to the same fallback in reason() but differ in
    // description(): the missing one is replaced by "unknown error", the blank one is printed as
    // it came, three spaces after the separating one.
    void helperTexts()
    {
        const auto noMessage = EngineError::helper(u"render"_s, std::nullopt, true);
        QCOMPARE(noMessage.description(), u"helper(render, fatal: true): unknown error"_s);
        QCOMPARE(noMessage.reason(), u"The engine gave no reason."_s);

        const auto blank = EngineError::helper(u"render"_s, u"   "_s, false);
        QCOMPARE(blank.description(), u"helper(render, fatal: false):    "_s);
        QCOMPARE(blank.reason(), u"The engine gave no reason."_s);

        const auto message = EngineError::helper(u"render"_s, u"disk full"_s, true);
        QCOMPARE(message.reason(), u"disk full"_s);
    }

    void otherCasesTexts()
    {
        const auto launch = EngineError::launchFailed(u"helpers.render"_s, u"No such file"_s);
        QCOMPARE(launch.description(), u"launchFailed(helpers.render): No such file"_s);
        QCOMPARE(launch.reason(), u"No such file"_s);

        // The second field decides. ffmpeg and disk have false there and are named in list order;
        // the last field makes no difference to these texts, since it is true for ffmpeg and false
        // for disk.
        const QList<PreflightCheck> checks{{u"ffmpeg"_s, false, u"missing"_s, true},
                                           {u"python"_s, true, u"ok"_s, true},
                                           {u"disk"_s, false, u"low"_s, false}};
        QCOMPARE(EngineError::preflightFailed(checks).description(), u"preflightFailed: ffmpeg, disk"_s);
        QCOMPARE(EngineError::preflightFailed(checks).reason(), u"ffmpeg, disk"_s);
        // With no failed check the list of names is empty: the description stops after the colon
        // and its space, and reason() uses the fallback.
        const QList<PreflightCheck> allPass{{u"python"_s, true, u"ok"_s, true}};
        QCOMPARE(EngineError::preflightFailed(allPass).description(), u"preflightFailed: "_s);
        QCOMPARE(EngineError::preflightFailed(allPass).reason(), u"The engine gave no reason."_s);

        // Found 3 against expected 2 means that the project is ahead of the application, so the
        // user is asked to update it. The numbers themselves stay in the description.
        const auto newer = EngineError::contractMismatch(u"3"_s, u"2"_s);
        QCOMPARE(newer.description(), u"contractMismatch(found: 3, expected: 2)"_s);
        QCOMPARE(newer.reason(),
                 u"This project was saved by a newer version of Lumvarde. Update the app, then try again."_s);

        // The third argument, the detail, appears in neither text; it comes out through the
        // presentation.
        const auto refusal = EngineError::appRefusal(u"approve"_s, u"Not now."_s, u"why"_s);
        QCOMPARE(refusal.description(), u"Not now."_s);
        QCOMPARE(refusal.reason(), u"Not now."_s);
    }

    void equalityIsStructural()
    {
        // A detail that was left out and an empty detail are different values.
        QVERIFY(EngineError::appRefusal(u"s"_s, u"t"_s) != EngineError::appRefusal(u"s"_s, u"t"_s, u""_s));
        QVERIFY(EngineError::appRefusal(u"s"_s, u"t"_s, u"d"_s) ==
                EngineError::appRefusal(u"s"_s, u"t"_s, u"d"_s));
        QVERIFY(EngineError::nonZeroExit(u"m"_s, 1, u""_s) != EngineError::nonZeroExit(u"m"_s, 2, u""_s));
        // Both errors hold the same two strings, so only their kind can tell them apart.
        QVERIFY(EngineError::launchFailed(u"m"_s, u"x"_s) != EngineError::appRefusal(u"m"_s, u"x"_s));
    }

    // The second argument of presentation() says whether the view has a row for details. For the
    // helper error below it changes the next step, which may point to the details only when they
    // can be seen; the detail itself is filled in either way.
    void presentationByCase()
    {
        // Code 137 without a signal is a cancellation, so the headline is the "stopped" one and
        // the stderr text "killed" is not offered as a detail.
        const auto cancelled = EngineError::nonZeroExit(u"helpers.render"_s, 137, u"killed"_s)
                                   .presentation(EngineFailureContext::Export, true);
        QCOMPARE(cancelled, (EngineFailurePresentation{u"The export stopped before it finished."_s,
                                                       u"Start the export again."_s, std::nullopt}));

        const auto helper = EngineError::helper(u"youtube_upload"_s, u"quota"_s, true);
        QCOMPARE(helper.presentation(EngineFailureContext::Upload, true),
                 (EngineFailurePresentation{
                     u"The upload failed."_s,
                     u"Check in YouTube Studio whether the video arrived. If it did not, upload "
                     u"it again. The details below show what went wrong."_s,
                     u"quota"_s}));
        const auto withoutDetailRow = helper.presentation(EngineFailureContext::Upload, false);
        QCOMPARE(withoutDetailRow.nextStep,
                 u"Check in YouTube Studio whether the video arrived. If it did not, upload it again."_s);
        // The step's own sentence, never the technical line.
        QCOMPARE(withoutDetailRow.detail, std::optional<QString>(u"quota"_s));

        // A refusal already tells the user what to do, so its text becomes the next step in each
        // context and no detail is left over.
        const auto refusal = EngineError::appRefusal(u"approve"_s, u"Close the other window first."_s);
        for (auto context : allEngineFailureContexts()) {
            const auto p = refusal.presentation(context, true);
            QCOMPARE(p.nextStep, u"Close the other window first."_s);
            QVERIFY(!p.detail);
        }

        // A refusal that only repeats the headline gives way to the retry step.
        const auto repeated =
            EngineError::appRefusal(u"copy_gen"_s, u"The YouTube texts could not be generated."_s);
        QCOMPARE(repeated.presentation(EngineFailureContext::YoutubeTexts, true),
                 (EngineFailurePresentation{u"The YouTube texts could not be generated."_s, u"Try again."_s,
                                            std::nullopt}));
        // The text repeats the headline again, but now there is a reason. It becomes the detail,
        // and the retry step points to it when the view has a row for it.
        const auto withReason =
            EngineError::appRefusal(u"copy_gen"_s, u"The YouTube texts could not be generated."_s,
                                    u"The cut keeps no spoken words."_s);
        QCOMPARE(withReason.presentation(EngineFailureContext::YoutubeTexts, true),
                 (EngineFailurePresentation{u"The YouTube texts could not be generated."_s,
                                            u"Try again. The details below show what went wrong."_s,
                                            u"The cut keeps no spoken words."_s}));
        QCOMPARE(withReason.presentation(EngineFailureContext::YoutubeTexts, false).nextStep,
                 u"Try again."_s);

        const auto newer =
            EngineError::contractMismatch(u"3"_s, u"2"_s).presentation(EngineFailureContext::Approve, true);
        QCOMPARE(newer.headline, u"The approval failed."_s);
        QCOMPARE(newer.nextStep,
                 u"This project was saved by a newer version of Lumvarde. Update the app, then try again."_s);
        // Here the technical description is the detail, because the plain sentence is already used
        // as the next step.
        QCOMPARE(newer.detail, std::optional<QString>(u"contractMismatch(found: 3, expected: 2)"_s));
    }

    // A recorded headline is kept as it is, while the next step comes from the context. Only an
    // absent detail removes the pointer to the details; an empty string keeps it.
    void persistedPresentation()
    {
        const auto none = EngineFailurePresentation::persisted(u"Render failed"_s, std::nullopt,
                                                               EngineFailureContext::Export);
        QCOMPARE(none.nextStep, u"Start the export again."_s);
        QVERIFY(!none.detail);
        const auto empty =
            EngineFailurePresentation::persisted(u"Render failed"_s, u""_s, EngineFailureContext::Export);
        QCOMPARE(empty.nextStep, u"Start the export again. The details below show what went wrong."_s);
        QCOMPARE(empty.detail, std::optional<QString>(u""_s));
    }

    // Views read a card only through its properties; one that is not shown reads as empty texts,
    // and a recorded detail that is empty still counts as a detail.
    void failureCardReadsAsViewsReadIt_data()
    {
        QTest::addColumn<FailureCard>("card");
        // The keys are property names of the card. The test walks this map, so a property that a
        // row leaves out is not checked for that row.
        QTest::addColumn<QVariantMap>("read");
        const auto helper = EngineError::helper(u"render"_s, u"encoder crashed"_s, true);
        QTest::newRow("no error") << failureCard(std::nullopt, EngineFailureContext::Export)
                                  << QVariantMap{{u"shown"_s, false},
                                                 {u"headline"_s, QString()},
                                                 {u"nextStep"_s, QString()},
                                                 {u"hasDetail"_s, false},
                                                 {u"detail"_s, QString()}};
        QTest::newRow("with detail")
            << failureCard(helper, EngineFailureContext::Export)
            << QVariantMap{
                   {u"shown"_s, true},
                   {u"headline"_s, u"The export failed."_s},
                   {u"nextStep"_s, u"Start the export again. The details below show what went wrong."_s},
                   {u"hasDetail"_s, true},
                   {u"detail"_s, u"encoder crashed"_s}};
        QTest::newRow("stopped, no detail")
            << failureCard(EngineError::nonZeroExit(u"helpers.render"_s, 137, u"killed"_s),
                           EngineFailureContext::Export)
            << QVariantMap{{u"shown"_s, true},
                           {u"headline"_s, u"The export stopped before it finished."_s},
                           {u"nextStep"_s, u"Start the export again."_s},
                           {u"hasDetail"_s, false},
                           {u"detail"_s, QString()}};
        // Built from a recorded presentation instead of an error, so the headline stays "Render
        // failed" and does not turn into the text of the context.
        QTest::newRow("empty recorded detail")
            << FailureCard(EngineFailurePresentation::persisted(u"Render failed"_s, u""_s,
                                                                EngineFailureContext::Export))
            << QVariantMap{
                   {u"shown"_s, true},
                   {u"headline"_s, u"Render failed"_s},
                   {u"nextStep"_s, u"Start the export again. The details below show what went wrong."_s},
                   {u"hasDetail"_s, true},
                   {u"detail"_s, QString(u""_s)}};
    }

    void failureCardReadsAsViewsReadIt()
    {
        QFETCH(FailureCard, card);
        QFETCH(QVariantMap, read);
        // The card is a gadget, not a QObject, so its properties are read from the address of the
        // value through the static meta-object. A renamed property still compiles and is caught
        // only here.
        const QMetaObject &meta = FailureCard::staticMetaObject;
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            // The temporary byte array lives until the end of this statement, so the pointer into
            // it is valid for the whole call.
            const int index = meta.indexOfProperty(it.key().toUtf8().constData());
            // An unknown name gives -1; stopping here makes the failure name the missing property.
            QVERIFY2(index >= 0, qPrintable(it.key()));
            QCOMPARE(meta.property(index).readOnGadget(&card), it.value());
        }
    }

    // Equal strings collapse in a set, so 17 entries from 17 contexts prove that no two share a
    // text. A new context needs the number raised in all three places.
    void contextsHaveDistinctTexts()
    {
        QSet<QString> headlines;
        QSet<QString> stopped;
        int ownNextSteps = 0;
        QCOMPARE(allEngineFailureContexts().size(), 17);
        for (auto context : allEngineFailureContexts()) {
            headlines.insert(EngineFailurePresentation::headlineFor(context));
            stopped.insert(EngineFailurePresentation::stoppedHeadlineFor(context));
            if (EngineFailurePresentation::plainRetryStep(context) != u"Try again."_s)
                ++ownNextSteps;
        }
        QCOMPARE(headlines.size(), 17);
        QCOMPARE(stopped.size(), 17);
        // The number of contexts whose retry step is more specific than "Try again."; giving
        // another context its own step changes it.
        QCOMPARE(ownNextSteps, 2);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so moc's output has to be included after its
// definition.
LUMVARDE_TEST(EngineErrorTest)
#include "EngineErrorTest.moc"
