#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumvarde {

class Job;

// The one value through which the rest of the application starts engine steps. This part holds
// the vocabulary the step methods share: the cut level's arguments for the cut decision, the
// content profiles, and the private payload files that carry free text to a step.
class EngineClient
{
    Q_DECLARE_TR_FUNCTIONS(EngineClient)

public:
    // How hard the cut decision cuts: three presets, or the user's own minimum silence and
    // breathing room (seconds).
    class CutGrade
    {
    public:
        enum class Kind { Gentle, Standard, Aggressive, Custom };

        [[nodiscard]] static CutGrade gentle() { return CutGrade(Kind::Gentle); }
        [[nodiscard]] static CutGrade standard() { return CutGrade(Kind::Standard); }
        [[nodiscard]] static CutGrade aggressive() { return CutGrade(Kind::Aggressive); }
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

        // The cut level of an existing cut: the grade recorded in its audit when there is one
        // ("custom" only with both values, else standard), otherwise the one its policy implies.
        // `policy` is the cut's recorded policy value ("conservative", "gentle", "standard",
        // "aggressive", "auto").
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
    enum class ContentProfile { ScreencastDemo, TalkingHead, Mixed, Auto };
    [[nodiscard]] static QString rawValue(ContentProfile profile);
    // Exact, case-sensitive; anything else is no profile.
    [[nodiscard]] static std::optional<ContentProfile> contentProfileFromRawValue(const QString &raw);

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
    // The texts of a thumbnail overlay.
    struct ThumbnailTexts
    {
        QString main;
        QString accent;
        QString badge;
        [[nodiscard]] nlohmann::json toJson() const;
    };
    // The texts of an upload.
    struct UploadFields
    {
        QString title;
        QString description;
        QStringList tags;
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
};

} // namespace lumvarde
