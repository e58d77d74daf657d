/*
 * Checks the assistant provider picker and the per-tool rows of the settings page. The picker
 * tests pass a selection and preflight checks to static functions and compare the returned rows,
 * so they start no process. The row tests put shell scripts under a tool's name into a temporary
 * folder, build a BrainCLIRowModel over that folder's setup, start a verify or an install, and let
 * QTRY macros turn the event loop until the row is idle again. What the script prints and its exit
 * code then decide the row's result, its detail text and whether it counts as installed.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "settings/BrainCLIRowModel.h"
#include "settings/BrainProviderPicker.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// The picker table has a QList<PreflightCheck> column, and QTest stores and fetches column values
// through Qt's meta-type system.
Q_DECLARE_METATYPE(lumvarde::execution::PreflightCheck)

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::settings;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// Reads one key from each row map as text. A bool turns into "true" or "false", so the same helper
// serves the selected column, and a missing key gives an empty string.
QStringList column(const QVariantList &rows, const QString &key)
{
    QStringList values;
    for (const QVariant &row : rows)
        values.append(row.toMap().value(key).toString());
    return values;
}

// A tool setup over a folder of fake tools that the login shell reports, so they come before the
// system's own folders.
struct ToolFolder
{
    TempDir dir;
    // The initializer reads dir, so dir has to stay declared above it. The lambda keeps its own
    // copy of the bin path and does not refer back to this struct.
    std::shared_ptr<const BrainCLISetup> setup =
        std::make_shared<const BrainCLISetup>(BrainCLISetup::standard(PathResolver(
            [bin = dir.filePath(u"bin"_s)] { return std::optional<QString>(bin); }, dir.filePath(u"home"_s),
            dir.filePath(u"bin"_s), &PathResolver::defaultFileIsExecutable, std::nullopt)));

    // Writes the stand-in and returns its path, which most callers do not need.
    QString tool(const QString &name, const QByteArray &body) const
    {
        // The script takes the tool's bare name inside bin, the folder the resolver reports. A
        // second call with the same name replaces the script, which is how a test changes npm's
        // behaviour between runs.
        const QString path = dir.filePath(u"bin/"_s + name);
        writeScript(path, "#!/bin/sh\n" + body);
        return path;
    }
};

} // namespace

class ToolRowsAndPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickerRows_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QList<PreflightCheck>>("checks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("selected");
        // A tool with no check at all reads as not installed, while the local row has no
        // availability line in any of these cases.
        QTest::newRow("no checks yet")
            << u"local"_s << QList<PreflightCheck>()
            << QStringList{u"claude CLI not installed"_s, u"codex CLI not installed"_s,
                           u"gemini CLI not installed"_s, QString()}
            << QStringList{u"false"_s, u"false"_s, u"false"_s, u"true"_s};
        // codex is listed twice, first false and then true. The expected line still says not
        // installed, so a later duplicate must not override the first entry. claude's single true
        // check leaves its line empty.
        QTest::newRow("first check of a name counts")
            << u"codex"_s
            << QList<PreflightCheck>{{u"claude"_s, true, {}, false},
                                     {u"codex"_s, false, {}, false},
                                     {u"codex"_s, true, {}, false}}
            << QStringList{QString(), u"codex CLI not installed"_s, u"gemini CLI not installed"_s, QString()}
            << QStringList{u"false"_s, u"true"_s, u"false"_s, u"false"_s};
        QTest::newRow("id outside the catalogue selects nothing")
            << u"openrouter"_s << QList<PreflightCheck>{{u"gemini"_s, true, {}, false}}
            << QStringList{u"claude CLI not installed"_s, u"codex CLI not installed"_s, QString(), QString()}
            << QStringList{u"false"_s, u"false"_s, u"false"_s, u"false"_s};
    }
    void pickerRows()
    {
        QFETCH(QString, selection);
        QFETCH(QList<PreflightCheck>, checks);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, selected);
        const QVariantList rows = BrainProviderPicker::rows(selection, checks, false);
        // The order of the rows is fixed: the local row stays last even in the case that selects
        // it. The two comparisons below rely on this order by position.
        QCOMPARE(column(rows, u"id"_s), (QStringList{u"claude"_s, u"codex"_s, u"gemini"_s, u"local"_s}));
        QCOMPARE(column(rows, u"availabilityLine"_s), lines);
        QCOMPARE(column(rows, u"selected"_s), selected);
    }

    void pickerAccessibility()
    {
        // The id has no row of its own and there are no checks, so row 1, codex, is read out as
        // not installed.
        const QVariantList rows = BrainProviderPicker::rows(u"openrouter"_s, {}, false);
        QCOMPARE(rows.at(1).toMap().value(u"accessibilityLabel"_s).toString(),
                 u"Codex · GPT Astra, Cloud, Subscription, codex not installed"_s);
        QVERIFY(rows.at(0).toMap().value(u"accessibilityLabel"_s).toString().contains(u", Recommended, "_s));
        // For an id outside the catalogue the header falls back to the local option's title,
        // although no row is marked as selected for such an id.
        QCOMPARE(BrainProviderPicker::headerAccessibilityLabel(u"openrouter"_s),
                 u"Assistant: %1. Click to change."_s.arg(BrainProviderOption::option(u"local"_s).title()));
        QCOMPARE(BrainProviderPicker::availabilityLine(BrainProviderAvailability::cliNotSignedIn(u"codex"_s)),
                 u"Not signed in to codex: choose it, then sign in below"_s);
    }

    void uncheckedRowsOfferBothActions()
    {
        ToolFolder tools;
        for (const BrainCLI cli : BrainCLIs::all()) {
            BrainCLIRowModel row(cli, tools.setup);
            QCOMPARE(row.statusText(), u"Optional: not checked yet"_s);
            QVERIFY(!row.isInstalled());
            QVERIFY(row.installCommand().startsWith(u"npm i -g --prefix ~/.local "_s));
        }
    }

    void verifyTurnsMissingRowPresent()
    {
        ToolFolder tools;
        const QString path = tools.tool(u"codex"_s, "echo codex-cli 0.9.0\n");
        BrainCLIRowModel row(BrainCLI::codex, tools.setup);
        // Starts the row from a check that says missing, so that a later isInstalled() can only
        // come from the verify run.
        row.setCheck(PreflightCheck{u"codex"_s, false, u"not found"_s, false});
        row.runVerify();
        // Read before the event loop turns again: runVerify() has to switch the phase before it
        // returns and leave the outcome for later, with no result shown in between.
        QCOMPARE(row.phase(), BrainCLIRowModel::Phase::Verifying);
        QVERIFY(!row.showsResult());
        QTRY_COMPARE(row.phase(), BrainCLIRowModel::Phase::Idle);
        QVERIFY(row.isInstalled());
        QVERIFY(row.resultOK());
        // The detail joins the path of the script that was found and the line it printed, without
        // the trailing newline.
        QCOMPARE(row.resultDetail(), path + u": codex-cli 0.9.0"_s);
        QCOMPARE(row.statusText(), u"Optional: install if needed"_s);
    }

    void failedInstallLeavesRowMissing()
    {
        ToolFolder tools;
        tools.tool(u"npm"_s, "echo 'npm ERR! 404 not found' >&2\nexit 1\n");
        BrainCLIRowModel row(BrainCLI::gemini, tools.setup);
        row.runInstall();
        // QTRY_COMPARE looks at the value at once and then keeps polling. It therefore waits for
        // the install only if runInstall() has left Idle by the time it returns.
        QTRY_COMPARE(row.phase(), BrainCLIRowModel::Phase::Idle);
        QVERIFY(row.showsResult());
        QVERIFY(!row.resultOK());
        QVERIFY(!row.isInstalled());
        // The text is put together from the exit code and what the script wrote to its error
        // output.
        QCOMPARE(row.resultDetail(), u"exit 1: npm ERR! 404 not found"_s);

        // Without a network the row says so in our words, not npm's pointer to its log.
        tools.tool(u"npm"_s,
                   "echo 'npm error code ENOTFOUND' >&2\n"
                   "echo 'npm error A complete log of this run can be found in: /var/log/n.log' >&2\n"
                   "exit 1\n");
        row.runInstall();
        QTRY_COMPARE(row.phase(), BrainCLIRowModel::Phase::Idle);
        QVERIFY(row.resultDetail().startsWith(u"The npm registry could not be reached"_s));
        QVERIFY(row.resultDetail().endsWith(u"npm’s log: /var/log/n.log"_s));

        // An npm that exits with 0 is enough to turn the row to installed: this script writes no
        // gemini tool into the folder. The same row object is used throughout, so the two earlier
        // failures must not stick.
        tools.tool(u"npm"_s, "echo added 1 package\n");
        row.runInstall();
        QTRY_COMPARE(row.phase(), BrainCLIRowModel::Phase::Idle);
        QVERIFY(row.isInstalled());
    }

    void droppedRowStopsItsInstall()
    {
        ToolFolder tools;
        const QString started = tools.dir.filePath(u"started"_s);
        const QString finished = tools.dir.filePath(u"finished"_s);
        // Two marker files show how far the script got: started appears at once, finished only if
        // the script outlives its 30 second sleep.
        tools.tool(u"npm"_s,
                   "touch '" + started.toUtf8() + "'\nsleep 30\ntouch '" + finished.toUtf8() + "'\n");
        auto row = std::make_unique<BrainCLIRowModel>(BrainCLI::claude, tools.setup);
        row->runInstall();
        // Waiting for the marker makes sure the script is really running when its row is dropped,
        // not still waiting to be launched.
        QTRY_VERIFY(QFile::exists(started));
        // Another row can act meanwhile.
        const QString codex = tools.tool(u"codex"_s, "echo 1.0\n");
        BrainCLIRowModel other(BrainCLI::codex, tools.setup);
        other.runVerify();
        QTRY_VERIFY(other.resultOK());
        QCOMPARE(other.resultDetail(), codex + u": 1.0"_s);
        // Destroys the row while its script is in the sleep. If the destructor waited for the
        // script to end by itself, the finished marker would exist at the check below.
        row.reset();
        QVERIFY(!QFile::exists(finished));
    }
};

LUMVARDE_TEST(ToolRowsAndPickerTest)
#include "ToolRowsAndPickerTest.moc"
