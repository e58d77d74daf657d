#pragma once

#include "export/ExportModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumvarde {

// What the latest finished export delivered, as the export pane lists it: the MP4 (or the master
// that replaced it), the English subtitles, the B-roll summary, the assistant's run note and the
// warnings. Everything reads empty unless the model's last export is done with a file.
class ExportDelivery : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString renderedName READ renderedName NOTIFY changed)
    Q_PROPERTY(QString englishSubtitlesName READ englishSubtitlesName NOTIFY changed)
    Q_PROPERTY(QString brollText READ brollText NOTIFY changed)
    Q_PROPERTY(bool brollIsWarning READ brollIsWarning NOTIFY changed)
    Q_PROPERTY(QString runNote READ runNote NOTIFY changed)
    Q_PROPERTY(QStringList warningList READ warningList NOTIFY changed)

public:
    explicit ExportDelivery(QObject *parent = nullptr);

    void setModel(ExportModel *model);

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QString renderedName() const;
    // Empty when this export made no English subtitles.
    [[nodiscard]] QString englishSubtitlesName() const;
    [[nodiscard]] QString brollText() const;
    [[nodiscard]] bool brollIsWarning() const;
    [[nodiscard]] QString runNote() const;
    // The music warning, the subtitle warning, then the export's own, in that order.
    [[nodiscard]] QStringList warningList() const;

    // Shows a delivered file in the file manager; replaceable for tests.
    using Reveal = std::function<void(const QString &path)>;
    void setReveal(Reveal reveal) { m_reveal = std::move(reveal); }
    Q_INVOKABLE void revealRendered() const;
    Q_INVOKABLE void revealEnglishSubtitles() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<ExportModel> m_model;
    Reveal m_reveal;
};

} // namespace lumvarde
