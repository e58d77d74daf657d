/*
 * Checks that RecordListModel turns a whole new list of records into small insert, remove and
 * change signals, and falls back to a reset where rows are reordered or ids repeat. Lists are
 * written as short text specs: rows() builds records from one, and shown() reads the model back
 * into the same notation. A test fills the model, attaches its signal spies, sets the second list
 * and then compares both the content and the signal counts.
 */
#include "TestMain.h"

#include "ui/RecordListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde::ui;
using namespace Qt::StringLiterals;

namespace {

QVariantMap row(const QString &id, const QString &text)
{
    return {{u"id"_s, id}, {u"text"_s, text}};
}

QList<QVariantMap> rows(const QString &spec)
{
    // "a b c" → rows a, b, c whose text is their id; "a:x" gives a the text x.
    QList<QVariantMap> out;
    // Skipping empty parts makes the spec "" an empty list rather than one row with an empty id.
    for (const QString &item : spec.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u':');
        // Without a colon there is no second part and the id serves as the text: "b:new" gives the
        // text new, "b" gives b.
        out << row(parts.at(0), parts.value(1, parts.at(0)));
    }
    return out;
}

QString shown(const RecordListModel &model)
{
    QStringList items;
    for (int i = 0; i < model.rowCount(); ++i) {
        // The roles follow the order of the names given to the constructor, from Qt::UserRole + 1
        // on: id first, then text.
        const QString id = model.data(model.index(i), Qt::UserRole + 1).toString();
        const QString text = model.data(model.index(i), Qt::UserRole + 2).toString();
        // Leaves out a text equal to the id, the reverse of rows(), so the result can be compared
        // with the spec itself.
        items << (id == text ? id : id + u':' + text);
    }
    return items.join(u' ');
}

} // namespace

class RecordListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesAreAnnouncedAsTheLeastEdit_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("resets");
        QTest::newRow("append one") << "a b"
                                    << "a b c" << 1 << 0 << 0 << 0;
        // New rows next to each other go in as one run.
        QTest::newRow("first rows") << ""
                                    << "a b" << 1 << 0 << 0 << 0;
        QTest::newRow("insert in the middle") << "a c"
                                              << "a b c" << 1 << 0 << 0 << 0;
        QTest::newRow("a run in the middle") << "a d"
                                             << "a b c d" << 1 << 0 << 0 << 0;
        // Three runs, a, then c with c2, then e with f, go in around b and d, which stay. Five new
        // rows thus give three signals.
        QTest::newRow("runs around the rows that stay") << "b d"
                                                        << "a b c c2 d e f" << 3 << 0 << 0 << 0;
        QTest::newRow("remove a run") << "a b c d"
                                      << "a d" << 0 << 1 << 0 << 0;
        QTest::newRow("edit in place") << "a b c"
                                       << "a b:new c" << 0 << 0 << 1 << 0;
        QTest::newRow("edit and append") << "a b"
                                         << "a:x b c" << 1 << 0 << 1 << 0;
        // Row b goes and d comes, while a and c keep their rows: one removal and one insertion.
        QTest::newRow("remove and insert") << "a b c"
                                           << "a c d" << 1 << 1 << 0 << 0;
        QTest::newRow("reorder resets") << "a b c"
                                        << "c a b" << 0 << 0 << 0 << 1;
        // With the same id twice, rows can't be matched by id.
        QTest::newRow("repeated ids reset") << "a b"
                                            << "a a" << 0 << 0 << 0 << 1;
        QTest::newRow("all gone") << "a b"
                                  << "" << 0 << 1 << 0 << 0;
    }

    void changesAreAnnouncedAsTheLeastEdit()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        RecordListModel model({u"id"_s, u"text"_s});
        // Fails the test if the model's signals and its content disagree during an edit, which the
        // counts below would not show.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Filled before the spies exist, so the first list is not counted.
        model.setRecords(rows(before));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &RecordListModel::countChanged);

        model.setRecords(rows(after));

        QCOMPARE(shown(model), after);
        // The cast is needed because QTEST compares with the int column, while size() returns
        // qsizetype.
        QTEST(int(inserted.size()), "inserted");
        QTEST(int(removed.size()), "removed");
        QTEST(int(changed.size()), "changed");
        QTEST(int(resets.size()), "resets");
        // The count is announced once after the whole edit, and not if it ends where it began.
        // Going from "b d" to seven rows takes three insertions but gives one signal; "a b c" to
        // "a c d" gives none.
        QCOMPARE(count.size(), rows(before).size() == rows(after).size() ? 0 : 1);
    }

    void recordsWithoutAnIdAreMatchedByPlace()
    {
        // No role is named id here, so place 0 is edited from "one" to "uno" and "two" is
        // appended, without a reset.
        RecordListModel model({u"text"_s});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecords(QVariantList{QVariantMap{{u"text"_s, u"one"_s}}});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRecords(
            QVariantList{QVariantMap{{u"text"_s, u"uno"_s}}, QVariantMap{{u"text"_s, u"two"_s}}});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.get(0).value(u"text"_s).toString(), u"uno"_s);
        QCOMPARE(model.rowCount(), 2);
        // A row past the end gives an empty map.
        QVERIFY(model.get(5).isEmpty());
    }
};

LUMVARDE_TEST(RecordListModelTest)
#include "RecordListModelTest.moc"
