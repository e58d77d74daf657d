#pragma once

#include "search/TextTokenizer.h"
#include "support/KindedError.h"

#include <QImage>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace lumvarde::search {

// The on-device encoder pair of visual search and its tokenizer: pictures and text into one vector
// space. The encoders are ONNX models run with OpenCV's dnn module; see the model contract in
// src/search/README.md. Vectors are returned exactly as the encoders give them (never normalised
// here). Encoding reads no files and may take a while: call it on a worker thread. Several threads
// may encode at once; each network is used by one thread at a time.
class VisualEmbedder
{
public:
    // The release of a model ("spec.json": "model", "version", "embeddingDim", "imageSize",
    // "contextLength").
    struct Spec
    {
        QString model;
        qint64 version = 0;
        int embeddingDim = 0;
        int imageSize = 0;
        int contextLength = 0;

        friend bool operator==(const Spec &, const Spec &) = default;

        [[nodiscard]] nlohmann::json toJson() const;
        // None when a key is missing or of the wrong type, or a size is not positive.
        [[nodiscard]] static std::optional<Spec> fromJson(const nlohmann::json &json);
    };

    enum class ModelErrorKind {
        // The output "embedding" is missing or has not exactly embeddingDim values.
        badOutput,
        // The input picture could not be made.
        pixelBufferFailed,
        // A model file could not be read, or the network refused the input.
        modelFailed,
    };

    class ModelError : public support::KindedError<ModelErrorKind>
    {
    public:
        using Kind = ModelErrorKind;

        explicit ModelError(Kind kind, QString detail = {});
    };

    // Reads both networks; throws ModelError::modelFailed. Not on the GUI thread.
    VisualEmbedder(Spec spec, const QString &imageEncoderPath, const QString &textEncoderPath,
                   std::shared_ptr<const TextTokenizer> tokenizer);
    ~VisualEmbedder();
    VisualEmbedder(const VisualEmbedder &) = delete;
    VisualEmbedder &operator=(const VisualEmbedder &) = delete;

    [[nodiscard]] const Spec &spec() const { return m_spec; }
    [[nodiscard]] const TextTokenizer &tokenizer() const { return *m_tokenizer; }

    // embeddingDim values. Throw ModelError.
    [[nodiscard]] std::vector<float> encodeText(const QString &text) const;
    [[nodiscard]] std::vector<float> encodeImage(const QImage &image) const;

    // The picture the image encoder sees: the whole image squeezed (never cropped) to edge × edge
    // over opaque black, with a smooth scale.
    [[nodiscard]] static QImage inputPicture(const QImage &image, int edge);

private:
    // The two OpenCV networks, each with the lock that keeps it to one thread at a time.
    struct Networks;

    Spec m_spec;
    std::shared_ptr<const TextTokenizer> m_tokenizer;
    std::unique_ptr<Networks> m_networks;
};

} // namespace lumvarde::search
