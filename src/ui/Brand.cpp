/*
 * Builds the shared set of design tokens that views read, and swaps its colours when the
 * application palette turns light or dark. The instance is made on first use, and the palette at
 * that moment picks the first colours. Later palette changes reach the views only through
 * followPalette(), which replaces the whole colour object and then signals it. Registering the
 * typeface is separate and shares no state with the tokens.
 */
#include "ui/Brand.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace lumvarde::ui {

BrandColors::BrandColors(bool dark, QObject *parent) : QObject(parent)
{
    // Each colour in the dark appearance, then in the light one.
    const auto shade = [dark](QStringView darkHex, QStringView lightHex) {
        return QColor::fromString(dark ? darkHex : lightHex);
    };
    m_accent = shade(u"#FF7A45", u"#F2602A");
    m_accentText = shade(u"#FF9A70", u"#C4461A");
    m_accentForeground = shade(u"#1A0E08", u"#FFFFFF");
    m_background = shade(u"#17181B", u"#F7F6F3");
    m_surface = shade(u"#202226", u"#FFFFFF");
    m_surface2 = shade(u"#2A2D32", u"#EFEDE8");
    m_ink = shade(u"#F2F2F0", u"#1B1C1F");
    m_secondary = shade(u"#A3A6AD", u"#6B6E76");
    m_cut = shade(u"#FF5C7A", u"#D7264A");
    m_border = shade(u"#3A3D44", u"#DEDBD4");
    m_destructive = shade(u"#FF453A", u"#FF3B30");
    m_hover = dark ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.08f);
}

QString BrandStrings::productName()
{
    return u"Lumvarde"_s;
}
QString BrandStrings::roleLine()
{
    return QCoreApplication::translate("Brand", "Your Lumvarde.");
}
QString BrandStrings::claim()
{
    return QCoreApplication::translate("Brand", "Raw in, upload out: local on your computer.");
}
QString BrandStrings::author()
{
    return QCoreApplication::translate("Brand", "Made by the Lumvarde developers.");
}
QString BrandStrings::spokenLockup()
{
    // Only the name gets a full stop here, since the other lines carry their own.
    return productName() + u". "_s + roleLine() + u' ' + claim() + u' ' + author();
}
QString BrandStrings::spokenTagline()
{
    return roleLine() + u' ' + claim();
}

namespace {
// Lightness runs from 0 to 255: a window colour of #202020 gives 32 and is dark, while 128 already
// counts as light. Without a GUI application there is no palette to ask, so the answer is light.
bool paletteIsDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

Brand::Brand(QObject *parent)
    : QObject(parent), m_color(new BrandColors(paletteIsDark(), this)), m_dark(paletteIsDark()),
      m_spacing(new BrandSpacing(this)), m_type(new BrandType(this)), m_radius(new BrandRadius(this)),
      m_strings(new BrandStrings(this)), m_motion(new MotionPreference(true, this))
{
    connect(m_motion, &MotionPreference::reduceMotionChanged, this, &Brand::reduceMotionChanged);
}

Brand *Brand::instance()
{
    static Brand *brand = new Brand;
    return brand;
}

Brand *Brand::create(QQmlEngine *, QJSEngine *)
{
    Brand *brand = instance();
    // The instance is shared between engines, so none of them may own and delete it.
    QQmlEngine::setObjectOwnership(brand, QQmlEngine::CppOwnership);
    return brand;
}

void Brand::followPalette()
{
    const bool dark = paletteIsDark();
    if (dark == m_dark)
        return;
    m_dark = dark;
    // Views still hold the old set until their bindings re-read; it goes with the next turn.
    m_color->deleteLater();
    m_color = new BrandColors(dark, this);
    // Emitted last, since bindings may call color() at once and must find the new set.
    Q_EMIT colorChanged();
}

bool Brand::reduceMotion() const
{
    return m_motion->reduceMotion();
}

bool registerBundledFonts(const QString &resourcesDir)
{
    for (const QString &candidate :
         {resourcesDir + u"/SpaceGrotesk.ttf"_s, resourcesDir + u"/Fonts/SpaceGrotesk.ttf"_s}) {
        if (!QFile::exists(candidate))
            continue;
        // The first file found decides: if it fails to register, the second place isn't tried.
        // Failure is -1, so 0 is a valid id.
        return QFontDatabase::addApplicationFont(candidate) >= 0;
    }
    return false;
}

} // namespace lumvarde::ui

#include "moc_Brand.cpp"
