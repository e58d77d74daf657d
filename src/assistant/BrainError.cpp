/*
 * Reduces an assistant's failure to one of a few causes and words it for the user. classify reads
 * the exit code first and then the last lines of error output; description turns the cause into a
 * translated sentence. safeDiagnostic prepares raw output: it undoes JSON escapes, masks phrases
 * the prompt itself contains, and returns a fixed string instead of the text. Its strings for
 * sign-in, usage, credit, overload and network are worded so that classify finds the same cause in
 * them again.
 */
#include "assistant/BrainError.h"

#include "assistant/ModelCatalog.h"
#include "support/TextTrim.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

// A line needs one of these words before a status number or a sign-in phrase in it counts. The
// phrase lists are lower case because the text is lower-cased before it is searched; an entry with
// a capital would not match.
const QStringList kSignalWords{u"error"_s, u"status"_s, u"http"_s, u"failed"_s, u"fatal"_s};
// kMaskedPhrases splits this list by position after its sixth entry, "authentication", so an entry
// added among the first six moves that split.
const QStringList kSignInPhrases{u"not logged in"_s,     u"/login"_s,          u"codex login"_s,
                                 u"claude login"_s,      u"unauthorized"_s,    u"authentication"_s,
                                 u"invalid api key"_s,   u"invalid_api_key"_s, u"token expired"_s,
                                 u"token has expired"_s, u"refresh token"_s};
const QStringList kCreditPhrases{u"insufficient credit"_s, u"insufficient_quota"_s,
                                 u"insufficient quota"_s,  u"credit balance"_s,
                                 u"out of credit"_s,       u"payment required"_s,
                                 u"quota exceeded"_s,      u"exceeded your current quota"_s};
const QStringList kUsagePhrases{u"rate limit"_s, u"rate_limit"_s, u"usage limit"_s, u"too many requests"_s};
const QStringList kOverloadPhrases{u"overloaded"_s, u"service unavailable"_s};
const QStringList kNetworkPhrases{u"enotfound"_s,
                                  u"econnrefused"_s,
                                  u"econnreset"_s,
                                  u"etimedout"_s,
                                  u"network error"_s,
                                  u"connection error"_s,
                                  u"connection refused"_s,
                                  u"connection reset"_s,
                                  u"could not resolve host"_s,
                                  u"stream disconnected"_s,
                                  u"timed out"_s,
                                  u"timeout"_s,
                                  u"error sending request"_s,
                                  u"dns error"_s,
                                  u"failed to lookup address"_s};
// Every phrase the classifier reads, in the order they are masked where a prompt echoed them.
const QStringList kMaskedPhrases =
    kSignInPhrases.mid(0, 6) + QStringList{u"authenticat"_s, u"error authenticating"_s, u"login required"_s} +
    kSignInPhrases.mid(6) + kCreditPhrases + kUsagePhrases + kOverloadPhrases + kNetworkPhrases +
    QStringList{u"401"_s,
                u"403"_s,
                u"402"_s,
                u"429"_s,
                u"529"_s,
                u"503"_s,
                u"model_not_found"_s,
                u"unknown_model"_s,
                u"invalid_model"_s,
                u"model not found"_s,
                u"unknown model"_s,
                u"invalid model"_s,
                u"unsupported model"_s,
                u"model does not exist"_s,
                u"model is not available"_s,
                u"does not exist"_s};

// Holds the signal word "error" beside sign-in phrases, so classify reads it as signIn.
const QString kSignInDiagnostic = u"ERROR: authentication failed; not logged in; /login"_s;

// Looks for substrings, not words: "http" is also found in "https".
bool containsAny(const QString &text, const QStringList &phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString &p) { return text.contains(p); });
}

// Maximal runs of letters and digits of any script.
QSet<QString> wordsOf(const QString &text)
{
    QSet<QString> words;
    QString current;
    // Code points are needed because a letter outside the basic plane is two surrogates in a
    // QString, and neither half counts as a letter.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        const QChar::Category category = QChar::category(char32_t(c));
        // An underscore or a slash ends a word: "rate_limit" gives "rate" and "limit". Whole words
        // also keep "4015" from passing for "401".
        const bool isWordCharacter = QChar::isLetter(char32_t(c)) || category == QChar::Number_DecimalDigit ||
                                     category == QChar::Number_Letter || category == QChar::Number_Other;
        if (isWordCharacter) {
            current.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
        } else if (!current.isEmpty()) {
            words.insert(current);
            current.clear();
        }
    }
    // A word at the very end has no separator after it to store it.
    if (!current.isEmpty())
        words.insert(current);
    return words;
}

// Line breaks are whitespace too, so several lines become one. safeDiagnostic therefore collapses
// the output line by line.
QString collapsed(const QString &text)
{
    return text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts).join(u' ');
}

QString decodeOnce(const QString &text)
{
    static const QRegularExpression escapes(u"(?:\\\\(?:u[0-9a-fA-F]{4}|[\"\\\\/bfnrt]))+"_s);
    QList<QRegularExpressionMatch> matches;
    for (auto it = escapes.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    QString result = text;
    // Goes from the last match to the first, because a replacement changes the length and would
    // shift the offsets of the matches behind it.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QString run = it->captured(0);
        try {
            const auto decoded = nlohmann::json::parse('"' + run.toStdString() + '"');
            if (decoded.is_string())
                result.replace(it->capturedStart(0), it->capturedLength(0),
                               QString::fromStdString(decoded.get<std::string>()));
        } catch (const nlohmann::json::exception &) {
        }
    }
    return result;
}

} // namespace

// The second pass is for JSON quoted inside JSON: \\n becomes \n in the first pass and a line
// break in the second.
QString decodedDiagnosticText(const QString &text)
{
    return decodeOnce(decodeOnce(text));
}

qint64 wholeSecondsForText(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // Cuts toward zero, so 59.9 gives 59. The bounds lie just inside the range of qint64, as
    // converting a double beyond it is undefined; infinity and NaN give 0.
    const double whole = std::trunc(seconds);
    if (whole >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (whole <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(whole);
}

// The causes are tested in a fixed order and the first hit wins. No hit gives nullopt, which
// callers word as a general failure.
std::optional<BrainError::ExitCause> BrainError::classify(qint32 code, const QString &stderrTail)
{
    // A code that is one of these HTTP statuses decides alone, without a look at the text.
    switch (code) {
    case 401:
    case 403:
        return ExitCause::signIn;
    case 402:
        return ExitCause::credit;
    case 429:
        return ExitCause::usageLimit;
    case 503:
    case 529:
        return ExitCause::overloaded;
    default:
        break;
    }
    QStringList lines;
    for (const QString &line : splitAtLineBreaks(stderrTail)) {
        const QString kept = support::trimmedSpacesAndTabs(line).toString().toLower();
        if (!kept.isEmpty())
            lines.append(kept);
    }
    if (lines.isEmpty())
        return std::nullopt;
    // Only the end of the output counts: of five non-blank lines, the third to the fifth are kept.
    if (lines.size() > 3)
        lines = lines.mid(lines.size() - 3);
    const QString window = lines.join(u'\n');
    QStringList signalLines;
    for (const QString &line : lines) {
        if (containsAny(line, kSignalWords))
            signalLines.append(line);
    }
    const QString signal = signalLines.join(u'\n');
    // Numbers are taken from signal lines only, so "read 401 files" is ignored while "error: 401"
    // means a sign-in problem.
    const QSet<QString> codes = wordsOf(signal);

    if (containsAny(signal, kSignInPhrases) || codes.contains(u"401"_s) || codes.contains(u"403"_s))
        return ExitCause::signIn;
    // Credit comes before the usage limit, so "error: 429 insufficient_quota" is a lack of credit
    // although 429 alone would be a usage limit. Phrases from here on are searched in all kept
    // lines, with or without a signal word.
    if (containsAny(window, kCreditPhrases) || codes.contains(u"402"_s))
        return ExitCause::credit;
    if (containsAny(window, kUsagePhrases) || codes.contains(u"429"_s))
        return ExitCause::usageLimit;
    if (containsAny(window, kOverloadPhrases) || codes.contains(u"529"_s) || codes.contains(u"503"_s))
        return ExitCause::overloaded;
    if (containsAny(window, kNetworkPhrases))
        return ExitCause::network;
    return std::nullopt;
}

// Every return is a fixed string, so no part of the prompt or the tool's output gets into the
// result.
QString BrainError::safeDiagnostic(const QString &text, const QString &prompt)
{
    // The prompt is decoded, lower-cased and collapsed like the output below, since the phrases
    // could not be compared otherwise.
    const QString promptForm = collapsed(decodedDiagnosticText(prompt).toLower());
    const QSet<QString> promptWords = wordsOf(promptForm);

    QStringList lines;
    // Decoding comes before the split so that an escaped line break also separates lines.
    for (const QString &line : splitAtLineBreaks(decodedDiagnosticText(text))) {
        if (line.isEmpty())
            continue;
        lines.append(collapsed(decodedDiagnosticText(line).toLower()));
    }
    QString classification = lines.join(u'\n');
    // The copies get the same masks, but this one may also lose the word "model". That keeps the
    // extra mask out of the general classification.
    QString modelCopy = classification;

    const QString redacted = u" [redacted] "_s;
    for (const QString &phrase : kMaskedPhrases) {
        bool echoed = promptForm.contains(phrase);
        if (!echoed) {
            const QSet<QString> phraseWords = wordsOf(phrase);
            // A phrase counts as echoed even when its words are scattered: a prompt with "limit
            // the rate" masks "rate limit". The emptiness test is needed because all_of is true
            // for an empty set.
            echoed = !phraseWords.isEmpty() &&
                     std::all_of(phraseWords.begin(), phraseWords.end(),
                                 [&](const QString &word) { return promptWords.contains(word); });
        }
        if (echoed) {
            classification.replace(phrase, redacted);
            modelCopy.replace(phrase, redacted);
        }
    }
    if (promptWords.contains(u"model"_s)) {
        // Matches the whole word only; "models" and "model_x" stay.
        static const QRegularExpression model(u"(?<![\\p{L}\\p{N}_])model(?![\\p{L}\\p{N}_])"_s);
        modelCopy.replace(model, redacted);
    }
    // Tested before the other causes and on all lines, not just the last three.
    if (ModelCatalog::isModelNotFound(modelCopy))
        return u"model_not_found"_s;

    QStringList kept;
    for (const QString &line : classification.split(u'\n')) {
        if (!support::trimmedSpacesAndTabs(line).isEmpty())
            kept.append(line);
    }
    if (kept.size() > 3)
        kept = kept.mid(kept.size() - 3);
    QStringList signalLines;
    for (const QString &line : kept) {
        if (containsAny(line, kSignalWords))
            signalLines.append(line);
    }
    const QString signal = signalLines.join(u'\n');
    // "authenticat" and "login required" catch wordings that classify does not list, such as
    // "error authenticating".
    if (signal.contains(u"/login"_s) || signal.contains(u"not logged in"_s) ||
        signal.contains(u"authenticat"_s) || signal.contains(u"login required"_s))
        return kSignInDiagnostic;

    // Code 1 matches no status in classify, so the masked text alone decides.
    const auto cause = classify(1, classification);
    if (!cause)
        return u"Assistant request failed."_s;
    switch (*cause) {
    case ExitCause::signIn:
        return kSignInDiagnostic;
    case ExitCause::usageLimit:
        return u"ERROR: usage limit"_s;
    case ExitCause::credit:
        return u"ERROR: insufficient credit"_s;
    case ExitCause::overloaded:
        return u"ERROR: service unavailable"_s;
    case ExitCause::network:
        return u"ERROR: network error"_s;
    }
    return u"Assistant request failed."_s;
}

QString BrainError::description() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("BrainError", text); };
    // What m_text holds depends on the kind: a tool's name, an error detail, a host or the error
    // output.
    switch (m_kind) {
    case Kind::notInstalled:
        return tr("%1 is not installed.").arg(m_text);
    case Kind::launchFailed:
        return tr("Could not start the assistant: %1").arg(m_text);
    case Kind::nonZeroExit: {
        const QString code = QString::number(m_code);
        // The error output only helps to choose the sentence here and is not shown;
        // diagnosticDescription adds it.
        const auto cause = classify(m_code, m_text);
        if (!cause)
            return tr("The assistant stopped with an error (code %1).").arg(code);
        switch (*cause) {
        case ExitCause::signIn:
            return tr("The assistant is not signed in or its key was rejected (code %1). Sign in again in a "
                      "terminal (codex login or claude login) or check Settings › Assistant.")
                .arg(code);
        case ExitCause::usageLimit:
            return tr("The assistant's usage limit is reached (code %1). Try again later.").arg(code);
        case ExitCause::credit:
            return tr("The assistant's account has no credit left (code %1). Top up the account or choose "
                      "another assistant in Settings › Assistant.")
                .arg(code);
        case ExitCause::overloaded:
            return tr("The assistant is overloaded right now (code %1). Try again in a few minutes.")
                .arg(code);
        case ExitCause::network:
            return tr("The assistant could not be reached (code %1). Check the internet connection and try "
                      "again.")
                .arg(code);
        }
        return {};
    }
    case Kind::timedOut:
        return tr("The assistant did not answer within %1 s.").arg(wholeSecondsForText(m_seconds));
    case Kind::decodeFailed:
        return tr("The assistant's answer could not be read: %1").arg(m_text);
    case Kind::frameEgressNotPermitted:
        return tr("Local provider points at a non-local host (%1). Frames are NOT sent (privacy). For cloud "
                  "vision, choose a cloud provider or point the endpoint at localhost.")
            .arg(m_text);
    case Kind::notImplemented:
        return tr("The assistant `%1` is not available yet.").arg(m_text);
    case Kind::notLoggedIn:
        // Gemini has no login command, so the general sentence below would name one that does not
        // exist. There, arg fills both places of %1.
        if (m_text == u"gemini"_s)
            return tr(
                "Start `gemini` once in a terminal and sign in with your Google account, then check again.");
        return tr("Not signed in to %1. Run `%1 login` in a terminal.").arg(m_text);
    case Kind::missingAPIKey:
        return tr("No API key stored (Settings → Assistant).");
    case Kind::insecureEndpoint:
        return tr("No key is sent to %1 over plain http. Use an https address, or an endpoint on this "
                  "computer "
                  "(Settings › Assistant).")
            .arg(m_text);
    }
    return {};
}

// Differs from description only for a non-zero exit with error output, which is appended
// untranslated.
QString BrainError::diagnosticDescription() const
{
    if (m_kind == Kind::nonZeroExit && !m_text.isEmpty())
        return description() + u" stderr: "_s + m_text;
    return description();
}

const char *BrainError::what() const noexcept
{
    // The bytes are kept in a member because the returned pointer must outlive this call. It holds
    // until the next what() on the same object or the object's end.
    m_what = diagnosticDescription().toUtf8();
    return m_what.constData();
}

} // namespace lumvarde::assistant
