#include "TestMain.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumvarde::test {

std::vector<RegisteredTest> &registeredTests()
{
    static std::vector<RegisteredTest> tests;
    return tests;
}

} // namespace lumvarde::test

int main(int argc, char *argv[])
{
    // Every test run gets its own XDG folders, so no test reads or writes the user's settings,
    // projects index, caches or logs, and parallel runs never meet.
    QTemporaryDir xdg(QDir::tempPath() + QStringLiteral("/lumvarde-test-XXXXXX"));
    if (!xdg.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 2;
    }
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = xdg.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication app(argc, argv);
    auto &tests = lumvarde::test::registeredTests();
    std::sort(tests.begin(), tests.end(),
              [](const auto &a, const auto &b) { return std::strcmp(a.name, b.name) < 0; });
    const QByteArray only = qgetenv("LUMVARDE_TEST_ONLY");
    int failures = 0;
    for (const auto &test : tests) {
        if (!only.isEmpty() && only != test.name)
            continue;
        auto object = test.make();
        failures += QTest::qExec(object.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
