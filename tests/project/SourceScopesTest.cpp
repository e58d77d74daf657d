/*
 * Checks which projects' source media stay accessible under a capacity limit, in which order
 * access is given up, and what happens when it cannot be started. Each test function and data row
 * gets a new fake bookmark provider, put in place before the scopes under test are built. The
 * tests hold and release projects, then compare the scopes' own answers with the paths the fake
 * recorded as started and stopped.
 */
#include "FakeBookmarks.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "project/ProjectSourceScopes.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;

class SourceScopesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_fake = std::make_shared<test::FakeBookmarks>();
        // The assignment would destroy an old override only after the new one was built, so
        // cleanup() must reset it for two never to overlap.
        m_override = std::make_unique<SandboxScope::ProviderOverride>(m_fake);
    }

    void cleanup()
    {
        m_override.reset();
        m_fake.reset();
    }

    void directModeHoldsNothing()
    {
        ProjectSourceScopes scopes(SandboxAccessMode::direct, 2);
        hold(scopes, u"A"_s);
        QCOMPARE(scopes.count(), 0);
        QVERIFY(!scopes.isHolding(ProjectId::fromText(u"/edit/A"_s)));
        QVERIFY(m_fake->started.isEmpty());
    }

    void theLeastRecentlyHeldIsStoppedFirst_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("stopped");
        QTest::newRow("A B C") << 2 << QStringList{u"A"_s, u"B"_s, u"C"_s} << QStringList{u"B"_s, u"C"_s}
                               << QStringList{u"A"_s};
        // The second A makes B the oldest: after A, B, A the order is B, A, so C pushes out B.
        QTest::newRow("A B A C") << 2 << QStringList{u"A"_s, u"B"_s, u"A"_s, u"C"_s}
                                 << QStringList{u"A"_s, u"C"_s} << QStringList{u"B"_s};
        QTest::newRow("capacity 0 acts as 1")
            << 0 << QStringList{u"A"_s, u"B"_s} << QStringList{u"B"_s} << QStringList{u"A"_s};
        QTest::newRow("negative capacity acts as 1")
            << -3 << QStringList{u"A"_s, u"B"_s} << QStringList{u"B"_s} << QStringList{u"A"_s};
    }

    void theLeastRecentlyHeldIsStoppedFirst()
    {
        QFETCH(int, capacity);
        QFETCH(QStringList, holds);
        QFETCH(QStringList, held);
        QFETCH(QStringList, stopped);
        ProjectSourceScopes scopes(SandboxAccessMode::sandboxed, capacity);
        for (const QString &name : holds)
            hold(scopes, name);
        // The exact count matters: the loop below would not notice an extra project that is still
        // held.
        QCOMPARE(scopes.count(), held.size());
        for (const QString &name : held)
            QVERIFY2(scopes.isHolding(ProjectId::fromText(u"/edit/"_s + name)), qPrintable(name));
        QStringList stoppedNames;
        for (const QString &path : std::as_const(m_fake->stopped))
            stoppedNames.append(path.mid(u"/src/"_s.size()));
        QCOMPARE(stoppedNames, stopped);
        // Holding a held project again does not start its access again.
        QCOMPARE(m_fake->started.size(), QSet<QString>(holds.cbegin(), holds.cend()).size());
    }

    void anUnresolvableBookmarkFallsBackToThePath()
    {
        ProjectSourceScopes scopes(SandboxAccessMode::sandboxed, 4);
        m_fake->resolutions.insert("stale", std::nullopt);
        scopes.hold(ProjectId::fromText(u"/edit/A"_s), QByteArray("stale"), u"/src/A.mov"_s);
        QCOMPARE(m_fake->started, QStringList{u"/src/A.mov"_s});
        QVERIFY(scopes.isHolding(ProjectId::fromText(u"/edit/A"_s)));

        // With neither a resolvable bookmark nor a path there is nothing to start, and A stays the
        // one project held.
        scopes.hold(ProjectId::fromText(u"/edit/B"_s), QByteArray("stale"), QString());
        QVERIFY(!scopes.isHolding(ProjectId::fromText(u"/edit/B"_s)));
        scopes.hold(ProjectId::fromText(u"/edit/C"_s), std::nullopt, QString());
        QCOMPARE(scopes.count(), 1);
    }

    void aRefusedStartHoldsNothing()
    {
        ProjectSourceScopes scopes(SandboxAccessMode::sandboxed, 4);
        m_fake->refused.insert(u"/src/A"_s);
        // The expected message must be announced before hold() logs it; Qt Test also fails the
        // function if it never arrives.
        QTest::ignoreMessage(QtCriticalMsg,
                             "sandbox: startAccessingSecurityScopedResource FAILED for <private>");
        hold(scopes, u"A"_s);
        QCOMPARE(scopes.count(), 0);
    }

    void releasing()
    {
        // Capacity 4 is above the three projects used, so each stop comes from a release call and
        // none from making room.
        ProjectSourceScopes scopes(SandboxAccessMode::sandboxed, 4);
        hold(scopes, u"A"_s);
        hold(scopes, u"B"_s);
        scopes.release(ProjectId::fromText(u"/edit/unknown"_s));
        QCOMPARE(scopes.count(), 2);
        scopes.release(ProjectId::fromText(u"/edit/A"_s));
        QCOMPARE(m_fake->stopped, QStringList{u"/src/A"_s});
        QVERIFY(!scopes.isHolding(ProjectId::fromText(u"/edit/A"_s)));
        hold(scopes, u"C"_s);
        scopes.releaseAll();
        QCOMPARE(scopes.count(), 0);
        // A was stopped by release() already and appears once; releaseAll() adds B, then C, the
        // order they were held in.
        QCOMPARE(m_fake->stopped, (QStringList{u"/src/A"_s, u"/src/B"_s, u"/src/C"_s}));
    }

private:
    // Project `name`: edit folder /edit/<name>, source /src/<name>, found through its bookmark.
    void hold(ProjectSourceScopes &scopes, const QString &name)
    {
        // The path argument differs from the bookmark's target, so a recorded /src/ path proves
        // that the bookmark was the one used.
        scopes.hold(ProjectId::fromText(u"/edit/"_s + name),
                    test::FakeBookmarks::bookmarkFor(u"/src/"_s + name), u"/elsewhere"_s);
    }

    std::shared_ptr<test::FakeBookmarks> m_fake;
    std::unique_ptr<SandboxScope::ProviderOverride> m_override;
};

LUMVARDE_TEST(SourceScopesTest)
#include "SourceScopesTest.moc"
