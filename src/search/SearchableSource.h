#pragma once

#include <QString>

#include <QCoroTask>

namespace lumvarde::search {

enum class SearchAssetKind {
    // Indexed from sampled frames.
    video,
    // Indexed as one picture.
    image,
    // Never indexed or searched.
    audio,
};

// One media file that visual search can index and search. The index coordinator queues, caches
// and reports hits under `id`.
struct SearchableSource
{
    QString id;
    // The file to index.
    QString path;
    SearchAssetKind kind = SearchAssetKind::video;
    // Seconds; 0 for images and for a file whose length could not be read.
    double duration = 0;
    // The file is still being produced; it is not indexed meanwhile.
    bool isGenerating = false;
    // Carried for callers; indexing and search ignore it.
    bool hasAudio = false;

    friend bool operator==(const SearchableSource &, const SearchableSource &) = default;

    // Classifies the file by its extension: a known still-image type is an image, never opened;
    // anything else is a video whose length ffprobe reads. A length that cannot be read gives 0
    // and one error line in the log. Never throws. Runs ffprobe through the subprocess runner:
    // call it on the GUI thread, which never waits for it.
    [[nodiscard]] static QCoro::Task<SearchableSource> make(QString path, bool hasAudio);
};

} // namespace lumvarde::search
