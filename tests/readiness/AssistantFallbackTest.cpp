#include "../assistant/LoopbackHttpServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/AssistantVerifier.h"
#include "assistant/BrainError.h"
#include "assistant/ClaudeAdapter.h"
#include "assistant/CodexAdapter.h"
#include "assistant/ModelFallbackNotice.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "readiness/AssistantFallback.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// A back end whose readiness and answer the test sets; it counts its probes and may run a hook
// while one is outstanding.
class FakeBrain : public BrainProvider
{
public:
    FakeBrain(AssistantDestination destination, bool onDevice)
        : m_destination(std::move(destination)), m_onDevice(onDevice)
    {
    }

    // Ready by default, so a test only has to set the back ends that should fail.
    BrainReadiness readinessValue = BrainReadiness::ready();
    // Runs after the probe is counted and before readinessValue is read, so a hook can change
    // settings or even the value about to be returned.
    std::function<void()> duringProbe;
    // Mutable because readiness() is const; a count of 0 proves that a back end was never asked.
    mutable int probes = 0;
    // The answer of completeJSON, or the error it throws.
    QString answer = u"{\"ok\": true}"_s;
    // When set, it wins over answer, though duringAnswer still runs first.
    std::optional<BrainError> error;
    std::function<void()> duringAnswer;

    using BrainProvider::spar;
    QString displayName() const override { return m_destination.provider; }
    AssistantDestination consentDestination() const override { return m_destination; }
    BrainEgress egress() const override
    {
        return m_onDevice ? BrainEgress::onDevice() : BrainEgress::cloud(m_destination.provider);
    }
    QCoro::Task<BrainReadiness> readiness() const override
    {
        ++probes;
        if (duringProbe)
            duringProbe();
        co_return readinessValue;
    }
    QCoro::Task<QString> completeJSON(AssistantSendContext context, QString, QString) const override
    {
        // The gate sees the context before the hook, the error or the answer come into play, so
        // consent matters for the fake too.
        AssistantSendGate::check(context, m_destination, m_onDevice, false);
        if (duringAnswer)
            duringAnswer();
        if (error)
            throw *error;
        co_return answer;
    }
    // Without a co_return this is a plain function, so it throws at the call itself and not when a
    // task is awaited. The same holds for spar and judgePauses below.
    QCoro::Task<BrainNarration> narrate(AssistantSendContext, BrainNarrationInput) const override
    {
        throw BrainError::notImplemented(u"fake"_s);
    }
    QCoro::Task<QString> spar(AssistantSendContext, QString, BrainNarrationInput,
                              QList<QByteArray>) const override
    {
        throw BrainError::notImplemented(u"fake"_s);
    }
    QCoro::Task<QList<VisionVerdict>> judgePauses(AssistantSendContext, QList<VisionPause>) const override
    {
        throw BrainError::notImplemented(u"fake"_s);
    }

private:
    AssistantDestination m_destination;
    bool m_onDevice;
};

// Uses the token for both fields of the destination. This has to equal what the settings build for
// codex, since a test below compares the two.
AssistantDestination cli(const QString &token)
{
    return {token, token};
}

} // namespace

class AssistantFallbackTest : public QObject
{
    Q_OBJECT

private:
    // Holds settings.json, so it must outlive m_settings and its pending writes; cleanup() keeps
    // that order.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<preferences::Settings> m_settings;
    // The pointers are shared with the candidates that fallback() hands out, so a change to a fake
    // is seen there too.
    QHash<QString, std::shared_ptr<FakeBrain>> m_brains;
    // Lives as long as the test object and is not renewed by init(), so a test that records a
    // fallback must clear it again.
    ModelFallbackNotice m_notice;

    // Gives null for a token that is not in the map, and the tests use the result unchecked, so
    // the token must be one that init() inserted.
    std::shared_ptr<FakeBrain> brain(const QString &token) const { return m_brains.value(token); }

    // Builds a new fallback for each call from the current settings and a copy of the map. A fake
    // replaced in m_brains afterwards is not seen by a fallback that already exists, while changes
    // inside a shared fake are.
    readiness::AssistantFallback fallback()
    {
        auto brains = m_brains;
        return readiness::AssistantFallback(
            m_settings.get(),
            [](std::shared_ptr<const BrainProvider> provider) { return provider->readiness(); },
            [brains](const QString &token) -> std::optional<readiness::AssistantFallback::Candidate> {
                const auto found = brains.value(token);
                // An unknown token yields no candidate instead of one with a null provider.
                if (!found)
                    return std::nullopt;
                return readiness::AssistantFallback::Candidate{found, PublishCopyRoute::appGenerated(found)};
            });
    }

    // Consent is stored for the destination the settings derive from the token, not for the token
    // itself. For local, set the base URL first, so that consent is given for the address in use.
    void allow(const QString &token)
    {
        m_settings->assistant()->grantAssistantConsent(m_settings->assistant()->assistantDestination(token));
    }

    std::optional<readiness::AssistantFallback::Resolution> resolve(
        readiness::AssistantFallback::Purpose purpose = readiness::AssistantFallback::Purpose::copilotText)
    {
        // The temporary fallback lives until the end of the full expression, so await() has
        // finished before it is destroyed. Keeping the task and awaiting it in a later statement
        // would lose that.
        return await(fallback().resolve(purpose, [] { return true; }));
    }

private Q_SLOTS:
    // Runs before each test, and before each data row, so no consent, selection or probe count
    // carries over.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        m_settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)), [] { return false; });
        // Must come before the local fake is made below, because that fake takes its destination
        // from the settings.
        m_settings->assistant()->setBrainLocalBaseURL(u"http://127.0.0.1:1234/v1"_s);
        m_settings->assistant()->setBrainProvider(u"claude"_s);
        m_brains.clear();
        for (const QString &token : {u"claude"_s, u"codex"_s, u"gemini"_s})
            m_brains.insert(token, std::make_shared<FakeBrain>(cli(token), false));
        // The loopback address set above fits the on-device flag true; the other three fakes count
        // as cloud back ends.
        m_brains.insert(u"local"_s, std::make_shared<FakeBrain>(
                                        m_settings->assistant()->assistantDestination(u"local"_s), true));
    }
    // The settings go first, then writes still under way are waited for, and only then is the
    // folder removed. In another order a late write could hit a folder that is gone.
    void cleanup()
    {
        m_settings.reset();
        UserDefaults::waitForPendingWrites();
        m_dir.reset();
    }

    void aSignedOutAssistantFallsBackToTheNextAllowedOne()
    {
        brain(u"claude"_s)->readinessValue = BrainReadiness::needsLogin(u"claude"_s);
        allow(u"codex"_s);
        // Without consent claude's fellow gemini is passed over; local answers only as fourth.
        brain(u"local"_s)->readinessValue = BrainReadiness::unreachable();
        const auto resolution = resolve();
        QVERIFY(resolution);
        QCOMPARE(resolution->actualToken, u"codex"_s);
        QCOMPARE(resolution->selectedToken, u"claude"_s);
        QCOMPARE(resolution->reason, BrainReadiness::needsLogin(u"claude"_s));
        QCOMPARE(resolution->note(true),
                 u"Ran via %1 instead of %2 (not signed in)."_s.arg(cli(u"codex"_s).displayLabel(),
                                                                    cli(u"claude"_s).displayLabel()));
        // The flag switches the wording from "Ran via" to "Tried via"; the ten characters include
        // the trailing space.
        QCOMPARE(resolution->note(false).left(10), u"Tried via "_s);
        QCOMPARE(brain(u"gemini"_s)->probes, 0);
        QCOMPARE(resolution->current(*m_settings), cli(u"codex"_s));
        m_settings->assistant()->setBrainProvider(u"gemini"_s);
        QVERIFY(!resolution->current(*m_settings));
    }

    // A missing key is no ground for a fallback, unlike a missing login. Codex is allowed and
    // ready here, yet it is not even probed, as the state of the selected back end settles the
    // matter.
    void anAssistantThatOnlyNeedsAKeyIsNotReplaced()
    {
        brain(u"claude"_s)->readinessValue = BrainReadiness::needsKey();
        allow(u"codex"_s);
        QVERIFY(!resolve());
        QCOMPARE(brain(u"codex"_s)->probes, 0);
    }

    // Codex is selected and unreachable, and so is local. Claude would be ready but has no
    // consent, so it must be left out before any probe, and gemini remains.
    void candidatesWithoutConsentAreNotEvenProbed()
    {
        m_settings->assistant()->setBrainProvider(u"codex"_s);
        brain(u"codex"_s)->readinessValue = BrainReadiness::unreachable();
        brain(u"local"_s)->readinessValue = BrainReadiness::unreachable();
        allow(u"gemini"_s);
        const auto resolution = resolve();
        QVERIFY(resolution);
        QCOMPARE(resolution->actualToken, u"gemini"_s);
        QCOMPARE(brain(u"claude"_s)->probes, 0);
        QCOMPARE(resolution->note(true).right(16), u"(not reachable)."_s);
    }

    // With local selected the answer is no before anything is probed: its own count stays 0,
    // although codex has consent and is ready.
    void theLocalEndpointNeverFallsBack()
    {
        m_settings->assistant()->setBrainProvider(u"local"_s);
        brain(u"local"_s)->readinessValue = BrainReadiness::unreachable();
        allow(u"codex"_s);
        QVERIFY(!resolve());
        QVERIFY(!fallback().mayFallBack(readiness::AssistantFallback::Purpose::copilotText));
        QCOMPARE(brain(u"local"_s)->probes, 0);
    }

    // Local is found without a call to allow(), as it runs on this computer, but pictures still
    // need the frame setting. With that setting off, the same candidates serve copilotText and not
    // vision.
    void picturesNeedTheFramePermissionEvenOnThisComputer()
    {
        brain(u"claude"_s)->readinessValue = BrainReadiness::needsInstall(u"claude"_s);
        QVERIFY(!resolve(readiness::AssistantFallback::Purpose::vision));
        QVERIFY(!fallback().mayFallBack(readiness::AssistantFallback::Purpose::vision));
        QVERIFY(fallback().mayFallBack(readiness::AssistantFallback::Purpose::copilotText));
        m_settings->assistant()->setCopilotSendsFrames(true);
        const auto resolution = resolve(readiness::AssistantFallback::Purpose::vision);
        QVERIFY(resolution);
        QCOMPARE(resolution->actualToken, u"local"_s);
        QVERIFY(resolution->onDevice);
        QCOMPARE(resolution->note(true).right(16), u"(not installed)."_s);
    }

    void aLocalEndpointOnAnotherComputerIsSkipped()
    {
        m_settings->assistant()->setBrainLocalBaseURL(u"http://192.0.2.10:1234/v1"_s);
        // Replaces the fake from init(), which carried the old address and the on-device flag. The
        // base URL has to be changed first, since the destination is read from it.
        m_brains.insert(u"local"_s, std::make_shared<FakeBrain>(
                                        m_settings->assistant()->assistantDestination(u"local"_s), false));
        allow(u"local"_s);
        brain(u"claude"_s)->readinessValue = BrainReadiness::needsLogin(u"claude"_s);
        QVERIFY(!resolve());
        QVERIFY(!fallback().mayFallBack(readiness::AssistantFallback::Purpose::copilotText));
        QCOMPARE(brain(u"local"_s)->probes, 0);
    }

    void aSwitchDuringAProbeCancels()
    {
        brain(u"claude"_s)->readinessValue = BrainReadiness::needsLogin(u"claude"_s);
        allow(u"codex"_s);
        preferences::Settings *settings = m_settings.get();
        brain(u"codex"_s)->duringProbe = [settings] { settings->assistant()->setBrainProvider(u"gemini"_s); };
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, resolve());
    }

    // Codex reports ready, but its consent is gone by the time the probe ends, so consent has to
    // be checked again after the probe. Unlike a changed selection, this skips one candidate and
    // the search goes on to gemini.
    void consentWithdrawnDuringAProbeSkipsThatCandidate()
    {
        brain(u"claude"_s)->readinessValue = BrainReadiness::needsLogin(u"claude"_s);
        allow(u"codex"_s);
        allow(u"gemini"_s);
        preferences::Settings *settings = m_settings.get();
        brain(u"codex"_s)->duringProbe = [settings] {
            settings->assistant()->withdrawAssistantConsent(
                settings->assistant()->assistantDestination(u"codex"_s));
        };
        const auto resolution = resolve();
        QVERIFY(resolution);
        QCOMPARE(resolution->actualToken, u"gemini"_s);
    }

    // The plain destination key permits publishCopy but not englishSubtitles, which needs a second
    // entry, the same key with "subtitles|" in front.
    void subtitlesNeedTheirOwnMarker()
    {
        const AssistantDestination codex = cli(u"codex"_s);
        m_settings->assistant()->setCopilotCloudConsent({codex.key()});
        QVERIFY(!readiness::AssistantFallback::permits(
            readiness::AssistantFallback::Purpose::englishSubtitles, codex, false, *m_settings));
        QVERIFY(readiness::AssistantFallback::permits(readiness::AssistantFallback::Purpose::publishCopy,
                                                      codex, false, *m_settings));
        m_settings->assistant()->setCopilotCloudConsent({codex.key(), u"subtitles|"_s + codex.key()});
        QVERIFY(readiness::AssistantFallback::permits(readiness::AssistantFallback::Purpose::englishSubtitles,
                                                      codex, false, *m_settings));
        // The on-device flag is not enough by itself: a local destination with "invalid" in its
        // second field is refused although the flag is true.
        QVERIFY(!readiness::AssistantFallback::permits(readiness::AssistantFallback::Purpose::publishCopy,
                                                       {u"local"_s, u"invalid"_s}, true, *m_settings));
    }

    // The connection test.

    void theConnectionTestReadsTheAnswer_data()
    {
        // Blanks around the object and extra keys are accepted. Text before the object, a false
        // value and the string "true" in place of the boolean are all a bad format.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("kind");
        QTest::newRow("blanks around")
            << u" {\"ok\": true}\n"_s << int(AssistantVerifier::Result::Kind::verified);
        QTest::newRow("extra keys") << u"{\"ok\": true, \"x\": 1}"_s
                                    << int(AssistantVerifier::Result::Kind::verified);
        QTest::newRow("false") << u"{\"ok\": false}"_s << int(AssistantVerifier::Result::Kind::badFormat);
        QTest::newRow("prose") << u"Sure: {\"ok\": true}"_s
                               << int(AssistantVerifier::Result::Kind::badFormat);
        QTest::newRow("string") << u"{\"ok\": \"true\"}"_s << int(AssistantVerifier::Result::Kind::badFormat);
    }
    void theConnectionTestReadsTheAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(int, kind);
        preferences::SettingsAssistantPermissions permissions(m_settings.get());
        // Without consent verify() would end as notAllowed and never read the answer.
        allow(u"claude"_s);
        brain(u"claude"_s)->answer = answer;
        // A fixed clock, passed to verify() as a function, so that the time in the result can be
        // compared exactly.
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);
        const auto result = await(AssistantVerifier::verify(brain(u"claude"_s), u"opus"_s, &permissions,
                                                            &m_notice, {}, [at] { return at; }));
        QCOMPARE(int(result.kind), kind);
        if (result.kind == AssistantVerifier::Result::Kind::verified) {
            QCOMPARE(result.model, u"opus"_s);
            QCOMPARE(result.at, at);
        } else {
            // A rejected answer is quoted up to 160 characters. The rows here are shorter, so the
            // whole text is expected, prose included.
            QCOMPARE(result.text, answer.left(160));
        }
    }

    void theConnectionTestMapsFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        // 401 and 403 both mean that the key was refused, so they share one kind, while 500 counts
        // as a network failure.
        QTest::newRow("401") << 401 << int(AssistantVerifier::Result::Kind::needsKey);
        QTest::newRow("403") << 403 << int(AssistantVerifier::Result::Kind::needsKey);
        QTest::newRow("500") << 500 << int(AssistantVerifier::Result::Kind::network);
    }
    void theConnectionTestMapsFailures()
    {
        QFETCH(int, status);
        QFETCH(int, kind);
        preferences::SettingsAssistantPermissions permissions(m_settings.get());
        allow(u"claude"_s);
        // The HTTP status travels in the exit code of the error, and verify() has to tell the
        // kinds apart by it.
        brain(u"claude"_s)->error = BrainError::nonZeroExit(status, u"Assistant request failed."_s);
        // Expected for the 500 row only, because QTest fails a test whose announced message never
        // arrives.
        if (status == 500)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"assistant test failed"_s));
        const auto result =
            await(AssistantVerifier::verify(brain(u"claude"_s), u"opus"_s, &permissions, &m_notice));
        QCOMPARE(int(result.kind), kind);
        // The expected text is built from the status and an empty message, so the result must not
        // depend on the wording passed above.
        if (status == 500)
            QCOMPARE(result.text, BrainError::nonZeroExit(500, {}).description());
    }

    // Walks through three early ends with one fake: no consent, then consent but a missing key,
    // then a cancel while the answer is outstanding. The order matters, as the consent given in
    // the second step is still needed in the third.
    void theConnectionTestNeedsConsentAndStopsEarly()
    {
        preferences::SettingsAssistantPermissions permissions(m_settings.get());
        auto result = await(AssistantVerifier::verify(brain(u"claude"_s), u"m"_s, &permissions, &m_notice));
        QCOMPARE(result.kind, AssistantVerifier::Result::Kind::notAllowed);

        brain(u"claude"_s)->readinessValue = BrainReadiness::needsKey();
        allow(u"claude"_s);
        brain(u"claude"_s)->duringAnswer = [] { QFAIL("a back end that needs a key is not asked"); };
        result = await(AssistantVerifier::verify(brain(u"claude"_s), u"m"_s, &permissions, &m_notice));
        QCOMPARE(result.kind, AssistantVerifier::Result::Kind::needsKey);

        // An unknown readiness does not stop the test, so the question is asked and the hook below
        // runs. It replaces the hook that would have failed the test.
        brain(u"claude"_s)->readinessValue = BrainReadiness::unknown();
        const CancellationToken cancel;
        // The hook cancels through its own copy of the token, and verify() sees it because copies
        // share their state. The fake still returns a good answer, so the cancel must win over it.
        brain(u"claude"_s)->duringAnswer = [cancel] { cancel.cancel(); };
        result =
            await(AssistantVerifier::verify(brain(u"claude"_s), u"m"_s, &permissions, &m_notice, cancel));
        QCOMPARE(result.kind, AssistantVerifier::Result::Kind::cancelled);
    }

    void anEndpointThatRefusesTheKeyNeedsAKey()
    {
        LoopbackHttpServer server;
        // Applies to paths without a route of their own, here the chat request.
        server.status = 401;
        server.body = "{\"error\": \"invalid key\"}";
        const QString base = QString::fromLatin1(server.url("/v1"));
        // No allow() is needed, because the server listens on this computer. The settings get the
        // same base URL as the adapter below, so that permissions are judged for the address
        // really called.
        m_settings->assistant()->setBrainProvider(u"local"_s);
        m_settings->assistant()->setBrainLocalBaseURL(base);
        preferences::SettingsAssistantPermissions permissions(m_settings.get());
        const auto endpoint = std::make_shared<OpenAICompatibleAdapter>(
            OpenAICompatibleAdapter::lmStudio(u"m"_s, base, std::nullopt, u"de"_s));
        // The endpoint is up; only the chat request is refused.
        server.routes.insert("/v1/models", {200, "{}", {}});
        const auto result = await(AssistantVerifier::verify(endpoint, u"m"_s, &permissions, &m_notice));
        QCOMPARE(result.kind, AssistantVerifier::Result::Kind::needsKey);
        // The last request must be the chat call, which shows that the 401 came from there and not
        // from the model list.
        QCOMPARE(server.requests().last().path(), QByteArray("/v1/chat/completions"));
        // The German wording goes with the language code "de" given to the adapter.
        QVERIFY(server.requests().last().body.contains("Verbindungstest der App Lumvarde"));
    }

    // The answer itself is good, but the notice records a switch from a to b while it is
    // outstanding. The test of a must then report modelUnavailable and name b, since a never
    // answered.
    void aModelSubstitutionIsNotAVerification()
    {
        preferences::SettingsAssistantPermissions permissions(m_settings.get());
        allow(u"claude"_s);
        brain(u"claude"_s)->duringAnswer = [this] { m_notice.record(u"a"_s, u"b"_s); };
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"model fallback"_s));
        const auto result =
            await(AssistantVerifier::verify(brain(u"claude"_s), u"a"_s, &permissions, &m_notice));
        QCOMPARE(result.kind, AssistantVerifier::Result::Kind::modelUnavailable);
        QCOMPARE(result.model, u"a"_s);
        QCOMPARE(result.substitute, std::optional<QString>(u"b"_s));
        // Clears the shared notice, which would otherwise carry this switch into later tests.
        m_notice.setLastFallback(std::nullopt);
    }

    void versionsCompareNumberByNumber_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("older");
        // isVersion(a, b) is true only when a is strictly older. Parts are compared as numbers: 9
        // is below 10, although "9" sorts after "10" as text.
        QTest::newRow("9 < 10") << u"2.1.9"_s << u"2.1.10"_s << true;
        QTest::newRow("10 > 9") << u"2.1.10"_s << u"2.1.9"_s << false;
        QTest::newRow("missing counts 0") << u"2.1"_s << u"2.1.0"_s << false;
        // A part that is no number counts as 0, so 2.x is read as 2.0 and is older than 2.1. A
        // number too large to hold is treated alike: it becomes 0 and is older than 1.
        QTest::newRow("x counts 0") << u"2.x"_s << u"2.1"_s << true;
        QTest::newRow("equal") << u"1.0.0"_s << u"1.0.0"_s << false;
        QTest::newRow("overflow counts 0") << u"99999999999999999999999"_s << u"1"_s << true;
    }
    void versionsCompareNumberByNumber()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, older);
        QCOMPARE(AssistantVerifier::isVersion(a, b), older);
    }

    void theClaudeVersionIsReadFromTheTool()
    {
        QCOMPARE(AssistantVerifier::parseVersion(u"2.1.5 (Claude Code)"_s),
                 std::optional<QString>(u"2.1.5"_s));
        // A lone number after a word is not taken for a version.
        QVERIFY(!AssistantVerifier::parseVersion(u"version 7"_s));
        const QString bin = m_dir->filePath(u"bin"_s);
        // The script prints its version only when the first argument is --version, so a call with
        // other arguments gives no output to parse.
        QVERIFY(writeScript(bin + u"/claude"_s,
                            "#!/bin/sh\n[ \"$1\" = --version ] && echo '2.1.5 (Claude Code)'\n"));
        // The resolver looks in the test's own bin folder, so the result does not depend on a tool
        // installed on the machine.
        PathResolver resolver([bin] { return std::optional<QString>(bin); }, m_dir->path(), bin,
                              PathResolver::defaultFileIsExecutable, std::nullopt);
        ClaudeAdapter::Options options;
        options.claudePath = bin + u"/claude"_s;
        const auto claude = std::make_shared<ClaudeAdapter>(options, resolver);
        QCOMPARE(await(AssistantVerifier::cliVersion(claude, 10)), std::optional<QString>(u"2.1.5"_s));
        // A CodexAdapter yields no version, even with the same resolver.
        QVERIFY(!await(AssistantVerifier::cliVersion(
            std::make_shared<CodexAdapter>(CodexAdapter::Options{}, resolver), 10)));
    }
};

LUMVARDE_TEST(AssistantFallbackTest)
#include "AssistantFallbackTest.moc"
