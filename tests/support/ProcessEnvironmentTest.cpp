/*
 * Starts the installed GStreamer inside the test process, with a shell script in place of its
 * plugin scanner that records the environment it is given. Variables are set first, then the
 * environment is sealed, then GStreamer is started, and last the record is compared with the
 * listed names. That order is the point of the test: the scanner inherits whatever the process
 * holds at the moment it is started.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/ProcessEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

class ProcessEnvironmentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // GStreamer starts its plugin scanner from this process, with this process's environment: once
    // sealed (as main() does first), the scanner sees the listed names only.
    void thePluginScannerOfASealedProcessSeesOnlyListedNames()
    {
        QString scanner;
        QString plugin;
        // The folder is named after the architecture on some systems, such as x86_64-linux-gnu, so
        // each one is tried. Scanner and plugin must come from the same folder; if several match,
        // the last one is used.
        for (const QString &arch : QDir(u"/usr/lib"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = u"/usr/lib/"_s + arch;
            if (QFile::exists(folder + u"/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner"_s) &&
                QFile::exists(folder + u"/gstreamer-1.0/libgstcoreelements.so"_s)) {
                scanner = folder + u"/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner"_s;
                plugin = folder + u"/gstreamer-1.0/libgstcoreelements.so"_s;
            }
        }
        // Loaded at run time, so the test builds without GStreamer; version 0 selects
        // libgstreamer-1.0.so.0.
        QLibrary gstreamer(u"gstreamer-1.0"_s, 0);
        using InitCheck = int (*)(int *, char ***, void **);
        const auto initCheck = reinterpret_cast<InitCheck>(gstreamer.resolve("gst_init_check"));
        if (scanner.isEmpty() || !initCheck)
            QSKIP("GStreamer and its plugin scanner are not installed");

        test::TempDir dir;
        const QByteArray record = QFile::encodeName(dir.filePath(u"scanner-environment"_s));
        const QString recorder = dir.filePath(u"gst-plugin-scanner"_s);
        // The environment goes to a file because GStreamer talks to its scanner over standard
        // input and output. The exec then puts the real scanner in the script's place with the
        // same arguments, so the scan goes on as usual.
        QVERIFY(test::writeScript(recorder, "#!/bin/sh\nenv > '" + record + "'\nexec '" +
                                                QFile::encodeName(scanner) + "' \"$@\"\n"));
        // One plugin and a registry of our own: starting GStreamer scans it, through the scanner.
        QVERIFY(QDir().mkpath(dir.filePath(u"plugins"_s)));
        QVERIFY(QFile::link(plugin, dir.filePath(u"plugins/libgstcoreelements.so"_s)));
        qputenv("GST_PLUGIN_SCANNER_1_0", QFile::encodeName(recorder));
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", QFile::encodeName(dir.filePath(u"plugins"_s)));
        qputenv("GST_PLUGIN_PATH_1_0", QFile::encodeName(dir.filePath(u"plugins"_s)));
        // A registry that already knew the plugin would leave nothing to scan, and the script
        // would not be run.
        qputenv("GST_REGISTRY_1_0", QFile::encodeName(dir.filePath(u"registry.bin"_s)));
        // This variable can tell GStreamer to scan within its own process, which would start no
        // scanner.
        qunsetenv("GST_REGISTRY_FORK");
        // Keys under names no list of bad names foresees.
        qputenv("GH_PAT", "ghp_inheritedpat");
        // The values of these key variables contain the word "inherited", which the loop below
        // searches for, so a value that turns up under another name is caught too.
        qputenv("OPENAI_API_KEY_BACKUP", "sk-inherited-backup");
        qputenv("DATABASE_URL", "postgres://app:inherited-password@db/app");
        qputenv("SENTRY_DSN", "https://inherited@sentry.example/1");
        qputenv("GOOGLE_APPLICATION_CREDENTIALS", "/home/u/inherited.json");
        // The counterpart of the keys: a name that has to reach the scanner.
        qputenv("LUMVARDE_TEST_PLAIN", "kept");

        support::environment::seal();
        QVERIFY(initCheck(nullptr, nullptr, nullptr));

        // The application itself still reads what it was started with.
        QCOMPARE(support::environment::value(u"GH_PAT"_s), u"ghp_inheritedpat"_s);
        QVERIFY(!qEnvironmentVariableIsSet("GH_PAT"));
        // The shell running the script may set these itself, so finding them in the record says
        // nothing about the sealing.
        const QStringList shellOwn{u"PWD"_s, u"OLDPWD"_s, u"SHLVL"_s, u"_"_s};
        QStringList seen;
        for (const QByteArray &line : test::readFile(QFile::decodeName(record)).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            // Skips the empty piece after the last line break, and lines that have no name before
            // an equals sign.
            if (eq <= 0)
                continue;
            const QString name = QString::fromUtf8(line.left(eq));
            QVERIFY2(support::environment::isListed(name) || shellOwn.contains(name), qPrintable(name));
            QVERIFY2(!line.contains("inherited"), line.constData());
            seen.append(name);
        }
        // Without this an empty record would pass, since the loop would have had nothing to check.
        QVERIFY2(seen.contains(u"LUMVARDE_TEST_PLAIN"_s), qPrintable(seen.join(u' ')));
    }
};

LUMVARDE_TEST(ProcessEnvironmentTest)
#include "ProcessEnvironmentTest.moc"
