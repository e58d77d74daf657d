#pragma once

#include "support/KindedError.h"
#include "thumbnails/FaceAnalysis.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <variant>

namespace lumvarde::thumbnails {

// Orders AI thumbnail candidates by how much the face in each looks like the face in the user's
// reference portrait, so the picture most likely to show the real person comes first. Two
// measures are combined: the distance between feature prints of the two face crops and the
// similarity of five facial proportions from landmarks.
//
// The AI thumbnail run calls rankOnWorker() and awaits it, so the window never waits on the
// analysis; rank() is the same work on the caller's thread. Stateless: the models are loaded once
// per process, on first use.
class ThumbnailFaceGate
{
public:
    // One ranked candidate.
    struct Ranked
    {
        QString path;
        // Face-match score, 0 to 1 in practice, higher is better; 0 when no print was compared.
        double score = 0;
        // A face print of the candidate was made.
        bool hasFace = false;
        // Similarity of the proportions to the reference, in (0, 1]; none when either side has no
        // usable landmarks.
        std::optional<double> geometry;

        friend bool operator==(const Ranked &, const Ranked &) = default;
    };

    // Why no ranking could be made.
    enum class FailureKind { unreadableReference, faceCheckFailed, noFaceInReference, noCandidates };

    // The payload is the reference's file name, or the reason of a failed face check.
    class Failure : public support::KindedError<FailureKind>
    {
    public:
        using Kind = FailureKind;

        static Failure unreadableReference(const QString &fileName)
        {
            return {Kind::unreadableReference, fileName};
        }
        static Failure faceCheckFailed(const QString &reason) { return {Kind::faceCheckFailed, reason}; }
        static Failure noFaceInReference() { return {Kind::noFaceInReference, {}}; }
        static Failure noCandidates() { return {Kind::noCandidates, {}}; }

        // The user text.
        [[nodiscard]] QString message() const;

    private:
        using KindedError::KindedError;
    };

    using Outcome = std::variant<QList<Ranked>, Failure>;

    // Ranks the candidate files against the reference portrait, best first; equal scores keep the
    // given order. Blocks on picture analysis: call it off the GUI thread.
    [[nodiscard]] static Outcome rank(const QStringList &candidates, const QString &reference,
                                      const thumbnails::FaceModels &models = {});
    // rank() on a worker thread, awaited.
    [[nodiscard]] static QCoro::Task<Outcome> rankOnWorker(QStringList candidates, QString reference);

    // True when no candidate is a confident match: none has a score of at least 0.6 together with
    // a geometry. An empty list is inconclusive.
    [[nodiscard]] static bool isInconclusive(const QList<Ranked> &ranked);

    // The print score of a feature-print distance: 1 / (1 + d) for a finite d > 0, 1 for d = 0,
    // none for a distance that is not a comparison (negative, infinite, not a number).
    [[nodiscard]] static std::optional<double> printScore(float distance);
    // The score of a candidate from its print score and its geometry: the print score alone without
    // a geometry, else the geometric mean of the two.
    [[nodiscard]] static double combinedScore(double printScore, std::optional<double> geometry);
};

} // namespace lumvarde::thumbnails
