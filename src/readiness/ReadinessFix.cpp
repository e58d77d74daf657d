/*
 * Splits the fixes of readiness rows in two: three kinds run a readiness operation at once, the
 * others lead to a settings tab through the caller's routes.
 */
#include "readiness/ReadinessFix.h"

using namespace Qt::StringLiterals;

namespace lumvarde::readiness {

// The switch names the kinds without a default, so a compiler can warn when a new kind has no tab.
QString settingsTabFor(const FixAction &fix)
{
    switch (fix.kind()) {
    case FixAction::Kind::freeDiskSpace:
    case FixAction::Kind::retry:
    case FixAction::Kind::downloadSpeechModel:
        return {};
    case FixAction::Kind::signIn:
    case FixAction::Kind::useModel:
    case FixAction::Kind::setUpAssistant:
    case FixAction::Kind::allowAssistant:
    case FixAction::Kind::verifyAssistant:
    case FixAction::Kind::chooseSupportedAssistant:
        return u"brain"_s;
    case FixAction::Kind::connectYouTube:
        return u"accounts"_s;
    }
    return {};
}

void performReadinessFix(const FixAction &fix, const ReadinessFixRoutes &routes)
{
    // An unbound route is skipped, where calling an empty std::function would throw.
    const auto call = [](const std::function<void()> &route) {
        if (route)
            route();
    };
    switch (fix.kind()) {
    case FixAction::Kind::freeDiskSpace:
        call(routes.checkDisk);
        return;
    case FixAction::Kind::retry:
        call(routes.retry);
        return;
    case FixAction::Kind::downloadSpeechModel:
        call(routes.downloadSpeechModel);
        return;
    default:
        break;
    }
    // The kinds handled above are the ones with an empty tab. Keep both switches in step, or an
    // empty tab is requested.
    const QString tab = settingsTabFor(fix);
    // An unchanged request is not assigned again, so its observers hear of real changes only.
    if (routes.requestSettingsTab && (!routes.requestedSettingsTab || routes.requestedSettingsTab() != tab))
        routes.requestSettingsTab(tab);
    call(routes.openSettings);
}

} // namespace lumvarde::readiness
