/*
 * Exercises the opening of the bundled sample clip at two levels. The first tests call
 * materializeSampleClip directly and check which file ends up in the support folder; the later
 * ones run open against a TestApp store and read the result from its state: a selected project or
 * an import error. Each test builds its own temporary folders, so none depends on what another
 * left behind.
 */
#include "AppTestSupport.h"
#include "TestMain.h"

#include "app/SampleProjectOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using lumvarde::app::SampleProjectOpener;
using lumvarde::test::TempDir;
using lumvarde::test::TestApp;

namespace {

using Error = SampleProjectOpener::SampleProjectError;

// The default 2048 filler bytes are enough for tests that compare size and content, but they are
// not a playable video.
bool writeClip(const QString &resources, const QByteArray &bytes = QByteArray(2048, 'm'))
{
    return lumvarde::test::writeFile(SampleProjectOpener::resourceClipPath(resources), bytes);
}

} // namespace

class SampleProjectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFirstOpeningCopiesTheClipIntoItsOwnFolder()
    {
        TempDir resources, support;
        QVERIFY(writeClip(resources.path()));
        const auto copy = SampleProjectOpener::materializeSampleClip(resources.path(), support.path());
        QVERIFY(copy);
        QCOMPARE(copy.value(), support.filePath(u"Lumvarde/SampleProject/sample-clip.mp4"_s));
        QCOMPARE(lumvarde::test::readFile(copy.value()), QByteArray(2048, 'm'));
        // The shipped clip stays as it was.
        QCOMPARE(lumvarde::test::readFile(SampleProjectOpener::resourceClipPath(resources.path())),
                 QByteArray(2048, 'm'));
    }

    void anIntactCopyIsUsedAsItIs()
    {
        TempDir resources, support;
        QVERIFY(writeClip(resources.path()));
        const QString copy =
            SampleProjectOpener::materializeSampleClip(resources.path(), support.path()).value();
        // Same size, other bytes: proof that no second copy was made.
        QVERIFY(lumvarde::test::writeFile(copy, QByteArray(2048, 'x')));
        // The 'x' bytes must survive this second call; a fresh copy would bring back the 'm'
        // bytes.
        QCOMPARE(SampleProjectOpener::materializeSampleClip(resources.path(), support.path()).value(), copy);
        QCOMPARE(lumvarde::test::readFile(copy), QByteArray(2048, 'x'));
    }

    // The kind string selects the setup branch in the test body. The link row is handled by the
    // final else, so a new row needs a branch of its own.
    void whateverElseStandsAtTheCopysPlaceIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("truncated copy") << u"truncated"_s;
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("link to a file of the same size") << u"link"_s;
    }

    void whateverElseStandsAtTheCopysPlaceIsReplaced()
    {
        QFETCH(QString, kind);
        TempDir resources, support;
        QVERIFY(writeClip(resources.path()));
        const QString copy = support.filePath(u"Lumvarde/SampleProject/sample-clip.mp4"_s);
        if (kind == u"truncated") {
            // Same letter but 100 bytes instead of 2048, so only the size gives the damage away.
            QVERIFY(lumvarde::test::writeFile(copy, QByteArray(100, 'm')));
        } else if (kind == u"folder") {
            // Writing a file below the copy's path turns that path into a folder, and a non-empty
            // one, which a plain file removal cannot clear.
            QVERIFY(lumvarde::test::writeFile(copy + u"/inside.txt"_s, "x"));
        } else {
            // The target also has 2048 bytes, so a size check that follows the link would wrongly
            // accept it.
            QVERIFY(lumvarde::test::writeFile(support.filePath(u"elsewhere.mp4"_s), QByteArray(2048, 'e')));
            // QFile::link does not create missing parent folders.
            QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
            QVERIFY(QFile::link(support.filePath(u"elsewhere.mp4"_s), copy));
        }
        QCOMPARE(SampleProjectOpener::materializeSampleClip(resources.path(), support.path()).value(), copy);
        const QFileInfo info(copy);
        // isFile follows links and is true for a link to a file, hence the separate isSymLink
        // check.
        QVERIFY(info.isFile() && !info.isSymLink());
        QCOMPARE(lumvarde::test::readFile(copy), QByteArray(2048, 'm'));
        // Copying through the link instead of replacing it would have overwritten these 'e' bytes.
        if (kind == u"link")
            QCOMPARE(lumvarde::test::readFile(support.filePath(u"elsewhere.mp4"_s)), QByteArray(2048, 'e'));
    }

    void aBuildWithoutTheClipSaysSoInTheBannerAndCreatesNothing()
    {
        TempDir resources, support;
        const auto copy = SampleProjectOpener::materializeSampleClip(resources.path(), support.path());
        QVERIFY(!copy);
        QCOMPARE(copy.error().kind, Error::Kind::notBundled);
        QVERIFY(!QFileInfo::exists(support.filePath(u"Lumvarde"_s)));

        TestApp app(TestApp::configured());
        // A leftover title from an earlier error is planted so that the isEmpty check below proves
        // open clears it.
        app.store()->state()->setLastImportErrorTitle(u"Request refused"_s);
        lumvarde::test::await(SampleProjectOpener::open(app.store(), resources.path(), support.path()));
        QCOMPARE(app.store()->state()->lastImportError(), u"The video could not be imported."_s);
        QCOMPARE(app.store()->state()->lastImportErrorDetail(),
                 u"The sample clip is missing from this build of Lumvarde."_s);
        QVERIFY(app.store()->state()->lastImportErrorTitle().isEmpty());
        QVERIFY(app.store()->state()->selectedProjectID().isEmpty());
    }

    void noDataFolderIsReportedTheSameWay()
    {
        TempDir resources;
        QVERIFY(writeClip(resources.path()));
        TestApp app(TestApp::configured());
        // The third argument carries an error in place of a folder path. The clip does exist here,
        // so its absence cannot be what gets reported.
        lumvarde::test::await(SampleProjectOpener::open(
            app.store(), resources.path(), Error{Error::Kind::noApplicationSupportDirectory, {}}));
        QCOMPARE(app.store()->state()->lastImportErrorDetail(),
                 u"Lumvarde could not reach its data folder."_s);
        QVERIFY(app.store()->state()->selectedProjectID().isEmpty());
    }

    void openingTwiceReopensTheSameProject()
    {
        TempDir resources, support;
        QVERIFY(!lumvarde::test::makeTestClip(resources.path(), u"sample-clip.mp4"_s, 1).isEmpty());
        TestApp app(TestApp::configured());
        lumvarde::test::await(SampleProjectOpener::open(app.store(), resources.path(), support.path()));
        const QString first = app.store()->state()->selectedProjectID().text();
        // The ID's text is the project folder, placed beside the copied clip: sample-clip.mp4
        // gives edit/sample-clip.
        QCOMPARE(first, support.filePath(u"Lumvarde/SampleProject/edit/sample-clip"_s));
        QVERIFY(QFileInfo::exists(first + u"/project.app.json"_s));

        // Without this reset the comparison below would pass on the old selection even if the
        // second opening did nothing.
        app.store()->state()->setSelectedProjectID({});
        lumvarde::test::await(SampleProjectOpener::open(app.store(), resources.path(), support.path()));
        QCOMPARE(app.store()->state()->selectedProjectID().text(), first);
        // A second import of the same clip would show up here as 2.
        QCOMPARE(app.store()->library()->count(), 1);
    }
};

LUMVARDE_TEST(SampleProjectTest)
#include "SampleProjectTest.moc"
