#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "support/Property.h"
#include "ui/MotionPreference.h"

class QQmlEngine;
class QJSEngine;

namespace lumvarde::ui {

// The brand's colours. Light and dark values; the dark set is chosen when the application
// palette's window colour is dark.
class BrandColors : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentText READ accentText CONSTANT)
    Q_PROPERTY(QColor accentForeground READ accentForeground CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surface2 READ surface2 CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor cut READ cut CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor destructive READ destructive CONSTANT)
    Q_PROPERTY(QColor selection READ selection CONSTANT)
    Q_PROPERTY(QColor onSelection READ onSelection CONSTANT)
    Q_PROPERTY(QColor hover READ hover CONSTANT)
public:
    explicit BrandColors(bool dark, QObject *parent = nullptr);

    [[nodiscard]] QColor accent() const { return m_accent; }
    [[nodiscard]] QColor accentText() const { return m_accentText; }
    [[nodiscard]] QColor accentForeground() const { return m_accentForeground; }
    [[nodiscard]] QColor background() const { return m_background; }
    [[nodiscard]] QColor surface() const { return m_surface; }
    [[nodiscard]] QColor surface2() const { return m_surface2; }
    [[nodiscard]] QColor ink() const { return m_ink; }
    [[nodiscard]] QColor secondary() const { return m_secondary; }
    [[nodiscard]] QColor cut() const { return m_cut; }
    [[nodiscard]] QColor border() const { return m_border; }
    [[nodiscard]] QColor destructive() const { return m_destructive; }
    [[nodiscard]] QColor selection() const { return m_accent; }
    [[nodiscard]] QColor onSelection() const { return m_accentForeground; }
    // Translucent, so it darkens or lightens whatever lies under a hovered row.
    [[nodiscard]] QColor hover() const { return m_hover; }

private:
    QColor m_accent, m_accentText, m_accentForeground, m_background, m_surface, m_surface2, m_ink,
        m_secondary, m_cut, m_border, m_destructive, m_hover;
};

// The gaps between and around things, smallest first: hair 2, xs 4, tight 6, sm 8, snug 12,
// md 16, wide 20, lg 24, xl 40.
class BrandSpacing : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int hair MEMBER hair CONSTANT)
    Q_PROPERTY(int xs MEMBER xs CONSTANT)
    Q_PROPERTY(int tight MEMBER tight CONSTANT)
    Q_PROPERTY(int sm MEMBER sm CONSTANT)
    Q_PROPERTY(int snug MEMBER snug CONSTANT)
    Q_PROPERTY(int md MEMBER md CONSTANT)
    Q_PROPERTY(int wide MEMBER wide CONSTANT)
    Q_PROPERTY(int lg MEMBER lg CONSTANT)
    Q_PROPERTY(int xl MEMBER xl CONSTANT)
public:
    using QObject::QObject;
    const int hair = 2, xs = 4, tight = 6, sm = 8, snug = 12, md = 16, wide = 20, lg = 24, xl = 40;
};

// The type scale, in pixels: every text of the views takes one of these sizes.
class BrandType : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    // Badges and small capitals.
    Q_PROPERTY(int caption2 MEMBER caption2 CONSTANT)
    // Secondary lines, status texts, notes.
    Q_PROPERTY(int caption MEMBER caption CONSTANT)
    Q_PROPERTY(int footnote MEMBER footnote CONSTANT)
    // Running text and controls.
    Q_PROPERTY(int body MEMBER body CONSTANT)
    Q_PROPERTY(int callout MEMBER callout CONSTANT)
    // Headings, smallest first.
    Q_PROPERTY(int headline MEMBER headline CONSTANT)
    Q_PROPERTY(int title3 MEMBER title3 CONSTANT)
    Q_PROPERTY(int title2 MEMBER title2 CONSTANT)
    Q_PROPERTY(int title1 MEMBER title1 CONSTANT)
    Q_PROPERTY(int largeTitle MEMBER largeTitle CONSTANT)
public:
    using QObject::QObject;
    const int caption2 = 10, caption = 11, footnote = 12, body = 13, callout = 14, headline = 15, title3 = 17,
              title2 = 20, title1 = 24, largeTitle = 28;
};

class BrandRadius : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int sm MEMBER sm CONSTANT)
    Q_PROPERTY(int md MEMBER md CONSTANT)
    Q_PROPERTY(int lg MEMBER lg CONSTANT)
public:
    using QObject::QObject;
    const int sm = 6, md = 10, lg = 16;
};

class BrandStrings : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QString roleLine READ roleLine CONSTANT)
    Q_PROPERTY(QString claim READ claim CONSTANT)
    Q_PROPERTY(QString author READ author CONSTANT)
    Q_PROPERTY(QString spokenLockup READ spokenLockup CONSTANT)
    Q_PROPERTY(QString spokenTagline READ spokenTagline CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QString productName();
    [[nodiscard]] static QString roleLine();
    [[nodiscard]] static QString claim();
    [[nodiscard]] static QString author();
    [[nodiscard]] static QString spokenLockup();
    [[nodiscard]] static QString spokenTagline();
};

// Design tokens for every view: Brand.color.accent, Brand.spacing.md, Brand.type.body,
// Brand.radius.md, Brand.strings.claim, Brand.displayFontName. Only the colour set changes, when
// the appearance does (followPalette()); bindings to Brand.color follow it in every window.
class Brand : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(lumvarde::ui::BrandColors *color READ color NOTIFY colorChanged)
    Q_PROPERTY(lumvarde::ui::BrandSpacing *spacing READ spacing CONSTANT)
    Q_PROPERTY(lumvarde::ui::BrandType *type READ type CONSTANT)
    Q_PROPERTY(lumvarde::ui::BrandRadius *radius READ radius CONSTANT)
    Q_PROPERTY(lumvarde::ui::BrandStrings *strings READ strings CONSTANT)
    Q_PROPERTY(QString displayFontName READ displayFontName CONSTANT)
    // Animations show their end state at once when the desktop asks for less motion
    // (LUMVARDE_REDUCE_MOTION=1, or the desktop's animations turned off).
    LUMVARDE_COMPUTED_ON(bool, reduceMotion, reduceMotionChanged)
public:
    static Brand *instance();
    static Brand *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] BrandColors *color() const { return m_color; }
    [[nodiscard]] BrandSpacing *spacing() const { return m_spacing; }
    [[nodiscard]] BrandType *type() const { return m_type; }
    [[nodiscard]] BrandRadius *radius() const { return m_radius; }
    [[nodiscard]] BrandStrings *strings() const { return m_strings; }
    [[nodiscard]] static QString displayFontName() { return QStringLiteral("Space Grotesk"); }
    [[nodiscard]] MotionPreference *motion() const { return m_motion; }

    // Takes the light or the dark set as the application palette now asks; call after changing
    // the palette.
    void followPalette();

Q_SIGNALS:
    void colorChanged();
    void reduceMotionChanged();

private:
    explicit Brand(QObject *parent = nullptr);
    BrandColors *m_color;
    bool m_dark;
    BrandSpacing *m_spacing;
    BrandType *m_type;
    BrandRadius *m_radius;
    BrandStrings *m_strings;
    MotionPreference *m_motion;
};

// Registers the brand typeface for this process: "SpaceGrotesk.ttf" at the top of the resources,
// else in their "Fonts" folder. Missing or unregistrable files are ignored silently; the display
// face then falls back to the system's substitute. Returns whether a face was registered.
bool registerBundledFonts(const QString &resourcesDir);

} // namespace lumvarde::ui
