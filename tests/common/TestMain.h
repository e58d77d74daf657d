#pragma once

#include <QObject>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

// Several QTest classes in one executable per subsystem folder. Each test source ends with
//
//     LUMVARDE_TEST(MyTest)
//
// and the shared main() runs every registered class in turn. LUMVARDE_TEST_ONLY=<Class> runs one.
namespace lumvarde::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

struct RegisteredTest
{
    const char *name;
    TestFactory make;
};

std::vector<RegisteredTest> &registeredTests();

struct TestRegistrar
{
    TestRegistrar(const char *name, TestFactory make)
    {
        registeredTests().push_back({name, std::move(make)});
    }
};

} // namespace lumvarde::test

#define LUMVARDE_TEST(Class)                                                                                 \
    static const ::lumvarde::test::TestRegistrar lumvardeTestRegistrar_##Class(                              \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });

// A wait for the program to reach a state ends as soon as it does: its bound says only when to give
// up. Qt's five seconds run out on a busy machine for work that goes through a worker thread, a
// file or a process, so the plain forms wait thirty seconds in these tests. A wait that names its
// own bound keeps it.
namespace lumvarde::test {
inline constexpr int kSettleMs = 30000;
} // namespace lumvarde::test

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ::lumvarde::test::kSettleMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                                \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ::lumvarde::test::kSettleMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ::lumvarde::test::kSettleMs)
