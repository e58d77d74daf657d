#pragma once

#include "assistant/ConsentViewModels.h"
#include "export/ExportDelivery.h"
#include "export/ExportModel.h"
#include "export/ModelState.h"
#include "preferences/Settings.h"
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
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(bool optionsEnabled READ optionsEnabled NOTIFY progressChanged)
    Q_PROPERTY(bool musicBed READ musicBed WRITE setMusicBed NOTIFY optionsChanged)
    Q_PROPERTY(bool translateEnglish READ translateEnglish WRITE setTranslateEnglish NOTIFY optionsChanged)
    Q_PROPERTY(QString translateToggleLabel READ translateToggleLabel NOTIFY optionsChanged)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY progressChanged)
    Q_PROPERTY(QString trailingText READ trailingText NOTIFY progressChanged)
    Q_PROPERTY(QString engineLine READ engineLine NOTIFY progressChanged)
    Q_PROPERTY(QString stallWarning READ stallWarning NOTIFY progressChanged)
    Q_PROPERTY(lumvarde::ExportDelivery *delivered READ delivered CONSTANT)
    Q_PROPERTY(QVariantMap failure READ failure NOTIFY progressChanged)
    Q_PROPERTY(bool notApproved READ notApproved NOTIFY progressChanged)
    Q_PROPERTY(QString calloutReason READ calloutReason NOTIFY gateChanged)
    Q_PROPERTY(bool calloutHasAction READ calloutHasAction NOTIFY gateChanged)
    Q_PROPERTY(int calloutLineLimit READ calloutLineLimit NOTIFY gateChanged)
    Q_PROPERTY(QString exportButtonTitle READ exportButtonTitle NOTIFY progressChanged)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY gateChanged)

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
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] bool optionsEnabled() const;
    [[nodiscard]] bool musicBed() const;
    // The model first, then the remembered choice for exports made later.
    void setMusicBed(bool on);
    [[nodiscard]] bool translateEnglish() const;
    void setTranslateEnglish(bool on);
    [[nodiscard]] QString translateToggleLabel() const;

    using Clock = std::function<QDateTime()>;
    // The time of each redraw of the progress row; the system clock unless a test sets one.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // What the latest finished export delivered.
    [[nodiscard]] ExportDelivery *delivered() { return &m_delivered; }

    [[nodiscard]] bool running() const;
    [[nodiscard]] static QString stepLabel(ExportModel::StateKind state);
    [[nodiscard]] QString stepLabel() const;
    // Elapsed and remaining time of the running step; empty while it has no start yet.
    [[nodiscard]] QString trailingText() const;
    // The engine's last message, framed as stale while the step is quiet.
    [[nodiscard]] QString engineLine() const;
    [[nodiscard]] QString stallWarning() const;

    // { headline, nextStep, detail }: only for a failed export.
    [[nodiscard]] QVariantMap failure() const;
    [[nodiscard]] bool notApproved() const;
    // The first gate that holds the export back: the approval, else the source; empty for none.
    [[nodiscard]] QString calloutReason() const;
    [[nodiscard]] bool calloutHasAction() const;
    // 0 for no limit.
    [[nodiscard]] int calloutLineLimit() const;
    [[nodiscard]] QString exportButtonTitle() const;
    [[nodiscard]] bool exportEnabled() const;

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
    DoneArrival<ExportModel::StateKind> m_done;
    Clock m_clock;
};

} // namespace lumvarde
