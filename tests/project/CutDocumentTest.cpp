#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "project/CutDocument.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

cuts::Json shorterCut()
{
    return cuts::document(
        cuts::Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 30, nullptr)}));
}

// The number of segments of the cut the document holds; -1 for none.
qsizetype segmentsOf(const CutDocument &document)
{
    return document.edl() ? document.edl()->segments.size() : -1;
}

} // namespace

class CutDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_edit = m_dir->filePath(u"p/edit"_s);
        QVERIFY(QDir().mkpath(m_edit));
        QVERIFY(cuts::write(m_edit + u"/edit.edl.json"_s, cuts::document(cuts::threeSegments())));
    }

    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void readsTheCutWithItsDigest()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QVERIFY(document->edl());
        QCOMPARE(document->edl()->segments.size(), 3);
        QCOMPARE(document->revision(), CutDocument::revisionOf(test::readFile(m_edit + u"/edit.edl.json"_s)));
    }

    void everySpellingOfTheFolderSharesOneDocument()
    {
        const std::shared_ptr<CutDocument> a = CutDocument::forEditDir(m_edit);
        const std::shared_ptr<CutDocument> b = CutDocument::forEditDir(m_dir->filePath(u"p/./edit/"_s));
        QCOMPARE(a.get(), b.get());
    }

    // The app's own writers and another program alike: the document reads the new bytes.
    void anOutsideRewriteIsReadWithoutBeingAsked_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("rewritten in place") << false;
        QTest::newRow("replaced by a rename") << true;
    }

    void anOutsideRewriteIsReadWithoutBeingAsked()
    {
        QFETCH(bool, replaced);
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        const QString before = document->revision();
        const QString file = m_edit + u"/edit.edl.json"_s;
        if (replaced) {
            QVERIFY(cuts::write(m_edit + u"/other.json"_s, shorterCut()));
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::rename(m_edit + u"/other.json"_s, file));
        } else {
            QVERIFY(cuts::write(file, shorterCut()));
        }
        QTRY_COMPARE(segmentsOf(*document), 2);
        QVERIFY(document->revision() != before);

        // A second rewrite after a replace is seen as well: the new file is watched.
        QVERIFY(cuts::write(file, cuts::document(cuts::threeSegments())));
        QTRY_COMPARE(document->revision(), before);
    }

    void sameBytesAreNoChange()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QSignalSpy changed(document.get(), &CutDocument::changed);
        test::await(document->refresh());
        QCOMPARE(changed.count(), 0);
    }

    // A refresh asked while an earlier read runs ends only after a read that saw its state.
    void aRefreshDuringAReadSeesTheLaterFile()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QCoro::Task<> first = document->refresh();
        QVERIFY(cuts::write(m_edit + u"/edit.edl.json"_s, shorterCut()));
        QCoro::Task<> second = document->refresh();
        test::await(std::move(second));
        QCOMPARE(document->edl()->segments.size(), 2);
        test::await(std::move(first));
    }

    void anUnreadableCutSaysWhy()
    {
        test::writeFile(m_edit + u"/edit.edl.json"_s, "{ not json");
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QVERIFY(!document->edl());
        QVERIFY(!document->readError().isEmpty());
        QVERIFY(!document->revision().isEmpty());
    }

private:
    std::unique_ptr<test::TempDir> m_dir;
    QString m_edit;
};

LUMVARDE_TEST(CutDocumentTest)
#include "CutDocumentTest.moc"
