#include "support/ProcessEnvironment.h"

#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace lumvarde::support::environment {

namespace {

// Names a child, or a library in this process, may read.
const QStringList &listedNames()
{
    static const QStringList names{
        // The path, home, user, shell, locale and temporary folder.
        u"PATH"_s, u"HOME"_s, u"USER"_s, u"LOGNAME"_s, u"SHELL"_s, u"LANG"_s, u"LANGUAGE"_s, u"TZ"_s,
        u"TMPDIR"_s, u"TERM"_s,
        // The display and the desktop session.
        u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"XAUTHORITY"_s, u"DBUS_SESSION_BUS_ADDRESS"_s,
        u"DESKTOP_SESSION"_s, u"KDE_FULL_SESSION"_s, u"KDE_SESSION_VERSION"_s, u"GNOME_DESKTOP_SESSION_ID"_s,
        u"XMODIFIERS"_s, u"NO_AT_BRIDGE"_s, u"AT_SPI_BUS_ADDRESS"_s, u"DESKTOP_STARTUP_ID"_s,
        // The browser the sign-in opens, the engine's own settings, the libraries a build runs with.
        u"BROWSER"_s, u"PYTHONPATH"_s, u"PYTHONDONTWRITEBYTECODE"_s, u"NUMBA_CACHE_DIR"_s,
        u"LD_LIBRARY_PATH"_s,
        // Certificates and proxies, for children that reach a service.
        u"SSL_CERT_FILE"_s, u"SSL_CERT_DIR"_s, u"http_proxy"_s, u"https_proxy"_s, u"no_proxy"_s,
        u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s, u"NO_PROXY"_s,
        // A sanitizer build's own settings.
        u"ASAN_OPTIONS"_s, u"LSAN_OPTIONS"_s, u"UBSAN_OPTIONS"_s, u"TSAN_OPTIONS"_s};
    return names;
}

// Families of names: the runtime and data folders, the locale's parts, the application's own
// settings and those of the libraries this process and its children load.
const QStringList &listedPrefixes()
{
    static const QStringList prefixes{
        u"XDG_"_s,   u"LC_"_s,       u"LUMVARDE_"_s,   u"QT_"_s,      u"QML_"_s,      u"QML2_"_s,
        u"QSG_"_s,   u"QV4_"_s,      u"GST_"_s,        u"PULSE_"_s,   u"PIPEWIRE_"_s, u"ALSA_"_s,
        u"MESA_"_s,  u"LIBGL_"_s,    u"GALLIUM_"_s,    u"__GLX_"_s,   u"__EGL_"_s,    u"LIBVA_"_s,
        u"VDPAU_"_s, u"VK_"_s,       u"FONTCONFIG_"_s, u"XCURSOR_"_s, u"GTK_"_s,      u"GDK_"_s,
        u"GIO_"_s,   u"GSETTINGS_"_s};
    return prefixes;
}

QMutex &sealedLock()
{
    static QMutex lock;
    return lock;
}

// What seal() took out of the process environment.
QProcessEnvironment &sealedAway()
{
    static QProcessEnvironment away;
    return away;
}

} // namespace

bool isSecretName(const QString &name)
{
    const QString upper = name.toUpper();
    return upper.contains(u"TOKEN"_s) || upper.contains(u"SECRET"_s) || upper.contains(u"PASSWORD"_s) ||
           upper.contains(u"PASSWD"_s) || upper.endsWith(u"KEY"_s) || upper.startsWith(u"AWS_"_s);
}

bool isListed(const QString &name)
{
    if (isSecretName(name))
        return false;
    if (listedNames().contains(name))
        return true;
    for (const QString &prefix : listedPrefixes()) {
        if (name.startsWith(prefix) && name.size() > prefix.size())
            return true;
    }
    return false;
}

void seal()
{
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    const QMutexLocker locked(&sealedLock());
    for (const QString &name : process.keys()) {
        if (isListed(name))
            continue;
        sealedAway().insert(name, process.value(name));
        qunsetenv(QFile::encodeName(name).constData());
    }
}

QProcessEnvironment whole()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMutexLocker locked(&sealedLock());
    const QProcessEnvironment &away = sealedAway();
    for (const QString &name : away.keys()) {
        if (!environment.contains(name))
            environment.insert(name, away.value(name));
    }
    return environment;
}

QString value(const QString &name)
{
    return whole().value(name);
}

} // namespace lumvarde::support::environment
