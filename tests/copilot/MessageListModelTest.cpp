/*
 * Checks the chat's list model through its signals, its role names and its rows, without building
 * a view. Each test fills a fresh model with one user and one assistant message, then compares
 * what the signal spies recorded or what data() returns. Spies and the model tester see only what
 * happens after they are created, so their place in a test decides what it covers.
 */
#include "TestMain.h"

#include "copilot/CopilotMessageListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde::copilot;
using namespace Qt::StringLiterals;

class MessageListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A message arriving is one row inserted at the end, never a reset: a view keeps its place.
    void messagesArriveAsAppendedRows()
    {
        CopilotMessageListModel model;
        // Attached before the first append, so every insertion is checked for consistent row
        // counts and signals; an inconsistency fails the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy counts(&model, &CopilotMessageListModel::countChanged);

        model.append(CopilotMessage::make(CopilotMessage::Role::user, u"Welche Pausen?"_s));
        const CopilotMessage answer =
            CopilotMessage::make(CopilotMessage::Role::assistant, u"Die zweite."_s, u"Claude"_s);
        model.append(answer);

        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 2);
        // rowsInserted carries parent, first row and last row. With one row present, the second
        // append must report first 1 and last 1.
        QCOMPARE(inserts.last().at(1).toInt(), 1);
        QCOMPARE(inserts.last().at(2).toInt(), 1);
        QCOMPARE(counts.count(), 2);
        QCOMPARE(model.property("count").toInt(), 2);
        QCOMPARE(model.messages().last(), answer);
    }

    // Qt Test runs the function of the same name without the suffix once for each row added here,
    // so a failure names its row.
    void rowsReadAsTheViewNamesThem_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("from the user") << 0 << "fromUser"_ba << QVariant(true);
        QTest::newRow("user text") << 0 << "text"_ba << QVariant(u"Welche Pausen?"_s);
        // A message made without a provider must read as an empty string, not as an invalid
        // variant, which would not compare equal.
        QTest::newRow("no provider") << 0 << "provider"_ba << QVariant(QString());
        QTest::newRow("no provider flag") << 0 << "hasProvider"_ba << QVariant(false);
        QTest::newRow("an answer") << 1 << "fromUser"_ba << QVariant(false);
        QTest::newRow("answer provider") << 1 << "provider"_ba << QVariant(u"Claude"_s);
        QTest::newRow("answer provider flag") << 1 << "hasProvider"_ba << QVariant(true);
    }
    void rowsReadAsTheViewNamesThem()
    {
        QFETCH(int, row);
        QFETCH(QByteArray, role);
        QFETCH(QVariant, expected);
        CopilotMessageListModel model;
        model.append(CopilotMessage::make(CopilotMessage::Role::user, u"Welche Pausen?"_s));
        model.append(CopilotMessage::make(CopilotMessage::Role::assistant, u"Die zweite."_s, u"Claude"_s));
        // Looks the role number up backwards from its name. An unknown name gives -1, so a renamed
        // role fails at the check below instead of reading some other role.
        const int key = model.roleNames().key(role, -1);
        QVERIFY(key >= 0);
        QCOMPARE(model.data(model.index(row), key), expected);
        QCOMPARE(model.data(model.index(row), model.roleNames().key("id")).toString(),
                 model.messages().at(row).id.toString(QUuid::WithoutBraces));
    }

    // A turn withdrawn before it was sent leaves as its one row; an unknown id changes nothing.
    void aWithdrawnTurnLeavesAsItsRow()
    {
        CopilotMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const CopilotMessage first = CopilotMessage::make(CopilotMessage::Role::assistant, u"Hallo."_s);
        const CopilotMessage turn = CopilotMessage::make(CopilotMessage::Role::user, u"Noch eine Frage"_s);
        model.append(first);
        model.append(turn);
        // Created after the two appends, so both counts start at zero and cover the removals
        // alone.
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        // A fresh random id matches neither message, so remove() must return false and emit
        // nothing.
        QVERIFY(!model.remove(QUuid::createUuid()));
        QCOMPARE(removes.count(), 0);
        QVERIFY(model.remove(turn.id));
        QCOMPARE(removes.count(), 1);
        // The withdrawn turn was appended second, so the removed range starts at row 1 and the
        // first message remains.
        QCOMPARE(removes.first().at(1).toInt(), 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.messages(), QList<CopilotMessage>{first});
    }
};

LUMVARDE_TEST(MessageListModelTest)
#include "MessageListModelTest.moc"
