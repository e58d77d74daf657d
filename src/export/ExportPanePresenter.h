#pragma once

#include "assistant/ConsentViewModels.h"
#include "export/ExportModel.h"
#include "preferences/Settings.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumvarde {

// What the export pane decides beside its model: the percent text of the running step, whether
// the options can be changed, the remembered switches written to the settings, and the consent
// question that turning on English subtitles raises for a destination that is not allowed yet.
// Declining it turns the switch off and remembers it off.
class ExportPanePresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::ExportModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(lumvarde::Settings *settings READ settings WRITE setSettings NOTIFY modelChanged)
    Q_PROPERTY(lumvarde::DestinationConsentAlertModel *alert READ alert CONSTANT)
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(bool optionsEnabled READ optionsEnabled NOTIFY progressChanged)
    Q_PROPERTY(bool musicBed READ musicBed WRITE setMusicBed NOTIFY optionsChanged)
    Q_PROPERTY(bool translateEnglish READ translateEnglish WRITE setTranslateEnglish NOTIFY optionsChanged)
    Q_PROPERTY(QString translateToggleLabel READ translateToggleLabel NOTIFY optionsChanged)

public:
    explicit ExportPanePresenter(QObject *parent = nullptr);

    [[nodiscard]] ExportModel *model() const { return m_model; }
    void setModel(ExportModel *model);
    [[nodiscard]] Settings *settings() const { return m_settings; }
    void setSettings(Settings *settings);
    [[nodiscard]] DestinationConsentAlertModel *alert() { return &m_alert; }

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

Q_SIGNALS:
    void modelChanged();
    void progressChanged();
    void optionsChanged();

private:
    void onOptionsChanged();
    void onConsentCancelled();

    QPointer<ExportModel> m_model;
    QPointer<Settings> m_settings;
    DestinationConsentAlertModel m_alert;
    bool m_translateEnglish = false;
};

} // namespace lumvarde
