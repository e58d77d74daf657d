#pragma once

#include <QObject>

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
