/*
 * Checks how the upload form takes its title, description and tags from youtube.md, and what
 * happens once the user has typed over them. A test puts files in an edit folder, has the model
 * load, reload or offer, awaits that call and then reads the fields. Untouched fields take the
 * file's copy, while edited ones stay and the file's copy waits as a pending offer to apply or
 * dismiss. Typed copy also travels through a draft file to the next model on the same folder.
 * Further tests compare the copy with the age of the cut, look for engine placeholders and plant
 * links and pipes where files belong.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "publish/PublishModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using lumvarde::test::PublishFixture;
using ParsedCopy = PublishModel::ParsedCopy;

namespace {

// The two files differ in title, description and tags, so a single field already tells which of
// them filled the form. The tag line is split at the comma: "a, b" gives the two tags a and b.
const QByteArray firstFile = "TITEL\nErster Titel\nBESCHREIBUNG\nText eins\nTAGS\na, b\n";
const QByteArray secondFile = "TITEL\nZweiter Titel\nBESCHREIBUNG\nText zwei\nTAGS\nc\n";

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data only supplies rows for
// the slot of the same name, which then runs once per row.
class PublishCopyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The base case: with no typed copy, a load writes the file's copy straight into the fields
    // and leaves nothing pending. The time given to the file comes back as the source time, which
    // the later tests rely on to tell one state of the file from another.
    void loadFillsUntouchedFields()
    {
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(10)));
        auto model = f.model();
        test::await(model->loadFromFolder());
        QCOMPARE(model->title(), u"Erster Titel"_s);
        QCOMPARE(model->description(), u"Text eins"_s);
        QCOMPARE(model->tags(), (QStringList{u"a"_s, u"b"_s}));
        QVERIFY(model->copyFieldsCameFromYoutubeMD());
        QCOMPARE(model->copyFieldsSourceModified(), PublishFixture::t(10));
        QVERIFY(!model->hasManualCopyEdits());
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
    }

    // Showing the form again never overwrites what the user typed.
    void showingTheFormAgainKeepsEdits()
    {
        // Follows one typed description through three loads: the same file, the same text with a
        // later time, and another text. Only the last gives an offer, and none of them touches the
        // typed description.
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(10)));
        auto model = f.model();
        test::await(model->loadFromFolder());
        // The spy is created after the load, so the one signal it counts comes from the setter and
        // not from filling the fields.
        QSignalSpy edits(model.get(), &PublishModel::hasManualCopyEditsChanged);
        model->setDescription(u"Meine Fassung"_s);
        QVERIFY(model->hasManualCopyEdits());
        // One signal for one change of state from unedited to edited.
        QCOMPARE(edits.size(), 1);

        // The same file again offers nothing: it is the copy the fields came from.
        test::await(model->loadFromFolder());
        QCOMPARE(model->description(), u"Meine Fassung"_s);
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);

        // A file saved again unchanged offers nothing either; another text does.
        QVERIFY(f.touch(u"youtube.md"_s, PublishFixture::t(15)));
        // The time went from t(10) to t(15) with the same bytes, so a newer time alone must not
        // count as a new copy.
        test::await(model->loadFromFolder());
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
        QVERIFY(f.put(u"youtube.md"_s, secondFile, PublishFixture::t(20)));
        test::await(model->loadFromFolder());
        QCOMPARE(model->description(), u"Meine Fassung"_s);
        // QVERIFY leaves the test when there is no offer, so the lines below never dereference an
        // empty optional.
        QVERIFY(model->pendingYoutubeMdCopy());
        QCOMPARE(model->pendingYoutubeMdCopy()->title, u"Zweiter Titel"_s);
        QCOMPARE(model->pendingYoutubeMdCopy()->sourceModified, PublishFixture::t(20));
    }

    // Here the title is typed before any youtube.md exists, so there is no file copy to measure it
    // against. It still counts as an edit: the file that arrives later is only offered.
    void typedCopyIsNotReplacedByANewFile()
    {
        PublishFixture f;
        auto model = f.model();
        test::await(model->loadFromFolder());
        model->setTitle(u"Von Hand"_s);
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(10)));
        test::await(model->loadFromFolder());
        QCOMPARE(model->title(), u"Von Hand"_s);
        QVERIFY(model->pendingYoutubeMdCopy());
    }

    // One reload call, two outcomes. Without edits the file's copy replaces the fields at once,
    // even those filled from an earlier file; with edits it becomes the pending offer. The last
    // part applies that offer.
    void reloadAppliesOrOffers()
    {
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(10)));
        auto model = f.model();
        test::await(model->reloadCopyFromFolder());
        QCOMPARE(model->title(), u"Erster Titel"_s);

        QVERIFY(f.put(u"youtube.md"_s, secondFile, PublishFixture::t(20)));
        test::await(model->reloadCopyFromFolder());
        QCOMPARE(model->title(), u"Zweiter Titel"_s);
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);

        // Reordered tags count as an edit.
        model->setTags({u"y"_s, u"x"_s});
        // The fields came from the second file, whose only tag is c. Setting the tags back to c
        // clears the edited state, so that state is a comparison with the file's copy and not a
        // memory that a setter was called.
        model->setTags({u"c"_s});
        QVERIFY(!model->hasManualCopyEdits());
        // The tags c, d differ from the file's c, so the reload below has to offer the third file
        // instead of applying it.
        model->setTags({u"c"_s, u"d"_s});
        // Nothing but a blank line stands between the title and description headings, which gives
        // a pending copy with an empty title.
        QVERIFY(f.put(u"youtube.md"_s, "TITEL\n\nBESCHREIBUNG\nDrei\nTAGS\nz\n", PublishFixture::t(30)));
        test::await(model->reloadCopyFromFolder());
        QCOMPARE(model->tags(), (QStringList{u"c"_s, u"d"_s}));
        QCOMPARE(model->pendingYoutubeMdCopy()->sourceModified, PublishFixture::t(30));

        // The file's empty title keeps the current one.
        model->applyPendingYoutubeMdCopy();
        QCOMPARE(model->title(), u"Zweiter Titel"_s);
        QCOMPARE(model->description(), u"Drei"_s);
        QCOMPARE(model->tags(), QStringList{u"z"_s});
        QCOMPARE(model->copyFieldsSourceModified(), PublishFixture::t(30));
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
        // The title kept from the second file does not count as an edit, although the third file
        // has none. After applying, the resulting fields are the new starting point.
        QVERIFY(!model->hasManualCopyEdits());
    }

    // Dismissing must do two things: leave the typed title alone and remember the declined copy.
    // The second reload checks the memory, since the file is unchanged and the title still counts
    // as typed.
    void keepMyChanges()
    {
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, firstFile));
        auto model = f.model();
        test::await(model->loadFromFolder());
        model->setTitle(u"Mein Titel"_s);
        QVERIFY(f.put(u"youtube.md"_s, secondFile));
        test::await(model->reloadCopyFromFolder());
        QVERIFY(model->pendingYoutubeMdCopy());
        model->dismissPendingYoutubeMdCopy();
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
        QCOMPARE(model->title(), u"Mein Titel"_s);
        // The declined file is not offered again.
        test::await(model->reloadCopyFromFolder());
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
    }

    // After a re-cut the texts are made again; "Keep my changes" keeps the typed copy as the copy
    // for the new cut: it is no copy of an earlier cut, and it is what the upload sends.
    void keptChangesBelongToTheNewCut()
    {
        // The times carry this test. The copy at t(-30) is newer than the cut at t(-60) and so
        // belongs to it; the cut at t(-10) then overtakes the copy, and the texts at t(10) are
        // newer again.
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(-30)));
        QVERIFY(f.putCut(PublishFixture::t(-60)));
        auto model = f.model();
        test::await(model->loadFromFolder());
        // Switched on so that the check further down can see it off: once the user keeps typed
        // copy, the upload must send the fields and not the file.
        model->setUseYoutubeMd(true);
        model->setTitle(u"Mein Titel"_s);
        model->setTags({u"a"_s, u"b"_s, u"mine"_s});
        // A new cut: the fields' copy is one of an earlier cut.
        QVERIFY(f.putCut(PublishFixture::t(-10), true));
        // No load stands between the new cut and this question, so the answer has to follow the
        // cut without one.
        QVERIFY(model->copyFieldsAreStaleForCut());
        // The texts made again for it are offered; the user keeps theirs.
        QVERIFY(f.put(u"youtube.md"_s, secondFile, PublishFixture::t(10)));
        test::await(model->reloadCopyFromFolder());
        QVERIFY(model->pendingYoutubeMdCopy());
        model->dismissPendingYoutubeMdCopy();
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
        QCOMPARE(model->title(), u"Mein Titel"_s);
        QCOMPARE(model->tags(), (QStringList{u"a"_s, u"b"_s, u"mine"_s}));
        // Dismissing ties the kept copy to the present cut. By the time of the file it first came
        // from, t(-30) against t(-10), it would still be stale.
        QVERIFY(!model->copyFieldsAreStaleForCut());
        // Being current for the cut does not make the typed copy the file's copy; it still counts
        // as edited.
        QVERIFY(model->hasManualCopyEdits());
        QVERIFY(!model->useYoutubeMd());
        const auto request = model->uploadRequest(f.file(u"render.mp4"_s), f.file(u"edit.edl.json"_s));
        QVERIFY(request.sendsFields());
        QCOMPARE(request.title, u"Mein Titel"_s);
        QCOMPARE(request.tags, (QStringList{u"a"_s, u"b"_s, u"mine"_s}));
        // The kept file is not offered again.
        test::await(model->reloadCopyFromFolder());
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
    }

    // What the user typed comes back after a restart, measured against the file as it is then.
    void typedCopySurvivesARestart()
    {
        // Three models use the same folder in turn. The first writes the draft, the second
        // restores it beside an unchanged youtube.md, and the third restores it beside a changed
        // one, where the file's copy must come as an offer.
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(10)));
        const QString draft = f.file(support::EditFolder::name(support::EditFile::copyDraft));
        {
            // The inner scope destroys the model straight after the last setter, with no wait for
            // the save, as when a project is closed.
            auto model = f.model();
            test::await(model->loadFromFolder());
            // Loading alone writes no draft; it takes an edit to create one.
            QVERIFY(!QFile::exists(draft));
            model->setTitle(u"Mein Titel"_s);
            model->setTags({u"a"_s, u"b"_s, u"<x>"_s});
        }
        // The project closed right after the last change: that change still reaches the disk.
        QTRY_VERIFY(test::readFile(draft).contains("<x>"));
        {
            auto model = f.model();
            test::await(model->loadFromFolder());
            QCOMPARE(model->title(), u"Mein Titel"_s);
            QCOMPARE(model->description(), u"Text eins"_s);
            QCOMPARE(model->tags(), (QStringList{u"a"_s, u"b"_s, u"<x>"_s}));
            QVERIFY(model->hasManualCopyEdits());
            QVERIFY(model->copyFieldsCameFromYoutubeMD());
            // The draft differs from the file, but the file is the one the draft was typed over,
            // so there is nothing new to offer.
            QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
        }
        // The file changes while no model exists, so the next one can notice it only by comparing
        // the file with what the draft holds.
        QVERIFY(f.put(u"youtube.md"_s, secondFile, PublishFixture::t(20)));
        auto model = f.model();
        test::await(model->loadFromFolder());
        QCOMPARE(model->title(), u"Mein Titel"_s);
        QVERIFY(model->pendingYoutubeMdCopy());
        // "Apply" takes the file's copy and the draft goes.
        QSignalSpy saved(model.get(), &PublishModel::copyDraftSaved);
        model->applyPendingYoutubeMdCopy();
        QCOMPARE(model->title(), u"Zweiter Titel"_s);
        QTRY_VERIFY(!QFile::exists(draft));
        QTRY_VERIFY(!saved.isEmpty());
    }

    // Without youtube.md the typed fields come back too; an edit undone by hand leaves no draft.
    void draftWithoutYoutubeMd()
    {
        // Covers the draft's whole life with no file copy behind it: created by typing, restored
        // by a second model, and removed once the fields are empty again.
        PublishFixture f;
        const QString draft = f.file(support::EditFolder::name(support::EditFile::copyDraft));
        {
            auto model = f.model();
            test::await(model->loadFromFolder());
            QSignalSpy saved(model.get(), &PublishModel::copyDraftSaved);
            model->setTitle(u"Von Hand"_s);
            model->setDescription(u"Zeile"_s);
            // Waits for both the signal and the file before the scope ends, so the second model
            // starts from a finished draft.
            QTRY_VERIFY(!saved.isEmpty() && QFile::exists(draft));
        }
        auto model = f.model();
        test::await(model->loadFromFolder());
        QCOMPARE(model->title(), u"Von Hand"_s);
        QCOMPARE(model->description(), u"Zeile"_s);
        QVERIFY(!model->copyFieldsCameFromYoutubeMD());
        QSignalSpy saved(model.get(), &PublishModel::copyDraftSaved);
        // Without youtube.md the unedited state is empty fields, so clearing both typed ones
        // undoes the edit and the draft has to go.
        model->setTitle(QString());
        model->setDescription(QString());
        QTRY_VERIFY(!saved.isEmpty() && !QFile::exists(draft));
    }

    // A draft that cannot be read is no copy: the file's copy fills the fields.
    void unreadableDraft_data()
    {
        QTest::addColumn<QByteArray>("draft");
        QTest::newRow("no JSON") << QByteArray("{\"title\": ");
        QTest::newRow("no object") << QByteArray("[1, 2]");
        // This row is valid JSON with a usable title, yet x must not reach the form: a draft
        // lacking one of the three parts is refused as a whole.
        QTest::newRow("no tags") << QByteArray(R"({"title": "x", "description": ""})");
    }
    void unreadableDraft()
    {
        QFETCH(QByteArray, draft);
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(10)));
        QVERIFY(f.put(support::EditFolder::name(support::EditFile::copyDraft), draft));
        auto model = f.model();
        test::await(model->loadFromFolder());
        QCOMPARE(model->title(), u"Erster Titel"_s);
        QVERIFY(!model->hasManualCopyEdits());
    }

    // What the engine wrote where no assistant answered never fills a field: the title stays empty
    // with its hint, the marked tag is left out. A marker typed in later is still warned about.
    void aPlaceholderNeverFillsTheForm()
    {
        // Both markers sit where a parser would see normal text: one is the whole title, the other
        // the second of two tags. The load drops just those, so the description and the tag a
        // still arrive.
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s,
                      "TITEL\n[BRAIN ENDPOINT NEEDED: title]\nBESCHREIBUNG\nText\nTAGS\na, [BRAIN ENDPOINT "
                      "NEEDED: tags]\n",
                      PublishFixture::t(10)));
        auto model = f.model();
        test::await(model->loadFromFolder());
        QCOMPARE(model->title(), QString());
        QVERIFY(model->titleLeftEmpty());
        QCOMPARE(model->description(), u"Text"_s);
        QCOMPARE(model->tags(), QStringList{u"a"_s});
        // No warning is due, because the markers never got into the fields that the warnings look
        // at.
        QCOMPARE(model->copyWarnings(), QStringList());
        model->setTitle(u"Ein echter Titel"_s);
        QVERIFY(!model->titleLeftEmpty());
        // The marker has no closing bracket, so its opening words are enough to raise the warning.
        model->setTags({u"[BRAIN ENDPOINT NEEDED"_s});
        QVERIFY(model->copyWarnings().value(0).startsWith(u"Tags"_s));
    }

    // The copy has to be strictly newer than the cut. With t(10) on both nothing is offered; with
    // t(11) on the file it is.
    void offerOnlyWhatIsNewerThanTheCut()
    {
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t(10)));
        auto model = f.model();
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(10)));
        test::await(model->offerCurrentCopy());
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
        QVERIFY(f.touch(u"youtube.md"_s, PublishFixture::t(11)));
        test::await(model->offerCurrentCopy());
        QCOMPARE(model->pendingYoutubeMdCopy()->title, u"Erster Titel"_s);
        // Offering does not fill the fields even though they are untouched, unlike a load or
        // reload.
        QCOMPARE(model->title(), QString());
    }

    // Walks through the cases in order: typed copy with no cut is not stale, a file at t(20) over
    // a cut at t(10) is not stale, and a cut that reaches t(20) makes it stale.
    void staleCopy()
    {
        PublishFixture f;
        auto model = f.model();
        model->setTitle(u"typed"_s);
        QVERIFY(!model->copyFieldsAreStaleForCut());

        QVERIFY(f.putCut(PublishFixture::t(10)));
        QVERIFY(f.put(u"youtube.md"_s, firstFile, PublishFixture::t(20)));
        // The typed title is cleared so that the load finds untouched fields and fills them from
        // the file.
        model->setTitle(QString());
        test::await(model->loadFromFolder());
        QVERIFY(!model->copyFieldsAreStaleForCut());
        // An equal time already counts as stale, matching the rule that an offer needs a strictly
        // newer file.
        QVERIFY(f.touch(u"edit.edl.json"_s, PublishFixture::t(20)));
        QVERIFY(model->copyFieldsAreStaleForCut());
        QVERIFY(QFile::remove(f.file(u"youtube.md"_s)));
        // The cut is now older than the copy's t(20), so the times alone would clear the stale
        // state. It stays, because the youtube.md that the fields came from is gone.
        QVERIFY(f.touch(u"edit.edl.json"_s, PublishFixture::t(0)));
        QVERIFY(model->copyFieldsAreStaleForCut());
    }

    void placeholderWarnings_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("warnings");

        // The text after the field names is the same in each warning. Affected fields are joined
        // by a comma in front of it, so a marked title and a marked tag give one entry starting
        // "Title, Tags" and not two.
        const QString tail =
            u": engine placeholder: no assistant could be reached. Check and replace the title/description before uploading."_s;
        QTest::newRow("none") << u"Titel"_s << u"Text"_s << QStringList{u"a"_s} << QStringList();
        // The German spelling of the marker counts too, and so does one in the middle of a text.
        QTest::newRow("description only") << u"Titel"_s << u"x [BRAIN-ENDPUNKT NÖTIG: y]"_s << QStringList()
                                          << QStringList{u"Description"_s + tail};
        QTest::newRow("title and a tag, one text")
            << u"[BRAIN ENDPOINT NEEDED]"_s << u"Text"_s << QStringList{u"a"_s, u"[BRAIN ENDPOINT NEEDED"_s}
            << QStringList{u"Title, Tags"_s + tail};
    }
    // The check is a static function of the three values, so it needs neither a folder nor a
    // model.
    void placeholderWarnings()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, warnings);
        QCOMPARE(PublishModel::placeholderCopyWarnings(title, description, tags), warnings);
    }

    // youtube.md and the draft linked to files outside the folder (the user's notes, another
    // project's draft): their texts would go out with the upload. Neither is read; the form names
    // both, its fields stay empty and the upload's request carries nothing of them.
    void linksOutOfTheFolderAreNotRead()
    {
        // Both targets hold complete, well-formed copy. If a link were followed, the private title
        // would show up in the form, so empty fields can only come from the refusal.
        PublishFixture f;
        const QString outside = f.root() + u"/outside"_s;
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(test::writeFile(
            outside + u"/notes.md"_s,
            "TITLE\nMy private notes\nDESCRIPTION\nPRIVATE-NOTES-CANARY one\nTAGS\nprivate\n"));
        QVERIFY(test::writeFile(outside + u"/copy.draft.json"_s,
                                R"({"title": "My private notes", "description": "PRIVATE-NOTES-CANARY two",
                                    "tags": ["private"]})"));
        QVERIFY(f.putCut(PublishFixture::t(-60)));
        QVERIFY(QFile::link(outside + u"/notes.md"_s, f.file(u"youtube.md"_s)));
        QVERIFY(QFile::link(outside + u"/copy.draft.json"_s, f.file(u"copy.draft.json"_s)));
        const QString link = u" was not read: it is a link, which this folder does not follow."_s;
        // Has to be set before the load that logs the warning. Qt Test also fails the test if the
        // announced message never comes, so this checks the log as well.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(u"copy.draft.json"_s + link));
        auto model = f.model();
        test::await(model->loadFromFolder());

        QVERIFY2(model->copyWarnings().contains(u"youtube.md"_s + link),
                 qPrintable(model->copyWarnings().join(u'|')));
        QVERIFY2(model->copyWarnings().contains(u"copy.draft.json"_s + link),
                 qPrintable(model->copyWarnings().join(u'|')));
        QCOMPARE(model->title(), QString());
        QCOMPARE(model->description(), QString());
        QCOMPARE(model->tags(), QStringList());
        QVERIFY(!model->copyFieldsCameFromYoutubeMD());
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);

        // Asked again, as after the file changed, it is still not read.
        test::await(model->reloadCopyFromFolder());
        // Reload and offer are separate ways to the file, so each must refuse the link on its own.
        test::await(model->offerCurrentCopy());
        QCOMPARE(model->pendingYoutubeMdCopy(), std::nullopt);
        QCOMPARE(model->title(), QString());

        // Goes past the form to the file written for the upload, since that is where a leaked text
        // would leave the machine.
        execution::requests::YoutubeUploadRequest request =
            model->uploadRequest(f.file(u"render.mp4"_s), f.file(u"edit.edl.json"_s));
        QVERIFY(request.writeFieldsFile());
        const QByteArray sent = test::readFile(request.fieldsFile);
        // Removed before the checks, because a failing check returns at once and would leave the
        // file behind.
        QFile::remove(request.fieldsFile);
        // An empty result would pass the next check without proving anything.
        QVERIFY(!sent.isEmpty());
        // The first phrase is in both descriptions and the second in both titles, so a leak of
        // either from either file is caught.
        QVERIFY2(!sent.contains("PRIVATE-NOTES-CANARY") && !sent.contains("My private notes"),
                 sent.constData());
    }

    // A youtube.md or thumbnail.json that is a pipe nobody writes to, or a link to /dev/zero,
    // would hold the window in open() or fill the memory: the form refuses it unread and says so.
    void hostileFilesAreRefusedAndNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pipe");
        QTest::addColumn<QString>("reason");
        // The reasons are compared word for word, and a link is reported as a link whatever it
        // points to: /dev/zero is no regular file either, yet its rows expect the link's reason.
        const QString notRegular = u"it is not a regular file"_s;
        const QString link = u"it is a link, which this folder does not follow"_s;
        QTest::newRow("youtube.md is a pipe") << u"youtube.md"_s << true << notRegular;
        QTest::newRow("youtube.md links to /dev/zero") << u"youtube.md"_s << false << link;
        QTest::newRow("thumbnail.json is a pipe") << u"thumbnail.json"_s << true << notRegular;
        QTest::newRow("thumbnail.json links to /dev/zero") << u"thumbnail.json"_s << false << link;
        QTest::newRow("copy.draft.json is a pipe") << u"copy.draft.json"_s << true << notRegular;
        QTest::newRow("copy.draft.json links to /dev/zero") << u"copy.draft.json"_s << false << link;
    }
    void hostileFilesAreRefusedAndNamed()
    {
        QFETCH(QString, name);
        QFETCH(bool, pipe);
        QFETCH(QString, reason);
        PublishFixture f;
        // A real picture must exist, so that asking for its stamp below turns on thumbnail.json
        // and not on a missing image.
        QVERIFY(f.put(u"thumbnail.png"_s, "png"));
        // Opening a pipe for reading normally blocks until someone opens it for writing, and
        // nobody does here. A reader that simply opened the file would never return.
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(f.file(name)).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(u"/dev/zero"_s, f.file(name)));
        // Only the other two files are expected to log a warning. Announcing one for youtube.md
        // would fail its rows when no message came.
        if (name != u"youtube.md"_s)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(name + u" was not read: "_s + reason + u'.'));
        auto model = f.model();
        QElapsedTimer stall;
        stall.start();
        test::await(model->loadFromFolder());
        (void)model->thumbnailCutStamp(f.file(u"thumbnail.png"_s));
        // A figure for the log, not a bound: a loaded machine may take its time.
        qInfo("GUI thread held %lld ms by the load", stall.elapsed());
        if (name == u"youtube.md"_s) {
            // value(0) gives an empty string for an empty list, so a missing warning shows up as a
            // failed comparison and not as an out-of-range access.
            QCOMPARE(model->copyWarnings().value(0), u"youtube.md was not read: "_s + reason + u'.');
            QVERIFY(!model->copyFieldsCameFromYoutubeMD());
        } else if (name == u"copy.draft.json"_s) {
            QCOMPARE(model->copyWarnings().value(0), u"copy.draft.json was not read: "_s + reason + u'.');
            // A refused draft must not leave the form looking edited, or a later youtube.md would
            // be offered instead of filling it.
            QVERIFY(!model->hasManualCopyEdits());
        } else {
            // With its record refused the picture has no stamp, rather than a made-up one.
            QCOMPARE(model->thumbnailCutStamp(f.file(u"thumbnail.png"_s)), std::nullopt);
            QCOMPARE(model->copyWarnings().value(0), u"thumbnail.json was not read: "_s + reason + u'.');
        }
    }
};

// The class is declared in a .cpp file, so the generated moc code is included at the very end,
// where it can see the full class.
LUMVARDE_TEST(PublishCopyTest)
#include "PublishCopyTest.moc"
