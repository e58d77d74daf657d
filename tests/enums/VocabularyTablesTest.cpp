/*
 * Holds the vocabulary tables against the enums they describe, and checks that QML sees the same
 * enum values as C++. The table test takes the number of cases from Qt's meta-object and the ids
 * from the rows, so a case added without a row fails without any edit here. The QML test builds a
 * small object from inline source and compares its properties with the C++ values.
 */
#include "TestMain.h"

#include "QmlWarnings.h"
#include "enums/Autonomy.h"
#include "enums/ContentProfile.h"
#include "enums/CutLevel.h"

#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Lumvarde_EnumsPlugin)

using namespace lumvarde::enums;
using namespace Qt::StringLiterals;

namespace {

// Collects the ids in row order, duplicates included, since the test finds repeats by counting
// them. Rows come in two shapes: a struct with an id member, or a pair whose second part is the
// id; the requires check picks the branch at compile time.
template <typename Table> QStringList idsOf(const Table &rows)
{
    QStringList ids;
    for (const auto &row : rows) {
        const std::string_view id = [&row] {
            if constexpr (requires { row.id; })
                return row.id;
            else
                return row.second;
        }();
        // The length is passed along because a string_view need not end in a null character.
        ids.append(QString::fromLatin1(id.data(), qsizetype(id.size())));
    }
    return ids;
}

} // namespace

// The vocabularies' tables: a case without its row, or two rows under one id, would store, send
// or show one level as another.
class VocabularyTablesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before every test function and every data row, so the warning rules hold
    // for each of them.
    void init()
    {
        lumvarde::test::failOnQmlWarnings();
        // The registration's own complaints too ("Invalid QML element name …").
        QTest::failOnWarning(QRegularExpression(u"QML"_s));
    }

    void everyCaseHasOneRowUnderItsOwnId_data()
    {
        QTest::addColumn<int>("cases");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("cut level") << QMetaEnum::fromType<CutLevel::Level>().keyCount()
                                   << idsOf(cutLevelRows);
        QTest::newRow("content profile")
            << QMetaEnum::fromType<ContentProfile::Profile>().keyCount() << idsOf(contentProfileRows);
        QTest::newRow("autonomy") << QMetaEnum::fromType<Autonomy::Level>().keyCount() << idsOf(autonomyRows);
    }

    void everyCaseHasOneRowUnderItsOwnId()
    {
        QFETCH(int, cases);
        QFETCH(QStringList, ids);
        QCOMPARE(ids.size(), cases);
        // A set drops repeats: ids a, b, b match three cases above but leave a set of two, which
        // fails here.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        QVERIFY(!ids.contains(QString()));
    }

    // The views compare against the same cases C++ uses.
    void qmlReadsTheCases()
    {
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Lumvarde.Enums\n"
                          "QtObject { property int level: CutLevel.Custom; "
                          "property int profile: ContentProfile.Mixed }",
                          QUrl(u"qrc:/VocabularyTablesTest.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        // create() returns null when the source does not compile, for instance on an unknown
        // import; the error string then says why.
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("level").toInt(), int(CutLevel::Level::Custom));
        QCOMPARE(object->property("profile").toInt(), int(ContentProfile::Profile::Mixed));
    }
};

LUMVARDE_TEST(VocabularyTablesTest)
#include "VocabularyTablesTest.moc"
