/*
 * Checks the names of the logging categories and that a value wrapped in Log::priv shows in a log
 * line only when LUMVARDE_LOG_PRIVATE asks for it. For the second check a message handler stores
 * what Qt would have printed in a shared list, which is emptied before each data row. The
 * environment variable is dropped after each row, so one row's setting can't reach the next.
 */
#include "TestMain.h"

#include "support/Log.h"

#include <QTest>

namespace {

QStringList g_messages;

// Puts the category in front of the text, so one stored string lets a test check both.
void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_messages << QString::fromLatin1(context.category) + QLatin1Char(' ') + message;
}

} // namespace

class LogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        g_messages.clear();
        // qCInfo makes no message while its category's info level is off, so the levels are turned
        // on here.
        QLoggingCategory::setFilterRules(QStringLiteral("lumvarde.*=true"));
    }

    void cleanup() { qunsetenv("LUMVARDE_LOG_PRIVATE"); }

    void categoriesAreNamedUnderTheApplication_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("app") << QString::fromLatin1(Log::app().categoryName()) << "lumvarde.app";
        QTest::newRow("engine") << QString::fromLatin1(Log::engine().categoryName()) << "lumvarde.engine";
        QTest::newRow("library") << QString::fromLatin1(Log::library().categoryName()) << "lumvarde.library";
        QTest::newRow("settings") << QString::fromLatin1(Log::settings().categoryName())
                                  << "lumvarde.settings";
        QTest::newRow("crash") << QString::fromLatin1(Log::crash().categoryName()) << "lumvarde.crash";
        QTest::newRow("search") << QString::fromLatin1(Log::search().categoryName()) << "lumvarde.search";
        QTest::newRow("thumbnails") << QString::fromLatin1(Log::thumbnails().categoryName())
                                    << "lumvarde.thumbnails";
    }

    void categoriesAreNamedUnderTheApplication()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(name, expected);
    }

    void privateArgumentsAreMaskedUnlessAskedFor_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<bool>("clear");
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("1") << QByteArray("1") << true;
    }

    void privateArgumentsAreMaskedUnlessAskedFor()
    {
        QFETCH(QByteArray, env);
        QFETCH(bool, clear);
        // The null array of the "unset" row leaves the variable out altogether, which is a
        // different case from setting it to "0".
        if (!env.isNull())
            qputenv("LUMVARDE_LOG_PRIVATE", env);
        const auto previous = qInstallMessageHandler(capture);
        qCInfo(Log::library) << "opened" << 3 << "projects from"
                             << Log::priv(QStringLiteral("/home/a/secret.mov"));
        // The former handler goes back before the checks, as a failing one returns at once and
        // would leave capture installed.
        qInstallMessageHandler(previous);

        QCOMPARE(g_messages.size(), 1);
        const QString line = g_messages.first();
        QVERIFY(line.startsWith(QStringLiteral("lumvarde.library ")));
        QVERIFY(line.contains(QStringLiteral("3")));
        // Exactly one of the two must show: the path when clear is true, the placeholder when it
        // is false.
        QCOMPARE(line.contains(QStringLiteral("/home/a/secret.mov")), clear);
        QCOMPARE(line.contains(QStringLiteral("<private>")), !clear);
    }
};

LUMVARDE_TEST(LogTest)
#include "LogTest.moc"
