#pragma once

#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// Installs the OAuth client-secret file of the user's YouTube project where the account
// connection takes it from ("client_secret.json" in the application's data folder), and points
// the setting at that copy. The YouTube step of onboarding and the Accounts tab both use it: the
// view shows the JSON file panel (ClientSecretPanel.qml) and hands the choice to use() or
// cancel(); `message` then holds what to show under the control, empty when there is nothing to
// report. GUI thread only; the settings must outlive it.
class ClientSecretPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application.")
    LUMVARDE_READONLY_PROPERTY(ClientSecretPicker, QString, message, setMessage)

public:
    // `destination` is the installed copy's path; none when the data folder cannot be found.
    ClientSecretPicker(preferences::Settings *settings, std::optional<QString> destination,
                       QObject *parent = nullptr);

    // Installs the picked file and sets `message` to the result of install().
    Q_INVOKABLE void use(const QUrl &file);
    // The panel was closed without a file: an earlier message goes.
    Q_INVOKABLE void cancel();

    // Copies `picked` to `destination` (a temporary file beside it, renamed over the old copy, so
    // a failed copy keeps the old one; missing folders 0700, the file 0600), then stores the
    // destination's path in the settings. Picking the installed copy itself copies nothing.
    // Returns the text to show on failure, none on success; the setting changes only on success
    // and the picked file is never touched.
    [[nodiscard]] static std::optional<QString> install(const QString &picked,
                                                        preferences::Settings *settings,
                                                        const std::optional<QString> &destination);

private:
    QPointer<preferences::Settings> m_settings;
    std::optional<QString> m_destination;
};

} // namespace lumvarde::settings
