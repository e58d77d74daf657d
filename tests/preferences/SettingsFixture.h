#pragma once

#include "TestSupport.h"

#include "support/UserDefaults.h"

#include <QString>

#include <memory>

namespace lumvarde::test {

// A settings suite in a test folder, holding `json` (an object) as stored values.
inline std::shared_ptr<support::UserDefaults> storeWith(const TempDir &dir, const QByteArray &json = "{}")
{
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    writeFile(path, json);
    return support::UserDefaults::atPath(path);
}

// Never asked about the retired YouTube token.
inline bool noLegacyToken()
{
    return false;
}

} // namespace lumvarde::test
