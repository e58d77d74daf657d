#include "TestMain.h"
#include "TestSupport.h"

#include "execution/PathResolver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

PathResolver::Probe answering(std::optional<QString> path)
{
    return [path] { return path; };
}

} // namespace

class PathResolverTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutResourcesOnlyThePathIsSearched()
    {
        test::TempDir dir;
        QVERIFY(test::writeScript(dir.filePath(u"bin/tool"_s), "#!/bin/sh\n"));
        const PathResolver resolver(answering(std::nullopt), u"/h"_s, dir.filePath(u"bin"_s),
                                    &PathResolver::defaultFileIsExecutable, std::nullopt);
        QVERIFY(!resolver.bundledEngineRoot());
        QVERIFY(!resolver.bundledBinDirectory());
        QVERIFY(!resolver.bundledTool(u"tool"_s));
        QVERIFY(!resolver.bundledSitePackages());
        QCOMPARE(resolver.which(u"tool"_s), dir.filePath(u"bin/tool"_s));
        QCOMPARE(resolver.engineLocation(QString()), std::nullopt);
    }

    void engineNeedsARunnableInterpreter()
    {
        test::TempDir resources;
        QVERIFY(test::writeScript(resources.filePath(u"engine/bin/ffmpeg"_s), "#!/bin/sh\n"));
        const PathResolver resolver(answering(std::nullopt), u"/h"_s, QString(),
                                    &PathResolver::defaultFileIsExecutable, resources.path());
        // Tools are there, the engine is not.
        QVERIFY(!resolver.bundledEngineRoot());
        QVERIFY(!resolver.bundledSitePackages());
        QCOMPARE(resolver.bundledBinDirectory(), resources.filePath(u"engine/bin"_s));
        QCOMPARE(resolver.bundledTool(u"ffmpeg"_s), resources.filePath(u"engine/bin/ffmpeg"_s));

        QVERIFY(test::writeScript(resources.filePath(u"engine/python/bin/python3"_s), "#!/bin/sh\n"));
        QCOMPARE(resolver.bundledEngineRoot(), resources.filePath(u"engine"_s));
        QCOMPARE(resolver.bundledSitePackages(), resources.filePath(u"engine/site-packages"_s));
        const auto location = resolver.engineLocation(u"/some/checkout"_s);
        QVERIFY(location && location->bundled);
        QCOMPARE(location->root, resources.filePath(u"engine"_s));
    }

    void checkoutNeedsTheEngineModules()
    {
        test::TempDir checkout;
        const PathResolver resolver(answering(std::nullopt), u"/h"_s, QString(),
                                    &PathResolver::defaultFileIsExecutable, std::nullopt);
        QVERIFY(!resolver.engineLocation(checkout.path()));
        QVERIFY(test::writeFile(checkout.filePath(u"helpers/edl.py"_s), ""));
        const auto location = resolver.engineLocation(checkout.path());
        QVERIFY(location && !location->bundled);
        QCOMPARE(location->root, checkout.path());
    }

    void effectivePathOrderAndDuplicates_data()
    {
        QTest::addColumn<std::optional<QString>>("shellPath");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("processPath");
        QTest::addColumn<QString>("expected");

        QTest::newRow("shell first, each folder once")
            << std::optional<QString>(u" /a/bin :/b::/usr/bin"_s) << u"/h"_s << u"/a/bin:/c::/b"_s
            << u"/a/bin:/b:/usr/bin:/h/.local/bin:/usr/local/bin:/c"_s;
        QTest::newRow("shell failed") << std::optional<QString>() << u"/h"_s << u"/c"_s
                                      << u"/usr/bin:/h/.local/bin:/usr/local/bin:/c"_s;
        QTest::newRow("no home, no PATH") << std::optional<QString>(u"\n"_s) << QString() << QString()
                                          << u"/usr/bin:/.local/bin:/usr/local/bin"_s;
    }

    void effectivePathOrderAndDuplicates()
    {
        QFETCH(std::optional<QString>, shellPath);
        QFETCH(QString, home);
        QFETCH(QString, processPath);
        QFETCH(QString, expected);
        const PathResolver resolver(answering(shellPath), home, processPath,
                                    &PathResolver::defaultFileIsExecutable, std::nullopt);
        QCOMPARE(resolver.effectivePath(), expected);

        // The engine's own tools lead.
        test::TempDir resources;
        QVERIFY(QDir().mkpath(resources.filePath(u"engine/bin"_s)));
        const PathResolver bundled(answering(shellPath), home, processPath,
                                   &PathResolver::defaultFileIsExecutable, resources.path());
        QCOMPARE(bundled.effectivePath(), resources.filePath(u"engine/bin"_s) + u':' + expected);
    }

    void whichFindsRunnableFilesOnly()
    {
        test::TempDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(u"a/tool"_s))); // a folder named like the tool
        QVERIFY(test::writeFile(dir.filePath(u"b/tool"_s), "not runnable"));
        QVERIFY(test::writeScript(dir.filePath(u"c/tool"_s), "#!/bin/sh\n"));
        QVERIFY(test::writeScript(dir.filePath(u"c/sub/inner"_s), "#!/bin/sh\n"));
        const QString path =
            QStringList{dir.filePath(u"a"_s), dir.filePath(u"b"_s), dir.filePath(u"c"_s)}.join(u':');
        const PathResolver resolver(answering(std::nullopt), u"/h"_s, path,
                                    &PathResolver::defaultFileIsExecutable, std::nullopt);
        QCOMPARE(resolver.which(u"tool"_s), dir.filePath(u"c/tool"_s));
        QCOMPARE(resolver.which(u"sub/inner"_s), dir.filePath(u"c/sub/inner"_s));
        // An absolute name is taken as it is, or not at all.
        QCOMPARE(resolver.which(dir.filePath(u"c/tool"_s)), dir.filePath(u"c/tool"_s));
        QCOMPARE(resolver.which(dir.filePath(u"b/tool"_s)), std::nullopt);
        QCOMPARE(resolver.which(u"missing"_s), std::nullopt);
    }

    void loginShellReportsItsPath_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("prints PATH") << QByteArray(
                                            "#!/bin/sh\necho 'profile noise' >&2\nprintf ' /x:/y \\n'\n")
                                     << std::optional<QString>(u"/x:/y"_s);
        QTest::newRow("fails") << QByteArray("#!/bin/sh\necho /x\nexit 1\n") << std::optional<QString>();
        QTest::newRow("prints nothing") << QByteArray("#!/bin/sh\n") << std::optional<QString>();
        // Outlives the suite's own time-out: a probe that ignored its time-out would fail the suite.
        QTest::newRow("never finishes") << QByteArray("#!/bin/sh\nsleep 900\n") << std::optional<QString>();
    }

    void loginShellReportsItsPath()
    {
        QFETCH(QByteArray, script);
        QFETCH(std::optional<QString>, expected);
        test::TempDir dir;
        const QString shell = dir.filePath(u"fake-shell"_s);
        QVERIFY(test::writeScript(shell, script));
        const test::EnvironmentOverride override("SHELL", QFile::encodeName(shell));
        QCOMPARE(PathResolver::loginShellProbe(0.5), expected);
    }
};

LUMVARDE_TEST(PathResolverTest)
#include "PathResolverTest.moc"
