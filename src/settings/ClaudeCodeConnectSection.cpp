/*
 * Connects and disconnects Claude Code through the connector, caches the status it reports, and
 * finds out whether the command's folder is on the login shell's PATH. start() reads the status at
 * once and leaves the PATH question to a worker thread, whose answer returns through a watcher.
 * Both click actions go through change(), which reads the status again even after a refusal.
 * Cached values raise stateChanged() only when they differ.
 */
#include "settings/ClaudeCodeConnectSection.h"
#include "support/Property.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include <QFutureWatcher>

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

ClaudeCodeConnectSection::ClaudeCodeConnectSection(assistant::ClaudeCodeConnector connector,
                                                   LoginPathProbe loginPath, QObject *parent)
    : QObject(parent), m_connector(std::move(connector)), m_loginPath(std::move(loginPath))
{
}

void ClaudeCodeConnectSection::start()
{
    refresh();
    // Without a probe the answer stays unknown, and appeared() is emitted before start() returns.
    if (!m_loginPath) {
        setCommandDirectoryOnPath(std::nullopt);
        Q_EMIT appeared();
        return;
    }
    // The watcher goes with the section, so an answer that comes after it is dropped.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    // Connected before setFuture(), so a probe that ends quickly cannot finish unnoticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const std::optional<QString> path = watcher->result();
        watcher->deleteLater();
        // Cleaning makes the text comparable with PATH entries: a home of "/home/u/" would
        // otherwise give "/home/u//.local/bin", which matches none of the usual spellings.
        const QString folder = QDir::cleanPath(m_connector.locations().home + u"/.local/bin"_s);
        // Three outcomes are kept apart: on the PATH, not on it, and not known when the probe gave
        // no PATH.
        setCommandDirectoryOnPath(path ? std::optional<bool>(pathHolds(*path, folder)) : std::nullopt);
        Q_EMIT appeared();
    });
    // The lambda owns a copy of the probe, so the worker does not touch the section, which may be
    // destroyed while the probe runs.
    watcher->setFuture(QtConcurrent::run([probe = m_loginPath] { return probe(); }));
}

void ClaudeCodeConnectSection::setCommandDirectoryOnPath(std::optional<bool> onPath)
{
    if (support::assignIfChanged(m_commandDirectoryOnPath, onPath))
        Q_EMIT stateChanged();
}

bool ClaudeCodeConnectSection::pathHolds(const QString &path, const QString &folder)
{
    // Entries are compared as text. In "/usr/bin::/home/u/.local/bin/" the empty piece is skipped
    // and the last one matches; links, "~" and ".." are not resolved.
    for (const QString &piece : path.split(u':', Qt::SkipEmptyParts)) {
        if (piece == folder || piece == folder + u'/')
            return true;
    }
    return false;
}

void ClaudeCodeConnectSection::refresh()
{
    const assistant::ClaudeCodeConnector::Status status = m_connector.status();
    const bool own = m_connector.hasOwnFiles();
    // The two are compared separately, since own files can appear or go while the status stays the
    // same.
    if (status == m_status && own == m_hasOwnFiles)
        return;
    m_status = status;
    m_hasOwnFiles = own;
    Q_EMIT stateChanged();
}

void ClaudeCodeConnectSection::setError(std::optional<QString> error)
{
    if (support::assignIfChanged(m_errorText, std::move(error)))
        Q_EMIT stateChanged();
}

void ClaudeCodeConnectSection::connectClaudeCode()
{
    change(&assistant::ClaudeCodeConnector::connect);
}

void ClaudeCodeConnectSection::disconnectClaudeCode()
{
    change(&assistant::ClaudeCodeConnector::disconnect);
}

void ClaudeCodeConnectSection::change(void (assistant::ClaudeCodeConnector::*step)() const)
{
    try {
        (m_connector.*step)();
        // Reached only when the step did not throw, so an earlier error goes once a step succeeds.
        // Exceptions other than the connector's own pass through to the caller.
        setError(std::nullopt);
    } catch (const assistant::ClaudeCodeConnectorError &error) {
        setError(error.message());
    }
    refresh();
}

void ClaudeCodeConnectSection::checkAgain()
{
    refresh();
}

QString ClaudeCodeConnectSection::statusText() const
{
    switch (m_status.kind) {
    case assistant::ClaudeCodeConnector::StatusKind::Blocked:
        return assistant::ClaudeCodeConnector::foreignItemMessage(m_status.path,
                                                                  m_connector.locations().home);
    case assistant::ClaudeCodeConnector::StatusKind::Connected:
        return tr("Connected");
    case assistant::ClaudeCodeConnector::StatusKind::NotConnected:
        break;
    }
    return tr("Not connected");
}

bool ClaudeCodeConnectSection::showsPathNote() const
{
    // Comparing the optional with false is deliberate: an empty one is not equal to false, so an
    // unknown PATH shows no note.
    return m_status.kind == assistant::ClaudeCodeConnector::StatusKind::Connected &&
           m_commandDirectoryOnPath == false;
}

QString ClaudeCodeConnectSection::tilde(const QString &path) const
{
    const QString home = QDir::cleanPath(m_connector.locations().home);
    if (path == home)
        return u"~"_s;
    // The slash keeps sibling folders out: with home "/home/u", "/home/u/x" becomes "~/x" while
    // "/home/u2/x" stays whole.
    if (path.startsWith(home + u'/'))
        return u"~"_s + path.mid(home.size());
    return path;
}

QString ClaudeCodeConnectSection::filesLine() const
{
    // Both paths go into one arg() call, so a "%2" inside the first path is not replaced by the
    // second.
    return tr("Adds the skill %1 and the command %2. Disconnect removes both.",
              "Connect Claude Code: the two files the click creates (paths)")
        .arg(tilde(m_connector.skillFilePath()), tilde(m_connector.commandPath()));
}

} // namespace lumvarde::settings

#include "moc_ClaudeCodeConnectSection.cpp"
