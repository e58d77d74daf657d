#pragma once

#include "AppTestSupport.h"
#include "CutFixtures.h"

#include "support/EditFolder.h"

namespace lumvarde::test {

// Imports a six-second clip "Talk.mov" with the engine's cut of two silences and opens its review
// with every step listed; the project's id, or none when a step did not come.
inline QString openTwoSilencesReview(TestApp &app, QQuickWindow *window, const QString &home)
{
    using namespace Qt::StringLiterals;
    const QString clip = makeTestClip(home, u"Talk.mov"_s, 6);
    if (clip.isEmpty())
        return {};
    await(app.store()->importForCutting({clip}));
    const QString id = app.store()->state()->selectedProjectID().text();
    if (id.isEmpty() || !cuts::write(support::EditFolder(id).cut(), cuts::twoSilencesCut()))
        return {};
    await(app.store()->reloadProject(project::ProjectId::fromText(id)));
    QQuickItem *all = nullptr;
    if (!QTest::qWaitFor([&] { return (all = findShownItem(window, u"cockpit.allSteps"_s)) != nullptr; }))
        return {};
    press(all);
    if (!QTest::qWaitFor([&] { return findShownItem(window, u"reviewStack.step.2"_s) != nullptr; }))
        return {};
    return id;
}

} // namespace lumvarde::test
