#pragma once

#include "assistant/ClaudeCodeConnector.h"
#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration>

#include <functional>
#include <optional>

namespace lumvarde::settings {

// The "Claude Code" section of the Assistant tab: what connecting does, the connector's status with
// the one action that fits it, Disconnect while any of its files exist, the last error, and a note
// when the command's folder is missing from the login shell's PATH. The file work runs at the click
// (it is a few small files in the user's home); only the login-shell question runs off the GUI
// thread. Call start() each time the section comes on screen. GUI thread only.
class ClaudeCodeConnectSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Assistant tab makes its connect section")
    LUMVARDE_READONLY_PROPERTY(ClaudeCodeConnectSection, bool, claudeIsAssistant, setClaudeIsAssistant)
    Q_PROPERTY(lumvarde::assistant::claudecode::StatusKind statusKind READ statusKind NOTIFY stateChanged)
    // The blocking item's message, "Not connected" or "Connected".
    LUMVARDE_COMPUTED_ON(QString, statusText, stateChanged)
    Q_PROPERTY(bool hasOwnFiles READ hasOwnFiles NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // Connected, and the login shell's PATH is known and lacks ~/.local/bin.
    LUMVARDE_COMPUTED_ON(bool, showsPathNote, stateChanged)
    LUMVARDE_CONSTANT(QString, filesLine)

public:
    // The login shell's PATH, none when it cannot be told; called on a worker thread.
    using LoginPathProbe = std::function<std::optional<QString>()>;

    ClaudeCodeConnectSection(assistant::ClaudeCodeConnector connector, LoginPathProbe loginPath,
                             QObject *parent = nullptr);

    // The section came on screen: re-reads the status and asks the login shell's PATH on a worker
    // thread; appeared() when both are known.
    Q_INVOKABLE void start();
    Q_INVOKABLE void connectClaudeCode();
    Q_INVOKABLE void disconnectClaudeCode();
    // "Check again": re-reads the status; the error line stays.
    Q_INVOKABLE void checkAgain();

    [[nodiscard]] const assistant::ClaudeCodeConnector::Status &status() const { return m_status; }
    [[nodiscard]] assistant::ClaudeCodeConnector::StatusKind statusKind() const { return m_status.kind; }
    [[nodiscard]] bool hasOwnFiles() const { return m_hasOwnFiles; }
    [[nodiscard]] QString errorText() const { return m_errorText.value_or(QString()); }
    [[nodiscard]] std::optional<bool> commandDirectoryOnPath() const { return m_commandDirectoryOnPath; }

    // Whether `folder` is one of the PATH's entries, as it is or with one trailing "/".
    [[nodiscard]] static bool pathHolds(const QString &path, const QString &folder);

Q_SIGNALS:
    void stateChanged();
    // start() ended, the PATH question included.
    void appeared();

private:
    void refresh();
    void setCommandDirectoryOnPath(std::optional<bool> onPath);
    void setError(std::optional<QString> error);
    // Connects or disconnects; a refusal is shown in the section's own words, and the status is
    // read again either way.
    void change(void (assistant::ClaudeCodeConnector::*step)() const);
    [[nodiscard]] QString tilde(const QString &path) const;

    assistant::ClaudeCodeConnector m_connector;
    LoginPathProbe m_loginPath;
    assistant::ClaudeCodeConnector::Status m_status;
    bool m_hasOwnFiles = false;
    std::optional<QString> m_errorText;
    std::optional<bool> m_commandDirectoryOnPath;
};

} // namespace lumvarde::settings
