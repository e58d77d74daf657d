/*
 * Checks the rules for the texts that go to YouTube: how characters and tags are counted, when a
 * field is too long or holds a forbidden sign, how typed tags and times are taken, and which
 * addresses open in the browser. Nearly all of it is plain calls with values and expected results,
 * many of them in tables that sit at a limit and one step beyond it. The browser test alone
 * reaches into process-wide state, the URL handlers of QDesktopServices, where a UrlCatcher stands
 * in for the desktop.
 */
#include "TestMain.h"

#include "publish/PublishFormat.h"
#include "publish/PublishTexts.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;

namespace {

// Receives the addresses QDesktopServices would otherwise pass to the desktop. The handler is
// called by the name "open" through Qt's meta-object system, so the method has to stay a slot that
// takes a QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // In order of arrival; comparing the whole list also shows that no other address came through.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class PublishTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsUserPerceivedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        // Four emoji held together by three zero-width joiners: 4 x 2 + 3 = 11 UTF-16 units, but
        // one character to a reader. size() would count 11.
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("letters") << u"abc"_s << 3;
        QTest::newRow("family emoji is one") << family << 1;
        QTest::newRow("99 letters and a family") << QString(99, u'a') + family << 100;
        // Two code units per repetition, so 200 in the string and 100 counted. The flag below is
        // likewise two code points, four units, and counts as one.
        QTest::newRow("base letter plus combining mark") << QString(u"e\u0301"_s).repeated(100) << 100;
        QTest::newRow("flag") << u"\U0001F1E9\U0001F1EA"_s << 1;
    }
    void countsUserPerceivedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(PublishTexts::graphemeCount(text), count);
    }

    // The table the engine's check runs as well: both sides count the tags as YouTube does.
    void tagsCountAsYouTubeCountsThem_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("length");
        QFile file(QStringLiteral(DATA_DIR "/youtube_tags_cases.json"));
        // A failed check in a `_data` slot fails the test, so a missing file cannot pass
        // unnoticed.
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
        // Keeps the limit in the shared table and the constant equal. A file that does not parse
        // yields an empty object, whose limit reads as 0, and also fails here.
        QCOMPARE(document.value(u"limit").toInt(), PublishTexts::tagsLimit);
        const QJsonArray cases = document.value(u"cases").toArray();
        // Without this an empty or misnamed `cases` would add no rows and leave nothing compared.
        QVERIFY(!cases.isEmpty());
        for (const QJsonValue &value : cases) {
            const QJsonObject row = value.toObject();
            QStringList tags;
            for (const QJsonValue &tag : row.value(u"tags").toArray())
                tags.append(tag.toString());
            QTest::newRow(qPrintable(row.value(u"name").toString())) << tags << row.value(u"count").toInt();
        }
    }
    void tagsCountAsYouTubeCountsThem()
    {
        QFETCH(QStringList, tags);
        QFETCH(int, length);
        QCOMPARE(PublishTexts::tagsLength(tags), length);
    }

    void limitsWarnOnlyBeyondThem_data()
    {
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("description");
        // The total length the tags shall have, built from two tags: for 500, 498 letters, a comma
        // and one letter. Zero means no tags at all, since 0 - 2 is no length.
        QTest::addColumn<int>("tagChars");
        QTest::addColumn<bool>("violation");
        QTest::newRow("all at their limits") << 100 << 5000 << 500 << false;
        QTest::newRow("title 101") << 101 << 0 << 0 << true;
        QTest::newRow("description 5001") << 0 << 5001 << 0 << true;
        QTest::newRow("tags 501") << 0 << 0 << 501 << true;
    }
    void limitsWarnOnlyBeyondThem()
    {
        QFETCH(int, title);
        QFETCH(int, description);
        QFETCH(int, tagChars);
        QFETCH(bool, violation);
        // Two tags joined by one comma.
        const QStringList tags =
            tagChars == 0 ? QStringList() : QStringList{QString(tagChars - 2, u't'), u"u"_s};
        QCOMPARE(PublishTexts::hasLimitViolation(QString(title, u'x'), QString(description, u'y'), tags),
                 violation);
    }

    void copyRefusalNamesTheField_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("refusal");
        const QString at100 = QString(100, u'x');
        // The tags come to 249 + 1 + 250 = 500 with the comma, so each field sits exactly at its
        // limit and passes.
        QTest::newRow("all at their limits")
            << at100 << QString(5000, u'y') << QStringList{QString(249, u't'), QString(250, u'u')}
            << QString();
        QTest::newRow("title 140")
            << QString(140, u'x') << u"d"_s << QStringList()
            << u"The title has 140 characters; YouTube takes at most 100. Shorten it."_s;
        QTest::newRow("title with <live>")
            << u"Going <live>"_s << u"d"_s << QStringList()
            << u"The title holds < or >, which YouTube does not accept. Remove them."_s;
        // The title here and in the rows below is at its limit of 100 and thus accepted, so the
        // refusal has to come from the later field.
        QTest::newRow("description 5001")
            << at100 << QString(5001, u'y') << QStringList()
            << u"The description has 5001 characters; YouTube takes at most 5000. Shorten it."_s;
        QTest::newRow("description with an arrow")
            << at100 << u"a -> b"_s << QStringList()
            << u"The description holds < or >, which YouTube does not accept. Remove them."_s;
        // 250 + 1 + 250 = 501: the comma alone takes the tags over the limit.
        QTest::newRow("tags 501")
            << at100 << u"d"_s << QStringList{QString(250, u't'), QString(250, u'u')}
            << u"The tags have 501 characters as YouTube counts them (the commas between tags, and "
               "quotation marks around each tag with a space); YouTube takes at most 500. Remove some."_s;
        // `a b` has three characters and counts as five with its quotation marks; with the comma
        // and 495 letters that makes 501. Without the marks it would be 499 and pass.
        QTest::newRow("two-word tags over by their quotation marks")
            << at100 << u"d"_s << QStringList{u"a b"_s, QString(495, u'c')}
            << u"The tags have 501 characters as YouTube counts them (the commas between tags, and "
               "quotation marks around each tag with a space); YouTube takes at most 500. Remove some."_s;
        QTest::newRow("a tag with >")
            << at100 << u"d"_s << QStringList{u"a"_s, u"b>"_s}
            << u"The tags hold < or >, which YouTube does not accept. Remove them."_s;
    }
    void copyRefusalNamesTheField()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QStringList, tags);
        // QTEST fetches the `refusal` column itself, which is why it is not fetched above. No
        // refusal becomes an empty string.
        QTEST(PublishTexts::copyRefusal(title, description, tags).value_or(QString()), "refusal");
    }

    void counterTexts()
    {
        QCOMPARE(PublishTexts::counterText(100, 100), u"100/100"_s);
        // Exactly at the limit is still within it; the warning starts with 101.
        QCOMPARE(PublishTexts::counterLabel(100, 100), u"100 of 100 characters"_s);
        QCOMPARE(PublishTexts::counterLabel(101, 100), u"101 of 100 characters: limit exceeded"_s);
    }

    void percentages_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("bar");
        QTest::newRow("zero") << 0.0 << u"0%"_s << 0.0;
        // Text and bar part ways here: the text is rounded, 42.5 to 43%, while the bar keeps the
        // fraction. So 99.5 below reads 100% with a bar that is not quite full.
        QTest::newRow("half rounds up") << 42.5 << u"43%"_s << 42.5;
        QTest::newRow("99.5") << 99.5 << u"100%"_s << 99.5;
        QTest::newRow("not a number") << std::nan("") << u"0%"_s << 0.0;
        // Infinity counts as no usable number and gives 0, not the 100 that clamping alone would
        // give. Finite values are clamped, -3 to 0 and 140 to 100.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"0%"_s << 0.0;
        QTest::newRow("below zero") << -3.0 << u"0%"_s << 0.0;
        QTest::newRow("beyond 100") << 140.0 << u"100%"_s << 100.0;
    }
    void percentages()
    {
        QFETCH(double, pct);
        QFETCH(QString, text);
        QFETCH(double, bar);
        QCOMPARE(PublishTexts::percentText(pct), text);
        QCOMPARE(PublishTexts::clampedPercent(pct), bar);
    }

    void addTag_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("draft");
        // Whether at least one new tag came in. Then the draft is emptied; otherwise it stays as
        // typed, spaces and commas included, so the user can correct it.
        QTest::addColumn<bool>("added");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("draftAfter");
        QTest::newRow("trimmed and emptied")
            << QStringList() << u"  Linux  "_s << true << QStringList{u"Linux"_s} << QString();
        QTest::newRow("already a tag")
            << QStringList{u"Linux"_s} << u"Linux"_s << false << QStringList{u"Linux"_s} << u"Linux"_s;
        // Tags are compared with their case, so `linux` is a new tag beside `Linux`.
        QTest::newRow("case differs") << QStringList{u"Linux"_s} << u"linux"_s << true
                                      << QStringList{u"Linux"_s, u"linux"_s} << QString();
        QTest::newRow("a comma separates tags")
            << QStringList() << u"diy, packing"_s << true << QStringList{u"diy"_s, u"packing"_s} << QString();
        // The parts are moving, boxes, tape, an empty one, boxes again and an empty one. The first
        // is known, the repeat and the empty ones drop out, and two are added in the order typed.
        QTest::newRow("a pasted list, one of them already there, one twice")
            << QStringList{u"moving"_s} << u"moving,boxes , tape,,boxes,"_s << true
            << QStringList{u"moving"_s, u"boxes"_s, u"tape"_s} << QString();
        QTest::newRow("every part already a tag")
            << QStringList{u"a"_s, u"b"_s} << u"a, b"_s << false << QStringList{u"a"_s, u"b"_s} << u"a, b"_s;
        QTest::newRow("only commas") << QStringList() << u" , ,"_s << false << QStringList() << u" , ,"_s;
        QTest::newRow("two words, line break")
            << QStringList() << u"\n open source \n"_s << true << QStringList{u"open source"_s} << QString();
        QTest::newRow("only spaces") << QStringList() << u"   "_s << false << QStringList() << u"   "_s;
        // Pasted as YouTube shows a tag with a space: the quotation marks are not part of the tag.
        QTest::newRow("pasted in quotation marks")
            << QStringList() << u"\"packing tips\""_s << true << QStringList{u"packing tips"_s} << QString();
        // Curly and straight marks both come off, and the spaces inside them too: `" boxes "`
        // becomes `boxes`. The last part is already a tag.
        QTest::newRow("pasted list, curly marks")
            << QStringList{u"moving"_s} << u"\u201Cpacking tips\u201D, \" boxes \", moving"_s << true
            << QStringList{u"moving"_s, u"packing tips"_s, u"boxes"_s} << QString();
        // Only marks around the tag are taken off; this one stands for inches inside it.
        QTest::newRow("a mark inside stays")
            << QStringList() << u"6\" pipe"_s << true << QStringList{u"6\" pipe"_s} << QString();
    }
    void addTag()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, draft);
        QFETCH(bool, added);
        QFETCH(QStringList, after);
        QFETCH(QString, draftAfter);
        // Asked before addTag(), which may empty the draft. It looks for anything besides commas
        // and blanks and knows nothing of existing tags, so it is true for a repeated `Linux` that
        // addTag() then turns down. The copy is needed because remove() changes the string in
        // place.
        QCOMPARE(PublishTexts::canAddTag(draft), !QString(draft).remove(u',').trimmed().isEmpty());
        QStringList tags = before;
        QCOMPARE(PublishTexts::addTag(tags, draft), added);
        QCOMPARE(tags, after);
        QCOMPARE(draft, draftAfter);
    }

    void removingAChipTakesEveryCopy()
    {
        // Both copies of `a` go, and the remaining tags keep their order.
        QCOMPARE(PublishTexts::removeTag({u"a"_s, u"b"_s, u"a"_s, u"c"_s}, u"a"_s),
                 (QStringList{u"b"_s, u"c"_s}));
        QCOMPARE(PublishFormat().removeTagLabel(u"x"_s), u"Remove tag \u201Cx\u201D"_s);
    }

    // The watch address comes from the engine's output: only a web address reaches the browser.
    void onlyWebAddressesOpen()
    {
        UrlCatcher catcher;
        // The schemes that must be refused get a handler too. If openInBrowser() let one through,
        // it would land in the list and fail the comparison instead of opening something on the
        // desktop.
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        QDesktopServices::setUrlHandler(u"lumvarde"_s, &catcher, "open");
        PublishFormat format;
        format.openInBrowser(u"file:///etc/passwd"_s);
        format.openInBrowser(u"lumvarde://open?x=1"_s);
        format.openInBrowser(u"https://youtu.be/abc"_s);
        // Handlers hold for the whole process while the catcher is local. They are unset before
        // the comparison because a failing QCOMPARE returns from the test at once and would leave
        // them set.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QDesktopServices::unsetUrlHandler(u"lumvarde"_s);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(u"https://youtu.be/abc"_s)});
    }

    void typedMoments()
    {
        PublishFormat format;
        // No time zone is given, so this is local time, and text and parsing have to agree on
        // that.
        const QDateTime at(QDate(2026, 12, 15), QTime(9, 30));
        QCOMPARE(format.dateTimeText(at), u"2026-12-15 09:30"_s);
        // Blanks around the typed text are ignored. Text that is no moment gives a null value, not
        // some default time.
        QCOMPARE(format.parseDateTime(u" 2026-12-15 09:30 "_s).toDateTime(), at);
        QVERIFY(format.parseDateTime(u"tomorrow"_s).isNull());
    }

    void aRefusedMomentSaysWhy_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("ahead") << u"2026-12-15 10:00"_s << QString();
        // The floor is 09:29:30 and the typed 09:29 is half a minute earlier, but the field shows
        // no seconds. The comparison therefore goes by the minute: 09:29 passes and 09:28 does
        // not.
        QTest::newRow("the minute the field cannot show") << u"2026-12-15 09:29"_s << QString();
        // The field goes back to the time before: the reason names the time it did not take.
        QTest::newRow("in the past")
            << u"2026-12-15 09:28"_s
            << u"2026-12-15 09:28 has passed, and YouTube takes no time in the past."_s;
        // The leading blank is typed on purpose: the reason repeats the time without it.
        QTest::newRow("years ago")
            << u" 2020-01-01 10:00"_s
            << u"2020-01-01 10:00 has passed, and YouTube takes no time in the past."_s;
        QTest::newRow("no moment") << u"tomorrow"_s << u"Type the date and time as yyyy-MM-dd HH:mm."_s;
    }
    void aRefusedMomentSaysWhy()
    {
        QFETCH(QString, typed);
        // Has seconds, unlike the typed texts, to reach the case within the same minute. An
        // invalid QDateTime, as passed further down, means no floor: then a refusal comes exactly
        // when the text cannot be parsed, and even 2020 is accepted.
        const QDateTime minimum(QDate(2026, 12, 15), QTime(9, 29, 30));
        QTEST(PublishFormat().dateTimeRefusal(typed, minimum), "refusal");
        // Without a floor only the form of the text counts.
        QCOMPARE(PublishFormat().dateTimeRefusal(typed, QDateTime()).isEmpty(),
                 PublishFormat().parseDateTime(typed).isValid());
    }
};

// The moc output included below serves UrlCatcher as well as the test class, so it has to follow
// both.
LUMVARDE_TEST(PublishTextsTest)
#include "PublishTextsTest.moc"
