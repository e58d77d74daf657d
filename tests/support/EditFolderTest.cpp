/*
 * Checks the class that names the files of an edit folder, and searches the program's own sources
 * for places that spell those names by hand. A small scanner turns a source text into its literals
 * with their line numbers, and a matcher decides whether a literal holds a name as a whole file
 * name. Both are first tried on short samples. The search over the source tree then joins them:
 * each file it reads goes through the scanner, each literal through the matcher, and the matches
 * are gathered and reported together at the end.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/EditFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumvarde::support;

namespace {

// One string literal of a source text: the line it begins on and its text between the quotes.
struct Literal
{
    int line = 0;
    QString text;
};

// Letters and digits of any script count, not just ASCII ones, so an accented letter beside a file
// name makes it part of a longer name too.
bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The string and character literals of a C++ source, or of a QML or JavaScript one with `script`
// (single quotes and backticks delimit strings too). Comments are skipped, escapes stay as
// written, raw strings end at their own delimiter, and a digit separator (1'000) starts nothing.
QList<Literal> literalsOf(const QString &source, bool script)
{
    QList<Literal> literals;
    const qsizetype size = source.size();
    int line = 1;
    qsizetype i = 0;
    // The one place that moves `i`, so that `line` takes in each line break passed over. A target
    // beyond the end stops at the end.
    const auto advance = [&](qsizetype to) {
        for (; i < to && i < size; ++i) {
            if (source.at(i) == u'\n')
                ++line;
        }
    };
    // A quoted literal whose opening quote is at `i`; escapes are skipped over, a line break ends
    // an unterminated one.
    const auto quoted = [&](QChar quote, bool multiline) {
        // Taken before advance() runs, since a literal in backticks may span lines and is reported
        // by the line it begins on.
        const int startLine = line;
        qsizetype j = i + 1;
        // A backslash takes the next character with it: in "e\"f" the steps go from the backslash
        // straight to f, so the inner quote ends nothing. A backslash as the last character puts
        // `j` one past the end, which the qMin below cuts back.
        while (j < size && source.at(j) != quote && (multiline || source.at(j) != u'\n'))
            j += source.at(j) == u'\\' ? 2 : 1;
        literals.append({startLine, source.mid(i + 1, qMin(j, size) - i - 1)});
        advance(j + 1);
    };
    while (i < size) {
        const QChar c = source.at(i);
        // A null character at the end of the source, so looking ahead never reads past it.
        const QChar next = i + 1 < size ? source.at(i + 1) : QChar();
        // Comments are tried before quotes, so an apostrophe or quote inside one opens no literal.
        // The line break itself is left for the next round, where it is counted.
        if (c == u'/' && next == u'/') {
            const qsizetype end = source.indexOf(u'\n', i);
            advance(end < 0 ? size : end);
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = source.indexOf(u"*/"_s, i + 2);
            advance(end < 0 ? size : end + 2);
        } else if (c == u'"' || (c == u'\'' && !script)) {
            quoted(c, false);
        } else if (script && (c == u'\'' || c == u'`')) {
            quoted(c, c == u'`');
        } else if (c.isDigit()) {
            // A number with its separators and suffixes: 1'073'741'824LL, 0x1p-3.
            qsizetype j = i + 1;
            // A sign belongs to the number only right after an exponent letter: 0x1p-3 is passed
            // over whole, while 1-3 ends before the minus. The apostrophe is left out for scripts,
            // where it opens a string.
            while (j < size && (isIdentifierChar(source.at(j)) || source.at(j) == u'.' ||
                                (!script && source.at(j) == u'\'') ||
                                ((source.at(j) == u'+' || source.at(j) == u'-') &&
                                 QStringView(u"eEpP").contains(source.at(j - 1)))))
                ++j;
            advance(j);
        } else if (isIdentifierChar(c)) {
            // Words are taken whole, so a prefix such as R counts only when it is the complete
            // word, not the last letter of a longer one. After another prefix, such as u, the
            // quote is met in the next round as a plain literal.
            qsizetype j = i + 1;
            while (j < size && isIdentifierChar(source.at(j)))
                ++j;
            const QString word = source.mid(i, j - i);
            advance(j);
            const bool raw =
                !script && QStringList{u"R"_s, u"uR"_s, u"UR"_s, u"LR"_s, u"u8R"_s}.contains(word);
            if (raw && i < size && source.at(i) == u'"') {
                // For R"j(x)j" the delimiter is the j between quote and parenthesis, so the text
                // ends at )j" and quotes inside it do not matter. Without a parenthesis `end` is
                // -1, an empty text is recorded and the rest of the source is passed over.
                const qsizetype open = source.indexOf(u'(', i);
                const QString close = u')' + source.mid(i + 1, open - i - 1) + u'"';
                const qsizetype end = open < 0 ? -1 : source.indexOf(close, open);
                const int startLine = line;
                literals.append({startLine, open < 0
                                                ? QString()
                                                : source.mid(open + 1, (end < 0 ? size : end) - open - 1)});
                advance(end < 0 ? size : end + close.size());
            }
        } else {
            advance(i + 1);
        }
    }
    return literals;
}

// Whether `text` names `name` as a whole file name: not as the tail of a longer name
// ("edl.json" in "edit.edl.json") nor as the head of one ("copy.json" in "copy.json5").
bool namesFile(const QString &text, const QString &name)
{
    // A dot before the name makes it the tail of a longer one, but a dot after it does not, so a
    // name at the end of a sentence still counts.
    static const auto partOfName = [](QChar c) { return isIdentifierChar(c) || c == u'.' || c == u'-'; };
    // A rejected place does not end the search; it goes on one character later, as a whole name
    // may follow in the same text.
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const bool startsName = at == 0 || !partOfName(text.at(at - 1));
        const qsizetype after = at + name.size();
        const bool endsName =
            after == text.size() || !(isIdentifierChar(text.at(after)) || text.at(after) == u'-');
        if (startsName && endsName)
            return true;
    }
    return false;
}

// One file name found in one literal. The line is where the literal begins, which in a literal of
// several lines may be above the name.
struct Spelling
{
    QString file;
    int line = 0;
    QString literal;
    QString name;
};

} // namespace

class EditFolderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesAreDistinct()
    {
        QSet<QString> names;
        for (const EditFile file : EditFolder::allFiles()) {
            const QString name = EditFolder::name(file);
            // The source search below relies on this as well: an empty name would match even an
            // empty literal.
            QVERIFY2(!name.isEmpty() && !name.contains(u'/'), qPrintable(name));
            QVERIFY2(!names.contains(name), qPrintable(u"named twice: "_s + name));
            names.insert(name);
        }
    }

    void filesLieInTheFolder()
    {
        // Given with a `..` step and a slash at the end, the folder must report the tidy path and
        // build file paths on it, and holding() must lead from a file back to an equal folder.
        const EditFolder folder(u"/p/a/../a/edit/"_s);
        QCOMPARE(folder.path(), u"/p/a/edit"_s);
        QCOMPARE(folder.render(), u"/p/a/edit/render.mp4"_s);
        QCOMPARE(EditFolder::holding(folder.cut()), folder);
    }

    void literalsAreFound_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("script");
        QTest::addColumn<QStringList>("literals");

        QTest::newRow("C++ literal and comments")
            << u"// \"a\"\nconst auto x = u\"b\"_s; /* \"c\"\n \"d\" */ f(\"e\\\"f\");"_s << false
            << QStringList{u"b"_s, u"e\\\"f"_s};
        // Were the separators taken for quotes, "073" would turn up as a literal.
        QTest::newRow("digit separators and characters")
            << u"n = 1'073'741'824LL; c = u'/'; s = \"x\";"_s << false << QStringList{u"/"_s, u"x"_s};
        QTest::newRow("raw string") << u"auto r = R\"j({\"k\": \"v\"})j\"; \"after\""_s << false
                                    << QStringList{u"{\"k\": \"v\"}"_s, u"after"_s};
        QTest::newRow("QML quotes") << u"text: qsTr('one') + \"two\" // \"three\"\nx: `four`"_s << true
                                    << QStringList{u"one"_s, u"two"_s, u"four"_s};
        // Were the comment not skipped, its apostrophe would add a literal "s" before "five".
        QTest::newRow("apostrophe in a QML comment")
            << u"// it's\ny: \"five\""_s << true << QStringList{u"five"_s};
    }
    void literalsAreFound()
    {
        QFETCH(QString, source);
        QFETCH(bool, script);
        QFETCH(QStringList, literals);

        QStringList found;
        for (const Literal &literal : literalsOf(source, script))
            found.append(literal.text);
        QCOMPARE(found, literals);
    }

    void wholeNamesOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("names");

        QTest::newRow("alone") << u"edl.json"_s << u"edl.json"_s << true;
        QTest::newRow("in a path") << u"/edl.json"_s << u"edl.json"_s << true;
        QTest::newRow("in a text") << u"Create youtube.md now"_s << u"youtube.md"_s << true;
        QTest::newRow("tail of a longer name") << u"edit.edl.json"_s << u"edl.json"_s << false;
        QTest::newRow("suffix pattern") << u".edl.json"_s << u"edl.json"_s << false;
        QTest::newRow("head of a longer name") << u"render.mp4-old"_s << u"render.mp4"_s << false;
    }
    void wholeNamesOnly()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(bool, names);

        QCOMPARE(namesFile(text, name), names);
    }

    // Every name of the folder's files is spelled in EditFolder.cpp and nowhere else in the
    // sources; other code asks the folder.
    void namesAreSpelledOnce()
    {
        const QDir root(QStringLiteral(LUMVARDE_SOURCE_DIR));
        const QString own = u"src/support/EditFolder.cpp"_s;
        QList<Spelling> spellings;
        QDirIterator files(root.filePath(u"src"_s), {u"*.cpp"_s, u"*.h"_s, u"*.qml"_s, u"*.js"_s},
                           QDir::Files, QDirIterator::Subdirectories);
        int scanned = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = root.relativeFilePath(path);
            if (relative == own)
                continue;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++scanned;
            // The name filters let through only four endings, so what is neither .cpp nor .h is
            // QML or JavaScript.
            const bool script = !path.endsWith(u".cpp"_s) && !path.endsWith(u".h"_s);
            for (const Literal &literal : literalsOf(QString::fromUtf8(file.readAll()), script)) {
                for (const EditFile name : EditFolder::allFiles()) {
                    if (namesFile(literal.text, EditFolder::name(name)))
                        spellings.append({relative, literal.line, literal.text, EditFolder::name(name)});
                }
            }
        }
        // With a wrong root folder nothing would be read and no spelling found, and the test would
        // pass without having checked anything.
        QVERIFY2(scanned > 100, "the sources were not found");

        QStringList faults;
        for (const Spelling &spelling : std::as_const(spellings)) {
            // One call with all four values fills the places in a single pass, so a "%1" inside a
            // quoted literal is not replaced in turn.
            faults.append(u"%1:%2 spells \"%3\" in \"%4\": ask support::EditFolder"_s.arg(
                spelling.file, QString::number(spelling.line), spelling.name, spelling.literal));
        }
        // All places are printed before the check, because QVERIFY2 leaves the test at its first
        // failure.
        for (const QString &fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(),
                 "names of the edit folder's files are spelled outside EditFolder.cpp (above)");
    }
};

LUMVARDE_TEST(EditFolderTest)
#include "EditFolderTest.moc"
