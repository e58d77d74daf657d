#pragma once

#include "../readiness/ReadinessFixture.h"

#include "onboarding/OnboardingGateModel.h"
#include "tour/TourController.h"

#include <QDir>
#include <QHash>

namespace lumvarde::test {

// A gate over a readiness rig, a preflight that answers per folder (optionally held until the
// test opens it), an engine inside the application or not, and a tour.
struct GateRig
{
    ReadinessRig readiness;
    tour::TourController tour;
    // The folder of the in-app engine; empty for a build without one.
    QString bundledRoot;
    // What the preflight answers for a folder; every required check passes otherwise.
    QHash<QString, execution::PreflightResult> results;
    QStringList checkedFolders;
    // Runs whose preflight has answered, cancelled ones included.
    int answered = 0;
    QStringList requestedTabs;
    // Holds the preflight while closed; cancelling a held run releases it (never open() it again
    // for that run: the gate's signal would reach a finished wait).
    Gate hold;

    GateRig()
    {
        readiness.make();
        QDir().mkpath(inApp());
    }

    // A folder for the in-app engine that exists, so readiness can run its steps there.
    [[nodiscard]] QString inApp() const { return readiness.dir.filePath(u"in-app-engine"_s); }

    static execution::PreflightResult passed(bool bundled, const QString &folder)
    {
        QList<execution::PreflightCheck> checks{{u"engine-repo"_s, true, folder, true}};
        if (bundled)
            checks.append({u"engine"_s, true, {}, true});
        else
            checks.append({u"uv"_s, true, {}, true});
        checks.append({u"python"_s, true, {}, true});
        checks.append({u"mlx-whisper"_s, true, {}, bundled});
        checks.append({u"ffmpeg"_s, true, {}, true});
        checks.append({u"ffprobe"_s, true, {}, true});
        checks.append({u"claude"_s, false, u"not found"_s, false});
        return execution::PreflightResult{checks};
    }

    static QCoro::Task<execution::PreflightResult> answer(GateRig *rig, QString repo,
                                                          support::CancellationToken cancel)
    {
        rig->checkedFolders.append(repo);
        execution::PreflightResult result =
            rig->results.value(repo, passed(!rig->bundledRoot.isEmpty(), repo));
        co_await rig->hold.pass(cancel);
        ++rig->answered;
        co_return result;
    }

    std::unique_ptr<onboarding::OnboardingGateModel>
    make(std::function<publish::YouTubeAccountModel *(QObject *)> youtube = {})
    {
        onboarding::OnboardingGateModel::Dependencies d;
        d.settings = &readiness.settings;
        d.readiness = readiness.model.get();
        d.preflight = [this](QString repo, QString, support::CancellationToken cancel) {
            return answer(this, std::move(repo), std::move(cancel));
        };
        d.bundledEngineRoot = [this]() -> std::optional<QString> {
            if (bundledRoot.isEmpty())
                return std::nullopt;
            return bundledRoot;
        };
        d.defaults = readiness.defaults;
        d.makeYouTubeModel = std::move(youtube);
        d.openSettingsTab = [this](const QString &tab) { requestedTabs.append(tab); };
        d.tour = &tour;
        return std::make_unique<onboarding::OnboardingGateModel>(std::move(d));
    }
};

} // namespace lumvarde::test
