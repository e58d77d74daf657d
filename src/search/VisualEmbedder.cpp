/*
 * Runs two ONNX networks, one for pictures and one for text, and returns their output as plain
 * floats. The constructor reads both networks. After that, encodeImage and encodeText each prepare
 * a float blob without a lock and hand it to embeddingOf, which locks the one network it runs. A
 * picture and a text can therefore be in the networks at the same time, while two pictures take
 * turns.
 */
#include "search/VisualEmbedder.h"

#include "support/Log.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPainter>

#include <nlohmann/json.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <mutex>

using namespace Qt::StringLiterals;

namespace lumvarde::search {

// The names of the failures in what().
LUMVARDE_TEXT_TABLE(VisualEmbedder::ModelErrorKind, {VisualEmbedder::ModelErrorKind::badOutput, "badOutput"},
                    {VisualEmbedder::ModelErrorKind::pixelBufferFailed, "pixelBufferFailed"},
                    {VisualEmbedder::ModelErrorKind::modelFailed, "modelFailed"})

struct VisualEmbedder::Networks
{
    // The const encode methods can run and lock these because constness does not pass through the
    // unique_ptr that holds them.
    cv::dnn::Net image;
    cv::dnn::Net text;
    std::mutex imageLock;
    std::mutex textLock;
};

namespace {

Q_LOGGING_CATEGORY(embedderLog, "lumvarde.search")

// Throws ModelError::modelFailed whose detail is the file's path; OpenCV's own words go to the log
// once, never to the user.
cv::dnn::Net readNetwork(const QString &path)
{
    // OpenCV's importer prints its own error lines besides throwing; we report the failure once.
    const cv::utils::logging::LogLevel level = cv::utils::logging::getLogLevel();
    // The log level is global to OpenCV. A cv::Exception is therefore turned into a reason instead
    // of leaving from the catch block, so that the level is restored before ModelError is thrown.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    QString reason;
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(QFile::encodeName(path).toStdString());
        if (net.empty())
            reason = u"empty network"_s;
    } catch (const cv::Exception &error) {
        reason = QString::fromStdString(error.msg).trimmed();
    }
    cv::utils::logging::setLogLevel(level);
    if (!reason.isEmpty()) {
        qCWarning(embedderLog).noquote()
            << "search model file could not be read:" << Log::priv(path) << Log::priv(reason);
        throw VisualEmbedder::ModelError(VisualEmbedder::ModelError::Kind::modelFailed, path);
    }
    return net;
}

// Runs one network on one blob and copies the "embedding" output into a vector of exactly the
// expected length, or throws ModelError.
std::vector<float> embeddingOf(cv::dnn::Net &net, std::mutex &lock, const cv::Mat &blob, const char *input,
                               int expected)
{
    cv::Mat output;
    {
        // The lock spans both calls because setInput stores the blob in the network: another
        // thread's input set in between would make forward encode the wrong one.
        const std::lock_guard guard(lock);
        try {
            net.setInput(blob, input);
            output = net.forward("embedding");
        } catch (const cv::Exception &error) {
            // A network without an "embedding" output refuses the name itself.
            const bool missing = error.code == cv::Error::StsObjectNotFound;
            throw VisualEmbedder::ModelError(missing ? VisualEmbedder::ModelError::Kind::badOutput
                                                     : VisualEmbedder::ModelError::Kind::modelFailed,
                                             QString::fromStdString(error.msg));
        }
    }
    // This must come before the copy below, which reads the expected number of floats without
    // looking at the real size.
    if (output.empty() || qint64(output.total()) * output.channels() != expected)
        throw VisualEmbedder::ModelError(
            VisualEmbedder::ModelError::Kind::badOutput,
            u"%1 values where %2 were expected"_s.arg(output.total()).arg(expected));
    cv::Mat values;
    // Flattening to one row of one channel puts the values in a single run, whatever shape the
    // network gave them.
    output.reshape(1, 1).convertTo(values, CV_32F);
    const auto *first = values.ptr<float>();
    return std::vector<float>(first, first + expected);
}

} // namespace

// nlohmann::json makes an object of this list because each entry is a pair that starts with a
// string. The keys must stay the ones fromJson looks up.
nlohmann::json VisualEmbedder::Spec::toJson() const
{
    return {{"model", model.toStdString()},
            {"version", version},
            {"embeddingDim", embeddingDim},
            {"imageSize", imageSize},
            {"contextLength", contextLength}};
}

std::optional<VisualEmbedder::Spec> VisualEmbedder::Spec::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // Takes JSON integers only: 256.0 and "256" both count as missing.
    const auto integer = [&](const char *name) -> std::optional<qint64> {
        const auto it = json.find(name);
        if (it == json.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<qint64>();
    };
    const auto model = json.find("model");
    const auto version = integer("version");
    const auto dim = integer("embeddingDim");
    const auto size = integer("imageSize");
    const auto context = integer("contextLength");
    if (model == json.end() || !model->is_string() || !version || !dim || !size || !context)
        return std::nullopt;
    // The bound of 1048576 is checked in 64 bits, before the casts to int; without it 4294967808
    // would quietly become 512. The version stays 64 bits wide and has no bound.
    constexpr qint64 limit = 1 << 20;
    if (*dim < 1 || *dim > limit || *size < 1 || *size > limit || *context < 1 || *context > limit)
        return std::nullopt;
    return Spec{QString::fromStdString(model->get<std::string>()), *version, int(*dim), int(*size),
                int(*context)};
}

VisualEmbedder::ModelError::ModelError(Kind kind, QString detail) : KindedError(kind, std::move(detail)) {}

// If the second network cannot be read, the exception leaves the constructor and the members
// already built, the first network among them, are released.
VisualEmbedder::VisualEmbedder(Spec spec, const QString &imageEncoderPath, const QString &textEncoderPath,
                               std::shared_ptr<const TextTokenizer> tokenizer)
    : m_spec(std::move(spec)), m_tokenizer(std::move(tokenizer)), m_networks(std::make_unique<Networks>())
{
    m_networks->image = readNetwork(imageEncoderPath);
    m_networks->text = readNetwork(textEncoderPath);
}

// Defined here because deleting Networks needs its full definition, which the header only
// declares.
VisualEmbedder::~VisualEmbedder() = default;

// Gives a null picture when the source is null, the edge is not positive or the memory cannot be
// had; encodeImage turns that into pixelBufferFailed.
QImage VisualEmbedder::inputPicture(const QImage &image, int edge)
{
    QImage square(edge, edge, QImage::Format_ARGB32_Premultiplied);
    if (square.isNull() || image.isNull())
        return {};
    // A new QImage holds uninitialised pixels, and transparent parts of the source let this
    // background show through.
    square.fill(Qt::black);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the full square, so at an edge of 256 a 1920 × 1080 picture shrinks 7.5 times
    // across but only about 4.2 times down.
    painter.drawImage(QRectF(0, 0, edge, edge), image);
    painter.end();
    return square;
}

std::vector<float> VisualEmbedder::encodeImage(const QImage &image) const
{
    const int edge = m_spec.imageSize;
    const QImage picture = inputPicture(image, edge);
    if (picture.isNull())
        throw ModelError(ModelError::Kind::pixelBufferFailed);
    // 1 × 3 × edge × edge, planes red, green, blue, values 0 to 1.
    const int shape[] = {1, 3, edge, edge};
    cv::Mat blob(4, shape, CV_32F);
    // The planes lie one after another: at an edge of 256 they start at 0, 65536 and 131072. The
    // product is taken as qsizetype because a permitted edge can be large enough to overflow int.
    float *red = blob.ptr<float>();
    float *green = red + qsizetype(edge) * edge;
    float *blue = green + qsizetype(edge) * edge;
    for (int y = 0; y < edge; ++y) {
        // Rows are read as QRgb, which fits the 32-bit format of inputPicture. Its opaque
        // background makes the premultiplied colours equal to the plain ones.
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < edge; ++x) {
            // Row 2, column 3 at an edge of 256 is place 515 in each plane.
            const qsizetype at = qsizetype(y) * edge + x;
            red[at] = float(qRed(line[x])) / 255.0f;
            green[at] = float(qGreen(line[x])) / 255.0f;
            blue[at] = float(qBlue(line[x])) / 255.0f;
        }
    }
    return embeddingOf(m_networks->image, m_networks->imageLock, blob, "image", m_spec.embeddingDim);
}

std::vector<float> VisualEmbedder::encodeText(const QString &text) const
{
    const std::vector<qint32> ids = m_tokenizer->tokenize(text);
    // OpenCV 4.6 takes no integer input into a lookup, so the ids go in as floats (exact below 2^24).
    const int shape[] = {1, int(ids.size())};
    cv::Mat blob(2, shape, CV_32F);
    for (size_t i = 0; i < ids.size(); ++i)
        blob.ptr<float>()[i] = float(ids[i]);
    return embeddingOf(m_networks->text, m_networks->textLock, blob, "tokens", m_spec.embeddingDim);
}

} // namespace lumvarde::search
