/*
 * Checks when an upload is refused because its texts, video, subtitles or thumbnail no longer fit
 * the cut, and which hint the thumbnail step gives. A test writes files with exact modification
 * times, builds a model over the folder and asks gate() for one refusal, where nullopt means that
 * check has no objection. The file facts are read again on each call to gate(), so a touched or
 * deleted file shows in the next answer. Title, thumbnail path and caption list belong to the
 * model and are set before asking.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "publish/UploadGate.h"

#include "publish/PublishModel.h"
#include "support/EditFolder.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using lumvarde::test::PublishFixture;

namespace {

// Spelled out instead of taken from the gate, so a changed wording fails the tests. The same text
// answers for a video that is missing altogether.
const QString mp4Refusal =
    u"Upload refused: the MP4 is older than the cut and may still contain what you removed "
    u"since. Export the video again."_s;
// Three reasons to refuse a thumbnail follow: its file time is not after the cut, its record names
// another cut, or it has no record while the cut has a removed passage.
const QString thumbnailOlder =
    u"Upload refused: the thumbnail is older than the cut and may still show what you "
    u"removed since. Generate the thumbnail again."_s;
const QString earlierCut =
    u"Upload refused: the thumbnail was made for an earlier cut and may still show what "
    u"you removed since. Generate the thumbnail again."_s;
const QString nothingRecords =
    u"Upload refused: nothing records which cut the thumbnail was made for, and the cut now has a removed or "
    u"redacted passage it may still show. Generate the thumbnail again; the new picture records the cut."_s;

// The checks over the model's folder as it is now, as the upload reads it on its worker.
UploadGate gate(const PublishModel &model)
{
    // Built anew for each question; keeping one gate across a change to the folder would not test
    // what the upload sees then.
    return UploadGate(model, UploadGate::readFacts(model.folder(), model.thumbnailURL()));
}

} // namespace

class PublishRefusalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void staleYoutubeMd()
    {
        PublishFixture f;
        auto model = f.model();
        // With neither a cut nor youtube.md there is nothing to compare and so no refusal.
        QCOMPARE(gate(*model).staleYoutubeMDUploadRefusal(), std::nullopt);
        QVERIFY(f.putCut(PublishFixture::t(10)));
        // Equal times count as older: 10 against a cut at 10 is refused, and 11 below passes.
        // Which was written first cannot be told from equal times.
        QVERIFY(f.put(u"youtube.md"_s, "TITEL\nx", PublishFixture::t(10)));
        QCOMPARE(
            gate(*model).staleYoutubeMDUploadRefusal(),
            u"Upload refused: youtube.md is older than the cut. Generate the YouTube texts again so title, "
            u"description and chapters match the video."_s);
        QVERIFY(f.touch(u"youtube.md"_s, PublishFixture::t(11)));
        QCOMPARE(gate(*model).staleYoutubeMDUploadRefusal(), std::nullopt);
    }

    void placeholder_data()
    {
        QTest::addColumn<bool>("useYoutubeMd");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("fields clean") << false << u"Titel"_s << QByteArray() << QString();
        // Two markers exist, one English and one German. The message names each field that holds
        // one but quotes a single marker, in the next row the one from the title.
        QTest::newRow("title and tags, English marker quoted")
            << true << u"Titel"_s
            << QByteArray("TITEL\n[BRAIN ENDPOINT NEEDED: t]\nTAGS\n[BRAIN-ENDPUNKT NÖTIG]\n")
            << u"Upload refused: Title, Tags still contain the engine placeholder ([BRAIN ENDPOINT NEEDED…). "
               u"Regenerate youtube.md with an assistant that answers, or replace the fields by hand."_s;
        // The file has a description and no title, so the title comes from the form, and with it
        // the marker.
        QTest::newRow("file title empty, form title has the marker")
            << true << u"[BRAIN-ENDPUNKT NÖTIG x"_s << QByteArray("BESCHREIBUNG\nok\n")
            << u"Upload refused: Title still contain the engine placeholder ([BRAIN-ENDPUNKT NÖTIG…). "
               u"Regenerate youtube.md with an assistant that answers, or replace the fields by hand."_s;
        QTest::newRow("file not used")
            << false << u"Titel"_s << QByteArray("TITEL\n[BRAIN ENDPOINT NEEDED: t]\n") << QString();
        // The byte 0xff cannot occur in UTF-8, so the file's marker is not considered and the
        // form's title, which has none, decides.
        QTest::newRow("unreadable file falls back to the fields")
            << true << u"Titel"_s << QByteArray("TITEL\n[BRAIN ENDPOINT NEEDED\xff]\n") << QString();
    }
    void placeholder()
    {
        QFETCH(bool, useYoutubeMd);
        QFETCH(QString, title);
        QFETCH(QByteArray, file);
        QFETCH(QString, refusal);
        PublishFixture f;
        if (!file.isEmpty())
            QVERIFY(f.put(u"youtube.md"_s, file));
        auto model = f.model();
        model->setUseYoutubeMd(useYoutubeMd);
        model->setTitle(title);
        // value_or() turns "no refusal" into an empty string, which is how the rows write it.
        QCOMPARE(gate(*model).placeholderUploadRefusal().value_or(QString()), refusal);
    }

    void videoOfTheSameMomentAsTheOldCut()
    {
        PublishFixture f;
        // Uses the second name a cut can have, `edl.json`, so the check has to find the cut there
        // too.
        QVERIFY(f.putCut(PublishFixture::t(10), false, u"edl.json"_s));
        QVERIFY(f.put(u"render.mp4"_s, "video", PublishFixture::t(10)));
        auto model = f.model();
        QCOMPARE(gate(*model).staleDeliveryUploadRefusal(), mp4Refusal);
        QVERIFY(f.touch(u"render.mp4"_s, PublishFixture::t(11)));
        QCOMPARE(gate(*model).staleDeliveryUploadRefusal(), std::nullopt);
        // A missing video is refused like an old one; it must not pass for want of a time to
        // compare.
        QVERIFY(QFile::remove(f.file(u"render.mp4"_s)));
        QCOMPARE(gate(*model).staleDeliveryUploadRefusal(), mp4Refusal);
    }

    void subtitlesOlderThanTheCut()
    {
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t(10)));
        // Newer than the cut, so the refusal can come from the subtitles alone. Of those,
        // `final.srt` at 20 passes and `final.en.srt` at 5 is the one named.
        QVERIFY(f.put(u"render.mp4"_s, "video", PublishFixture::t(20)));
        QVERIFY(f.put(u"final.srt"_s, "1", PublishFixture::t(20)));
        QVERIFY(f.put(u"final.en.srt"_s, "1", PublishFixture::t(5)));
        auto model = f.model();
        // Fills the model's caption list before the gate is built over that model.
        model->collectCaptions();
        QCOMPARE(
            gate(*model).staleDeliveryUploadRefusal(),
            u"Upload refused: these subtitles are older than the cut: final.en.srt. Export the video again. "
            u"If a file is still older afterwards, such as final.en.srt without English subtitles, delete it."_s);
    }

    void thumbnail_data()
    {
        QTest::addColumn<bool>("forceCut");
        QTest::addColumn<int>("pictureAt");
        QTest::addColumn<QByteArray>("record"); // "%1" stands for the current cut's stamp
        QTest::addColumn<QString>("refusal");

        // The picture has the cut's own time, 10, and the tie is refused as for the video. The
        // other rows use 20, so their outcome depends on the record and the cut.
        QTest::newRow("older than the cut") << false << 10 << QByteArray() << thumbnailOlder;
        QTest::newRow("made for this cut")
            << true << 20 << QByteArray(R"({"file": "thumbnail.png", "edl_sha256": "%1"})") << QString();
        // Nothing is removed in this cut and the picture is newer, yet a stamp that does not match
        // is enough to refuse.
        QTest::newRow("made for an earlier cut")
            << false << 20 << QByteArray(R"({"file": "thumbnail.png", "edl_sha256": "00ff"})") << earlierCut;
        // Without a record the cut itself decides: this row passes, while the next one, with a
        // force-cut span from 10 to 12, is refused.
        QTest::newRow("unstamped, nothing removed") << false << 20 << QByteArray() << QString();
        QTest::newRow("unstamped, a passage removed") << true << 20 << QByteArray() << nothingRecords;
    }
    void thumbnail()
    {
        QFETCH(bool, forceCut);
        QFETCH(int, pictureAt);
        QFETCH(QByteArray, record);
        QFETCH(QString, refusal);
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t(10), forceCut));
        QVERIFY(f.put(u"render.mp4"_s, "video", PublishFixture::t(20)));
        QVERIFY(f.put(u"thumbnail.png"_s, "png", PublishFixture::t(pictureAt)));
        if (!record.isEmpty()) {
            // The stamp is taken from the cut just written, since a force-cut span changes it.
            // Dereferencing relies on that file being there, which the check on putCut() above
            // ensures.
            const QString stamp =
                *PublishModel::cutStamp(support::EditFolder::holding(f.file(u"edit.edl.json"_s)));
            // The row with the fixed stamp has no `%1`; arg() then returns the text unchanged and
            // Qt prints a warning.
            QVERIFY(f.put(u"thumbnail.json"_s, QString::fromUtf8(record).arg(stamp).toUtf8()));
        }
        auto model = f.model();
        model->setThumbnailURL(f.file(u"thumbnail.png"_s));
        QCOMPARE(gate(*model).staleDeliveryUploadRefusal().value_or(QString()), refusal);
    }

    void consentHints()
    {
        PublishFixture f;
        auto model = f.model();
        QCOMPARE(model->thumbnailConsentHint(), std::nullopt);
        model->thumbnails()->setNeedsImages(true);
        QCOMPARE(model->thumbnailConsentHint(), PublishModel::thumbnailNeedsImagesHint());
        // The missing images are still set here, so this shows that a missing consent takes
        // precedence. The hint names the address of the destination.
        model->thumbnails()->setConsentNeeded(
            AssistantDestination{u"openrouter"_s, u"https://openrouter.ai:443"_s});
        QCOMPARE(
            model->thumbnailConsentHint(),
            u"Thumbnail not requested: https://openrouter.ai:443 is not allowed yet. Choose AI generate in "
            u"the thumbnail panel and allow it."_s);
    }
};

LUMVARDE_TEST(PublishRefusalTest)
#include "PublishRefusalTest.moc"
