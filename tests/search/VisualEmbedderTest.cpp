/*
 * Checks the embedder and its tokenizer directly on the tiny model, with no download or index
 * involved. Plain-coloured images and colour words go through the two encoders, and the dot
 * product of their vectors shows whether picture and text meet: high for the same colour, near
 * zero for another. The remaining tests cover what surrounds the encoders: the spec's JSON, the
 * scaling of the input picture, the fixed token count and the errors for faulty models.
 */
#include "SearchFixtures.h"
#include "TestMain.h"

#include "search/VisualEmbedder.h"

#include <QPainter>
#include <QTest>

#include <numeric>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;

namespace {

// A new QImage has undefined pixels, so the fill is needed before it is used.
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The sum stays in float because the start value is 0.0f. b must be at least as long as a. For
// vectors of length 1 the result is the cosine of the angle between them.
float dot(const std::vector<float> &a, const std::vector<float> &b)
{
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0f);
}

} // namespace

class VisualEmbedderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void specReadsItsJson()
    {
        const VisualEmbedder::Spec spec = tinySpec();
        QCOMPARE(spec.model, u"tiny-mean-colour"_s);
        // Writing and reading back must give an equal spec, so a field left out of either
        // direction is noticed if the comparison covers it.
        QCOMPARE(VisualEmbedder::Spec::fromJson(spec.toJson()), std::optional(spec));
        nlohmann::json broken = spec.toJson();
        // A missing field makes the whole spec invalid; it is not filled with a default.
        broken.erase("imageSize");
        QVERIFY(!VisualEmbedder::Spec::fromJson(broken));
    }

    void wideFrameIsSqueezedNotCropped()
    {
        // Red on the left quarter, green on the right quarter, blue between.
        QImage frame = filled({512, 288}, Qt::blue);
        QPainter painter(&frame);
        painter.fillRect(0, 0, 128, 288, Qt::red);
        painter.fillRect(384, 0, 128, 288, Qt::green);
        // The painter must release the frame before the frame is read.
        painter.end();
        const int edge = tinySpec().imageSize;
        const QImage input = VisualEmbedder::inputPicture(frame, edge);
        QCOMPARE(input.size(), QSize(edge, edge));
        // The samples sit one pixel in from the sides and halfway down, well inside the bands.
        QCOMPARE(QColor(input.pixel(1, edge / 2)), QColor(Qt::red));
        QCOMPARE(QColor(input.pixel(edge - 2, edge / 2)), QColor(Qt::green));
        // Blue in the top and bottom rows shows that the picture fills the square, with no bars
        // above or below.
        QCOMPARE(QColor(input.pixel(edge / 2, 0)), QColor(Qt::blue));
        QCOMPARE(QColor(input.pixel(edge / 2, edge - 1)), QColor(Qt::blue));

        // Transparent parts show black.
        QImage clear(10, 10, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QCOMPARE(QColor(VisualEmbedder::inputPicture(clear, 4).pixel(0, 0)), QColor(Qt::black));
    }

    void coloursAndWordsMeet()
    {
        const auto embedder = tinyEmbedder();
        // The two images differ in size and shape, so the embedder has to bring both to the
        // model's input size.
        const std::vector<float> red = embedder->encodeImage(filled({512, 288}, Qt::red));
        const std::vector<float> blue = embedder->encodeImage(filled({64, 64}, Qt::blue));
        QCOMPARE(red.size(), size_t(tinySpec().embeddingDim));
        const std::vector<float> query = embedder->encodeText(u"blue"_s);
        QVERIFY(dot(query, blue) > 0.9f);
        QVERIFY(qAbs(dot(query, red)) < 0.05f);
        // The limit is lower here because the other words of the phrase may weaken the match.
        QVERIFY(dot(embedder->encodeText(u"a red door"_s), red) > 0.3f);
    }

    void shortOutputIsBadOutput()
    {
        // This encoder loads but returns too little. It is built outside the try block, so an
        // error while loading is not mistaken for the one expected from encodeImage().
        const auto embedder = tinyEmbedder(u"image_encoder_short.onnx"_s);
        try {
            (void)embedder->encodeImage(filled({16, 16}, Qt::red));
            QFAIL("no failure");
        } catch (const VisualEmbedder::ModelError &error) {
            QCOMPARE(error.kind(), VisualEmbedder::ModelError::Kind::badOutput);
        }
    }

    void unreadableModelFailsToLoad()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"broken.onnx"_s), "not a model"));
        const VisualEmbedder::Spec spec = tinySpec();
        // The tokenizer is good and is built before the check, so the broken image encoder is what
        // makes the constructor throw.
        auto tokenizer =
            std::make_shared<const TextTokenizer>(tinyModelDir() + u"/tokenizer"_s, spec.contextLength);
        QVERIFY_THROWS_EXCEPTION(VisualEmbedder::ModelError,
                                 VisualEmbedder(spec, dir.filePath(u"broken.onnx"_s),
                                                tinyModelDir() + u"/text_encoder.onnx"_s, tokenizer));
        // The folder exists but holds no tokenizer model.
        QVERIFY_THROWS_EXCEPTION(TextTokenizer::LoadError, TextTokenizer(dir.path(), 4));
    }

    void tokensHaveTheContextLength()
    {
        const int length = tinySpec().contextLength;
        const TextTokenizer tokenizer(tinyModelDir() + u"/tokenizer"_s, length);
        // Unused places are filled with 0, so an empty text is all zeros.
        QCOMPARE(tokenizer.tokenize(QString()), std::vector<qint32>(size_t(length), 0));
        const std::vector<qint32> one = tokenizer.tokenize(u"red"_s);
        QCOMPARE(one.size(), size_t(length));
        QVERIFY(one[0] != 0);
        // "red" is a single token with nothing added before or after it. The check of one[0] comes
        // first because that token must differ from the padding.
        QVERIFY(std::all_of(one.begin() + 1, one.end(), [](qint32 id) { return id == 0; }));
        // The text has more words than the context holds, so tokens are dropped from the end. The
        // last check needs a contextLength that ends before "blue" is reached.
        const QString longQuery = u"red sky over the sea and a blue car on the road"_s;
        const std::vector<qint32> cut = tokenizer.tokenize(longQuery);
        QCOMPARE(cut.size(), size_t(length));
        // The first words survive in order; "blue" (the 7th) does not.
        QCOMPARE(cut[0], one[0]);
        QVERIFY(std::find(cut.begin(), cut.end(), tokenizer.tokenize(u"blue"_s)[0]) == cut.end());
    }
};

LUMVARDE_TEST(VisualEmbedderTest)
#include "VisualEmbedderTest.moc"
