#pragma once

#include "export/ExportModel.h"
#include "support/ModelState.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde {

// What the steps of an export leave for the user to see: where the export stands, its warnings,
// the delivered video, and the notes of the optional steps (music, B-roll, English subtitles). The
// steps write it; ExportModel shows it. Each setter notifies only on a real change. It stays as the
// last export left it until the next one clears it.
class ExportOutcome : public QObject
{
    Q_OBJECT

public:
    using State = ExportModel::State;
    using StateKind = ExportModel::StateKind;

    using QObject::QObject;

    [[nodiscard]] const State &state() const { return m_state; }
    void setState(State state);
    // The failure's reason while the state is failed, else empty.
    [[nodiscard]] QString failureReason() const;

    [[nodiscard]] const QStringList &warnings() const { return m_warnings; }
    void clearWarnings();
    void appendWarning(const QString &warning);

    [[nodiscard]] const std::optional<QString> &renderedMP4() const { return m_renderedMP4; }
    void setRenderedMP4(const std::optional<QString> &path)
    {
        support::storeAndNotify(this, m_renderedMP4, path, &ExportOutcome::renderedMP4Changed);
    }
    [[nodiscard]] const std::optional<QString> &musicWarning() const { return m_musicWarning; }
    void setMusicWarning(const std::optional<QString> &warning)
    {
        support::storeAndNotify(this, m_musicWarning, warning, &ExportOutcome::musicWarningChanged);
    }
    [[nodiscard]] const std::optional<QString> &brollSummary() const { return m_brollSummary; }
    [[nodiscard]] bool brollHasDrops() const { return m_brollHasDrops; }
    void setBroll(const std::optional<QString> &summary, bool hasDrops);
    [[nodiscard]] const std::optional<QString> &translateWarning() const { return m_translateWarning; }
    void setTranslateWarning(const std::optional<QString> &warning)
    {
        support::storeAndNotify(this, m_translateWarning, warning, &ExportOutcome::translateWarningChanged);
    }
    [[nodiscard]] const std::optional<QString> &translateRunNote() const { return m_translateRunNote; }
    void setTranslateRunNote(const std::optional<QString> &note)
    {
        support::storeAndNotify(this, m_translateRunNote, note, &ExportOutcome::translateRunNoteChanged);
    }
    [[nodiscard]] const std::optional<QString> &enSrt() const { return m_enSrt; }
    void setEnSrt(const std::optional<QString> &path)
    {
        support::storeAndNotify(this, m_enSrt, path, &ExportOutcome::enSrtChanged);
    }

Q_SIGNALS:
    void stateChanged();
    void warningsChanged();
    void renderedMP4Changed();
    void musicWarningChanged();
    void brollSummaryChanged();
    void translateWarningChanged();
    void translateRunNoteChanged();
    void enSrtChanged();
    // The English subtitles were not sent for want of the user's consent: the switch that asked
    // for them goes off.
    void englishSubtitlesWithdrawn();

private:
    State m_state;
    QStringList m_warnings;
    std::optional<QString> m_renderedMP4;
    std::optional<QString> m_musicWarning;
    std::optional<QString> m_brollSummary;
    bool m_brollHasDrops = false;
    std::optional<QString> m_translateWarning;
    std::optional<QString> m_translateRunNote;
    std::optional<QString> m_enSrt;
};

} // namespace lumvarde
