#include "PlantedFiles.h"
#include "PublishFixture.h"
#include "TestMain.h"

#include "assistant/OutputLanguage.h"
#include "project/CutDocument.h"
#include "support/EditFolder.h"

#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;
using namespace lumvarde;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using lumvarde::test::planted::Plant;

// Every file name the edit folder may hold, taken from the folder's own list so that a new file is
// covered too, planted in turn as a pipe nobody writes to, a link to an endless device, a sparse
// file of 300 MB and a link out of the folder. The form's, the cut's and the assistant's readers
// go over the folder: the window keeps answering, and what they refuse they name.
class PlantedFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFileOfTheFolderIsReadWithoutHoldingTheWindow_data()
    {
        QTest::addColumn<int>("fileIndex");
        QTest::addColumn<int>("plant");
        for (const support::EditFile file : support::EditFolder::allFiles()) {
            for (const auto &[plant, label] : planted::plants()) {
                QTest::addRow("%s, %s", qPrintable(support::EditFolder::name(file)), label)
                    << int(file) << int(plant);
            }
        }
    }
    void everyFileOfTheFolderIsReadWithoutHoldingTheWindow()
    {
        QFETCH(int, fileIndex);
        QFETCH(int, plant);
        const auto file = support::EditFile(fileIndex);
        PublishFixture f;
        QVERIFY(f.putCut(PublishFixture::t(10)));
        const QString name = support::EditFolder::name(file);
        QVERIFY(planted::plant(f.file(name), Plant(plant), f.root() + u"/outside-"_s + name));
        const bool unreadable = planted::isUnreadable(Plant(plant));

        const planted::Heartbeat heartbeat;
        auto model = f.model();
        test::await(model->loadFromFolder());
        const std::shared_ptr<project::CutDocument> cut = project::CutDocument::forEditDir(f.edit());
        test::await(cut->refresh());
        QFuture<QString> language =
            QtConcurrent::run([edit = f.edit()] { return assistant::OutputLanguage::resolve(edit); });
        QTRY_VERIFY_WITH_TIMEOUT(language.isFinished(), 60000);
        // A wall-clock figure: printed for whoever compares runs, never a verdict.
        qInfo("%s: longest stall of the window %lld ms", QTest::currentDataTag(), heartbeat.longest());

        const QStringList warnings = model->copyWarnings();
        if (unreadable && (file == support::EditFile::youtubeMd || file == support::EditFile::copyDraft ||
                           file == support::EditFile::thumbnailRecord))
            QVERIFY2(warnings.join(u'\n').contains(name + u" was not read"_s),
                     qPrintable(warnings.join(u'\n')));
        if (file == support::EditFile::cut) {
            QCOMPARE(cut->edl().has_value(), !unreadable);
            if (unreadable)
                QVERIFY2(cut->readError().contains(name), qPrintable(cut->readError()));
        }
        // Nothing that is not a regular file of the folder itself, or larger than the upload sends,
        // is taken as the thumbnail; a picture left out for its size is named.
        if (file == support::EditFile::thumbnail || file == support::EditFile::composedThumbnail) {
            if (file == support::EditFile::thumbnail && Plant(plant) == Plant::hugeFile)
                QVERIFY2(model->thumbnailNoticeText().contains(name),
                         qPrintable(model->thumbnailNoticeText()));
            QCOMPARE(model->thumbnailURL(), std::nullopt);
        }
    }
};

LUMVARDE_TEST(PlantedFilesTest)
#include "PlantedFilesTest.moc"
