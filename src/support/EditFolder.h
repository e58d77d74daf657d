#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One project's edit folder and the files in it. Every name of a file the app or the engine keeps
// in the folder is written here once; code asks the folder for a file's path instead of spelling
// its name.
namespace lumvarde::support {

enum class EditFile {
    cut,               // the cut: segments, analyses, approval
    legacyCut,         // the cut's name in folders of older builds
    transcript,        // the recogniser's words
    cleanTranscript,   // the words with fillers and retakes marked
    sidecar,           // the app's record of the project
    render,            // the exported video
    master,            // the exported master
    previousRender,    // the export before the last one
    dryRender,         // the export without the music bed
    musicRender,       // the export with the music bed
    legacyMusicBed,    // a music bed left in the folder by older builds
    captions,          // captions of the export
    webCaptions,       // the same captions for the web
    englishCaptions,   // English subtitles
    enhanced,          // the enhanced video
    enhanceOverlays,   // the overlays of the enhanced video
    youtubeMd,         // the publishing copy
    published,         // the record that the video went out
    copy,              // the copy's fields as the engine wrote them
    copyDraft,         // the form's unsent edits
    thumbnail,         // the chosen thumbnail
    thumbnailRecord,   // how the thumbnail was made
    episode,           // the episode number the user entered
    composedThumbnail, // the composed thumbnail before it is chosen
    redactionWarnings, // the ledger of redaction warnings
    redactionLock,     // the ledger's lock file
    marathonPool,      // pauses kept back for "keep more"
};

class EditFolder
{
public:
    EditFolder() = default;
    // The folder at `path` (any spelling; kept cleaned, not resolved).
    explicit EditFolder(const QString &path);
    // The folder that holds `file`.
    [[nodiscard]] static EditFolder holding(const QString &file);

    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] bool isEmpty() const { return m_path.isEmpty(); }
    // The one key of the folder for tables: absolute, links resolved when it exists.
    [[nodiscard]] QString key() const;

    // The file's name alone, and its path in this folder.
    [[nodiscard]] static QString name(EditFile file);
    [[nodiscard]] QString file(EditFile file) const;
    // A file of the folder by a name made at run time (a numbered copy, a work folder).
    [[nodiscard]] QString fileNamed(const QString &name) const;
    // Every file the folder may hold, in declaration order.
    [[nodiscard]] static const QList<EditFile> &allFiles();

    [[nodiscard]] QString cut() const { return file(EditFile::cut); }
    [[nodiscard]] QString transcript() const { return file(EditFile::transcript); }
    [[nodiscard]] QString cleanTranscript() const { return file(EditFile::cleanTranscript); }
    [[nodiscard]] QString render() const { return file(EditFile::render); }
    [[nodiscard]] QString youtubeMd() const { return file(EditFile::youtubeMd); }
    [[nodiscard]] QString sidecar() const { return file(EditFile::sidecar); }

    friend bool operator==(const EditFolder &, const EditFolder &) = default;

private:
    QString m_path;
};

} // namespace lumvarde::support

Q_DECLARE_METATYPE(lumvarde::support::EditFolder)
