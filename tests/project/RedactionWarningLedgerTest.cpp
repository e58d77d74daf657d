/*
 * Tests a ledger of redaction warnings that lives as a JSON file in a project folder, from lenient
 * decoding through recording and acknowledging to files that are locked or unreadable. init()
 * hands a slot an empty temporary folder, options() supplies a counting writer, a fixed login name
 * and a fixed clock, and the slot then compares the ledger's memory with the bytes on disk.
 * Expected log lines have to be announced with ignoreMessage before the call that logs them, and
 * an announced line that does not appear fails the slot.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "project/RedactionWarningLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using Json = nlohmann::json;
using lumvarde::test::cuts::fileJson;

namespace {

EngineNotice codeless(const QString &text)
{
    return EngineNotice{std::nullopt, text, text, std::nullopt};
}

// Display text and engine text differ, so a test can tell which one reached the file:
// versionOneIsRewrittenAsVersionTwo finds "engine text" there and not "display".
EngineNotice legacyNotice(double start, double end)
{
    MessageParams params;
    params.startS = start;
    params.endS = end;
    return EngineNotice{u"legacy_redactions_not_carried"_s, u"display"_s, u"engine text"_s, params};
}

// Another process holding the ledger's lock until it is released.
class LockHolder
{
public:
    // The child opens the path in append mode, which creates the file if needed and leaves its
    // content alone, takes an exclusive flock, prints "held" and then blocks on reading stdin. The
    // lock lasts as long as that read does.
    explicit LockHolder(const QString &lockPath)
    {
        const QString python =
            QFileInfo::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
        QSignalSpy ready(&m_process, &QProcess::readyReadStandardOutput);
        // Python buffers output that goes to a pipe, so without flush=True the word would stay in
        // the child while it waits on stdin, and the constructor would wait in vain.
        m_process.start(python, {u"-c"_s,
                                 u"import fcntl, sys\n"
                                 "f = open(sys.argv[1], 'a')\n"
                                 "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                 "print('held', flush=True)\n"
                                 "sys.stdin.read()\n"_s,
                                 lockPath});
        m_held = lumvarde::test::awaitSignal(ready) && m_process.readAllStandardOutput().startsWith("held");
    }
    // Closing the write channel ends sys.stdin.read(), the script runs out and its exit drops the
    // flock. The wait keeps QProcess from being destroyed with its child still running.
    ~LockHolder()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
    }
    [[nodiscard]] bool held() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};

} // namespace

class RedactionWarningLedgerTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempDir> m_dir;
    QString m_file;
    int m_writes = 0;

    // The default stamp shows up twice in the expectations: as "at" in an acknowledgement and, as
    // 20260304T050607Z, in the name of a file moved aside.
    RedactionWarningLedger::Options options(const QString &stamp = u"2026-03-04T05:06:07Z"_s)
    {
        RedactionWarningLedger::Options o;
        // A writer returns nullopt for success and a reason for failure. Data goes to path.tmp
        // first and takes the real name after a complete write. The lambda captures this, so the
        // ledger must not outlive the test object.
        o.writeData = [this](const QByteArray &data, const QString &path) -> std::optional<QString> {
            ++m_writes;
            QFile f(path + u".tmp"_s);
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
                return u"cannot write"_s;
            f.close();
            // QFile::rename refuses an existing target, so the old file goes first. exists()
            // follows links and is false for a link to nothing, which is why isSymLink() is asked
            // as well.
            if (QFile::exists(path) || QFileInfo(path).isSymLink())
                QFile::remove(path);
            return f.rename(path) ? std::nullopt : std::optional<QString>(u"cannot rename"_s);
        };
        o.loginName = [] { return u"alice"_s; };
        o.now = [stamp] { return QDateTime::fromString(stamp, Qt::ISODate); };
        return o;
    }

private Q_SLOTS:
    // Qt runs this before each slot and, for slots with a _data function, before each row, so
    // neither files nor the write count carry over.
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_file = m_dir->filePath(u"redaction-warnings.json"_s);
        m_writes = 0;
    }

    void noFileBlocksNothingAndRecordingCreatesIt()
    {
        RedactionWarningLedger ledger(m_dir->path(), options());
        QCOMPARE(test::await(ledger.blockingWarnings({})), QStringList());
        QVERIFY(!QFileInfo::exists(m_file));

        test::await(ledger.record({codeless(u"first"_s)}));
        test::await(ledger.record({codeless(u"first"_s)}));
        QCOMPARE(m_writes, 1);
        // The lock is a file of its own. The writer above replaces the ledger file by rename, and
        // a lock taken on that file would stay with the old one.
        QVERIFY(QFileInfo::exists(m_dir->filePath(u".redaction-warnings.lock"_s)));
        const Json json = fileJson(m_file);
        QVERIFY(json["version"] == 2);
        QVERIFY(json["warnings"] == Json::array({Json{{"text", "first"}}}));
        QVERIFY(json["acknowledged"] == Json::array());
        QCOMPARE(test::await(ledger.blockingWarnings({u"run"_s, u"first"_s})),
                 (QStringList{u"run"_s, u"first"_s}));
    }

    // The two expectations are independent: a file can be unusable and still yield the warnings
    // that could be read, as in "one good, one empty" with true and 1. The good entry must not be
    // lost because its neighbour is bad.
    void decodesLeniently_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("unusable");
        QTest::addColumn<int>("warnings");

        // The tail of a document, from the comma to the closing brace. The rows below put it after
        // {"version":2,"warnings":[] and most change one detail in a copy.
        const QByteArray ok =
            R"(,"acknowledged":[{"msg_code":null,"text":"t","by":"bob","at":"2026-01-02T03:04:05Z","via":"cli"}]})";
        QTest::newRow("version 1 strings")
            << QByteArray(R"({"version":1,"warnings":["a","b"]})") << false << 2;
        QTest::newRow("empty text") << QByteArray(R"({"version":2,"warnings":[{"text":""}]})") << true << 0;
        QTest::newRow("one good, one empty")
            << QByteArray(R"({"version":2,"warnings":[{"text":"a"},{"text":""}]})") << true << 1;
        QTest::newRow("code of wrong type")
            << QByteArray(R"({"version":2,"warnings":[{"text":"a","msg_code":3}]})") << true << 0;
        QTest::newRow("params of wrong type")
            << QByteArray(R"({"version":2,"warnings":[{"text":"a","params":"x"}]})") << true << 0;
        QTest::newRow("version 1 empty string")
            << QByteArray(R"({"version":1,"warnings":["a",""]})") << true << 1;
        QTest::newRow("version 3") << QByteArray(R"({"version":3,"warnings":[{"text":"a"}]})") << true << 0;
        QTest::newRow("no version") << QByteArray(R"({"warnings":[{"text":"a"}]})") << true << 0;
        QTest::newRow("not JSON") << QByteArray("{") << true << 0;
        QTest::newRow("warnings null") << QByteArray(R"({"version":2,"warnings":null})") << true << 0;
        // A missing list counts as empty; a list of the wrong type, as in the next row, makes the
        // file unusable but leaves its warnings readable.
        QTest::newRow("acknowledged missing") << QByteArray(R"({"version":2,"warnings":[]})") << false << 0;
        QTest::newRow("acknowledged object")
            << QByteArray(R"({"version":2,"warnings":[{"text":"a"}],"acknowledged":{}})") << true << 1;
        QTest::newRow("valid acknowledgement")
            << QByteArray(R"({"version":2,"warnings":[])" + ok) << false << 0;
        QTest::newRow("via web") << QByteArray(R"({"version":2,"warnings":[])" +
                                               QByteArray(ok).replace("cli", "web"))
                                 << true << 0;
        // Turns the time into 2026-01-02T03:04:05+01:00, a valid ISO time that is still refused
        // because it does not end in Z.
        QTest::newRow("offset instead of Z")
            << QByteArray(R"({"version":2,"warnings":[])" + QByteArray(ok).replace("05Z", "05+01:00")) << true
            << 0;
        QTest::newRow("February 30") << QByteArray(R"({"version":2,"warnings":[])" +
                                                   QByteArray(ok).replace("2026-01-02", "2026-02-30"))
                                     << true << 0;
        QTest::newRow("year 0000") << QByteArray(R"({"version":2,"warnings":[])" +
                                                 QByteArray(ok).replace("2026-01-02", "0000-01-02"))
                                   << true << 0;
        // The value becomes two spaces and the JSON escape for U+3000, the ideographic space, so a
        // check for ASCII blanks alone would let it pass.
        QTest::newRow("by blank") << QByteArray(R"({"version":2,"warnings":[])" +
                                                QByteArray(ok).replace("\"bob\"", "\"  \\u3000\""))
                                  << true << 0;
    }

    void decodesLeniently()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, unusable);
        QFETCH(int, warnings);
        const RedactionWarningLedger::Stored stored = RedactionWarningLedger::decode(content);
        QCOMPARE(stored.unusable, unusable);
        QCOMPARE(stored.warnings.size(), warnings);
    }

    // record() on an unusable file keeps the notice in memory and leaves the bytes on disk as they
    // are, so nothing that could not be read is lost.
    void unusableFileIsNeverOverwritten()
    {
        const QByteArray content = R"({"version":2,"warnings":[{"text":""}]})";
        QVERIFY(test::writeFile(m_file, content));
        RedactionWarningLedger ledger(m_dir->path(), options());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"malformed"_s));
        test::await(ledger.load());
        QCOMPARE(ledger.texts(), QStringList{RedactionWarningLedger::unusableText()});
        QVERIFY(ledger.texts().first().startsWith(
            u"A saved warning about redactions in this project could not be read."_s));

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"malformed"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"unusable .* not overwriting it"_s));
        test::await(ledger.record({codeless(u"new"_s)}));
        QCOMPARE(test::readFile(m_file), content);
        QCOMPARE(ledger.texts(), (QStringList{RedactionWarningLedger::unusableText(), u"new"_s}));
    }

    void versionOneIsRewrittenAsVersionTwo()
    {
        QVERIFY(test::writeFile(m_file, R"({"version":1,"warnings":["a","b"]})"));
        RedactionWarningLedger ledger(m_dir->path(), options());
        test::await(ledger.record({legacyNotice(1, 2)}));
        const Json json = fileJson(m_file);
        QVERIFY(json["version"] == 2);
        QVERIFY(json["warnings"] == Json::parse(R"([{"text":"a"},{"text":"b"},
                                 {"msg_code":"legacy_redactions_not_carried","params":{"end_s":2.0,"start_s":1.0},"text":"engine text"}])"));
        // The stored coded warning reads back with the application's own sentence.
        const RedactionWarningLedger::Stored stored = RedactionWarningLedger::load(m_file);
        QVERIFY(stored.warnings[2].text != u"engine text"_s);
        QCOMPARE(stored.warnings[2].fallback, u"engine text"_s);
    }

    // A plain exists() check would report this link as missing, and a missing file blocks nothing.
    // The warnings behind the link would then vanish without a word.
    void linkToNothingIsUnusable()
    {
        QVERIFY(QFile::link(m_dir->filePath(u"gone.json"_s), m_file));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"link to nothing"_s));
        QVERIFY(RedactionWarningLedger::load(m_file).unusable);
    }

    // With the lock taken elsewhere the two operations end differently: record() still adds the
    // notice in memory, while acknowledge() returns false. Neither of them reaches the writer.
    void busyLockKeepsTheNoticeInMemory()
    {
        QVERIFY(test::writeFile(m_file, R"({"version":2,"warnings":[{"text":"old"}],"acknowledged":[]})"));
        const QByteArray before = test::readFile(m_file);
        RedactionWarningLedger ledger(m_dir->path(), options());
        test::await(ledger.load());

        LockHolder holder(ledger.lockURL());
        QVERIFY(holder.held());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"locked by another writer"_s));
        test::await(ledger.record({codeless(u"new"_s)}));
        QCOMPARE(ledger.texts(), (QStringList{u"old"_s, u"new"_s}));
        QCOMPARE(test::readFile(m_file), before);

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"dismissal failed"_s));
        QVERIFY(!test::await(ledger.acknowledge(ledger.notices(), false)));
        QCOMPARE(test::readFile(m_file), before);
        QCOMPARE(m_writes, 0);
    }

    void acknowledgesOnlyWhatWasShown()
    {
        QVERIFY(test::writeFile(
            m_file, R"({"version":2,"warnings":[{"text":"one"},{"text":"two"}],"acknowledged":[]})"));
        RedactionWarningLedger ledger(m_dir->path(), options());
        test::await(ledger.load());
        QVERIFY(test::await(ledger.acknowledge({codeless(u"one"_s)}, false)));
        const Json json = fileJson(m_file);
        QVERIFY(json["warnings"] == Json::parse(R"([{"text":"two"}])"));
        QVERIFY(
            json["acknowledged"] ==
            Json::parse(
                R"([{"msg_code":null,"text":"one","by":"alice","at":"2026-03-04T05:06:07Z","via":"app"}])"));
        QCOMPARE(ledger.texts(), QStringList{u"two"_s});
        QCOMPARE(ledger.acknowledged().size(), 1);
    }

    void codedWarningMatchesByCodeAndParameters()
    {
        RedactionWarningLedger ledger(m_dir->path(), options());
        test::await(ledger.record({legacyNotice(1, 2), legacyNotice(3, 4)}));
        EngineNotice shown = legacyNotice(3, 4);
        shown.text = u"another wording"_s;
        // shown matches the stored 3 to 4 notice despite its new wording. The codeless notice
        // carries the same display text but no code, so it matches neither, and the 1 to 2 notice
        // remains.
        QVERIFY(test::await(ledger.acknowledge({shown, codeless(u"display"_s)}, false)));
        const Json json = fileJson(m_file);
        QVERIFY(json["warnings"].size() == 1u);
        QVERIFY(json["warnings"][0]["params"]["start_s"] == 1.0);
        QVERIFY(json["acknowledged"][0]["msg_code"] == "legacy_redactions_not_carried");
        QVERIFY(json["acknowledged"][0]["text"] == "engine text");
    }

    void blankLoginNameAcknowledgesNothing()
    {
        RedactionWarningLedger::Options o = options();
        o.loginName = [] { return u" \t"_s; };
        RedactionWarningLedger ledger(m_dir->path(), o);
        test::await(ledger.record({codeless(u"one"_s)}));
        QVERIFY(!test::await(ledger.acknowledge(ledger.notices(), false)));
        QCOMPARE(ledger.texts(), QStringList{u"one"_s});
    }

    // The second argument of acknowledge() tells whether the user was shown that the file is
    // unusable. With false the call refuses and keeps the file; with true it moves the file aside
    // and starts a new one from what could be read.
    void unusableFileIsMovedAsideWhenAcknowledged()
    {
        const QByteArray content = R"({"version":2,"warnings":[{"text":"kept"},{"text":""}]})";
        QVERIFY(test::writeFile(m_file, content));
        RedactionWarningLedger ledger(m_dir->path(), options());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"malformed"_s));
        test::await(ledger.load());

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"malformed"_s));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(u"became unusable after the dismiss dialog"_s));
        QVERIFY(!test::await(ledger.acknowledge({}, false)));
        QCOMPARE(test::readFile(m_file), content);

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"malformed"_s));
        QVERIFY(test::await(ledger.acknowledge({}, true)));
        const QString aside = m_dir->filePath(u"redaction-warnings.unusable-20260304T050607Z.json"_s);
        QCOMPARE(test::readFile(aside), content);
        const Json json = fileJson(m_file);
        // The readable entry moves over to the new file as an open warning. Setting the bad file
        // aside is itself recorded as the single acknowledgement, with both file names.
        QVERIFY(json["warnings"] == Json::parse(R"([{"text":"kept"}])"));
        QVERIFY(json["acknowledged"].size() == 1u);
        QVERIFY(json["acknowledged"][0]["text"] == "unusable redaction-warnings.json moved aside to "
                                                   "redaction-warnings.unusable-20260304T050607Z.json");
        QVERIFY(!ledger.fileIsUnusable());
        QCOMPARE(ledger.texts(), QStringList{u"kept"_s});
    }

    // The old file is moved before the new one is written. If that write fails the move has to be
    // undone, or the folder would have no ledger file and its warnings would stop blocking.
    void failedWriteAfterTheMovePutsTheFileBack()
    {
        const QByteArray content = "not json";
        QVERIFY(test::writeFile(m_file, content));
        RedactionWarningLedger::Options o = options();
        o.writeData = [](const QByteArray &, const QString &) -> std::optional<QString> {
            return u"disk full"_s;
        };
        RedactionWarningLedger ledger(m_dir->path(), o);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"malformed"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"dismissal failed"_s));
        QVERIFY(!test::await(ledger.acknowledge({}, true)));
        QCOMPARE(test::readFile(m_file), content);
        QCOMPARE(QDir(m_dir->path()).entryList({u"*unusable*"_s}, QDir::Files), QStringList());
        QVERIFY(ledger.fileIsUnusable());
    }

    // Two unreadable files acknowledged within one second must not overwrite each other.
    void anEarlierMovedAsideFileIsNeverReplaced()
    {
        // The name the fixed clock leads to, taken before the ledger needs it. The ledger then
        // gives up and reports failure; it neither replaces the file nor moves the later one to
        // another name.
        const QString aside = m_dir->filePath(u"redaction-warnings.unusable-20260304T050607Z.json"_s);
        QVERIFY(test::writeFile(aside, "earlier"));
        QVERIFY(test::writeFile(m_file, "later"));
        RedactionWarningLedger ledger(m_dir->path(), options());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"malformed"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"dismissal failed"_s));
        QVERIFY(!test::await(ledger.acknowledge({}, true)));
        QCOMPARE(test::readFile(aside), QByteArray("earlier"));
        QCOMPARE(test::readFile(m_file), QByteArray("later"));
    }
};

LUMVARDE_TEST(RedactionWarningLedgerTest)
#include "RedactionWarningLedgerTest.moc"
