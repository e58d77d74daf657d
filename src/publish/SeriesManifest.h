#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::publish {

// The channel's series settings, read from its manifest series.json:
//
//     {"series": {"episode_badge": "#{nr}", "name_locked": "…", "channel": "…",
//                 "episode_prefixes": ["xyz"]},
//      "episodes": [{"nr": 12, "video_id": "…", …}]}
//
// The manifest is found, first rule that applies: a path given by the caller; $LUMVARDE_SERIES
// (trimmed, "~" expanded, not checked for existence); the user's "lumvarde/series.json" below
// $XDG_CONFIG_HOME when that is absolute, else below ~/.config; the neutral template that ships
// with the engine in the resources. Reading never fails: whatever cannot be read gives neutral
// values, with one line on the app log for a file that exists but is unreadable or no JSON object.
//
// Stateless; any thread.
struct SeriesManifest
{
    // The badge template; "{nr}" stands for the episode number. Never empty.
    QString episodeBadge = QStringLiteral("#{nr}");
    QString nameLocked;
    QString channel;
    // Further name prefixes that announce an episode number in an edit folder's name.
    QStringList episodePrefixes;

    friend bool operator==(const SeriesManifest &, const SeriesManifest &) = default;

    enum class Source { explicitPath, environment, userConfig, bundledTemplate };

    struct Resolution
    {
        QString path;
        Source source = Source::explicitPath;
        friend bool operator==(const Resolution &, const Resolution &) = default;
    };

    // Where the manifest is looked for: the process's environment and the account's home folder
    // (standardLookup()), or a test's own.
    struct Lookup
    {
        QProcessEnvironment environment;
        // The home folder when $HOME is missing or blank.
        QString accountHome;
        // The neutral template; none when there is none to fall back to.
        std::optional<QString> bundledTemplate;
    };
    [[nodiscard]] static Lookup standardLookup();

    [[nodiscard]] static SeriesManifest neutral() { return {}; }

    // The template inside the resources, without an existence test.
    [[nodiscard]] static std::optional<QString> bundledTemplatePath();
    // The home folder of this account from the system's user database (not $HOME).
    [[nodiscard]] static QString accountHomeDirectory();

    // The user's manifest path, without an existence test.
    [[nodiscard]] static QString userConfigPath(const Lookup &lookup);
    [[nodiscard]] static std::optional<Resolution> resolve(const std::optional<QString> &explicitPath,
                                                           const Lookup &lookup);
    [[nodiscard]] static std::optional<Resolution> resolve()
    {
        return resolve(std::nullopt, standardLookup());
    }
    // The resolution, then loadFrom() of its path. Never fails.
    [[nodiscard]] static SeriesManifest load(const std::optional<QString> &explicitPath,
                                             const Lookup &lookup);
    [[nodiscard]] static SeriesManifest load() { return load(std::nullopt, standardLookup()); }
    // Reads one file. None gives neutral values without a log line.
    [[nodiscard]] static SeriesManifest loadFrom(const std::optional<QString> &path);

    // The variable's value trimmed of white space and line breaks; none when missing or blank.
    [[nodiscard]] static std::optional<QString> trimmedValue(const QString &name,
                                                             const QProcessEnvironment &environment);
    // "~" and "~/…" below the home folder ($HOME, else the account's); "~user/…" below that user's.
    [[nodiscard]] static QString expandingTilde(const QString &path, const Lookup &lookup);

    // The project's episode number (EpisodeNumber::resolve) with this manifest's prefixes; without a
    // manifest the standard one is loaded.
    [[nodiscard]] static std::optional<int>
    episodeNumber(const QString &editDir, const std::optional<SeriesManifest> &manifest = std::nullopt);
};

} // namespace lumvarde::publish
