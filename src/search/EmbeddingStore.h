#pragma once

#include "support/KindedError.h"

#include <QString>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <vector>

// The ".embed" files of visual search: for every indexed source file (a video or a still image)
// the embedding vectors of its sampled frames, each with the frame's time and its shot's bounds.
//
// A file is the signature "LMVDEMB1", a little-endian 32-bit length H, H bytes of compact header
// JSON ("model", "modelVersion", "samplerVersion", "dim", "count"), then `count` rows of three
// little-endian doubles (time, shot start, shot end) and `dim` half floats. Its name is the
// source's key, which changes with the source's path, modification time or size, so an edited or
// replaced source is simply indexed anew; nothing here deletes old files.
//
// Every operation stands alone and may run on any thread at the same time as the others: saves
// replace files atomically, so a reader sees a whole old or a whole new file.
namespace lumvarde::search::EmbeddingStore {

struct Header
{
    QString model;
    qint64 modelVersion = 0;
    qint64 samplerVersion = 0;
    qint64 dim = 0;
    qint64 count = 0;

    friend bool operator==(const Header &, const Header &) = default;
};

// Seconds from the start of the source.
struct Row
{
    double time = 0;
    double shotStart = 0;
    double shotEnd = 0;

    friend bool operator==(const Row &, const Row &) = default;
};

struct AssetIndex
{
    Header header;
    std::vector<Row> rows;
    // count × dim, row-major: one product with a query scores every row.
    std::vector<float> vectors;
};

// Why a load or a save failed. The detail is empty for `corrupt`.
enum class StoreErrorKind {
    // The file is not a whole embedding file (wrong signature, truncated, padded, bad sizes).
    corrupt,
    // The file could not be read (missing, no access).
    readFailed,
    // The header JSON is no header: not JSON, or a key missing or of the wrong type.
    badHeader,
    // The folder could not be made or the file not written.
    writeFailed,
};

class StoreError : public support::KindedError<StoreErrorKind>
{
public:
    using Kind = StoreErrorKind;

    StoreError(Kind kind, QString detail = {});
};

// $XDG_CACHE_HOME/Lumvarde/Embeddings; made by the first save.
[[nodiscard]] QString baseDirectory();

// The name of a source's file: the first 32 hexadecimal digits of the SHA-256 of
// "<absolute path>|<modification time in seconds>|<size>". None when the file's attributes cannot
// be read. Reads attributes only, never the content.
[[nodiscard]] std::optional<QString> key(const QString &sourcePath);

// The header of the file under `key`; none when there is no file, it cannot be read or its first
// 12 + H bytes are not a good header. The rows are not looked at.
[[nodiscard]] std::optional<Header> header(const QString &key);

// The whole file under `key`. Throws StoreError: readFailed, badHeader or corrupt.
[[nodiscard]] AssetIndex load(const QString &key);

// Writes the file for `key`, replacing an earlier one atomically. `rows` must hold header.count
// rows and `vectors` header.count × header.dim values; a call that breaks this writes nothing and
// throws std::invalid_argument. Throws StoreError::writeFailed otherwise; an earlier file then
// stays.
void save(const Header &header, const std::vector<Row> &rows, const std::vector<float> &vectors,
          const QString &key);

// Exposed for tests: the bytes `save` writes, and the shortest decimal form of a modification time
// used in the key ("2.0", "2.25").
[[nodiscard]] QByteArray encode(const Header &header, const std::vector<Row> &rows,
                                const std::vector<float> &vectors);
[[nodiscard]] QString secondsText(double seconds);

} // namespace lumvarde::search::EmbeddingStore
