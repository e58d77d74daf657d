/*
 * Stores the embedding vectors of a source video in a cache file and reads them back. A file is a
 * signature, the length of a JSON header, the header itself, then one block per row: three doubles
 * and the row's vector as half floats, all little-endian. The name comes from the source's path,
 * modification time and size, so a changed source leads to another file. Reading only the header
 * answers any failure with nullopt, while a full load throws a StoreError that tells the kinds of
 * failure apart. Saving encodes everything in memory before it touches the disk.
 */
#include "search/EmbeddingStore.h"

#include "search/HalfFloat.h"
#include "support/JsonRead.h"
#include "support/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::search::EmbeddingStore {

// The names of the failures in what().
LUMVARDE_TEXT_TABLE(StoreErrorKind, {StoreErrorKind::corrupt, "corrupt"},
                    {StoreErrorKind::readFailed, "readFailed"}, {StoreErrorKind::badHeader, "badHeader"},
                    {StoreErrorKind::writeFailed, "writeFailed"})

namespace {

constexpr char kSignature[8] = {'L', 'M', 'V', 'D', 'E', 'M', 'B', '1'};
// The 8 signature bytes and the 4 bytes of the header length; the JSON starts right after them.
constexpr qint64 kPrefixBytes = 12;

QString pathFor(const QString &key)
{
    return baseDirectory() + u'/' + key + u".embed"_s;
}

// Writes the lowest byte first whatever the machine's byte order: 300 becomes 2C 01 00 00.
// readU32() is its inverse.
void putU32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

void putU64(QByteArray &out, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

quint32 readU32(const char *p)
{
    quint32 value = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one. The quint8 cast
    // matters where char is signed: without it a byte such as 0xFF would extend its sign over the
    // bits already read.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(p[i]);
    return value;
}

quint64 readU64(const char *p)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(p[i]);
    return value;
}

double readDouble(const char *p)
{
    return std::bit_cast<double>(readU64(p));
}

// Throws badHeader unless the JSON is an object with all five keys of the right types; other keys
// are ignored.
Header decodeHeader(const QByteArray &json)
{
    nlohmann::json object;
    try {
        object = support::jsonread::parse(json);
    } catch (const nlohmann::json::exception &error) {
        throw StoreError(StoreError::Kind::badHeader, QString::fromUtf8(error.what()));
    }
    if (!object.is_object())
        throw StoreError(StoreError::Kind::badHeader, u"the header is not an object"_s);
    // Accepts only JSON integers, so 512.0 is refused as well as "512".
    const auto integer = [&](const char *name) -> qint64 {
        const auto it = object.find(name);
        if (it == object.end() || !it->is_number_integer())
            throw StoreError(StoreError::Kind::badHeader, u"no integer \"%1\""_s.arg(QLatin1String(name)));
        // The parser keeps large positive numbers as unsigned; converting one above the qint64
        // range would turn it into a negative count or size.
        if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw StoreError(StoreError::Kind::badHeader, u"\"%1\" is too large"_s.arg(QLatin1String(name)));
        return it->get<qint64>();
    };
    const auto model = object.find("model");
    if (model == object.end() || !model->is_string())
        throw StoreError(StoreError::Kind::badHeader, u"no string \"model\""_s);
    Header header;
    header.model = QString::fromStdString(model->get<std::string>());
    header.modelVersion = integer("modelVersion");
    header.samplerVersion = integer("samplerVersion");
    header.dim = integer("dim");
    header.count = integer("count");
    return header;
}

} // namespace

StoreError::StoreError(Kind kind, QString detail) : KindedError(kind, std::move(detail)) {}

QString baseDirectory()
{
    return support::paths::cacheDir() + u"/Embeddings"_s;
}

// The shortest plain decimal that reads back as the same double, never with an exponent, and with
// ".0" added to whole numbers: 12 gives "12.0" and 12.5 gives "12.5". The text is hashed into the
// file name, so another format would orphan the files already stored.
QString secondsText(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(u'.'))
        text += u".0"_s;
    return text;
}

// Hashes "path|modified|size" and keeps the first 32 hex digits, which is 128 bits of the SHA-256.
// The content is not read, so a touched or moved file gets a new key even if its bytes are the
// same. Returns nullopt when the file cannot be examined, for instance because it is missing.
std::optional<QString> key(const QString &sourcePath)
{
    // An absolute path is used as given, without resolving links or "..", so two spellings of one
    // file have different keys.
    const QString path =
        QDir::isAbsolutePath(sourcePath) ? sourcePath : QFileInfo(sourcePath).absoluteFilePath();
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    const double modified = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
    const QString text = path + u'|' + secondsText(modified) + u'|' + QString::number(qint64(status.st_size));
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(32));
}

// A cheap look at what a stored file holds, without reading its vectors. It does not compare the
// file's size with the row count; only load() finds rows that are cut short.
std::optional<Header> header(const QString &key)
{
    QFile file(pathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = file.read(kPrefixBytes);
    if (prefix.size() != kPrefixBytes || std::memcmp(prefix.constData(), kSignature, 8) != 0)
        return std::nullopt;
    const quint32 length = readU32(prefix.constData() + 8);
    // The length comes from the file: check it against what the file holds before making room.
    if (qint64(length) > file.size() - kPrefixBytes)
        return std::nullopt;
    const QByteArray json = file.read(length);
    if (json.size() != qint64(length))
        return std::nullopt;
    try {
        return decodeHeader(json);
    } catch (const StoreError &) {
        return std::nullopt;
    }
}

AssetIndex load(const QString &key)
{
    QFile file(pathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(StoreError::Kind::readFailed, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StoreError(StoreError::Kind::readFailed, file.errorString());
    if (bytes.size() <= kPrefixBytes || std::memcmp(bytes.constData(), kSignature, 8) != 0)
        throw StoreError(StoreError::Kind::corrupt);
    // Widened to 64 bits so that adding the prefix cannot overflow.
    const qint64 length = readU32(bytes.constData() + 8);
    if (bytes.size() < kPrefixBytes + length)
        throw StoreError(StoreError::Kind::corrupt);

    AssetIndex index;
    index.header = decodeHeader(bytes.mid(kPrefixBytes, length));
    const Header &h = index.header;
    qint64 rowBytes = 0;
    qint64 rowsBytes = 0;
    qint64 total = 0;
    qint64 values = 0;
    // The sizes come from the file, so every product and sum is checked before memory is reserved.
    // With dim 512 a row takes 2 * 512 + 24 = 1048 bytes, and 100 rows take 104800; the file must
    // end exactly there, so extra bytes count as corrupt too. The test on values is needed besides
    // the total: dim -12 makes a row 0 bytes long, which would fit a file that ends after its
    // header.
    if (h.count < 0 || __builtin_mul_overflow(h.dim, qint64(2), &rowBytes) ||
        __builtin_add_overflow(rowBytes, qint64(24), &rowBytes) ||
        __builtin_mul_overflow(h.count, rowBytes, &rowsBytes) ||
        __builtin_add_overflow(kPrefixBytes + length, rowsBytes, &total) ||
        __builtin_mul_overflow(h.count, h.dim, &values) || values < 0 || total != bytes.size())
        throw StoreError(StoreError::Kind::corrupt);

    index.rows.reserve(size_t(h.count));
    index.vectors.resize(size_t(values));
    // The pointer moves 24 bytes past the times of a row, then 2 per value; the total checked
    // above keeps it inside the buffer.
    const char *p = bytes.constData() + kPrefixBytes + length;
    float *out = index.vectors.data();
    for (qint64 r = 0; r < h.count; ++r) {
        index.rows.push_back(Row{readDouble(p), readDouble(p + 8), readDouble(p + 16)});
        p += 24;
        for (qint64 c = 0; c < h.dim; ++c) {
            *out++ = HalfFloat::toFloat(quint16(quint8(p[0]) | (quint8(p[1]) << 8)));
            p += 2;
        }
    }
    return index;
}

// The layout written here must match what load() reads, byte for byte. The times keep their exact
// bits, but the vector values are narrowed to half floats, so they come back rounded. Input that
// contradicts the header is a caller's error and throws std::invalid_argument, not StoreError.
QByteArray encode(const Header &header, const std::vector<Row> &rows, const std::vector<float> &vectors)
{
    if (header.count < 0 || header.dim < 0 || qint64(rows.size()) != header.count ||
        qint64(vectors.size()) != header.count * header.dim)
        throw std::invalid_argument("embedding rows or vectors do not match the header");

    const nlohmann::json object = {{"model", header.model.toStdString()},
                                   {"modelVersion", header.modelVersion},
                                   {"samplerVersion", header.samplerVersion},
                                   {"dim", header.dim},
                                   {"count", header.count}};
    const std::string json = object.dump();
    // The length field has 32 bits; a longer header would be stored with a truncated length.
    if (json.size() > std::numeric_limits<quint32>::max())
        throw std::invalid_argument("embedding header too long");

    QByteArray out;
    out.reserve(qsizetype(kPrefixBytes + json.size() + rows.size() * (24 + 2 * size_t(header.dim))));
    out.append(kSignature, 8);
    putU32(out, quint32(json.size()));
    out.append(json.data(), qsizetype(json.size()));
    const float *in = vectors.data();
    for (const Row &row : rows) {
        putU64(out, std::bit_cast<quint64>(row.time));
        putU64(out, std::bit_cast<quint64>(row.shotStart));
        putU64(out, std::bit_cast<quint64>(row.shotEnd));
        for (qint64 c = 0; c < header.dim; ++c) {
            const quint16 half = HalfFloat::fromFloat(*in++);
            out.append(char(half & 0xff));
            out.append(char(half >> 8));
        }
    }
    return out;
}

void save(const Header &header, const std::vector<Row> &rows, const std::vector<float> &vectors,
          const QString &key)
{
    // Encoded first, so mismatched input throws before a folder is made or a stored file is
    // replaced.
    const QByteArray bytes = encode(header, rows, vectors);
    const QString folder = baseDirectory();
    if (!QDir().mkpath(folder))
        throw StoreError(StoreError::Kind::writeFailed, u"cannot make the folder"_s);
    support::paths::WriteOptions options;
    // Only the owner may read or write the file.
    options.mode = 0600;
    if (const auto failure = support::paths::writeFileAtomically(pathFor(key), bytes, options))
        throw StoreError(StoreError::Kind::writeFailed, *failure);
}

} // namespace lumvarde::search::EmbeddingStore
