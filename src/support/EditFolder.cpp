/*
 * Turns an EditFile into a path by joining the cleaned folder path with a fixed name from one
 * switch. Building such a path does not touch the disk, so it says nothing about whether the file
 * exists. Folders compare equal by their cleaned text alone, while key() asks
 * paths::canonicalFolderPath() for the form that tables use.
 */
#include "support/EditFolder.h"

#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde::support {

// cleanPath() drops doubled and trailing slashes, so "/v/edit/" and "/v//edit" are both kept as
// "/v/edit" and compare equal.
EditFolder::EditFolder(const QString &path) : m_path(path.isEmpty() ? QString() : QDir::cleanPath(path)) {}

EditFolder EditFolder::holding(const QString &file)
{
    // A relative file is taken from the current working directory; "/v/edit/render.mp4" gives
    // "/v/edit".
    return EditFolder(QFileInfo(file).absolutePath());
}

QString EditFolder::key() const
{
    return paths::canonicalFolderPath(m_path);
}

QString EditFolder::name(EditFile file)
{
    // There is no default case, so a compiler that checks enum switches can report a value without
    // a name. A number cast to EditFile must be a declared value, as running past the switch is
    // undefined behaviour.
    switch (file) {
    case EditFile::cut:
        return u"edit.edl.json"_s;
    case EditFile::legacyCut:
        return u"edl.json"_s;
    case EditFile::transcript:
        return u"transcript.json"_s;
    case EditFile::cleanTranscript:
        return u"transcript.clean.json"_s;
    case EditFile::sidecar:
        return u"project.app.json"_s;
    case EditFile::render:
        return u"render.mp4"_s;
    case EditFile::master:
        return u"master.mov"_s;
    case EditFile::previousRender:
        return u"render.previous.mp4"_s;
    case EditFile::dryRender:
        return u"render.dry.mp4"_s;
    case EditFile::musicRender:
        return u"render.music.mp4"_s;
    case EditFile::legacyMusicBed:
        return u"music.mp3"_s;
    case EditFile::captions:
        return u"final.srt"_s;
    case EditFile::webCaptions:
        return u"final.vtt"_s;
    case EditFile::englishCaptions:
        return u"final.en.srt"_s;
    case EditFile::enhanced:
        return u"enhanced.mp4"_s;
    case EditFile::enhanceOverlays:
        return u"enhance-overlays.json"_s;
    case EditFile::youtubeMd:
        return u"youtube.md"_s;
    case EditFile::published:
        return u"published.json"_s;
    case EditFile::copy:
        return u"copy.json"_s;
    case EditFile::copyDraft:
        return u"copy.draft.json"_s;
    case EditFile::thumbnail:
        return u"thumbnail.png"_s;
    case EditFile::thumbnailRecord:
        return u"thumbnail.json"_s;
    case EditFile::episode:
        return u"episode.json"_s;
    case EditFile::composedThumbnail:
        return u"thumbnail_composed.png"_s;
    case EditFile::redactionWarnings:
        return u"redaction-warnings.json"_s;
    case EditFile::redactionLock:
        return u".redaction-warnings.lock"_s;
    case EditFile::marathonPool:
        return u"marathon_pool.json"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QString EditFolder::file(EditFile file) const
{
    return fileNamed(name(file));
}

QString EditFolder::fileNamed(const QString &name) const
{
    // The folder must not be empty here: the result would be "/name", at the root of the file
    // system.
    return m_path + u'/' + name;
}

const QList<EditFile> &EditFolder::allFiles()
{
    static const QList<EditFile> all = [] {
        QList<EditFile> files;
        // Counts from 0 to marathonPool, so that value must stay the last and the enum must have
        // no gaps; a value declared after it would be left out.
        for (int i = 0; i <= int(EditFile::marathonPool); ++i)
            files.append(EditFile(i));
        return files;
    }();
    return all;
}

} // namespace lumvarde::support
