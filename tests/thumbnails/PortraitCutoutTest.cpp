/*
 * Cuts the person out of real portrait pictures in temporary folders and checks the result. A good
 * cut yields the path of a PNG with the portrait's size, a clear background and soft edges; a bad
 * one yields a Failure whose kind or message is checked. The slots set up their own files and
 * share no state, so they can run alone or in another order. Towards the end come the mean
 * coverage of a mask, the equality of failures and the cut made on a worker.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "ThumbnailFixtures.h"

#include "thumbnails/PortraitCutout.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace Qt::StringLiterals;
namespace thumbs = lumvarde::test::thumbs;
using PortraitCutoutFailure = thumbnails::PortraitCutout::Failure;

namespace {

// Turns an outcome into a plain path that QCOMPARE can hold against the expected one. A failure is
// logged and becomes an empty string, which cannot equal a non-empty output path, so the
// comparison fails with the reason in the test log.
QString writtenOrFail(const thumbnails::PortraitCutout::Outcome &outcome)
{
    if (const auto *failure = std::get_if<PortraitCutoutFailure>(&outcome)) {
        qWarning() << "cut-out failed:" << failure->message();
        return {};
    }
    return std::get<QString>(outcome);
}

} // namespace

class PortraitCutoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theAstronautIsCutOut()
    {
        const test::TempDir dir;
        // The folder does not exist yet; it is made.
        const QString out = dir.filePath(u"thumb/thumbnail.cutout.png"_s);
        QCOMPARE(writtenOrFail(thumbnails::PortraitCutout::cutout(thumbs::astronaut(), out)), out);

        // The file is read back from disk rather than taken from memory, so the format, size and
        // colour space checked below are those a later reader of the PNG gets.
        QImageReader reader(out);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage cut = reader.read();
        const QImage portrait(thumbs::astronaut());
        QCOMPARE(cut.size(), portrait.size());
        QVERIFY(thumbs::isRgba8Png(out));
        QCOMPARE(cut.colorSpace(), QColorSpace(QColorSpace::SRgb));
        // The last column and row are one less than the size: a width of 512, say, ends at x =
        // 511, and pixel() needs a position inside the picture.
        const int w = cut.width() - 1;
        const int h = cut.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            QCOMPARE(qAlpha(cut.pixel(corner)), 0);
        // The face keeps the portrait's own pixels, fully opaque.
        const QPoint face(112, 62);
        QCOMPARE(qAlpha(cut.pixel(face)), 255);
        // The mask 0xFFFFFF drops the alpha byte of the ARGB value, so only red, green and blue
        // are compared. PNG is lossless, which is why the match can be exact.
        QCOMPARE(cut.pixel(face) & 0xFFFFFF, portrait.pixel(face) & 0xFFFFFF);
        // Soft edges: some alpha between the two.
        bool partial = false;
        // Both loops also test partial, so the scan ends at the first half-clear pixel. A mask cut
        // hard to 0 and 255 would be scanned to its end and fail the check after the loops.
        for (int y = 0; y < cut.height() && !partial; ++y) {
            for (int x = 0; x < cut.width() && !partial; ++x)
                partial = qAlpha(cut.pixel(x, y)) > 0 && qAlpha(cut.pixel(x, y)) < 255;
        }
        QVERIFY(partial);

        // For a person to look at.
        QDir().mkpath(QStringLiteral(LUMVARDE_BINARY_DIR "/screenshots"));
        cut.save(QStringLiteral(LUMVARDE_BINARY_DIR "/screenshots/thumbnail-cutout.png"));
    }

    // The old content is no picture, so a file that loads afterwards proves the replacement. The
    // folder is listed with hidden files too, so that a leftover temporary file with a leading dot
    // would also show.
    void anExistingCutoutIsReplaced()
    {
        const test::TempDir dir;
        const QString out = dir.filePath(u"thumbnail.cutout.png"_s);
        QVERIFY(test::writeFile(out, "old"));
        QCOMPARE(writtenOrFail(thumbnails::PortraitCutout::cutout(thumbs::astronaut(), out)), out);
        QVERIFY(!QImage(out).isNull());
        // Nothing but the picture is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"thumbnail.cutout.png"_s});
    }

    // The rows cover a readable picture without a person, a file that is no picture and a path
    // that does not exist. The messages name only the file: gone/portrait.jpg is reported as
    // portrait.jpg.
    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("portrait");
        QTest::addColumn<QString>("message");
        QTest::newRow("cat") << thumbs::chelsea()
                             << u"No person detected in the portrait: thumbnail without cutout."_s;
        QTest::newRow("not a picture")
            << u"notes.txt"_s << u"Portrait could not be read (notes.txt): thumbnail without cutout."_s;
        QTest::newRow("missing") << u"gone/portrait.jpg"_s
                                 << u"Portrait could not be read (portrait.jpg): thumbnail without cutout."_s;
    }

    void failuresLeaveNoFile()
    {
        QFETCH(QString, portrait);
        QFETCH(QString, message);
        const test::TempDir dir;
        // A path from the fixtures is absolute and stays as it is; the relative names of the other
        // rows are placed in this run's temporary folder.
        if (!portrait.startsWith(u'/'))
            portrait = dir.filePath(portrait);
        // Only the text file is created. The row "missing" gets neither its file nor its folder,
        // so the read fails for that reason.
        if (portrait.endsWith(u".txt"_s))
            QVERIFY(test::writeFile(portrait, "Remember the milk.\n"));
        const QString out = dir.filePath(u"thumb/thumbnail.cutout.png"_s);

        const thumbnails::PortraitCutout::Outcome outcome = thumbnails::PortraitCutout::cutout(portrait, out);
        QVERIFY(std::holds_alternative<PortraitCutoutFailure>(outcome));
        QCOMPARE(std::get<PortraitCutoutFailure>(outcome).message(), message);
        QVERIFY(!QFileInfo::exists(out));
    }

    void anUnwritableFolderIsAWriteFailure()
    {
        // The permission bits do not stop root from writing, so the cut would succeed there and
        // the test would fail for no good reason.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        const test::TempDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"locked"_s));
        QVERIFY(
            QFile::setPermissions(dir.filePath(u"locked"_s), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const thumbnails::PortraitCutout::Outcome outcome = thumbnails::PortraitCutout::cutout(
            thumbs::astronaut(), dir.filePath(u"locked/thumbnail.cutout.png"_s));
        // Write permission comes back before the first check, because a failing QVERIFY returns
        // from the slot at once and would leave the folder locked.
        QFile::setPermissions(dir.filePath(u"locked"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(std::holds_alternative<PortraitCutoutFailure>(outcome));
        QCOMPARE(std::get<PortraitCutoutFailure>(outcome).kind(), PortraitCutoutFailure::Kind::writeFailed);
        QVERIFY(
            std::get<PortraitCutoutFailure>(outcome).message().startsWith(u"Cutout could not be saved ("_s));
    }

    // The output needs a folder named thumb, but a file holds that name, so the folder cannot be
    // made. The file must come through with its content unchanged.
    void aFileInPlaceOfTheFolderIsAWriteFailure()
    {
        const test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"thumb"_s), "a file, not a folder"));
        const thumbnails::PortraitCutout::Outcome outcome = thumbnails::PortraitCutout::cutout(
            thumbs::astronaut(), dir.filePath(u"thumb/thumbnail.cutout.png"_s));
        QVERIFY(std::holds_alternative<PortraitCutoutFailure>(outcome));
        QCOMPARE(std::get<PortraitCutoutFailure>(outcome).kind(), PortraitCutoutFailure::Kind::writeFailed);
        QCOMPARE(test::readFile(dir.filePath(u"thumb"_s)), QByteArray("a file, not a folder"));
    }

    // The rows sit on both sides of the 0.01 limit: 2/255 is about 0.0078 and falls short, 3/255
    // is about 0.0118 and is enough.
    void coverageIsAByteOf255_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("enough");
        QTest::newRow("2/255") << 2 << false;
        QTest::newRow("3/255") << 3 << true;
        QTest::newRow("none") << 0 << false;
        QTest::newRow("full") << 255 << true;
    }

    void coverageIsAByteOf255()
    {
        QFETCH(int, value);
        QFETCH(bool, enough);
        // Every pixel has the same value, so the mean is that value and the size of 40 rows by 30
        // columns has no influence.
        const cv::Mat mask(40, 30, CV_8UC1, cv::Scalar(value));
        QCOMPARE(thumbnails::PortraitCutout::meanCoverage(mask), float(value) / 255.0f);
        QCOMPARE(thumbnails::PortraitCutout::meanCoverage(mask) >= 0.01f, enough);
    }

    // Two failures are equal only if both the kind and the reason match: the same kind with "a"
    // and "b" differs, and so does the same "a" under two kinds.
    void failuresCompareByCaseAndReason()
    {
        QVERIFY(PortraitCutoutFailure::visionFailed(u"a"_s) != PortraitCutoutFailure::visionFailed(u"b"_s));
        QVERIFY(PortraitCutoutFailure::visionFailed(u"a"_s) == PortraitCutoutFailure::visionFailed(u"a"_s));
        QVERIFY(PortraitCutoutFailure::visionFailed(u"a"_s) != PortraitCutoutFailure::writeFailed(u"a"_s));
        QCOMPARE(PortraitCutoutFailure::visionFailed(u"Mask could not be applied"_s).message(),
                 u"Cutout failed (Mask could not be applied): thumbnail without cutout."_s);
    }

    void theMaskIsStretchedToAPortraitOfAnotherShape()
    {
        // A wide, large portrait is segmented at a reduced size; the mask comes back at its own size.
        const test::TempDir dir;
        const QString wide =
            thumbs::saved(thumbs::onCanvas(QImage(thumbs::astronaut()), 600), dir.filePath(u"wide.png"_s));
        const QString out = dir.filePath(u"cut.png"_s);
        QCOMPARE(writtenOrFail(thumbnails::PortraitCutout::cutout(wide, out)), out);
        QCOMPARE(QImage(out).size(), QSize(1280, 720));
    }

    // The worker variant is awaited and gives the same Outcome as the direct call, so it goes
    // through the same helper.
    void cuttingOnAWorkerIsAwaited()
    {
        const test::TempDir dir;
        const QString out = dir.filePath(u"cut.png"_s);
        QCOMPARE(
            writtenOrFail(test::await(thumbnails::PortraitCutout::cutoutOnWorker(thumbs::astronaut(), out))),
            out);
    }
};

LUMVARDE_TEST(PortraitCutoutTest)
#include "PortraitCutoutTest.moc"
