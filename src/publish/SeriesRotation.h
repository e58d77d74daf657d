#pragma once

#include "execution/EngineClient.h"
#include "execution/Run.h"
#include "execution/requests/YoutubeAssetsRequest.h"
#include "publish/SeriesManifest.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace lumvarde::publish {

// After an upload, the thumbnail rotation recorded with the picked picture goes back into the
// user's own series manifest (never the bundled template), so the next episode picks on from it.
class SeriesRotation
{
public:
    // The write-back for the edit folder, none when it must not run: no manifest of the user's
    // own, no episode number, or a file it needs missing. Reads files: call it off the GUI thread.
    [[nodiscard]] static std::optional<execution::requests::YoutubeAssetsRequest>
    request(const QString &editDir, const SeriesManifest::Lookup &lookup);
    // Runs the write-back while `alive` holds: the files are read on a worker, missing ones stop it
    // silently, a failed step is one log line. Never throws.
    static QCoro::Task<> persist(execution::EngineClient engine, QString editDir,
                                 SeriesManifest::Lookup lookup, execution::RunGuard alive);
};

} // namespace lumvarde::publish
