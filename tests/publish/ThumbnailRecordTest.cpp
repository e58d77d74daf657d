/*
 * Checks how thumbnail.json in an edit folder remembers which picture was picked, for which cut it
 * was made and with which inputs, and how the publish model acts on that. Static functions write
 * the record, while discovering or loading the folder reads it back and weighs it against the
 * files and the cut. The cut is identified by a stamp, the SHA-256 of the bytes of edit.edl.json.
 * Each test builds its own PublishFixture, and a second model on the same fixture plays the part
 * of a restart, so whatever it knows must come from disk.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "project/CutDocument.h"
#include "publish/PublishModel.h"
#include "publish/ThumbnailRecord.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using lumvarde::test::PublishFixture;
using Json = nlohmann::json;

namespace {

// Reads the file anew on each call, so a test compares what is on disk and not what a model still
// holds.
Json readRecord(const PublishFixture &f)
{
    return jsonread::parse(test::readFile(f.file(u"thumbnail.json"_s)));
}

// dump() without an indent gives one line. A record that later begins with a line break after its
// brace has therefore been rewritten by the code under test.
QByteArray text(const Json &json)
{
    return QByteArray::fromStdString(json.dump());
}

} // namespace

class ThumbnailRecordTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stampOfAPicture_data()
    {
        // An empty QString in the stamp column stands for no stamp, which is what value_or turns a
        // missing one into.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("stamp");

        const QByteArray named = R"({"file": "candidate_3.png", "edl_sha256": "abc"})";
        QTest::newRow("the recorded picture") << named << u"candidate_3.png"_s << u"abc"_s;
        // The stamp belongs to the picture the record names. With candidate_3.png recorded,
        // candidate_4.png gets none instead of borrowing "abc".
        QTest::newRow("another picture") << named << u"candidate_4.png"_s << QString();
        // The composed picture is the exception: it takes the record's stamp although "file" names
        // candidate_3.png.
        QTest::newRow("the composed picture") << named << u"thumbnail_composed.png"_s << u"abc"_s;
        QTest::newRow("empty stamp, composed") << QByteArray(R"({"file": "a.png", "edl_sha256": ""})")
                                               << u"thumbnail_composed.png"_s << QString();
        QTest::newRow("stamp not text")
            << QByteArray(R"({"file": "a.png", "edl_sha256": 5})") << u"a.png"_s << QString();
        QTest::newRow("no object") << QByteArray("[]") << u"a.png"_s << QString();
        QTest::newRow("no record") << QByteArray() << u"a.png"_s << QString();
    }
    void stampOfAPicture()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, picture);
        QFETCH(QString, stamp);
        PublishFixture f;
        // An empty record means that no file is written at all, which is a different case from a
        // file without an object in it.
        if (!record.isEmpty())
            QVERIFY(f.put(u"thumbnail.json"_s, record));
        auto model = f.model();
        // The record of the edit folder counts, wherever the picture lies.
        QCOMPARE(model->thumbnailCutStamp(f.root() + u"/elsewhere/"_s + picture).value_or(QString()), stamp);
    }

    void madeForAnotherCut_data()
    {
        QTest::addColumn<QString>("cut");   // "clean", "forceCut", "redact", "invalid" or "none"
        QTest::addColumn<QString>("stamp"); // "current", "upper", "other" or "none"
        QTest::addColumn<bool>("another");

        // A stamp in the record decides alone, compared without regard to case. Only an unstamped
        // picture is judged by the cut itself: no cut or a clean one raises no doubt, while a
        // forced cut, a redaction or a document that fails its checks counts as another cut.
        QTest::newRow("same stamp") << u"forceCut"_s << u"current"_s << false;
        QTest::newRow("same stamp in upper case") << u"clean"_s << u"upper"_s << false;
        QTest::newRow("another stamp") << u"clean"_s << u"other"_s << true;
        QTest::newRow("stamped, no cut") << u"none"_s << u"other"_s << true;
        QTest::newRow("unstamped, no cut") << u"none"_s << u"none"_s << false;
        QTest::newRow("unstamped, clean cut") << u"clean"_s << u"none"_s << false;
        QTest::newRow("unstamped, force-cut") << u"forceCut"_s << u"none"_s << true;
        QTest::newRow("unstamped, redaction") << u"redact"_s << u"none"_s << true;
        QTest::newRow("unstamped, cut fails its checks") << u"invalid"_s << u"none"_s << true;
    }
    void madeForAnotherCut()
    {
        QFETCH(QString, cut);
        QFETCH(QString, stamp);
        QFETCH(bool, another);
        PublishFixture f;
        // The same span from 10 to 12 serves as a forced cut or as a redaction, depending on
        // whether it is passed as the second or the third argument of document().
        const auto spans = Json::array({test::cuts::span(10, 12)});
        if (cut == u"clean")
            QVERIFY(f.put(u"edit.edl.json"_s,
                          test::cuts::bytes(test::cuts::document(test::cuts::threeSegments()))));
        else if (cut == u"forceCut")
            QVERIFY(f.put(u"edit.edl.json"_s,
                          test::cuts::bytes(test::cuts::document(test::cuts::threeSegments(), spans))));
        else if (cut == u"redact")
            QVERIFY(f.put(u"edit.edl.json"_s, test::cuts::bytes(test::cuts::document(
                                                  test::cuts::threeSegments(), Json::array(), spans))));
        else if (cut == u"invalid")
            QVERIFY(f.put(u"edit.edl.json"_s, R"({"version": 1})"));

        // Stays empty for "none", and then no thumbnail.json is written, so that row has no record
        // at all and not one with an empty stamp.
        QString recorded;
        // Has to come after the cut is written, since the stamp is computed from the file's bytes.
        // The rows with "current" and "upper" all write a cut, so there is a value to dereference.
        if (stamp == u"current" || stamp == u"upper")
            recorded = *PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s)));
        if (stamp == u"upper")
            recorded = recorded.toUpper();
        // As long as a real digest in hex, so the row fails on the value and not on the length.
        if (stamp == u"other")
            recorded = QString(64, u'0');
        if (!recorded.isEmpty())
            QVERIFY(f.put(u"thumbnail.json"_s,
                          text({{"file", "thumbnail.png"}, {"edl_sha256", recorded.toStdString()}})));

        auto model = f.model();
        QCOMPARE(model->thumbnailMadeForAnotherCut(f.file(u"thumbnail.png"_s)), another);
    }

    void cutStampIsTheDigestOfTheBytes()
    {
        PublishFixture f;
        // These three bytes are no JSON, which shows that the stamp is taken without parsing the
        // cut. The expected text is the published SHA-256 of "abc".
        QVERIFY(f.put(u"edit.edl.json"_s, "abc"));
        QCOMPARE(PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s))),
                 u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
        // A folder without a cut gives no stamp, not the digest of empty input.
        QCOMPARE(PublishModel::cutStamp(support::EditFolder(f.file(u"missing"_s))), std::nullopt);
    }

    void pickingACandidate()
    {
        PublishFixture f;
        // The three entries cover the cases of a stamp: candidate_1 has its own, candidate_2 has
        // none and candidate_3 has an empty one. The top-level stamp "top" equals none of them, so
        // a leftover would show.
        const Json record = {{"file", "candidate_1.png"},
                             {"edl_sha256", "top"},
                             {"quality_tier", "series"},
                             {"composition", {{"layout", "portrait-right"}}},
                             {"candidates",
                              {{{"file", "candidate_1.png"}, {"edl_sha256", "one"}},
                               {{"file", "candidate_2.png"}, {"quality_tier", "safe"}, {"episode_nr", 4}},
                               {{"file", "candidate_3.png"}, {"edl_sha256", ""}}}}};
        QVERIFY(f.put(u"thumbnail.json"_s, text(record)));

        QVERIFY(PublishModel::recordPickedCandidate(f.file(u"candidate_2.png"_s), f.edit()));
        Json picked = readRecord(f);
        QCOMPARE(picked.value("file", ""), std::string("candidate_2.png"));
        // The entry of candidate_2 has no stamp, so "top" has to go. If it stayed, the new picture
        // would pass as made for the cut of the old one.
        QVERIFY(!picked.contains("edl_sha256"));
        // Fields of the entry replace those at the top: the tier goes from "series" to "safe" and
        // episode_nr is added. The composition, which the entry does not mention, stays, and so
        // does the list of candidates.
        QCOMPARE(picked.value("quality_tier", ""), std::string("safe"));
        QCOMPARE(picked.value("episode_nr", 0), 4);
        QVERIFY(picked["candidates"] == record["candidates"]);
        QVERIFY(picked["composition"] == record["composition"]);
        // Pretty-printed with sorted keys.
        QVERIFY(test::readFile(f.file(u"thumbnail.json"_s)).startsWith("{\n  \"candidates\""));

        QVERIFY(PublishModel::recordPickedCandidate(f.file(u"candidate_1.png"_s), f.edit()));
        // The stamp now comes from the candidate's own entry, "one", and not from the "top" that
        // the record began with.
        QCOMPARE(readRecord(f).value("edl_sha256", ""), std::string("one"));
        QVERIFY(PublishModel::recordPickedCandidate(f.file(u"candidate_3.png"_s), f.edit()));
        // An empty stamp counts as none, and the "one" left by the pick before is removed as well.
        QVERIFY(!readRecord(f).contains("edl_sha256"));
    }

    void pickRecordsNothing_data()
    {
        QTest::addColumn<QString>("candidate"); // below the edit folder
        QTest::addColumn<QByteArray>("record");

        // Lists candidate_1.png. The subfolder row uses that same file name, so only the place of
        // the picture can make it fail.
        const QByteArray good = R"({"candidates": [{"file": "candidate_1.png"}]})";
        QTest::newRow("in a subfolder") << u"sub/candidate_1.png"_s << good;
        QTest::newRow("no entry") << u"candidate_9.png"_s << good;
        // One entry of the wrong type spoils the whole list, although the entry before it matches
        // the picture.
        QTest::newRow("an entry that is no object")
            << u"candidate_1.png"_s << QByteArray(R"({"candidates": [{"file": "candidate_1.png"}, 3]})");
        QTest::newRow("no candidates")
            << u"candidate_1.png"_s << QByteArray(R"({"file": "candidate_1.png"})");
        QTest::newRow("no record") << u"candidate_1.png"_s << QByteArray();
    }
    void pickRecordsNothing()
    {
        QFETCH(QString, candidate);
        QFETCH(QByteArray, record);
        PublishFixture f;
        if (!record.isEmpty())
            QVERIFY(f.put(u"thumbnail.json"_s, record));
        QVERIFY(!PublishModel::recordPickedCandidate(f.file(candidate), f.edit()));
        // A refused pick leaves the file byte for byte as it was. In the row without a record this
        // also means that none is created.
        QCOMPARE(test::readFile(f.file(u"thumbnail.json"_s)), record);
    }

    void discoveringCandidates()
    {
        PublishFixture f;
        // The last two names differ from the pattern only in letter case, in the prefix and in the
        // extension, and are expected to be left out.
        for (const char *name : {"candidate_2.png", "candidate_10.png", "Candidate_3.png", "candidate_4.PNG"})
            QVERIFY(f.put(QString::fromLatin1(name), "png"));
        auto model = f.model();
        model->setThumbnailURL(f.file(u"candidate_2.png"_s));
        test::await(model->discoverThumbnailInFolder());
        // The order is that of text, not of numbers: candidate_10.png comes before candidate_2.png
        // because "1" sorts before "2".
        QCOMPARE(model->thumbnailCandidates(),
                 (QStringList{f.file(u"candidate_10.png"_s), f.file(u"candidate_2.png"_s)}));
        QCOMPARE(model->thumbnails()->kind(), PublishModel::ThumbnailStepKind::Ready);
        QCOMPARE(model->thumbnailURL(), f.file(u"candidate_2.png"_s));
    }

    // A composed picture the user chose is not swapped back for thumbnail.png.
    void discoveringKeepsTheChosenPicture()
    {
        PublishFixture f;
        // An empty file under the right name is not taken as a picture.
        QVERIFY(f.put(u"thumbnail.png"_s, QByteArray()));
        auto model = f.model();
        test::await(model->discoverThumbnailInFolder());
        QCOMPARE(model->thumbnailURL(), std::nullopt);

        QVERIFY(f.put(u"thumbnail.png"_s, "png"));
        QVERIFY(f.put(u"thumbnail_composed.png"_s, "png"));
        model->setThumbnailURL(f.file(u"thumbnail_composed.png"_s));
        test::await(model->discoverThumbnailInFolder());
        QCOMPARE(model->thumbnailURL(), f.file(u"thumbnail_composed.png"_s));

        // The choice holds only while its file exists. Once that is gone, discovery falls back to
        // thumbnail.png, which has had content since the second put.
        QVERIFY(QFile::remove(f.file(u"thumbnail_composed.png"_s)));
        test::await(model->discoverThumbnailInFolder());
        QCOMPARE(model->thumbnailURL(), f.file(u"thumbnail.png"_s));
    }

    // The choice, the composed picture included, is what the record says after a restart, also
    // after "Choose another thumbnail" without another choice; a cleared choice stays cleared.
    void theChoiceSurvivesARestart()
    {
        PublishFixture f;
        // The cut is older than both pictures, which are stamped 10 and 20 later. A picture older
        // than the cut would be marked stale and not come back as the choice.
        QVERIFY(f.putCut(PublishFixture::t()));
        QVERIFY(f.put(u"thumbnail.png"_s, "png", PublishFixture::t(10)));
        QVERIFY(f.put(u"thumbnail_composed.png"_s, "png with text", PublishFixture::t(20)));
        QVERIFY(f.put(u"thumbnail.json"_s, R"({"file": "thumbnail.png", "quality_tier": "safe"})"));
        {
            // The block ends the model's life before the record is read, so the next model can
            // inherit nothing from it.
            auto model = f.model();
            test::await(model->discoverThumbnailInFolder());
            // The record has no "chosen" key yet, and then thumbnail.png is taken by default.
            QCOMPARE(model->thumbnailURL(), f.file(u"thumbnail.png"_s));
            model->chooseThumbnail(f.file(u"thumbnail_composed.png"_s));
        }
        const Json record = readRecord(f);
        // The choice gets a key of its own. "file" goes on naming the picture the engine made,
        // which the next block needs to find the one under the text.
        QCOMPARE(record.value("chosen", ""), std::string("thumbnail_composed.png"));
        QCOMPARE(record.value("file", ""), std::string("thumbnail.png"));
        QCOMPARE(record.value("quality_tier", ""), std::string("safe"));
        {
            auto model = f.model();
            test::await(model->discoverThumbnailInFolder());
            QCOMPARE(model->thumbnailURL(), f.file(u"thumbnail_composed.png"_s));
            // The overlay would go on the picture under the text, not on the text again.
            QCOMPARE(model->composeInput(), f.file(u"thumbnail.png"_s));
            // Looking for another keeps the choice until one is made, here and after a restart.
            model->chooseAnotherThumbnail();
            QVERIFY(model->pickingAnotherThumbnail());
            QCOMPARE(model->thumbnailURL(), f.file(u"thumbnail_composed.png"_s));
        }
        QCOMPARE(readRecord(f).value("chosen", ""), std::string("thumbnail_composed.png"));
        {
            auto model = f.model();
            test::await(model->discoverThumbnailInFolder());
            QCOMPARE(model->thumbnailURL(), f.file(u"thumbnail_composed.png"_s));
            // That another picture was being looked for is not recorded, so a restart ends it
            // while the choice remains.
            QVERIFY(!model->pickingAnotherThumbnail());
        }
        // A record whose choice was cleared (by an earlier version) stays without one although
        // thumbnail.png is still there.
        QVERIFY(PublishModel::recordChosenThumbnail(std::nullopt, f.edit()));
        // A null differs from a missing key. Without the key the first model above took
        // thumbnail.png; with null the choice stays empty although the same file is there.
        QVERIFY(readRecord(f).at("chosen").is_null());
        QVERIFY(QFile::exists(f.file(u"thumbnail_composed.png"_s)));
        auto model = f.model();
        test::await(model->discoverThumbnailInFolder());
        QCOMPARE(model->thumbnailURL(), std::nullopt);
        QCOMPARE(model->staleThumbnail(), std::nullopt);
    }

    // A picked AI candidate is the choice after a restart too, beside the other candidates.
    void aPickedCandidateSurvivesARestart()
    {
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t()));
        // Both are newer than the cut, so their age cannot get in the way of the choice.
        for (const char *name : {"candidate_1.png", "candidate_2.png"})
            QVERIFY(f.put(QString::fromLatin1(name), "png", PublishFixture::t(10)));
        QVERIFY(
            f.put(u"thumbnail.json"_s,
                  text({{"file", "candidate_1.png"},
                        {"candidates", {{{"file", "candidate_1.png"}}, {{"file", "candidate_2.png"}}}}})));
        // The temporary model is gone at the end of this statement, and the check that follows
        // finds the pick already on disk.
        f.model()->chooseThumbnail(f.file(u"candidate_2.png"_s));
        // A picked candidate also moves "file", unlike a composed picture, which leaves it alone.
        QCOMPARE(readRecord(f).value("file", ""), std::string("candidate_2.png"));
        auto model = f.model();
        test::await(model->discoverThumbnailInFolder());
        QCOMPARE(model->thumbnailURL(), f.file(u"candidate_2.png"_s));
        QCOMPARE(model->thumbnailCandidates().size(), 2);
    }

    // A recorded choice the folder or the cut has moved past falls back with a notice.
    void aRecordedChoiceThatNoLongerFits_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected"); // the picture then chosen; empty: none
        QTest::addColumn<QString>("stale");
        QTest::addColumn<QString>("notice");
        // Only a missing file leads back to thumbnail.png, together with a notice. In the other
        // two rows the picture still exists, so it is reported as stale and nothing is chosen in
        // its place, although thumbnail.png is newer than the cut.
        QTest::newRow("file gone") << u"gone"_s << u"thumbnail.png"_s << QString()
                                   << u"The chosen thumbnail thumbnail_composed.png is no longer"_s;
        QTest::newRow("older than the cut")
            << u"older"_s << QString() << u"thumbnail_composed.png"_s << QString();
        QTest::newRow("made for another cut")
            << u"stamp"_s << QString() << u"thumbnail_composed.png"_s << QString();
    }
    void aRecordedChoiceThatNoLongerFits()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        QFETCH(QString, stale);
        QFETCH(QString, notice);
        PublishFixture f;
        // The times set the rows apart. The cut is at 30 and thumbnail.png at 40; the composed
        // picture is at 10 in the "older" row, before the cut, and at 50 in the "stamp" row, after
        // it.
        QVERIFY(f.putCut(PublishFixture::t(30)));
        QVERIFY(f.put(u"thumbnail.png"_s, "png", PublishFixture::t(40)));
        if (situation != u"gone"_s)
            QVERIFY(f.put(u"thumbnail_composed.png"_s, "text",
                          PublishFixture::t(situation == u"older"_s ? 10 : 50)));
        // Outside the "stamp" row the record holds the digest of the cut just written, so there
        // only the missing file or the age can count against the choice. The 64 letters have the
        // length of a digest but do not match the cut.
        const std::string stamp =
            situation == u"stamp"_s
                ? std::string(64, 'b')
                : PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s)))
                      ->toStdString();
        QVERIFY(f.put(
            u"thumbnail.json"_s,
            text({{"file", "thumbnail.png"}, {"edl_sha256", stamp}, {"chosen", "thumbnail_composed.png"}})));
        auto model = f.model();
        // A safe-mode picture made for another cut is no longer offered.
        model->thumbnails()->setSafeModeThumbnail(f.file(u"thumbnail.png"_s));
        test::await(model->discoverThumbnailInFolder());
        // The safe-mode picture is judged by the stamp too: it is dropped in the "stamp" row and
        // kept in the others, where the digest matches.
        QCOMPARE(!model->thumbnails()->safeModeThumbnail().isEmpty(), situation != u"stamp"_s);
        QCOMPARE(model->thumbnailURLText(), expected.isEmpty() ? QString() : f.file(expected));
        QCOMPARE(model->staleThumbnailText(), stale.isEmpty() ? QString() : f.file(stale));
        QVERIFY2(notice.isEmpty() ? model->thumbnailNoticeText().isEmpty()
                                  : model->thumbnailNoticeText().startsWith(notice),
                 qPrintable(model->thumbnailNoticeText()));

        // A new choice ends the mark and the notice.
        model->chooseThumbnail(f.file(u"thumbnail.png"_s));
        // An explicit choice is accepted without a mark, even in the row whose record was written
        // with the digest of another cut.
        QCOMPARE(model->staleThumbnail(), std::nullopt);
        QCOMPARE(model->thumbnailNoticeText(), QString());
        // Polls the file, so the test does not rely on the record being written by the time
        // chooseThumbnail returns.
        QTRY_COMPARE(readRecord(f).value("chosen", ""), std::string("thumbnail.png"));
    }

    // The form is open and its chosen picture was made for the cut; the cut is rewritten (by
    // another window, the queue, an engine step): the picture is marked as one of an earlier cut
    // without the form being shown again.
    void aNewCutWhileTheFormIsOpenMarksTheChoiceStale()
    {
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t(10)));
        QVERIFY(f.put(u"thumbnail.png"_s, "png", PublishFixture::t(40)));
        // Taken from the cut as first written, so that the picture starts out as made for the
        // current cut.
        const std::string stamp =
            PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s)))->toStdString();
        QVERIFY(f.put(u"thumbnail.json"_s,
                      text({{"file", "thumbnail.png"}, {"edl_sha256", stamp}, {"chosen", "thumbnail.png"}})));
        auto model = f.model();
        const std::shared_ptr<project::CutDocument> cut = project::CutDocument::forEditDir(f.edit());
        // This first refresh gives the document the cut that the stamp was made from. The rewrite
        // further down is then a change when it is refreshed again.
        test::await(cut->refresh());
        test::await(model->loadFromFolder());
        QCOMPARE(model->thumbnailURLText(), f.file(u"thumbnail.png"_s));
        QCOMPARE(model->staleThumbnail(), std::nullopt);

        // Still older than the picture: only the cut's bytes tell it is another one.
        QVERIFY(f.putCut(PublishFixture::t(20), true));
        // Set up after the folder is loaded, so only signals caused by the new cut are counted.
        QSignalSpy marked(model.get(), &PublishModel::staleThumbnailChanged);
        // Refreshing the document is all the test does here. The model is not called, so it has to
        // notice the change by itself.
        test::await(cut->refresh());
        QTRY_COMPARE(marked.count(), 1);
        QCOMPARE(model->staleThumbnailText(), f.file(u"thumbnail.png"_s));
        // The picture moves from the choice to the stale mark and is not held in both places.
        QCOMPARE(model->thumbnailURL(), std::nullopt);
    }

    // A picture under the thumbnail's name that is a link (out of the folder or within it) is
    // neither shown nor taken as the choice: a received folder may link to anything.
    void aLinkedThumbnailIsNotTaken_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::newRow("link out of the folder") << true;
        QTest::newRow("link within the folder") << false;
    }
    void aLinkedThumbnailIsNotTaken()
    {
        QFETCH(bool, outside);
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t(10)));
        // The root lies outside the edit folder, so the first row makes a link that leaves the
        // folder and the second one that stays in it.
        const QString target = outside ? f.root() + u"/picture.png"_s : f.file(u"picture.png"_s);
        QFile picture(target);
        QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write("png") == 3);
        picture.close();
        QVERIFY(QFile::link(target, f.file(u"thumbnail.png"_s)));
        // Makes the picture inside the folder newer than the cut, 40 against 10, so that age is
        // not what rules it out. A target outside is not found under this name in the edit folder,
        // hence the alternative.
        QVERIFY(f.touch(u"picture.png"_s, PublishFixture::t(40)) || outside);
        auto model = f.model();
        test::await(model->loadFromFolder());
        QCOMPARE(model->thumbnailURL(), std::nullopt);
    }

    // The choice is only recorded into a record that is there and readable, for a picture of the
    // folder itself.
    void choiceRecordsNothing_data()
    {
        QTest::addColumn<QString>("picture"); // below the edit folder
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("no record") << u"thumbnail.png"_s << QByteArray();
        // Cut off in the middle of a value, so it does not parse. Recording a choice must not
        // replace it with a fresh record.
        QTest::newRow("broken record") << u"thumbnail.png"_s << QByteArray("{\"file\": ");
        // The record itself is fine here; the picture is refused because it lies below the folder
        // and not directly in it.
        QTest::newRow("in a subfolder") << u"thumb/thumbnail.png"_s << QByteArray(R"({"file": "x.png"})");
    }
    void choiceRecordsNothing()
    {
        QFETCH(QString, picture);
        QFETCH(QByteArray, record);
        PublishFixture f;
        if (!record.isEmpty())
            QVERIFY(f.put(u"thumbnail.json"_s, record));
        QVERIFY(!PublishModel::recordChosenThumbnail(f.file(picture), f.edit()));
        QCOMPARE(test::readFile(f.file(u"thumbnail.json"_s)), record);
    }

    // The pick's inputs go into the record beside what the engine and the choice wrote there, and
    // come back as they were; a record that is no object is not overwritten.
    void inputsKeepTheRestOfTheRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("written");
        // Unlike a choice, the inputs may create the record when there is none.
        QTest::newRow("no record yet") << QByteArray() << true;
        QTest::newRow("a record the engine wrote")
            << QByteArray(R"({"file": "thumbnail.png", "edl_sha256": "abc", "chosen": "thumbnail.png", )"
                          R"("overlay_badge": "EP 1", "quality_tier": "safe"})")
            << true;
        // Valid JSON can be refused too: an array has no place for named fields, and replacing it
        // would lose what it holds.
        QTest::newRow("no object") << QByteArray("[1]") << false;
        QTest::newRow("broken") << QByteArray("{\"file\": ") << false;
    }
    void inputsKeepTheRestOfTheRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, written);
        PublishFixture f;
        if (!record.isEmpty())
            QVERIFY(f.put(u"thumbnail.json"_s, record));
        // The portrait is an absolute path, since a relative one is not read back. The side is
        // "right" here, so that the later change to "left" shows.
        const ThumbnailRecord::Inputs inputs{f.root() + u"/me.png"_s, u"#9 LIVE"_s, u"right"_s, u"abc"_s};
        QCOMPARE(ThumbnailRecord::recordInputs(inputs, f.edit()), written);
        if (!written) {
            // A refusal must leave the bytes as they were, not just the parsed content.
            QCOMPARE(test::readFile(f.file(u"thumbnail.json"_s)), record);
            return;
        }
        QCOMPARE(ThumbnailRecord::recordedInputs(f.edit()), inputs);
        if (!record.isEmpty()) {
            const Json after = readRecord(f);
            QCOMPARE(after.value("file", ""), "thumbnail.png");
            QCOMPARE(after.value("chosen", ""), "thumbnail.png");
            QCOMPARE(after.value("quality_tier", ""), "safe");
            // The record is also read through the functions the program uses, to show that added
            // inputs do not disturb the choice or the stamp of the picture.
            QCOMPARE(ThumbnailRecord::recordedChoice(f.edit()).name, u"thumbnail.png"_s);
            QCOMPARE(ThumbnailRecord::cutStampOf(f.file(u"thumbnail.png"_s), f.edit()), u"abc"_s);
        }
        // A field given as none leaves the record.
        QVERIFY(ThumbnailRecord::recordInputs(
            {inputs.referencePortrait, std::nullopt, u"left"_s, std::nullopt}, f.edit()));
        // The second call therefore replaces the set of inputs and does not merge into it: a
        // caller that wants to keep the badge has to pass it again.
        QVERIFY(!readRecord(f).contains("overlay_badge"));
        QCOMPARE(ThumbnailRecord::recordedInputs(f.edit()).overlaySide, u"left"_s);
    }

    void inputsTheRecordDoesNotHold_data()
    {
        // Each row spoils a single field, and the result has to equal default inputs, so a value
        // of the wrong type or form reads as if it were absent and raises no error.
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("relative portrait") << QByteArray(R"({"reference_portrait": "me.png"})");
        QTest::newRow("portrait not text") << QByteArray(R"({"reference_portrait": 7})");
        // The tests above read back "left" and "right"; a word that is neither is dropped and not
        // passed on as a side.
        QTest::newRow("side in between") << QByteArray(R"({"overlay_side": "middle"})");
        QTest::newRow("badge not text") << QByteArray(R"({"overlay_badge": ["EP 9"]})");
        QTest::newRow("empty cut stamp") << QByteArray(R"({"overlay_edl_sha256": ""})");
    }
    void inputsTheRecordDoesNotHold()
    {
        QFETCH(QByteArray, record);
        PublishFixture f;
        QVERIFY(f.put(u"thumbnail.json"_s, record));
        QCOMPARE(ThumbnailRecord::recordedInputs(f.edit()), ThumbnailRecord::Inputs());
    }

    void emergencyConfirmation()
    {
        PublishFixture f;
        QVERIFY(f.put(u"thumbnail.png"_s, "png"));
        auto model = f.model();
        const auto unknown = thumbnails::ThumbnailQuality::unknown;
        // No picture is chosen yet, so there is nothing to confirm, even for the emergency
        // quality.
        QVERIFY(!model->needsEmergencyThumbnailConfirmation(thumbnails::ThumbnailQuality::emergency));
        model->setThumbnailURL(f.file(u"thumbnail.png"_s));
        QVERIFY(!model->needsEmergencyThumbnailConfirmation(unknown));
        // Recorded as an emergency fallback in thumbnail.json, or known as one in memory.
        QVERIFY(model->needsEmergencyThumbnailConfirmation(thumbnails::ThumbnailQuality::emergency));
        // From here the model itself knows the quality, and that is enough even when the caller
        // passes unknown.
        model->thumbnails()->setQuality(thumbnails::ThumbnailQuality::emergency);
        QVERIFY(model->needsEmergencyThumbnailConfirmation(unknown));
        // The confirmation is kept per edit folder and not in the model, which still has the
        // emergency quality when it stops asking.
        thumbnails::ThumbnailPublishGate::confirm(f.edit());
        QVERIFY(!model->needsEmergencyThumbnailConfirmation(unknown));
        // Takes the confirmation back, so that it does not outlast the test's folder.
        thumbnails::ThumbnailPublishGate::withdrawConfirmation(f.edit());
    }
};

LUMVARDE_TEST(ThumbnailRecordTest)
#include "ThumbnailRecordTest.moc"
