#pragma once

#include "assistant/ConsentViewModels.h"
#include "export/ExportModel.h"
#include "preferences/Settings.h"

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
// export it lists the delivered files with their notes and warnings; its footer says why an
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
    Q_PROPERTY(bool approved READ approved WRITE setApproved NOTIFY gateChanged)
    Q_PROPERTY(QString sourceBlockReason READ sourceBlockReason WRITE setSourceBlockReason NOTIFY gateChanged)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY progressChanged)
    Q_PROPERTY(QString trailingText READ trailingText NOTIFY progressChanged)
    Q_PROPERTY(QString engineLine READ engineLine NOTIFY progressChanged)
    Q_PROPERTY(QString stallWarning READ stallWarning NOTIFY progressChanged)
    Q_PROPERTY(bool deliveredShown READ deliveredShown NOTIFY resultsChanged)
    Q_PROPERTY(QString renderedName READ renderedName NOTIFY resultsChanged)
    Q_PROPERTY(QString englishSubtitlesName READ englishSubtitlesName NOTIFY resultsChanged)
    Q_PROPERTY(QString brollText READ brollText NOTIFY resultsChanged)
    Q_PROPERTY(bool brollIsWarning READ brollIsWarning NOTIFY resultsChanged)
    Q_PROPERTY(QString runNote READ runNote NOTIFY resultsChanged)
    Q_PROPERTY(QStringList warningList READ warningList NOTIFY resultsChanged)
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
    // Shows a delivered file in the file manager; replaceable for tests.
    using Reveal = std::function<void(const QString &path)>;
    void setReveal(Reveal reveal) { m_reveal = std::move(reveal); }

    // The workspace's word on the cut's approval and on its source; they gate the Export button.
    [[nodiscard]] bool approved() const { return m_approved; }
    void setApproved(bool approved);
    [[nodiscard]] const QString &sourceBlockReason() const { return m_sourceBlockReason; }
    void setSourceBlockReason(const QString &reason);

    [[nodiscard]] bool running() const;
    [[nodiscard]] static QString stepLabel(ExportModel::StateKind state);
    [[nodiscard]] QString stepLabel() const;
    // Elapsed and remaining time of the running step; empty while it has no start yet.
    [[nodiscard]] QString trailingText() const;
    // The engine's last message, framed as stale while the step is quiet.
    [[nodiscard]] QString engineLine() const;
    [[nodiscard]] QString stallWarning() const;

    [[nodiscard]] bool deliveredShown() const;
    [[nodiscard]] QString renderedName() const;
    // Empty when this export made no English subtitles.
    [[nodiscard]] QString englishSubtitlesName() const;
    [[nodiscard]] QString brollText() const;
    [[nodiscard]] bool brollIsWarning() const;
    [[nodiscard]] QString runNote() const;
    // The music warning, the subtitle warning, then the export's own, in that order.
    [[nodiscard]] QStringList warningList() const;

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
    Q_INVOKABLE void revealRendered() const;
    Q_INVOKABLE void revealEnglishSubtitles() const;

Q_SIGNALS:
    void modelChanged();
    void progressChanged();
    void optionsChanged();
    void gateChanged();
    void resultsChanged();
    // An export has just finished with its files delivered.
    void produced();

private:
    void onOptionsChanged();
    void onConsentCancelled();
    void onStateChanged();
    [[nodiscard]] std::optional<pipeline::PipelinePhaseRow::Running> status() const;

    QPointer<ExportModel> m_model;
    QPointer<preferences::Settings> m_settings;
    // Re-reads the switch's label when the assistant choice or its address changes.
    QUuid m_assistantObserver;
    assistant::DestinationConsentAlertModel m_alert;
    bool m_translateEnglish = false;
    bool m_approved = false;
    QString m_sourceBlockReason;
    ExportModel::StateKind m_seenState = ExportModel::StateKind::Idle;
    Clock m_clock;
    Reveal m_reveal;
};

} // namespace lumvarde
