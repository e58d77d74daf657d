#pragma once

#include "TestSupport.h"

#include "support/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace lumvarde::test {

using namespace Qt::StringLiterals;

// The application's resources with one change: the engine's ffmpeg holds every run whose
// arguments match the shell pattern `arguments` (one of `case "$*" in`) until `go` exists in the
// gate folder, and says it is held by writing `held` there. Everything else is the build's own.
// Made before the application, whose engine then runs from these resources.
class HeldToolResources
{
public:
    explicit HeldToolResources(const QByteArray &arguments) : m_real(support::paths::resourcesDir())
    {
        const QString root = m_dir.path();
        const QDir real(m_real);
        for (const QString &name : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != u"engine"_s)
                QFile::link(real.filePath(name), root + u'/' + name);
        }
        const QDir engine(real.filePath(u"engine"_s));
        QDir().mkpath(root + u"/engine/bin"_s);
        for (const QString &name : engine.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != u"bin"_s)
                QFile::link(engine.filePath(name), root + u"/engine/"_s + name);
        }
        QFile::link(engine.filePath(u"bin/ffprobe"_s), root + u"/engine/bin/ffprobe"_s);
        const QString tool = QFileInfo(engine.filePath(u"bin/ffmpeg"_s)).canonicalFilePath();
        const QByteArray gate = m_gate.path().toUtf8();
        const QString ffmpeg = root + u"/engine/bin/ffmpeg"_s;
        writeFile(ffmpeg, "#!/bin/sh\n"
                          "case \"$*\" in " +
                              arguments +
                              ")\n"
                              "  : > '" +
                              gate +
                              "/held'\n"
                              "  while [ ! -f '" +
                              gate +
                              "/go' ]; do sleep 0.05; done ;;\n"
                              "esac\n"
                              "exec '" +
                              tool.toUtf8() + "' \"$@\"\n");
        QFile::setPermissions(ffmpeg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("LUMVARDE_RESOURCES", root.toUtf8());
    }
    ~HeldToolResources()
    {
        release();
        qputenv("LUMVARDE_RESOURCES", m_real.toUtf8());
    }
    HeldToolResources(const HeldToolResources &) = delete;
    HeldToolResources &operator=(const HeldToolResources &) = delete;

    [[nodiscard]] bool held() const { return QFileInfo::exists(m_gate.filePath(u"held"_s)); }
    void release() const { writeFile(m_gate.filePath(u"go"_s), ""); }

private:
    QString m_real;
    TempDir m_dir;
    TempDir m_gate;
};

} // namespace lumvarde::test
