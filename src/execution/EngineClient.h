#pragma once

#include "enums/ContentProfile.h"
#include "enums/CutLevel.h"
#include "execution/EngineRequest.h"
#include "execution/FileAccessGrants.h"
#include "execution/ProcessRunner.h"
#include "execution/TranslationRequestDump.h"
#include "support/Cancellation.h"
#include "support/TextTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::execution {

class Job;

// The one value through which the rest of the application starts engine steps. A request of the
// catalogue (execution/requests/) turns typed values into the step, its argument list, its extra
// environment and the paths that need file-access grants; start() starts it and returns the
// running Job at once. The caller awaits the job and reads back what the step wrote.
// Every failure arrives through the job; nothing here throws.
// Files are passed as absolute paths.
//
// Copied into every model that starts steps; use on the GUI thread.
class EngineClient
{
    Q_DECLARE_TR_FUNCTIONS(EngineClient)

public:
    // How hard the cut decision cuts: a preset level of enums::CutLevel, or the chooser-only
    // level with the user's own minimum silence and breathing room (seconds).
    class CutGrade
    {
    public:
        using Kind = enums::CutLevel::Level;

        // A preset level; the chooser-only level without its seconds is the fallback level.
        [[nodiscard]] static CutGrade preset(Kind level);
        [[nodiscard]] static CutGrade gentle() { return preset(Kind::Gentle); }
        [[nodiscard]] static CutGrade standard() { return preset(Kind::Standard); }
        [[nodiscard]] static CutGrade aggressive() { return preset(Kind::Aggressive); }
        [[nodiscard]] static CutGrade custom(double minSilenceS, double breathingRoomS);

        [[nodiscard]] Kind kind() const { return m_kind; }
        // Zero for the presets.
        [[nodiscard]] double minSilenceS() const { return m_minSilenceS; }
        [[nodiscard]] double breathingRoomS() const { return m_breathingRoomS; }

        // The cut level's part of the cut decision's command line.
        [[nodiscard]] QStringList arguments() const;

        // Seconds as short decimal text, to the hundredth, with no trailing zeros and a point as
        // the separator in every locale: 0.125 → "0.13", 10 → "10".
        [[nodiscard]] static QString formatSeconds(double seconds);

        // The cut level of an existing cut: the level recorded in its audit when there is one
        // ("custom" only with both values, else the fallback level), otherwise the one its
        // policy implies. `policy` is the cut's recorded policy value ("conservative",
        // "gentle", "standard", "aggressive", "auto").
        [[nodiscard]] static CutGrade from(const std::optional<QString> &auditString,
                                           std::optional<double> minSilenceS,
                                           std::optional<double> breathingRoomS, const QString &policy);

        friend bool operator==(const CutGrade &, const CutGrade &) = default;
        friend size_t qHash(const CutGrade &grade, size_t seed = 0)
        {
            return qHashMulti(seed, int(grade.m_kind), grade.m_minSilenceS, grade.m_breathingRoomS);
        }

    private:
        explicit CutGrade(Kind kind) : m_kind(kind) {}
        Kind m_kind;
        double m_minSilenceS = 0;
        double m_breathingRoomS = 0;
    };

    // The kind of video the cut decision is told it sees.
    using ContentProfile = enums::ContentProfile::Profile;

    // Private payload files: free text for a step travels in a small owner-only JSON file, never
    // on the command line.
    enum class PayloadPrefix { YtFields, Feedback, ThumbTexts };
    [[nodiscard]] static QString rawValue(PayloadPrefix prefix);

    // The note for project.md ("outcome" left out when absent).
    struct ProjectMdFeedback
    {
        QString text;
        std::optional<QString> outcome;
        [[nodiscard]] nlohmann::json toJson() const;
    };

    // Writes the payload as compact JSON into a new 0600 file in the per-user private folder,
    // named "<prefix>-<UUID>.json", never reusing an existing file or link. Returns the path, or
    // none with the reason in `error`.
    [[nodiscard]] static std::optional<QString>
    writePrivateJSONFile(const nlohmann::json &payload, PayloadPrefix prefix, QString *error = nullptr);
    // Deletes the file once the job has ended; returns at once.
    static void removeWhenTerminal(const QString &path, Job *job);
    // Deletes payload files in `folder` left behind by earlier runs (a crash, say) that are at
    // least `minimumAgeSeconds` old; only regular files of this user with one of the payload
    // names are touched. Returns how many were deleted. Never fails.
    static int removeLeftoverPrivatePayloads(const QString &folder, double minimumAgeSeconds,
                                             const QDateTime &now);

    // `workingDirectory` is where a developer checkout of the engine runs.
    EngineClient(std::shared_ptr<const PythonRunner> runner, QString workingDirectory,
                 FileAccessGrants grants = {});

    [[nodiscard]] const std::shared_ptr<const PythonRunner> &runner() const { return m_runner; }
    [[nodiscard]] const QString &workingDirectory() const { return m_workingDirectory; }

    // The one launcher of engine steps with a job: creates the job for `step`, takes the grants
    // of `accessPaths` (none asked for when empty), and returns the job at once; the child starts
    // from the event loop, and its output is read into the job line by line. LUMVARDE_PROGRESS
    // reaches the child as "1" whatever `environment` says. Stop the step with
    // Job::cancelReader(), or by cancelling `cancel`, the handle of the run the step belongs to:
    // the child is interrupted, killed 3 s later if it is still there, and the job reads
    // "Canceled" once it has exited.
    [[nodiscard]] std::shared_ptr<Job> start(const QString &step, const QString &module,
                                             const QStringList &arguments,
                                             const QStringList &accessPaths = {},
                                             const EngineEnvironment &environment = {},
                                             const support::CancellationToken &cancel = {}) const;
    // The same for a request of the catalogue.
    [[nodiscard]] std::shared_ptr<Job> start(const EngineRequest &request,
                                             const support::CancellationToken &cancel = {}) const;

    // The id of the grade's level: "gentle", "standard", "aggressive", "custom".
    [[nodiscard]] static QString gradeName(const CutGrade &grade);

    // --- Further steps -------------------------------------------------------------------
    // Writes the note (and its outcome) to the project notes of `editDir`, carried in a private
    // payload file that goes when the job ends. A payload that cannot be written gives a job
    // that has already failed, and no child.
    [[nodiscard]] std::shared_ptr<Job> projectMdFeedback(const QString &editDir, const QString &text,
                                                         const std::optional<QString> &outcome) const;
    // The source path a project's sidecar records for the cut file at a path, or none. The project
    // layer owns that reader; callers pass it down.
    using RecordedSourceLookup = std::function<std::optional<QString>(const QString &edlPath)>;
    // Stamps the approval into the cut. The source is `source`, else the one `recordedSource`
    // finds for the cut; with sandboxed file access it is granted as well.
    [[nodiscard]] std::shared_ptr<Job> approve(const QString &edl, const QString &approver,
                                               const QString &editDir,
                                               const std::optional<QString> &source = std::nullopt,
                                               bool sandboxedAccess = false,
                                               const RecordedSourceLookup &recordedSource = {}) const;
    // A given music file wins over a mood.
    [[nodiscard]] std::shared_ptr<Job> musicBed(const QString &input, const QString &out,
                                                const std::optional<QString> &mood = std::nullopt,
                                                const std::optional<QString> &bed = std::nullopt,
                                                std::optional<double> bedVolume = std::nullopt,
                                                const support::CancellationToken &cancel = {}) const;

    // --- Dumps: the module prepares an assistant's work and prints it; no job --------------
    // The translation requests for the English subtitles of `input` in the target languages.
    // Throws an EngineError::appRefusal for unusable output or a failed run, and
    // OperationCancelled when `cancel` fires or the child was stopped: a cut-off dump is never
    // returned.
    [[nodiscard]] QCoro::Task<TranslationRequestDump>
    translationRequests(const QString &input, const QStringList &to, bool glossary,
                        const std::optional<QString> &sourceEdl = std::nullopt,
                        const std::optional<QString> &sourceTranscript = std::nullopt,
                        support::CancellationToken cancel = {}) const;
    // The prompt from which an assistant writes the YouTube copy; the same failures.
    [[nodiscard]] QCoro::Task<QString> copyPrompt(const QString &transcript, const QString &edl,
                                                  const std::optional<QString> &series = std::nullopt,
                                                  std::optional<qint64> episode = std::nullopt,
                                                  const std::optional<QString> &outputLanguage = std::nullopt,
                                                  support::CancellationToken cancel = {}) const;
    [[nodiscard]] static QStringList
    translationRequestArguments(const QString &input, const QStringList &to, bool glossary,
                                const std::optional<QString> &sourceEdl,
                                const std::optional<QString> &sourceTranscript);
    [[nodiscard]] static QStringList copyPromptArguments(const QString &transcript, const QString &edl,
                                                         const std::optional<QString> &series,
                                                         std::optional<qint64> episode,
                                                         const std::optional<QString> &outputLanguage);

    // A number as the engine reads it: the shortest decimal that reads back as the same value,
    // whole numbers with one decimal (3 → "3.0").
    [[nodiscard]] static QString numberArgument(double value);

private:
    std::shared_ptr<const PythonRunner> m_runner;
    QString m_workingDirectory;
    FileAccessGrants m_grants;
};

LUMVARDE_TEXT_TABLE(EngineClient::PayloadPrefix,
                    {EngineClient::PayloadPrefix::YtFields, "lumvarde-yt-fields"},
                    {EngineClient::PayloadPrefix::Feedback, "lumvarde-feedback"},
                    {EngineClient::PayloadPrefix::ThumbTexts, "lumvarde-thumb-texts"})

} // namespace lumvarde::execution
