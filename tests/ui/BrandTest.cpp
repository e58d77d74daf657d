/*
 * Checks the brand's texts, colours and fonts, and how lists of warnings are merged and counted.
 * The brand object is one shared instance whose colour set is rebuilt from the application palette
 * by followPalette, so the palette test has to put both back for the tests that follow. The font
 * tests depend on the machine: one is skipped when a system font is missing, while the emoji one
 * fails without a colour emoji font.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/Brand.h"
#include "ui/WarningsSection.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

class BrandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spokenLinesJoinTheirParts()
    {
        QCOMPARE(ui::BrandStrings::spokenTagline(),
                 ui::BrandStrings::roleLine() + u' ' + ui::BrandStrings::claim());
        QVERIFY(ui::BrandStrings::spokenLockup().startsWith(u"Lumvarde. "_s));
        QVERIFY(ui::BrandStrings::spokenLockup().endsWith(ui::BrandStrings::author()));
    }

    void hoverIsTranslucent()
    {
        // The tolerance leaves room for an alpha rounded to 8 bits: 20/255 is 0.0784 and passes,
        // 21/255 is 0.0824 and does not.
        QVERIFY(qAbs(ui::Brand::instance()->color()->hover().alphaF() - 0.08) < 0.002);
        QCOMPARE(ui::Brand::instance()->color()->selection(), ui::Brand::instance()->color()->accent());
    }

    // A new appearance reaches every view: the colour set follows the application palette.
    void theColoursFollowThePalette()
    {
        ui::Brand *brand = ui::Brand::instance();
        const QPalette original = QGuiApplication::palette();
        // A failed check returns from the test early, so the restoring is left to a guard that
        // runs on every way out.
        const auto restore = qScopeGuard([&] {
            QGuiApplication::setPalette(original);
            brand->followPalette();
        });
        QSignalSpy changed(brand, &ui::Brand::colorChanged);
        for (const bool dark : {true, false, true}) {
            QPalette palette;
            palette.setColor(QPalette::Window, dark ? QColor(u"#101010"_s) : QColor(u"#F0F0F0"_s));
            QGuiApplication::setPalette(palette);
            brand->followPalette();
            QCOMPARE(brand->color()->background(), ui::BrandColors(dark).background());
        }
        // The same palette twice is no change.
        const qsizetype seen = changed.count();
        // If the brand starts out dark, the first round changes nothing and two changes remain; if
        // it starts out light there are three.
        QVERIFY(seen >= 2);
        brand->followPalette();
        QCOMPARE(changed.count(), seen);
    }

    void typefaceIsFoundInEitherPlaceOrSkippedSilently()
    {
        test::TempDir dir;
        QVERIFY(!ui::registerBundledFonts(dir.path()));
        // A font file that the platform cannot read is ignored too.
        QVERIFY(test::writeFile(dir.filePath(u"Fonts/SpaceGrotesk.ttf"_s), "not a font"));
        QVERIFY(!ui::registerBundledFonts(dir.path()));
        // Any readable font will do, because it is copied under the brand font's file name.
        const QString realFont = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s;
        if (!QFile::exists(realFont))
            QSKIP("no system font to stand in for the brand face");
        // QFile::copy does not overwrite, so the unreadable file has to go first.
        QFile::remove(dir.filePath(u"Fonts/SpaceGrotesk.ttf"_s));
        QVERIFY(QFile::copy(realFont, dir.filePath(u"Fonts/SpaceGrotesk.ttf"_s)));
        QVERIFY(ui::registerBundledFonts(dir.path()));
    }

    // File names such as "🎬 Talk.mov" must show as pictures, not boxes: the system has a colour
    // emoji font that fontconfig offers as a fallback.
    void emojiHaveAFont()
    {
        QProcess fc;
        fc.start(u"fc-list"_s, {u":charset=1f3ac:color=true"_s, u"family"_s});
        // A missing fc-list fails here too, as the process never starts.
        QVERIFY(fc.waitForFinished(30000));
        QVERIFY2(!fc.readAllStandardOutput().trimmed().isEmpty(),
                 "no colour emoji font (fonts-noto-color-emoji)");
    }

    void warningListsMergeByFirstSight_data()
    {
        QTest::addColumn<QList<QStringList>>("lists");
        QTest::addColumn<QStringList>("expected");
        // Order follows first sight: a and b from the first list, then only c from the second.
        QTest::newRow("two lists") << QList<QStringList>{{u"a"_s, u"b"_s}, {u"b"_s, u"c"_s, u"a"_s}}
                                   << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("none") << QList<QStringList>{} << QStringList{};
        QTest::newRow("only empty") << QList<QStringList>{{}, {}} << QStringList{};
        QTest::newRow("case and spacing count")
            << QList<QStringList>{{u"a"_s, u"A"_s, u"a "_s}} << QStringList{u"a"_s, u"A"_s, u"a "_s};
        // The same word with é as one character and as e plus a combining accent. A plain QString
        // comparison tells them apart, so merging has to normalise first; the spelling seen first
        // is kept.
        QTest::newRow("normalisation does not")
            << QList<QStringList>{{u"caf\u00e9"_s}, {u"cafe\u0301"_s}} << QStringList{u"caf\u00e9"_s};
    }

    void warningListsMergeByFirstSight()
    {
        QFETCH(QList<QStringList>, lists);
        QFETCH(QStringList, expected);
        QCOMPARE(ui::WarningsSection::merged(lists), expected);
    }

    void headlineCountsWarnings()
    {
        QCOMPARE(ui::WarningsSection::headline(3), u"3 warnings"_s);
        // One warning takes the singular.
        QCOMPARE(ui::WarningsSection::headline(1), u"1 warning"_s);
    }
};

LUMVARDE_TEST(BrandTest)
#include "BrandTest.moc"
