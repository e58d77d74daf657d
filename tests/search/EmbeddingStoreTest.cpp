/*
 * Checks the embedding index file from both sides: what the store writes is compared byte by byte,
 * and files built by hand, whole or damaged, are given to it to read. The layout is a signature, a
 * length, a JSON header and then the rows, each followed directly by its own vector of half
 * floats. The helpers share one path rule, so a file from writeRaw is found by Store::load under
 * the same key. Tests use separate keys in one base directory, so none depends on what another
 * saved. The last two cover the key made from a video file and the text form of seconds.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "search/EmbeddingStore.h"
#include "search/HalfFloat.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace Qt::StringLiterals;
namespace Store = lumvarde::search::EmbeddingStore;

namespace {

// The fields are model, model version, sampler version, dimension and count; only the last two
// vary between tests.
Store::Header headerOf(qint64 dim, qint64 count)
{
    return Store::Header{u"tiny"_s, 3, 1, dim, count};
}

QString fileOf(const QString &key)
{
    return Store::baseDirectory() + u'/' + key + u".embed"_s;
}

void writeRaw(const QString &key, const QByteArray &bytes)
{
    QDir().mkpath(Store::baseDirectory());
    QFile file(fileOf(key));
    // A failed check here leaves only this helper; the calling test carries on and then reads
    // whatever file there is.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray withHeaderJson(const QByteArray &json, const QByteArray &rest = {})
{
    // The length covers the JSON alone, lowest byte first: 300 would be stored as 2C 01 00 00.
    // Since rest is not counted, a caller can attach a body that contradicts the header.
    QByteArray out("LMVDEMB1");
    const quint32 length = quint32(json.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((length >> (8 * i)) & 0xff));
    return out + json + rest;
}

// Turns the thrown kind into a value that can be compared. A load that throws nothing yields -1,
// and exceptions of other types pass through to the test.
Store::StoreError::Kind loadFailure(const QString &key)
{
    try {
        (void)Store::load(key);
    } catch (const Store::StoreError &error) {
        return error.kind();
    }
    return Store::StoreError::Kind(-1);
}

} // namespace

class EmbeddingStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savesTheFileByteForByteAndLoadsItBack()
    {
        const Store::Header header = headerOf(4, 2);
        const std::vector<Store::Row> rows{{1.0, 0.0, 11.0}, {11.0, 11.0, 20.0}};
        // Eight values for two rows of four, each exactly representable as a half float, so the
        // loaded vectors can be compared with the originals without loss.
        const std::vector<float> vectors{0.5f, -0.25f, 1.0f, 0.0f, 2.0f, -1.0f, 0.125f, 3.0f};
        Store::save(header, rows, vectors, u"k1"_s);

        // The bytes are compared, so key order and the absence of spaces are part of what is
        // checked.
        const QByteArray json = R"({"count":2,"dim":4,"model":"tiny","modelVersion":3,"samplerVersion":1})";
        const QByteArray bytes = test::readFile(fileOf(u"k1"_s));
        // 12 is the signature plus the length field; 64 is two rows of 24 bytes for three doubles
        // and 8 bytes for four half floats.
        QCOMPARE(bytes.size(), 12 + json.size() + 64);
        QCOMPARE(bytes.left(8), QByteArray("LMVDEMB1"));
        // The JSON is 70 bytes long, so one length byte holds it and the three higher bytes are
        // zero.
        const QByteArray length = QByteArray(1, char(json.size())) + QByteArray(3, 0);
        QCOMPARE(bytes.mid(8, 4), length);
        QCOMPARE(bytes.mid(12, json.size()), json);
        // Row 0: time 1.0 as a little-endian double, then the first half float 0.5 (0x3800).
        QCOMPARE(bytes.mid(12 + json.size(), 8), QByteArray::fromHex("000000000000f03f"));
        // The vector of row 0 starts right after its 24 bytes, ahead of row 1. A layout with all
        // rows first would have the time of row 1 here.
        QCOMPARE(bytes.mid(12 + json.size() + 24, 2), QByteArray::fromHex("0038"));

        const Store::AssetIndex index = Store::load(u"k1"_s);
        QCOMPARE(index.header, header);
        QCOMPARE(index.rows, rows);
        QCOMPARE(index.vectors, vectors);
        QCOMPARE(Store::header(u"k1"_s), std::optional<Store::Header>(header));
    }

    void halfFloats_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("loaded");
        // Between 1/16 and 1/8 half floats are 1/16384 apart: 0.1 is 1638.4 steps, and 1638 steps
        // make 0.0999755859375.
        QTest::newRow("0.1 to the nearest half") << 0.1f << 0.0999755859375f;
        QTest::newRow("beyond the half range") << 70000.0f << float(INFINITY);
        // The largest finite half is 65504 and the edge for rounding to infinity is 65520, so
        // 65519 still comes down while 70000 does not.
        QTest::newRow("just below the overflow edge") << 65519.0f << 65504.0f;
        QTest::newRow("negative beyond the range") << -70000.0f << -float(INFINITY);
        // From 1 to 2 the step is 1/1024, so this lies midway between steps 0 and 1 and goes to
        // the even 0. The next case lies between steps 1 and 2 and goes up to 2.
        QTest::newRow("tie rounds to even, down") << 1.0f + 1.0f / 2048 << 1.0f;
        QTest::newRow("tie rounds to even, up") << 1.0f + 3.0f / 2048 << 1.0f + 2.0f / 1024;
        QTest::newRow("subnormal") << 3.0e-6f << 2.98023223876953125e-6f;
        // This is half of the smallest subnormal, 2^-24, so the tie is between 0 and 1 steps and
        // the even one is zero.
        QTest::newRow("smallest subnormal tie goes to zero") << 2.98023223876953125e-8f << 0.0f;
        QTest::newRow("negative zero stays") << -0.0f << -0.0f;
    }

    void halfFloats()
    {
        QFETCH(float, value);
        QFETCH(float, loaded);
        Store::save(headerOf(1, 1), {{0, 0, 0}}, {value}, u"half"_s);
        const float back = Store::load(u"half"_s).vectors.at(0);
        QCOMPARE(back, loaded);
        // Zero and negative zero compare equal, so the sign needs its own check.
        QCOMPARE(std::signbit(back), std::signbit(loaded));
        // NaN is unequal to itself and is therefore tested apart from the table.
        QVERIFY(std::isnan(HalfFloat::toFloat(HalfFloat::fromFloat(NAN))));
    }

    void emptyIndexIsWellFormed()
    {
        Store::save(headerOf(768, 0), {}, {}, u"empty"_s);
        const Store::AssetIndex index = Store::load(u"empty"_s);
        QCOMPARE(index.header.count, 0);
        QVERIFY(index.rows.empty() && index.vectors.empty());
        QVERIFY(Store::header(u"empty"_s).has_value());
    }

    // Each case gives the kind of failure load must report and whether reading the header alone
    // still succeeds. It does where the header is complete and only the body or the sizes are
    // wrong.
    void defectiveFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("hasHeader");
        const QByteArray good = R"({"model":"tiny","modelVersion":3,"samplerVersion":1,"dim":1,"count":1})";
        // One row of dimension 1 takes 26 bytes: 24 for the doubles and 2 for the single half
        // float. The next cases add or remove one byte.
        const QByteArray row = QByteArray(24, '\0') + QByteArray(2, '\0');
        const auto corrupt = int(Store::StoreError::Kind::corrupt);
        const auto badHeader = int(Store::StoreError::Kind::badHeader);
        QTest::newRow("exactly 12 bytes") << withHeaderJson({}).left(12) << corrupt << false;
        QTest::newRow("one byte appended") << withHeaderJson(good, row + "x") << corrupt << true;
        QTest::newRow("one byte missing")
            << withHeaderJson(good, row.left(row.size() - 1)) << corrupt << true;
        // Only the signature changes; the length, header and row after it stay valid.
        QTest::newRow("foreign signature")
            << QByteArray("LMVDEMB2") + withHeaderJson(good, row).mid(8) << corrupt << false;
        QTest::newRow("header longer than the file") << withHeaderJson(good).left(30) << corrupt << false;
        // A damaged length field must not make a 4 GiB buffer before the file's size is known.
        QTest::newRow("header length of 4 GiB")
            << withHeaderJson(good, row).replace(8, 4, QByteArray(4, '\xff')) << corrupt << false;
        // The framing is intact but a required field is absent, which is reported as badHeader
        // instead of corrupt.
        QTest::newRow("no count") << withHeaderJson(
                                         R"({"model":"tiny","modelVersion":3,"samplerVersion":1,"dim":1})")
                                  << badHeader << false;
        QTest::newRow("negative count")
            << withHeaderJson(R"({"model":"tiny","modelVersion":3,"samplerVersion":1,"dim":1,"count":-1})")
            << corrupt << true;
        // With 24 + 2 × dim bytes to a row, -12 gives a row size of 0, so load has to reject the
        // dimension itself before relying on that size.
        QTest::newRow("negative dim")
            << withHeaderJson(R"({"model":"tiny","modelVersion":3,"samplerVersion":1,"dim":-12,"count":1})",
                              row)
            << corrupt << true;
        // The dimension is 2^62; at two bytes a component one vector needs 2^63 bytes, one more
        // than a signed 64-bit integer holds.
        QTest::newRow("sizes overflow")
            << withHeaderJson(
                   R"({"model":"tiny","modelVersion":3,"samplerVersion":1,"dim":4611686018427387904,"count":4})")
            << corrupt << true;
    }

    void defectiveFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, failure);
        QFETCH(bool, hasHeader);
        // Every case reuses this key, and writeRaw truncates, so a short file keeps no tail from a
        // longer one.
        writeRaw(u"bad"_s, bytes);
        QCOMPARE(int(loadFailure(u"bad"_s)), failure);
        QCOMPARE(Store::header(u"bad"_s).has_value(), hasHeader);
    }

    void unknownHeaderKeysAreIgnored()
    {
        // The keys also stand in a different order from the one save writes, and with a count of 0
        // no body is needed.
        writeRaw(
            u"extra"_s,
            withHeaderJson(R"({"dim":1,"count":0,"model":"m","x":[1],"modelVersion":2,"samplerVersion":1})"));
        QCOMPARE(Store::load(u"extra"_s).header, (Store::Header{u"m"_s, 2, 1, 1, 0}));
    }

    void missingFileFailsToRead()
    {
        // An absent file has its own kind for load, while header reports it as an empty optional.
        QCOMPARE(loadFailure(u"never-saved"_s), Store::StoreError::Kind::readFailed);
        QVERIFY(!Store::header(u"never-saved"_s));
    }

    void mismatchedRowsWriteNothing()
    {
        // One row of dimension 2 needs two values but only one is passed; the refusal must come
        // before a file appears.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 Store::save(headerOf(2, 1), {{0, 0, 0}}, {1.0f}, u"m"_s));
        QVERIFY(!QFile::exists(fileOf(u"m"_s)));
    }

    void savingTwiceKeepsTheSecond()
    {
        Store::save(headerOf(1, 1), {{1, 0, 2}}, {1.0f}, u"twice"_s);
        Store::save(headerOf(1, 1), {{5, 0, 9}}, {2.0f}, u"twice"_s);
        QCOMPARE(Store::load(u"twice"_s).rows.at(0).time, 5.0);
        // Hidden files are counted too, so a temporary file left behind with the key in its name
        // would fail this.
        QCOMPARE(QDir(Store::baseDirectory()).entryList({u"*twice*"_s}, QDir::Files | QDir::Hidden).size(),
                 1);
    }

    void keyFollowsPathTimeAndSize()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"clip.mp4"_s);
        QVERIFY(test::writeFile(path, "abc"));
        const auto setTime = [&](qint64 seconds, long nanoseconds) {
            const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        };
        setTime(1700000000, 0);
        const std::optional<QString> key = Store::key(path);
        QVERIFY(key && key->size() == 32);
        QCOMPARE(Store::key(path), key);
        // Half a second more with the same content must change the key, so fractions of a second
        // count.
        setTime(1700000000, 500000000);
        QVERIFY(Store::key(path) != key);
        setTime(1700000000, 0);
        QVERIFY(test::writeFile(path, "abcd"));
        // Writing the file moved its time, so the time is put back; the size, 4 bytes instead of
        // 3, is then the only difference.
        setTime(1700000000, 0);
        QVERIFY(Store::key(path) != key);
        QVERIFY(!Store::key(dir.filePath(u"missing.mp4"_s)));
    }

    void secondsAreWrittenShortestWithAPoint()
    {
        QCOMPARE(Store::secondsText(2.0), u"2.0"_s);
        QCOMPARE(Store::secondsText(2.25), u"2.25"_s);
        QCOMPARE(Store::secondsText(1700000000.5), u"1700000000.5"_s);
        // Large values stay in plain digits, with no exponent, and whole seconds keep their ".0".
        QCOMPARE(Store::secondsText(1765000000.0), u"1765000000.0"_s);
    }
};

LUMVARDE_TEST(EmbeddingStoreTest)
#include "EmbeddingStoreTest.moc"
