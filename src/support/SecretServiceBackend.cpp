#include "support/KeychainHelper.h"

namespace lumvarde {

namespace {

// Placeholder until the Secret Service back end lands: every call reports that no store is
// reachable, which callers already treat as "nothing configured".
class UnavailableBackend final : public KeychainBackend
{
public:
    ReadResult read(const QString &, const QString &) override { return {KeychainStatus::notAvailable, {}}; }
    int write(const QString &, const QString &, const QByteArray &) override { return KeychainStatus::notAvailable; }
    int remove(const QString &, const QString &) override { return KeychainStatus::notAvailable; }
};

} // namespace

std::shared_ptr<KeychainBackend> makeSecretServiceBackend()
{
    return std::make_shared<UnavailableBackend>();
}

} // namespace lumvarde
