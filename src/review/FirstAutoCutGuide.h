#pragma once

#include "preferences/Settings.h"
#include "support/Property.h"
#include "support/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::review {

// The short guide shown once with the first automatic cut: what the cut removed, where to check
// it, where the export goes, and whether the next automatic cut goes through to the export on its
// own. Remembered as seen under "guide.firstAutoCutShown" in the guide's defaults (the suite of
// the launch, else the standard one).
namespace FirstAutoCutGuide {

inline constexpr char16_t shownKey[] = u"guide.firstAutoCutShown";
inline constexpr char16_t autoApproveKey[] = u"settings.autoCutAutoApprove";
// Share of the checkbox row that must be in view before it counts as seen.
inline constexpr double visibilityThreshold = 0.6;

[[nodiscard]] bool wasShown(const support::UserDefaults &shownDefaults);
// Whether the checkbox shows ticked before the user touches it.
[[nodiscard]] bool displaysExportWithoutStopping(const preferences::Settings &settings,
                                                 const support::UserDefaults &shownDefaults);
// Turns exporting without a stop on for a user who never chose, on the first sighting.
void preselectExportWithoutStopping(preferences::Settings &settings,
                                    const support::UserDefaults &shownDefaults);
// The share of `row` that lies inside `viewport` (both in one coordinate space), 0 to 1.
[[nodiscard]] double visibleFraction(const QRectF &row, const QRectF &viewport);

} // namespace FirstAutoCutGuide

// The guide's texts and its checkbox, for the review workspace to embed once an automatic cut has
// landed and the guide was not seen yet. The view reports how much of the checkbox row is in view
// (`checkboxVisibility`) and when it leaves the screen (`hidden`); after 1.5 seconds in view the
// guide pre-selects and then records itself as seen. The wait goes through an injectable
// scheduler, so tests decide when the time is up.
class FirstAutoCutGuideModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the review workspace")
    // Follows the cut: a pause kept or cut after the landing changes the kept length.
    LUMVARDE_COMPUTED(QString, durationLine)
    Q_PROPERTY(QString checkLine READ checkLine CONSTANT)
    LUMVARDE_CONSTANT(QString, exportLine)
    Q_PROPERTY(QString checkboxLabel READ checkboxLabel CONSTANT)
    Q_PROPERTY(bool exportWithoutStopping READ showsExportWithoutStopping WRITE setExportWithoutStopping
                   NOTIFY changed)
    LUMVARDE_COMPUTED(QString, explanation)
public:
    // Runs `fire` once the seen time (1.5 s) has passed, in the context of `context`.
    using Scheduler = std::function<void(QObject *context, std::function<void()> fire)>;

    struct Inputs
    {
        double sourceDurationS = 0;
        double remainingDurationS = 0;
        QString editFolder;
        QPointer<preferences::Settings> settings;
        std::shared_ptr<support::UserDefaults> shownDefaults;
        // Whether the Claude Code connector's files are installed; asked when the guide appears.
        std::function<bool()> claudeCodeConnected;
        QString homeDirectory; // default: the user's home
        Scheduler scheduler;   // default: a 1.5-second single-shot timer
    };

    explicit FirstAutoCutGuideModel(Inputs inputs, QObject *parent = nullptr);

    // The source and kept lengths of the cut now, in seconds.
    void setDurations(double sourceS, double remainingS);

    [[nodiscard]] static QString checkLine();
    [[nodiscard]] static QString checkboxLabel();
    [[nodiscard]] bool showsExportWithoutStopping() const;
    void setExportWithoutStopping(bool on);
    [[nodiscard]] bool seenTimerRunning() const { return m_timerRunning; }

    // The share (0 to 1) of the checkbox row in view of its scrolling container changed.
    Q_INVOKABLE void checkboxVisibility(double fraction);
    // The same from the row's rectangle and its container's visible rectangle, in one space.
    Q_INVOKABLE void checkboxGeometry(const QRectF &row, const QRectF &viewport);
    Q_INVOKABLE void hidden();

Q_SIGNALS:
    void changed();

private:
    void cancelSeenTimer();

    Inputs m_inputs;
    std::optional<bool> m_clicked;
    bool m_claudeCodeConnected = false;
    std::optional<bool> m_inView;
    quint64 m_seenGeneration = 0;
    bool m_timerRunning = false;
};

} // namespace lumvarde::review
