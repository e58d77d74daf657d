/*
 * Checks the gate that decides whether an edit folder's thumbnail may be published. The gate reads
 * a quality tier from the folder's thumbnail.json, weighs it with the tier passed in, a flag for
 * automatic publishing and a confirmation held for that folder, and answers with a text to show or
 * with nothing when publishing may go on. The tier rows are independent of one another, but
 * refusals() is a single ordered story: its later checks rely on the record and the confirmation
 * left by earlier lines.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "thumbnails/ThumbnailPublishGate.h"

#include <QDir>
#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

namespace {

// Given when the last argument of refusal() is false; a confirmation for the folder lifts it.
const QString pauseText =
    u"This thumbnail is an emergency fallback, below the series standard. Look at it, then "
    u"confirm publishing it, or generate a new one first."_s;
// Given when the last argument of refusal() is true; a confirmation does not lift it.
const QString stopText =
    u"Automatic publishing was stopped: the thumbnail is an emergency fallback, below the "
    u"series standard. Generate a thumbnail with the image model, or publish by hand after "
    u"checking it."_s;

} // namespace

class ThumbnailPublishGateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tierOnDisk_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<thumbnails::ThumbnailQuality>("tier");

        QTest::newRow("recorded for the picture")
            << QByteArray(R"({"file": "thumbnail.png", "quality_tier": "emergency"})")
            << thumbnails::ThumbnailQuality::emergency;
        // A record that names no file still counts for the picture asked about.
        QTest::newRow("no file named")
            << QByteArray(R"({"quality_tier": "safe"})") << thumbnails::ThumbnailQuality::safe;
        // The tier itself is valid here, but it describes a different file, so it must not be
        // carried over to thumbnail.png.
        QTest::newRow("another picture")
            << QByteArray(R"({"file": "candidate_1.png", "quality_tier": "emergency"})")
            << thumbnails::ThumbnailQuality::unknown;
        // Tier names match by exact case.
        QTest::newRow("capital E") << QByteArray(R"({"file": "thumbnail.png", "quality_tier": "Emergency"})")
                                   << thumbnails::ThumbnailQuality::unknown;
        QTest::newRow("not an object")
            << QByteArray("[\"emergency\"]") << thumbnails::ThumbnailQuality::unknown;
        QTest::newRow("no record") << QByteArray() << thumbnails::ThumbnailQuality::unknown;
    }
    void tierOnDisk()
    {
        QFETCH(QByteArray, record);
        QFETCH(thumbnails::ThumbnailQuality, tier);
        test::TempDir edit;
        // The empty row writes nothing, so it covers a missing thumbnail.json and not an empty
        // one.
        if (!record.isEmpty())
            QVERIFY(test::writeFile(edit.filePath(u"thumbnail.json"_s), record));
        QCOMPARE(thumbnails::ThumbnailPublishGate::tierOnDisk(edit.path(), edit.filePath(u"thumbnail.png"_s)),
                 tier);
    }

    void refusals()
    {
        test::TempDir edit;
        const QString picture = edit.filePath(u"thumbnail.png"_s);
        using thumbnails::ThumbnailPublishGate::refusal;
        // Without a picture there is nothing to hold back, even for an emergency tier under
        // automation.
        QCOMPARE(refusal(edit.path(), std::nullopt, thumbnails::ThumbnailQuality::emergency, true),
                 std::nullopt);
        QCOMPARE(refusal(edit.path(), picture, thumbnails::ThumbnailQuality::series, true), std::nullopt);
        QCOMPARE(refusal(edit.path(), picture, thumbnails::ThumbnailQuality::emergency, false), pauseText);

        // The record alone makes it an emergency picture too.
        QVERIFY(test::writeFile(edit.filePath(u"thumbnail.json"_s),
                                R"({"file": "thumbnail.png", "quality_tier": "emergency"})"));
        QCOMPARE(refusal(edit.path(), picture, thumbnails::ThumbnailQuality::series, false), pauseText);

        // Confirmed by way of a path with "." and ".." in it: the same folder.
        QVERIFY(QDir().mkpath(edit.filePath(u"sub"_s)));
        // The folder is confirmed under one spelling and looked up under others, so the gate has
        // to reduce paths to one form before comparing them.
        thumbnails::ThumbnailPublishGate::confirm(edit.path() + u"/./sub/../"_s);
        QVERIFY(thumbnails::ThumbnailPublishGate::isConfirmed(edit.path()));
        QCOMPARE(refusal(edit.path(), picture, thumbnails::ThumbnailQuality::series, false), std::nullopt);
        QCOMPARE(refusal(edit.path() + u"/."_s, picture, thumbnails::ThumbnailQuality::emergency, false),
                 std::nullopt);
        // Full automation never sends an emergency picture.
        QCOMPARE(refusal(edit.path(), picture, thumbnails::ThumbnailQuality::emergency, true), stopText);

        // A new run withdraws the confirmation.
        thumbnails::ThumbnailPublishGate::withdrawConfirmation(edit.path());
        // The record is still on disk, so the pause returns as soon as the confirmation is gone.
        QCOMPARE(refusal(edit.path(), picture, thumbnails::ThumbnailQuality::series, false), pauseText);
    }

    void labels()
    {
        QCOMPARE(label(thumbnails::ThumbnailQuality::unknown), QString());
        QCOMPARE(label(thumbnails::ThumbnailQuality::safe), u"Zero drift (real portrait)"_s);
        // The four are unknown, emergency, safe and series.
        QCOMPARE(support::allCases<thumbnails::ThumbnailQuality>().size(), 4);
        QCOMPARE(thumbnails::thumbnailQualityFromRecord(u"series"_s), thumbnails::ThumbnailQuality::series);
    }
};

LUMVARDE_TEST(ThumbnailPublishGateTest)
#include "ThumbnailPublishGateTest.moc"
