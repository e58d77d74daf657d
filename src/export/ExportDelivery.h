#pragma once

#include "export/ExportModel.h"
#include "support/Property.h"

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
    LUMVARDE_COMPUTED(bool, shown)
    LUMVARDE_COMPUTED(QString, renderedName)
    // Empty when this export made no English subtitles.
    LUMVARDE_COMPUTED(QString, englishSubtitlesName)
    LUMVARDE_COMPUTED(QString, brollText)
    LUMVARDE_COMPUTED(bool, brollIsWarning)
    LUMVARDE_COMPUTED(QString, runNote)
    // The music warning, the subtitle warning, then the export's own, in that order.
    LUMVARDE_COMPUTED(QStringList, warningList)

public:
    explicit ExportDelivery(QObject *parent = nullptr);

    void setModel(ExportModel *model);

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
