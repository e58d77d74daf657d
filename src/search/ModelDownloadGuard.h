#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumvarde::search {

// Decides which addresses a model archive may be fetched from: https on the model hub's own two
// host names, matched whole (no subdomains). Every request and every redirect hop goes through it.
class ModelDownloadGuard
{
public:
    // The hub's main host and its short alias.
    [[nodiscard]] static const QStringList &hubHosts();

    ModelDownloadGuard() = default;
    // Tests add a loopback host here; plain http is then accepted for those hosts only, since
    // nothing leaves the machine.
    explicit ModelDownloadGuard(QStringList loopbackHosts) : m_loopbackHosts(std::move(loopbackHosts)) {}

    // None when the URL may be requested, else a short detail of what was refused
    // ("scheme=http", "<empty-host>", or the lower-cased host).
    [[nodiscard]] std::optional<QString> refusal(const QUrl &url) const;

private:
    QStringList m_loopbackHosts;
};

} // namespace lumvarde::search
