#pragma once

#include "assistant/ConsentViewModels.h"
#include "execution/FailureCard.h"
#include "export/ExportDelivery.h"
#include "export/ExportModel.h"
#include "preferences/Settings.h"
#include "support/ModelState.h"
#include "support/Property.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumvarde {

// What the export pane decides beside its model: the running step's label, times, percent and
// stall texts, whether the options can be changed, the remembered switches written to the
// settings, and the consent question that turning on English subtitles raises for a destination
// that is not allowed yet (declining it turns the switch off and remembers it off). After an
// export its delivered() section lists the files with their notes and warnings; its footer says why an
// export failed or cannot start and which button is offered. Tells the host once per finished
// export through produced().
class ExportPanePresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::ExportModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(lumvarde::preferences::Settings *settings READ settings WRITE setSettings NOTIFY modelChanged)
    Q_PROPERTY(lumvarde::assistant::DestinationConsentAlertModel *alert READ alert CONSTANT)
    LUMVARDE_COMPUTED_ON(QString, percentText, progressChanged)
    LUMVARDE_COMPUTED_ON(bool, optionsEnabled, progressChanged)
    Q_PROPERTY(bool musicBed READ musicBed WRITE setMusicBed NOTIFY optionsChanged)
    Q_PROPERTY(bool translateEnglish READ translateEnglish WRITE setTranslateEnglish NOTIFY optionsChanged)
    LUMVARDE_COMPUTED_ON(QString, translateToggleLabel, optionsChanged)
    LUMVARDE_COMPUTED_ON(bool, running, progressChanged)
    LUMVARDE_COMPUTED_ON(QString, stepLabel, progressChanged)
    // Elapsed and remaining time of the running step; empty while it has no start yet.
    LUMVARDE_COMPUTED_ON(QString, trailingText, progressChanged)
    // The engine's last message, framed as stale while the step is quiet.
    LUMVARDE_COMPUTED_ON(QString, engineLine, progressChanged)
    LUMVARDE_COMPUTED_ON(QString, stallWarning, progressChanged)
    Q_PROPERTY(lumvarde::ExportDelivery *delivered READ delivered CONSTANT)
    // Shown only for a failed export.
    LUMVARDE_COMPUTED_ON(lumvarde::execution::FailureCard, failure, progressChanged)
    LUMVARDE_COMPUTED_ON(bool, notApproved, progressChanged)
    // The first gate that holds the export back: the approval, else the source; empty for none.
    LUMVARDE_COMPUTED_ON(QString, calloutReason, gateChanged)
    LUMVARDE_COMPUTED_ON(bool, calloutHasAction, gateChanged)
    // 0 for no limit.
    LUMVARDE_COMPUTED_ON(int, calloutLineLimit, gateChanged)
    LUMVARDE_COMPUTED_ON(QString, exportButtonTitle, progressChanged)
    LUMVARDE_COMPUTED_ON(bool, exportEnabled, gateChanged)

public:
    explicit ExportPanePresenter(QObject *parent = nullptr);
    ~ExportPanePresenter() override;

    [[nodiscard]] ExportModel *model() const { return m_model; }
    void setModel(ExportModel *model);
    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }
    void setSettings(preferences::Settings *settings);
    [[nodiscard]] assistant::DestinationConsentAlertModel *alert() { return &m_alert; }

    // A whole percent, halves away from zero: 41.6 gives "42%".
    [[nodiscard]] static QString percentText(double pct);
    [[nodiscard]] bool musicBed() const;
    // The model first, then the remembered choice for exports made later.
    void setMusicBed(bool on);
    [[nodiscard]] bool translateEnglish() const;
    void setTranslateEnglish(bool on);

    using Clock = std::function<QDateTime()>;
    // The time of each redraw of the progress row; the system clock unless a test sets one.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // What the latest finished export delivered.
    [[nodiscard]] ExportDelivery *delivered() { return &m_delivered; }

    [[nodiscard]] static QString stepLabel(ExportModel::StateKind state);

    // Redraws the progress row's times; the view calls it once a second while a step runs.
    Q_INVOKABLE void tick();
    // Starts an export with or without the ProRes master; nothing while a gate holds it back.
    Q_INVOKABLE void startExport(bool includeMaster);

Q_SIGNALS:
    void modelChanged();
    void progressChanged();
    void optionsChanged();
    void gateChanged();
    // An export has just finished with its files delivered.
    void produced();

public:
    // The workspace's word on the cut's approval and on its source; they gate the Export button.
    LUMVARDE_PROPERTY(ExportPanePresenter, bool, approved, setApproved)
    LUMVARDE_PROPERTY(ExportPanePresenter, QString, sourceBlockReason, setSourceBlockReason)

private:
    // Sets one of the export's switches on the model and keeps it as the next export's default.
    template <typename Apply, typename Remember> void setSwitch(bool on, Apply apply, Remember remember);
    void onOptionsChanged();
    void onConsentCancelled();
    void onStateChanged();
    [[nodiscard]] std::optional<pipeline::PipelinePhaseRow::Running> status() const;

    QPointer<ExportModel> m_model;
    QPointer<preferences::Settings> m_settings;
    // Re-reads the switch's label when the assistant choice or its address changes.
    QUuid m_assistantObserver;
    assistant::DestinationConsentAlertModel m_alert;
    ExportDelivery m_delivered;
    bool m_translateEnglish = false;
    support::DoneArrival<ExportModel::StateKind> m_done;
    Clock m_clock;
};

} // namespace lumvarde
