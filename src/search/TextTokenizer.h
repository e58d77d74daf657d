#pragma once

#include <QString>

#include <exception>
#include <vector>

struct LumvardeSentencePiece;

namespace lumvarde::search {

// Turns a query into the text encoder's input: the ids of a SentencePiece model ("spiece.model"
// in the model's tokenizer folder), cut or padded with 0 to exactly the context length. Immutable
// once made; `tokenize` may run on several threads at once.
class TextTokenizer
{
public:
    // The tokenizer folder holds no usable "spiece.model", or the SentencePiece module is missing.
    class LoadError : public std::exception
    {
    public:
        explicit LoadError(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toUtf8()) {}
        [[nodiscard]] const QString &reason() const { return m_reason; }
        [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    private:
        QString m_reason;
        QByteArray m_what;
    };

    // Reads "spiece.model" from the folder; throws LoadError. Reads a file: not on the GUI thread.
    TextTokenizer(const QString &tokenizerFolder, int contextLength);
    ~TextTokenizer();
    TextTokenizer(const TextTokenizer &) = delete;
    TextTokenizer &operator=(const TextTokenizer &) = delete;

    // Exactly contextLength() ids: the first ones when the text has more (an end marker is then
    // lost), padded with 0 when it has fewer.
    [[nodiscard]] std::vector<qint32> tokenize(const QString &text) const;
    [[nodiscard]] int contextLength() const { return m_contextLength; }

    // Where the SentencePiece module is looked for: lib/lumvarde beside the executable's bin/.
    [[nodiscard]] static QString modulePath();

private:
    LumvardeSentencePiece *m_model = nullptr;
    int m_contextLength;
};

} // namespace lumvarde::search
