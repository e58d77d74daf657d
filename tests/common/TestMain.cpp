#include "TestMain.h"

#include "support/UserDefaults.h"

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
    auto &tests = lumvarde::test::registeredTests();
    std::sort(tests.begin(), tests.end(),
              [](const auto &a, const auto &b) { return std::strcmp(a.name, b.name) < 0; });
    // ctest asks each executable for its classes and runs every class as an entry of its own.
    if (argc == 2 && std::strcmp(argv[1], "--lumvarde-list-classes") == 0) {
        for (const auto &test : tests)
            std::printf("%s\n", test.name);
        return 0;
    }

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
    const QByteArray only = qgetenv("LUMVARDE_TEST_ONLY");
    int failures = 0;
    int ran = 0;
    for (const auto &test : tests) {
        if (!only.isEmpty() && only != test.name)
            continue;
        ++ran;
        auto object = test.make();
        failures += QTest::qExec(object.get(), argc, argv) != 0 ? 1 : 0;
    }
    // Settings changes still queued would otherwise be written after the folder is gone, and
    // would bring it back.
    lumvarde::support::UserDefaults::waitForPendingWrites();
    // A class that was renamed or removed must not pass by running nothing.
    if (ran == 0 && !only.isEmpty()) {
        std::fprintf(stderr, "no test class is named %s\n", only.constData());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
