#pragma once

#include "../readiness/ReadinessFixture.h"
#include "TestSupport.h"

#include "settings/BrainSettingsTabModel.h"

namespace lumvarde::test {

using namespace Qt::StringLiterals;

// A back end whose readiness waits on a gate the test opens, and counts how often it was asked.
class GatedBrain : public ScriptedBrain
{
public:
    GatedBrain(std::shared_ptr<BrainSetup> setup, Gate *gate, int *asked)
        : ScriptedBrain(setup), m_setup(std::move(setup)), m_gate(gate), m_asked(asked)
    {
    }
    QCoro::Task<assistant::BrainReadiness> readiness() const override
    {
        ++*m_asked;
        const std::shared_ptr<BrainSetup> setup = m_setup;
        co_await m_gate->pass();
        assistant::BrainReadiness copy = setup->readiness; // co_return moves from what it is given
        co_return copy;
    }

private:
    std::shared_ptr<BrainSetup> m_setup;
    Gate *m_gate;
    int *m_asked;
};

// The readiness model's back end beside the tab: the readiness rig's destination and egress, and
// the verdict of the chosen provider's scripted back end, as one back end answers both in the
// application.
class ChosenBrain : public ScriptedBrain
{
public:
    ChosenBrain(std::shared_ptr<BrainSetup> setup, std::shared_ptr<BrainSetup> verdict)
        : ScriptedBrain(std::move(setup)), m_verdict(std::move(verdict))
    {
    }
    QCoro::Task<assistant::BrainReadiness> readiness() const override
    {
        assistant::BrainReadiness copy =
            m_verdict ? m_verdict->readiness : assistant::BrainReadiness::unknown();
        co_return copy;
    }

private:
    std::shared_ptr<BrainSetup> m_verdict;
};

// The tab over a readiness rig, a folder of fake tools on the PATH and, per provider id, a gated
// back end with its own verdict.
struct TabRig
{
    ReadinessRig readiness;
    TempDir tools;
    QHash<QString, std::shared_ptr<BrainSetup>> verdicts;
    QHash<QString, std::shared_ptr<Gate>> gates;
    QStringList asked;
    int askCount = 0;
    std::optional<assistant::ClaudeCodeConnector> connector;
    lumvarde::settings::ClaudeCodeConnectSection::LoginPathProbe loginPath = [] {
        return std::optional<QString>();
    };
    // The keyring is left alone unless a test installs a fake one and says so.
    bool keyringLeftAlone = true;
    std::unique_ptr<lumvarde::settings::BrainSettingsTabModel> tab;

    TabRig()
    {
        for (const QString &id : {u"local"_s, u"claude"_s, u"codex"_s, u"gemini"_s}) {
            verdicts.insert(
                id, std::make_shared<BrainSetup>(BrainSetup{assistant::BrainReadiness::unknown(), {}, {}}));
            gates.insert(id, std::make_shared<Gate>());
        }
    }
    ~TabRig() { tab.reset(); }

    [[nodiscard]] execution::PathResolver resolver(std::optional<QString> resources = std::nullopt) const
    {
        // The fake tools come first, as the login shell's PATH does.
        return execution::PathResolver(
            [bin = tools.filePath(u"bin"_s)] { return std::optional<QString>(bin); },
            tools.filePath(u"home"_s), tools.filePath(u"bin"_s),
            &execution::PathResolver::defaultFileIsExecutable, std::move(resources));
    }

    lumvarde::settings::BrainSettingsTabModel &make(bool withReadiness = true,
                                                    std::optional<QString> resources = std::nullopt)
    {
        lumvarde::settings::BrainSettingsTabModel::Dependencies d{
            &readiness.settings, {}, resolver(std::move(resources)), {}, {}};
        if (withReadiness) {
            readiness.brainProvider = [this]() -> std::shared_ptr<const assistant::BrainProvider> {
                return std::make_shared<ChosenBrain>(
                    readiness.brain, verdicts.value(readiness.settings.assistant()->brainProvider()));
            };
            d.readinessModel = &readiness.make();
        }
        d.connector = connector;
        d.loginPath = loginPath;
        d.keyringLeftAlone = keyringLeftAlone;
        d.makeProvider = [this](const QString &id) -> std::shared_ptr<const assistant::BrainProvider> {
            asked.append(id);
            return std::make_shared<GatedBrain>(verdicts.value(id), gates.value(id).get(), &askCount);
        };
        tab = std::make_unique<lumvarde::settings::BrainSettingsTabModel>(std::move(d));
        return *tab;
    }

    void tool(const QString &name, const QByteArray &body) const
    {
        QVERIFY(writeScript(tools.filePath(u"bin/"_s + name), "#!/bin/sh\n" + body));
    }
};

} // namespace lumvarde::test
