#pragma once

#include "preferences/Settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumvarde::app {

// The one-time notice of a main window after a retired OpenRouter assistant choice was replaced:
// it names the new assistant, points to the image settings where the key still serves, and goes
// away with "OK".
//
// claim() shows it when the settings still owe the notice and no other window holds it; the
// first showing records it as shown for good, so no later window or run shows it again. "OK" and
// the notice's end release the claim of this run. GUI thread only.
class MigrationNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the migration notice of each window.")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    // `openImageGeneration` opens the settings window on its image-generation tab.
    MigrationNotice(preferences::Settings *settings, std::function<void()> openImageGeneration,
                    QObject *parent = nullptr);
    ~MigrationNotice() override;

    [[nodiscard]] bool shown() const { return m_shown; }
    // "Your assistant is now Claude Code. OpenRouter is no longer offered as an assistant in this
    // version."
    [[nodiscard]] QString text() const;

    // Called once the start-up's migration has ended: shows the notice when it is owed.
    void claim();
    // "Image gen": the settings window on the image-generation tab; the notice stays.
    Q_INVOKABLE void openImageGeneration();
    // "OK".
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    QPointer<preferences::Settings> m_settings;
    std::function<void()> m_openImageGeneration;
    bool m_shown = false;
};

} // namespace lumvarde::app
