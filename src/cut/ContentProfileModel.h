#pragma once

#include "cut/TrackedJobModel.h"
#include "execution/FailureCard.h"
#include "support/Property.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::cut {

// Re-runs the engine's cut decision with a content profile the user chose over the detected
// one. The level sent is the one the cut on disk records when the run starts (the level the model
// was built with when the cut does not say), so a profile change never reverts an applied level.
// A cancelled job is forgotten at once.
class ContentProfileModel : public lumvarde::cut::TrackedJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A ContentProfileModel is built for a project's cut")
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedProfileChanged)
    Q_PROPERTY(QStringList profileTitles READ profileTitles CONSTANT)
    // The running row's text: the job's message, or a general one before it reports any.
    LUMVARDE_COMPUTED_ON(QString, progressText, messageChanged)
    Q_PROPERTY(lumvarde::execution::FailureCard failure READ failureValue NOTIFY stateChanged)

public:
    ContentProfileModel(execution::EngineClient engine, support::EditFolder folder,
                        std::optional<QString> source, execution::EngineClient::CutGrade grade,
                        execution::EngineClient::ContentProfile initialProfile, double pollInterval,
                        support::ActiveJobRegistry &registry, QObject *parent = nullptr);

    // The reload hook (setOnReloaded) is awaited by apply() after a successful run.

    [[nodiscard]] execution::EngineClient::ContentProfile selectedProfile() const
    {
        return m_selectedProfile;
    }
    void setSelectedProfile(execution::EngineClient::ContentProfile profile);

    QCoro::Task<> apply();
    // The cut on disk is another one: the picker shows the profile it records, unless the user
    // picked another one that is not applied yet or a run of this model is under way.
    void followCut(const project::EDL &edl);

    // The picker: the offered profiles in their order, and the chosen one's place among them.
    [[nodiscard]] static QStringList profileTitles();
    [[nodiscard]] int selectedIndex() const;
    void setSelectedIndex(int index);
    // The card of a failed state; not shown otherwise.
    [[nodiscard]] execution::FailureCard failureValue() const;
    Q_INVOKABLE void applyFromBanner();

    // The banner's detected row and hint, for the audit's detected profile as the view holds it
    // (a string, or nothing when the cut does not say).
    Q_INVOKABLE static bool isDetected(const QVariant &detected);
    Q_INVOKABLE static QString detectedLabel(const QVariant &detected);
    Q_INVOKABLE static QString detectedGlyph(const QVariant &detected);
    Q_INVOKABLE static bool showsKeepMoreHint(const QVariant &detected, bool keepMoreApplied);

    // The profile to preselect for the cut's detected one: an offered profile as detected,
    // anything else the first one offered, a screencast demo ("auto" is never offered).
    [[nodiscard]] static execution::EngineClient::ContentProfile
    initialProfile(const std::optional<QString> &detected);
    // The detected row's text.
    [[nodiscard]] static QString label(const std::optional<QString> &detected);
    [[nodiscard]] static QString glyph(const std::optional<QString> &detected);
    // The headline and next step shown for a failed state.
    struct Failure
    {
        QString headline;
        QString nextStep;
        std::optional<QString> detail;
    };
    [[nodiscard]] static Failure failure(const execution::EngineError &error);

Q_SIGNALS:
    void selectedProfileChanged();

private:
    const std::optional<QString> m_source;
    const execution::EngineClient::CutGrade m_grade;
    execution::EngineClient::ContentProfile m_selectedProfile;
    // The profile the cut recorded when last followed.
    execution::EngineClient::ContentProfile m_recordedProfile;
};

} // namespace lumvarde::cut
