/*
 * Builds the German prompt texts as lists of pieces that are joined at the end, so an optional
 * part that is absent leaves no gap. Lengths go through one formatter and shortened texts through
 * leadingCharacters(), which keeps both uniform across the prompts. The chat opening carries the
 * full proposal instruction, the voice session the short one. Nothing is stored between calls.
 */
#include "copilot/CopilotBriefing.h"

#include "assistant/OutputLanguage.h"
#include "copilot/CopilotProposal.h"
#include "support/ClockText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot::CopilotBriefing {

namespace {

// The primer's own form of a length: finite lengths only reach it, but a broken one must not
// turn into a huge or negative figure.
// The cockpit's clock, so the assistant quotes the lengths the user reads there.
QString primerLength(double seconds)
{
    return support::formatTimecode(seconds);
}

} // namespace

QString mmss(double seconds)
{
    return primerLength(seconds);
}

std::optional<QString> answerLanguageLine(const QString &language)
{
    // Normalized first, so that the comparison with "de" and the display name work on the same
    // form of the code. German needs no line because the prompts are already German.
    const QString normalized = assistant::OutputLanguage::normalize(language);
    if (normalized == u"de"_s)
        return std::nullopt;
    return u"Antworte auf "_s + assistant::OutputLanguage::displayName(normalized) + u'.';
}

QString textPrimer(const CopilotContext &context, const assistant::BrainNarrationInput &input,
                   const QString &language)
{
    QStringList pieces;
    pieces << u"Du bist der Copilot-Assistent von Lumvarde. Du hilfst mir, dieses Video zu schneiden und für "
              u"YouTube aufzubereiten. Hier ist dein Überblick über das Projekt \""_s +
                  input.projectName + u"\":"_s;
    const QString overview = context.promptText();
    if (!overview.isEmpty())
        pieces << overview;
    // With 65.9 seconds left of 81.7 and 4 cuts, the line reads "lässt 1:06 von 1:22 stehen (4
    // Schnitte)".
    pieces << u"Der aktuelle Schnitt ("_s + input.grade + u") lässt "_s +
                  primerLength(input.remainingDurationSeconds) + u" von "_s +
                  primerLength(input.sourceDurationSeconds) + u" stehen ("_s +
                  QString::number(input.cutCount) +
                  u" Schnitte). Bitte analysiere kurz das Video und gib mir eine erste Einschätzung."_s;
    if (const std::optional<QString> line = answerLanguageLine(language))
        pieces << *line;
    pieces << CopilotProposal::systemInstruction();
    return pieces.join(u"\n\n"_s);
}

QString shortProposalInstruction()
{
    // The arg() call belongs to the last list element alone, whose adjacent literals form one
    // string. Its %1 takes the allowed grade ids from CopilotProposal, so the voice text names the
    // same grades as that class. The key names in the JSON sample are what the assistant is told
    // to send back and must match what reads the block.
    return QStringList{
        u"Für einen konkreten, sofort ausführbaren Vorschlag: erst kurz in Prosa erklären, dann GENAU EINEN "
        u"JSON-Block anhängen:"_s,
        u"```json"_s,
        u"{\"summary\":\"kurz auf "
        u"Deutsch\",\"keepCutPauses\":[{\"pauseID\":\"StartMs-EndMs\",\"keep\":true}],"
        u"\"setGrade\":null,\"startPublish\":null}"_s,
        u"```"_s,
        u"setGrade nur %1; pauseID exakt aus der Pausenliste. "
        u"startPublish nur, wenn der Nutzer die Veröffentlichung vorbereiten will. Beim Reden, Nachfragen "
        u"oder "
        u"Analysieren: KEIN JSON-Block."_s.arg(CopilotProposal::quotedGradeIds(u" oder "_s)),
    }
        .join(u'\n');
}

QString voiceInstructions(const QString &persona, const std::optional<CopilotContext> &context,
                          const assistant::BrainNarrationInput &input)
{
    // Without a context the project line is left out too, although `input` is at hand.
    if (!context)
        return persona;
    QStringList lines;
    lines << persona;
    lines << u"Projekt: „"_s + input.projectName + u"“ — "_s + input.grade + u"-Schnitt, "_s +
                 QString::number(input.cutCount) + u" Schnitte, "_s + mmss(input.remainingDurationSeconds) +
                 u" von "_s + mmss(input.sourceDurationSeconds) + u" bleiben stehen."_s;
    // Trimmed before the test, so a summary of nothing but spaces adds no line and doesn't use up
    // any of the 120 characters.
    const QString summary = context->priorEpisodeSummary.value_or(QString()).trimmed();
    if (!summary.isEmpty())
        lines << u"Letzte Folge: "_s + leadingCharacters(summary, 120);
    lines << shortProposalInstruction();
    return lines.join(u'\n');
}

// Walks the grapheme boundaries and remembers the last one reached. For "abc" and a count of 2 the
// boundaries are 1 and 2, so "ab" is returned; with a count of 5 the finder runs out after 3 and
// the text comes back whole. No ellipsis marks a cut.
QString leadingCharacters(const QString &text, int count)
{
    if (count <= 0)
        return {};
    // Counting QChars instead could split a surrogate pair or part a letter from its combining
    // accent.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        // A position in UTF-16 units, not a count of characters: one emoji can move it by two or
        // more.
        end = next;
        ++taken;
    }
    return text.left(end);
}

} // namespace lumvarde::copilot::CopilotBriefing
