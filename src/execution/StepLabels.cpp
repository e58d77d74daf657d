/*
 * Turns progress phrases from the engine into labels in the user's language. localized() fetches
 * the catalogue for the default locale, building it from the static tables on first use, then
 * tries an exact match, a unit count, prefixes that keep their suffix and prefixes that drop it,
 * in that order. A phrase that matches nothing comes back unchanged. Finished catalogues are
 * shared read-only between threads, and a mutex guards the table that holds them.
 */
#include "execution/StepLabels.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMutex>
#include <QPair>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::execution::StepLabels {

namespace {

// Has to equal the context literal in the QT_TRANSLATE_NOOP entries, under which the texts are
// filed for translation; with another value the lookups would miss them.
constexpr char kContext[] = "StepLabels";

// `engine` is compared with the engine's phrase as it stands, case included; `label` is the source
// text, translated only when a catalogue is built.
struct Phrase
{
    const char *engine;
    const char *label;
};

// clang-format off
const Phrase kExact[] = {
    {"deciding cuts", QT_TRANSLATE_NOOP("StepLabels", "Deciding cuts\u2026")},
    {"loading transcript + detecting silences", QT_TRANSLATE_NOOP("StepLabels", "Loading transcript and detecting silences\u2026")},
    {"scanning for audio anomalies", QT_TRANSLATE_NOOP("StepLabels", "Scanning for audio anomalies\u2026")},
    {"anomaly scan complete", QT_TRANSLATE_NOOP("StepLabels", "Anomaly scan complete")},
    {"projected output duration", QT_TRANSLATE_NOOP("StepLabels", "Projecting output duration\u2026")},
    {"writing EDL", QT_TRANSLATE_NOOP("StepLabels", "Writing the cut\u2026")},
    {"rendering EDL", QT_TRANSLATE_NOOP("StepLabels", "Rendering the cut\u2026")},
    {"loading silences sidecar", QT_TRANSLATE_NOOP("StepLabels", "Loading silences sidecar\u2026")},
    {"detecting silences", QT_TRANSLATE_NOOP("StepLabels", "Detecting silences\u2026")},
    {"selected audio stream", QT_TRANSLATE_NOOP("StepLabels", "Audio stream selected")},
    {"loudnorm pass 1 (measuring)", QT_TRANSLATE_NOOP("StepLabels", "Measuring loudness (pass 1)\u2026")},
    {"validating filtergraph (dry run)", QT_TRANSLATE_NOOP("StepLabels", "Validating filtergraph (dry run)\u2026")},
    {"encoding (single generation)", QT_TRANSLATE_NOOP("StepLabels", "Encoding\u2026")},
    {"verifying loudness", QT_TRANSLATE_NOOP("StepLabels", "Verifying loudness\u2026")},
    {"resolving audio track", QT_TRANSLATE_NOOP("StepLabels", "Resolving audio track\u2026")},
    {"extracting audio track", QT_TRANSLATE_NOOP("StepLabels", "Extracting audio track\u2026")},
    {"loading model", QT_TRANSLATE_NOOP("StepLabels", "Loading model\u2026")},
    {"re-transcribing missed speech", QT_TRANSLATE_NOOP("StepLabels", "Re-transcribing missed speech\u2026")},
    {"transcribed", QT_TRANSLATE_NOOP("StepLabels", "Transcribed")},
    {"vad-gated", QT_TRANSLATE_NOOP("StepLabels", "VAD filter applied")},
    {"rendering enhanced edit", QT_TRANSLATE_NOOP("StepLabels", "Rendering enhanced edit\u2026")},
    {"concatenating video + voice tracks", QT_TRANSLATE_NOOP("StepLabels", "Concatenating video and voice tracks\u2026")},
    {"final mux (video + final audio)", QT_TRANSLATE_NOOP("StepLabels", "Final mux\u2026")},
    {"music duck + loudnorm", QT_TRANSLATE_NOOP("StepLabels", "Music duck and loudness")},
    {"generating brand cards", QT_TRANSLATE_NOOP("StepLabels", "Generating brand cards\u2026")},
    {"resolving copy provider", QT_TRANSLATE_NOOP("StepLabels", "Resolving copy provider\u2026")},
    {"copy generated", QT_TRANSLATE_NOOP("StepLabels", "Copy generated")},
    {"setting thumbnail", QT_TRANSLATE_NOOP("StepLabels", "Setting thumbnail\u2026")},
    {"upload complete", QT_TRANSLATE_NOOP("StepLabels", "Upload complete")},
};

// The label is the replacement followed by the rest of the phrase.
const Phrase kPrefixesPreserveSuffix[] = {
    {"intro card done", QT_TRANSLATE_NOOP("StepLabels", "Intro card done")},
    {"outro card done", QT_TRANSLATE_NOOP("StepLabels", "Outro card done")},
    {"unit ", QT_TRANSLATE_NOOP("StepLabels", "Unit ")},
};

// The label is the replacement alone.
const Phrase kPrefixesDropSuffix[] = {
    {"concat dur=", QT_TRANSLATE_NOOP("StepLabels", "Tracks concatenated")},
    {"done -> ", QT_TRANSLATE_NOOP("StepLabels", "Done")},
    {"mixing bed ", QT_TRANSLATE_NOOP("StepLabels", "Mixing background music\u2026")},
};
// clang-format on

struct Catalog
{
    QHash<QString, QString> exact;
    // Both prefix lists are tried in order and the first hit wins, so a longer prefix has to stand
    // before a shorter one that it begins with.
    QList<QPair<QString, QString>> prefixesPreserveSuffix;
    QList<QPair<QString, QString>> prefixesDropSuffix;
};

// Uses the translators installed at the time of the call; QCoreApplication::translate() gives back
// the source text where no translation exists. The result is cached per locale name, so
// translators have to be in place before that locale's first lookup.
std::shared_ptr<const Catalog> buildCatalog()
{
    auto catalog = std::make_shared<Catalog>();
    for (const auto &p : kExact)
        catalog->exact.insert(QString::fromUtf8(p.engine), QCoreApplication::translate(kContext, p.label));
    for (const auto &p : kPrefixesPreserveSuffix)
        catalog->prefixesPreserveSuffix.append(
            {QString::fromUtf8(p.engine), QCoreApplication::translate(kContext, p.label)});
    for (const auto &p : kPrefixesDropSuffix)
        catalog->prefixesDropSuffix.append(
            {QString::fromUtf8(p.engine), QCoreApplication::translate(kContext, p.label)});
    return catalog;
}

// Labels are looked up for every progress line, so each language's catalogue is built once. The
// lock guards only the table; building happens outside it, and of two threads that race for the
// same language the later store wins with an equal catalogue.
std::shared_ptr<const Catalog> catalogForCurrentLanguage()
{
    static QMutex lock;
    static QHash<QString, std::shared_ptr<const Catalog>> byLanguage;
    // The default locale's name, such as "de_DE", so changing the default locale selects another
    // catalogue at the next lookup.
    const QString language = QLocale().name();
    {
        QMutexLocker locker(&lock);
        // Returning a copy of the shared pointer keeps the catalogue alive for the caller after
        // the lock is released, even if another thread then replaces the entry.
        if (const auto it = byLanguage.constFind(language); it != byLanguage.constEnd())
            return *it;
    }
    auto catalog = buildCatalog();
    QMutexLocker locker(&lock);
    byLanguage.insert(language, catalog);
    return catalog;
}

// An empty text is refused, so " units" alone is not taken for a count. QChar::isNumber() accepts
// digits of other scripts too, but a sign, point or separator fails: "3.5" is not numeric.
bool isAllNumeric(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        if (!ch.isNumber())
            return false;
    }
    return true;
}

} // namespace

// Without a phrase there is no label either; the second argument takes no part in the result.
std::optional<QString> localized(const std::optional<QString> &phrase, const std::optional<QString> &)
{
    if (!phrase)
        return std::nullopt;
    const auto catalog = catalogForCurrentLanguage();
    if (const auto it = catalog->exact.constFind(*phrase); it != catalog->exact.constEnd())
        return *it;

    // "12 units" loses its last six characters, leaving "12", which goes into the translated "%1
    // units". "3.5 units" fails the check and falls through to the prefixes.
    static const QString unitsSuffix = u" units"_s;
    if (phrase->endsWith(unitsSuffix)) {
        const QStringView number = QStringView(*phrase).chopped(unitsSuffix.size());
        if (isAllNumeric(number)) {
            //: A count of processed units reported by the engine
            return QCoreApplication::translate(kContext, "%1 units").arg(number);
        }
    }
    // "unit 3/10" becomes the translated "Unit " followed by "3/10".
    for (const auto &[prefix, replacement] : catalog->prefixesPreserveSuffix) {
        if (phrase->startsWith(prefix))
            return replacement + phrase->mid(prefix.size());
    }
    // "done -> out.mp4" becomes the translated "Done", without the file name.
    for (const auto &[prefix, replacement] : catalog->prefixesDropSuffix) {
        if (phrase->startsWith(prefix))
            return replacement;
    }
    return phrase;
}

} // namespace lumvarde::execution::StepLabels
