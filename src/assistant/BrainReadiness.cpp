#include "assistant/BrainReadiness.h"

#include <QCoreApplication>

namespace lumvarde::assistant {

QString BrainReadiness::badgeLabel() const
{
    switch (m_kind) {
    case Kind::ready:
        return QCoreApplication::translate("BrainReadiness", "Ready", "Readiness badge: ready");
    case Kind::needsLogin:
        return QCoreApplication::translate("BrainReadiness", "Not signed in",
                                           "Readiness badge: not signed in");
    case Kind::needsInstall:
        return QCoreApplication::translate("BrainReadiness", "Not installed",
                                           "Readiness badge: not installed");
    case Kind::needsKey:
        return QCoreApplication::translate("BrainReadiness", "No API key", "Readiness badge: no API key");
    case Kind::unreachable:
        return QCoreApplication::translate("BrainReadiness", "Not reachable",
                                           "Readiness badge: endpoint unreachable");
    case Kind::unknown:
        break;
    }
    return QCoreApplication::translate("BrainReadiness", "Unknown", "Readiness badge: unknown");
}

std::optional<QString> BrainReadiness::actionLabel() const
{
    switch (m_kind) {
    case Kind::needsLogin:
        return QCoreApplication::translate("BrainReadiness", "Sign in to ",
                                           "Readiness action: sign in to the CLI") +
               m_tool;
    case Kind::needsInstall:
        return QCoreApplication::translate("BrainReadiness", "Install ",
                                           "Readiness action: install the CLI") +
               m_tool;
    case Kind::needsKey:
        return QCoreApplication::translate("BrainReadiness", "Add API key", "Readiness action: add API key");
    case Kind::unreachable:
        return QCoreApplication::translate("BrainReadiness", "Check endpoint",
                                           "Readiness action: check endpoint");
    case Kind::ready:
    case Kind::unknown:
        break;
    }
    return std::nullopt;
}

} // namespace lumvarde::assistant
