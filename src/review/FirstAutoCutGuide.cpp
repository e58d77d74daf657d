/*
 * Drives the guide shown after a first auto-cut: its text lines and the checkbox for exporting
 * without a stop. The checkbox can appear ticked before the setting is on. That preselection is
 * stored once the checkbox has stayed in view for the scheduled delay, together with the mark that
 * the guide was shown. The view reports geometry or visibility and calls hidden() when the guide
 * goes away; a generation counter makes outdated timer callbacks do nothing.
 */
#include "review/FirstAutoCutGuide.h"

#include "support/ClockText.h"
#include "support/EditFolder.h"

#include <QDir>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace FirstAutoCutGuide {

bool wasShown(const support::UserDefaults &shownDefaults)
{
    return shownDefaults.boolValue(shownKey);
}

// The order decides. A setting that is on shows as on; a stored choice that is off stays off; with
// nothing stored, the box appears ticked until the guide has been marked as shown. This only
// reads, so the display can be ahead of the setting.
bool displaysExportWithoutStopping(const preferences::Settings &settings,
                                   const support::UserDefaults &shownDefaults)
{
    if (settings.autoCut()->autoCutAutoApprove())
        return true;
    if (settings.defaults() && settings.defaults()->contains(autoApproveKey))
        return false;
    return !shownDefaults.contains(shownKey);
}

void preselectExportWithoutStopping(preferences::Settings &settings,
                                    const support::UserDefaults &shownDefaults)
{
    if (shownDefaults.contains(shownKey))
        return;
    // A stored value, even off, is the user's choice and must not be overwritten by the
    // preselection.
    if (settings.defaults() && settings.defaults()->contains(autoApproveKey))
        return;
    settings.autoCut()->setAutoCutAutoApprove(true);
}

double visibleFraction(const QRectF &row, const QRectF &viewport)
{
    // A row without height would otherwise lead to a division by zero.
    if (row.height() <= 0)
        return 0;
    const QRectF shown = row.intersected(viewport);
    // Only the height is weighed: a row 40 high with 30 inside the viewport gives 0.75. A row
    // entirely beside the viewport has an empty intersection and gives 0.
    return shown.isEmpty() ? 0 : std::min(1.0, shown.height() / row.height());
}

} // namespace FirstAutoCutGuide

namespace {

QString text(const char *source, const char *comment = nullptr)
{
    // The fixed context name must match the one in the translation files, or the source text is
    // shown untranslated.
    return QCoreApplication::translate("FirstAutoCutGuide", source, comment);
}

} // namespace

FirstAutoCutGuideModel::FirstAutoCutGuideModel(Inputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs))
{
    if (m_inputs.homeDirectory.isEmpty())
        m_inputs.homeDirectory = QDir::homePath();
    // A caller can supply its own scheduler. The default one waits 1.5 seconds and, through the
    // context object, does not fire after the model is destroyed.
    if (!m_inputs.scheduler) {
        m_inputs.scheduler = [](QObject *context, std::function<void()> fire) {
            QTimer::singleShot(std::chrono::milliseconds(1500), context, std::move(fire));
        };
    }
    // Asked once here and kept, so a later connection does not change the explanation of this
    // model. An empty function counts as not connected.
    m_claudeCodeConnected = m_inputs.claudeCodeConnected && m_inputs.claudeCodeConnected();
    if (m_inputs.settings)
        connect(m_inputs.settings->autoCut(), &preferences::AutoCutPreferences::autoCutAutoApproveChanged,
                this, &FirstAutoCutGuideModel::changed);
}

QString FirstAutoCutGuideModel::durationLine() const
{
    return text("Cut from %1 to %2.")
        .arg(support::formatTimecode(m_inputs.sourceDurationS),
             support::formatTimecode(m_inputs.remainingDurationS));
}

void FirstAutoCutGuideModel::setDurations(double sourceS, double remainingS)
{
    // Both lengths are set before one signal goes out, so a view never reads a new source length
    // with an old remaining one.
    if (m_inputs.sourceDurationS == sourceS && m_inputs.remainingDurationS == remainingS)
        return;
    m_inputs.sourceDurationS = sourceS;
    m_inputs.remainingDurationS = remainingS;
    Q_EMIT changed();
}

QString FirstAutoCutGuideModel::checkLine()
{
    return text(
        "To check a cut: Pauses › Adjust. Pick a pause and the preview jumps there; set it to kept to "
        "bring it back.");
}

QString FirstAutoCutGuideModel::exportLine() const
{
    QString folder = QDir::cleanPath(m_inputs.editFolder);
    const QString home = QDir::cleanPath(m_inputs.homeDirectory);
    // The slash after the home path keeps siblings apart: with home /home/a, /home/a/cut becomes
    // ~/cut while /home/ab/cut stays whole. An empty home is ruled out because every absolute path
    // would match it.
    if (!home.isEmpty() && home != u"/"_s && (folder == home || folder.startsWith(home + u'/')))
        folder = u"~"_s + folder.mid(home.size());
    return text("After you approve, Export saves the video as %1 in %2.")
        .arg(support::EditFolder::name(support::EditFile::render), folder);
}

QString FirstAutoCutGuideModel::checkboxLabel()
{
    return text("Next time, export without stopping");
}

bool FirstAutoCutGuideModel::showsExportWithoutStopping() const
{
    if (!m_inputs.settings)
        return false;
    if (m_clicked || !m_inputs.shownDefaults)
        return m_inputs.settings->autoCut()->autoCutAutoApprove();
    return FirstAutoCutGuide::displaysExportWithoutStopping(*m_inputs.settings, *m_inputs.shownDefaults);
}

void FirstAutoCutGuideModel::setExportWithoutStopping(bool on)
{
    m_clicked = on;
    if (m_inputs.settings)
        m_inputs.settings->autoCut()->setAutoCutAutoApprove(on);
    Q_EMIT changed();
}

QString FirstAutoCutGuideModel::explanation() const
{
    // Follows what the checkbox displays and not the stored setting, so text and tick agree during
    // the preselection too.
    if (!showsExportWithoutStopping())
        return text("The next auto-cut, also a new cut of this video, stops before export and waits for your "
                    "approval. You export it yourself.");
    QString line =
        text("The next auto-cut, also a new cut of this video, runs without a stop: cut, approved and "
             "exported on its own. Safety stops still pause it if something looks wrong. To change "
             "this later, use “Approve before export” on the Auto-Cut card of a new video.");
    if (m_claudeCodeConnected)
        line += u' ' +
                text("A cut you ask for in Claude Code is the exception: it always stops for your approval, "
                     "and you export it yourself.");
    return line;
}

void FirstAutoCutGuideModel::cancelSeenTimer()
{
    // A scheduled callback cannot be taken back. Raising the number makes it find a mismatch and
    // return when it fires.
    ++m_seenGeneration;
    m_timerRunning = false;
}

void FirstAutoCutGuideModel::checkboxVisibility(double fraction)
{
    const bool inView = fraction >= FirstAutoCutGuide::visibilityThreshold;
    // Repeated reports on the same side of the threshold, as during scrolling, must not restart
    // the wait.
    if (m_inView == inView)
        return;
    m_inView = inView;
    cancelSeenTimer();
    if (!inView)
        return;
    m_timerRunning = true;
    // The callback keeps the number of its own wait. If that is 1 and the row leaves the view, the
    // counter goes to 2 and the callback returns without storing anything; coming back into view
    // starts a full new wait.
    const quint64 generation = m_seenGeneration;
    m_inputs.scheduler(this, [this, generation] {
        if (generation != m_seenGeneration)
            return;
        m_timerRunning = false;
        if (!m_inputs.settings || !m_inputs.shownDefaults)
            return;
        // Pre-select first, so it still sees the guide as never shown.
        FirstAutoCutGuide::preselectExportWithoutStopping(*m_inputs.settings, *m_inputs.shownDefaults);
        // From here on the guide counts as shown, so neither the preselection nor its display
        // applies again.
        m_inputs.shownDefaults->setBool(FirstAutoCutGuide::shownKey, true);
        Q_EMIT changed();
    });
}

void FirstAutoCutGuideModel::checkboxGeometry(const QRectF &row, const QRectF &viewport)
{
    checkboxVisibility(FirstAutoCutGuide::visibleFraction(row, viewport));
}

void FirstAutoCutGuideModel::hidden()
{
    // Unset differs from both true and false, so the first report after the guide reappears is
    // handled as a change and can start a new wait.
    m_inView.reset();
    cancelSeenTimer();
}

} // namespace lumvarde::review

#include "moc_FirstAutoCutGuide.cpp"
