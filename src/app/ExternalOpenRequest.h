#pragma once

#include "assistant/ClaudeCodeConnector.h"
#include "projects/ImportError.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <optional>

#include <sys/types.h>

namespace lumvarde::app {

class AppStore;

// What the Claude Code connector hands out for the nonce of a cut request: the movie's path,
// whether every check of the request passed, and whether its age limit was the only check that
// failed.
struct ClaudeCodeHandOver
{
    QString path;
    bool confirmed = false;
    bool expired = false;
};

// The connector's side of a nonce request. Taking a request consumes its request file, so each
// nonce yields at most one hand-over.
class ClaudeCodeRequestSource
{
public:
    virtual ~ClaudeCodeRequestSource() = default;
    [[nodiscard]] virtual std::optional<ClaudeCodeHandOver>
    takeRequest(const QString &nonce, const QDateTime &now, uid_t requestOwner) = 0;
};

// The installed Claude Code connection as the open-URL handling asks it: each nonce's request file
// is consumed and checked by the connector.
class ConnectorRequestSource final : public ClaudeCodeRequestSource
{
public:
    explicit ConnectorRequestSource(assistant::ClaudeCodeConnector connector)
        : m_connector(std::move(connector))
    {
    }
    [[nodiscard]] std::optional<ClaudeCodeHandOver> takeRequest(const QString &nonce, const QDateTime &now,
                                                                uid_t requestOwner) override;

private:
    assistant::ClaudeCodeConnector m_connector;
};

// A URL that another program asked us to open, read strictly. Accepted are
//   file:///path/to/movie.mov            (no host or "localhost", no query)     -> importMovie
//   lumvarde://cut?path=/path/movie.mov  (exactly one query item)                 -> importMovie
//   lumvarde://cut?nonce=<nonce>         (checked by the Claude Code connector)   -> proposeCut or
//                                                                                   importWithoutCut
// Everything else is refused: a user, password, port or fragment, another host, a path after the
// host, a second query item, an item without value, a relative path, a NUL character, a folder, a
// missing file, and a file or link whose name or target's name is not a movie. Only the scheme is
// compared without case.
struct ExternalOpenRequest
{
    enum class Kind { importMovie, proposeCut, importWithoutCut };

    Kind kind = Kind::importMovie;
    // The movie's absolute path with "." and ".." removed; symbolic links are kept as named.
    QString path;
    // Only for importWithoutCut: the request arrived after its age limit.
    bool expired = false;

    friend bool operator==(const ExternalOpenRequest &, const ExternalOpenRequest &) = default;

    // Carries a URL out with the store: a movie is imported and selected (a file URL's movie is then
    // cut like a dropped one when new videos are cut automatically); a refused URL fills the import
    // banner with the refusal (its detail cleared) and is logged with its scheme only; a hand-over
    // that failed its checks imports the movie and says why no cut was started. Import failures are
    // the store's to show.
    static QCoro::Task<> handle(QString url, AppStore *store, ClaudeCodeRequestSource *connector);

    // The request a URL stands for, or none when it is refused. A nonce request consumes the
    // connector's request file; without a connector it is refused.
    [[nodiscard]] static std::optional<ExternalOpenRequest>
    parse(const QString &url, ClaudeCodeRequestSource *connector = nullptr);

    // Whether a refused URL was meant as a cut request from Claude Code; chooses the refusal's words.
    [[nodiscard]] static bool isClaudeCodeRequest(const QString &url);

    // The import banner of a refused URL.
    struct Banner
    {
        QString title;
        QString message;
    };
    [[nodiscard]] static Banner refusal(const QString &url);
    // For a refused request that plainly names a local file (a file URL or a path request with an
    // absolute path): what is wrong with that file, as a failed import would say it. None for
    // every other refusal.
    [[nodiscard]] static std::optional<projects::ImportError> fileProblem(const QString &url);
    // The banner after a hand-over whose checks failed: the video was imported without a cut.
    [[nodiscard]] static Banner importedWithoutCut(bool expired);
    // The age limit of a hand-over request named in the expired banner.
    static constexpr int kRequestAgeLimitSeconds = 60;

    // The URL text of one launch argument. Desktop launchers and terminals may pass a local file
    // as a plain path in place of a file URL; such a path becomes that file's URL, a relative one
    // read against `directory`, the absolute folder the launch was started in (without one it
    // stays as it is and is refused). A text that starts like a URL ("scheme:") or an option ("-")
    // stays as it is and is then parsed like any URL.
    [[nodiscard]] static QString urlForArgument(const QString &argument, const QString &directory = {});

    // The scheme of a URL text for the log line of a refusal: lower-cased, "-" when there is none.
    [[nodiscard]] static QString schemeForLog(const QString &url);
};

} // namespace lumvarde::app
