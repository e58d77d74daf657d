#include "PublishFixture.h"
#include "TestMain.h"

#include "assistant/OutputLanguage.h"
#include "project/CutDocument.h"
#include "support/EditFolder.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumvarde;
using namespace lumvarde::publish;
using namespace lumvarde::test;

namespace {

enum class Plant { pipe, endlessDevice, hugeFile, linkOut };

// The longest time the GUI thread went without running its event loop while it was watched.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    [[nodiscard]] qint64 longest() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace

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
        const QList<std::pair<Plant, const char *>> plants{{Plant::pipe, "pipe"},
                                                           {Plant::endlessDevice, "link to /dev/zero"},
                                                           {Plant::hugeFile, "300 MB"},
                                                           {Plant::linkOut, "link out"}};
        for (const support::EditFile file : support::EditFolder::allFiles()) {
            for (const auto &[plant, label] : plants) {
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
        const QString path = f.file(name);
        QByteArray before = "{}";
        if (QFile existing(path); existing.open(QIODevice::ReadOnly))
            before = existing.readAll();
        QFile::remove(path);
        const QByteArray native = QFile::encodeName(path);
        switch (Plant(plant)) {
        case Plant::pipe:
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            break;
        case Plant::endlessDevice:
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
            break;
        case Plant::hugeFile: {
            const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::ftruncate(fd, 300 * 1024 * 1024), 0);
            ::close(fd);
            break;
        }
        case Plant::linkOut: {
            // The same bytes the name held, from a folder of their own.
            const QString outside = f.root() + u"/outside-"_s + name;
            QFile copy(outside);
            QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(before) == before.size());
            copy.close();
            QVERIFY(QFile::link(outside, path));
            break;
        }
        }
        const bool unreadable = Plant(plant) != Plant::linkOut;

        const Heartbeat heartbeat;
        auto model = f.model();
        test::await(model->loadFromFolder());
        const std::shared_ptr<project::CutDocument> cut = project::CutDocument::forEditDir(f.edit());
        test::await(cut->refresh());
        QFuture<QString> language =
            QtConcurrent::run([edit = f.edit()] { return assistant::OutputLanguage::resolve(edit); });
        QTRY_VERIFY_WITH_TIMEOUT(language.isFinished(), 60000);
        // A generous bound: a refused file is never waited on, so only a machine at its limit
        // comes near it.
        QVERIFY2(heartbeat.longest() < 200,
                 qPrintable(u"the window stalled %1 ms"_s.arg(heartbeat.longest())));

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
        // Nothing that is not a regular file of the folder itself is taken as the thumbnail (a huge
        // one is, and the upload refuses it where it reads it).
        if ((file == support::EditFile::thumbnail || file == support::EditFile::composedThumbnail) &&
            Plant(plant) != Plant::hugeFile)
            QCOMPARE(model->thumbnailURL(), std::nullopt);
    }
};

LUMVARDE_TEST(PlantedFilesTest)
#include "PlantedFilesTest.moc"
