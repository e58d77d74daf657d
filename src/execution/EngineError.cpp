/*
 * Builds the errors an engine step can end with and turns them into text for logs and for the
 * user. A value holds one of several alternatives; the factories create them, and description()
 * and reason() visit them, the first giving technical text and the second a readable cause.
 * presentation() combines these with a headline and a next step for the given context. What
 * separates a stop from a failure is the exit code together with who asked for it, and several
 * methods depend on that distinction.
 */
#include "execution/EngineError.h"

#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// Covers plain signal numbers and the shell's form of 128 plus the signal: 130 is 128 + 2
// (SIGINT), 137 is 128 + 9 (SIGKILL) and 143 is 128 + 15 (SIGTERM).
bool isCancellationCode(qint32 code)
{
    switch (code) {
    case 9:
    case 15:
    case 130:
    case 137:
    case 143:
        return true;
    default:
        return false;
    }
}

bool isHorizontalSpace(QChar ch)
{
    // Unicode classes the tab as a control character and not as a space separator, so it needs its
    // own test.
    return ch == u'\t' || ch.category() == QChar::Separator_Space;
}

// Splits at line feeds, drops empty pieces and trims horizontal space only: a carriage return is
// part of the line's text.
QStringList stderrLines(const QString &text)
{
    QStringList lines;
    const QStringList pieces = text.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && isHorizontalSpace(piece.at(begin)))
            ++begin;
        while (end > begin && isHorizontalSpace(piece.at(end - 1)))
            --end;
        // A line of nothing but spaces ends up as an empty string in the list, so callers have to
        // test for emptiness themselves.
        lines.append(piece.mid(begin, end - begin));
    }
    return lines;
}

bool isWarningLine(const QString &line)
{
    // Both spellings are needed, since "WARNING:" does not contain "WARN:". The match is
    // case-sensitive and may be anywhere in the line.
    return line.contains(u"WARN:"_s) || line.contains(u"WARNING:"_s);
}

QStringList failedCheckNames(const QList<PreflightCheck> &checks)
{
    QStringList names;
    for (const auto &check : checks) {
        if (!check.ok)
            names.append(check.name);
    }
    return names;
}

// Merges several lambdas into one callable so that std::visit picks the one for the alternative
// held. An alternative without a matching lambda fails to compile.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

EngineError EngineError::launchFailed(const QString &module, const QString &underlying)
{
    return EngineError(LaunchFailed{module, underlying});
}

EngineError EngineError::nonZeroExit(const QString &module, qint32 code, const QString &stderrTail,
                                     std::optional<qint32> foreignSignal, bool stopRequested)
{
    return EngineError(NonZeroExit{module, code, stderrTail, foreignSignal, stopRequested});
}

EngineError EngineError::helper(const QString &step, const std::optional<QString> &message, bool fatal)
{
    return EngineError(Helper{step, message, fatal});
}

EngineError EngineError::preflightFailed(const QList<PreflightCheck> &checks)
{
    return EngineError(PreflightFailed{checks});
}

EngineError EngineError::contractMismatch(const QString &found, const QString &expected)
{
    return EngineError(ContractMismatch{found, expected});
}

EngineError EngineError::appRefusal(const QString &step, const QString &text,
                                    const std::optional<QString> &detail)
{
    return EngineError(AppRefusal{step, text, detail});
}

bool EngineError::isCancellation() const
{
    const auto *exit = as<NonZeroExit>();
    // All conditions must hold: code 137 with no stop requested, or with a foreign signal
    // recorded, is a failure and not a cancellation.
    return exit && !exit->foreignSignal && exit->stopRequested && isCancellationCode(exit->code);
}

// Judges the code alone. Callers that must know whether the app asked for the stop have to check
// the foreign signal and the stop request as well.
std::optional<QString> EngineError::cancellationText(qint32 code)
{
    if (!isCancellationCode(code))
        return std::nullopt;
    //: A step that was stopped, shown instead of its exit code
    return tr("Canceled");
}

QString EngineError::signalName(qint32 signal)
{
    // The glibc call returns the name without its prefix, "KILL" for SIGKILL, and null for an
    // unknown signal, which is then shown as a number.
    if (const char *abbreviation = ::sigabbrev_np(signal))
        return u"SIG"_s + QString::fromLatin1(abbreviation);
    return QString::number(signal);
}

QString EngineError::noReasonText()
{
    return tr("The engine gave no reason.");
}

std::optional<QString> EngineError::meaningfulStderrTail(const QString &stderrText)
{
    const QStringList lines = stderrLines(stderrText);
    // Searches from the end, as the last line that is neither empty nor a warning is the one
    // wanted: for "Error: x", "WARN: y" and a blank line the result is "Error: x".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->isEmpty() && !isWarningLine(*it))
            return *it;
    }
    return std::nullopt;
}

QStringList EngineError::warnLines(const QString &stderrText)
{
    QStringList warnings;
    for (const QString &line : stderrLines(stderrText)) {
        if (!line.isEmpty() && isWarningLine(line))
            warnings.append(line);
    }
    return warnings;
}

QString EngineError::description() const
{
    return std::visit(
        Overloaded{
            [](const LaunchFailed &e) { return u"launchFailed(%1): %2"_s.arg(e.module, e.underlying); },
            [](const NonZeroExit &e) {
                if (const auto canceled = cancellationText(e.code);
                    canceled && !e.foreignSignal && e.stopRequested)
                    return *canceled;
                QString head = u"nonZeroExit(%1, code %2)"_s.arg(e.module).arg(e.code);
                // The plain heading is replaced by a more specific one where possible. The foreign
                // signal is tested last and so wins when both conditions hold.
                if (!e.stopRequested && isCancellationCode(e.code))
                    head = u"nonZeroExit(%1, code %2, not stopped by the app)"_s.arg(e.module).arg(e.code);
                if (e.foreignSignal)
                    head = u"nonZeroExit(%1, code %2, ended by %3 from outside the app)"_s.arg(e.module)
                               .arg(e.code)
                               .arg(signalName(*e.foreignSignal));
                if (const auto line = meaningfulStderrTail(e.stderrTail))
                    return head + u" \u2014 "_s + *line;
                return head;
            },
            [](const Helper &e) {
                return u"helper("_s + e.step + u", fatal: "_s + (e.fatal ? u"true"_s : u"false"_s) +
                       u"): "_s + e.message.value_or(u"unknown error"_s);
            },
            [](const PreflightFailed &e) {
                return u"preflightFailed: "_s + failedCheckNames(e.checks).join(u", "_s);
            },
            [](const ContractMismatch &e) {
                return u"contractMismatch(found: %1, expected: %2)"_s.arg(e.found, e.expected);
            },
            [](const AppRefusal &e) { return e.text; },
        },
        m_value);
}

QString EngineError::reason() const
{
    return std::visit(
        Overloaded{
            [](const LaunchFailed &e) { return e.underlying; },
            [](const NonZeroExit &e) {
                if (e.foreignSignal) {
                    //: A step's process was ended by a signal that Lumvarde did not send (for example
                    //: the system ran out of memory); %1 is the signal's name, such as SIGKILL
                    return tr("The step was stopped from outside Lumvarde by the signal %1.")
                        .arg(signalName(*e.foreignSignal));
                }
                if (!e.stopRequested && isCancellationCode(e.code)) {
                    //: A step's process ended with a status that means "stopped" (such as 130) although
                    //: Lumvarde had not stopped it; %1 is the status
                    return tr("The step ended with status %1 although Lumvarde did not stop it.").arg(e.code);
                }
                // The foreign and unrequested endings have returned above, so a cancellation code
                // here means a stop the app asked for.
                if (const auto canceled = cancellationText(e.code))
                    return *canceled;
                return meaningfulStderrTail(e.stderrTail).value_or(noReasonText());
            },
            [](const Helper &e) {
                // A message of whitespace alone counts as no reason; otherwise the text is
                // returned untrimmed.
                if (e.message && !e.message->trimmed().isEmpty())
                    return *e.message;
                return noReasonText();
            },
            [](const PreflightFailed &e) {
                const QString names = failedCheckNames(e.checks).join(u", "_s);
                // If no check is marked as failed, the list of names is empty and the general text
                // stands in.
                return names.isEmpty() ? noReasonText() : names;
            },
            [](const ContractMismatch &) {
                return tr(
                    "This project was saved by a newer version of Lumvarde. Update the app, then try again.");
            },
            [](const AppRefusal &e) { return e.text; },
        },
        m_value);
}

QString EngineError::detail() const
{
    // A helper's own message is shown without the technical wrapping that description() adds; the
    // other kinds use the full description.
    return as<Helper>() ? reason() : description();
}

// A cancellation is answered first and carries no detail, so a stop is not shown under a failure
// headline.
EngineFailurePresentation EngineError::presentation(EngineFailureContext context, bool detailBelow) const
{
    if (isCancellation()) {
        return {EngineFailurePresentation::stoppedHeadlineFor(context),
                EngineFailurePresentation::plainRetryStep(context), std::nullopt};
    }
    const QString headline = EngineFailurePresentation::headlineFor(context);
    if (const auto *refusal = as<AppRefusal>()) {
        // A refusal that only says again what failed tells nothing to do: the retry step stands
        // in its place, pointing at the engine's reason when that is shown below.
        if (refusal->text == headline)
            return {headline,
                    EngineFailurePresentation::retryStep(context, detailBelow && refusal->detail.has_value()),
                    refusal->detail};
        // The refusal's own text takes the place of the next step, with its optional detail
        // beneath.
        return {headline, refusal->text, refusal->detail};
    }
    // The reason already tells the user what to do, so it replaces the retry step; the two
    // versions appear in the detail.
    if (as<ContractMismatch>())
        return {headline, reason(), description()};
    return {headline, EngineFailurePresentation::retryStep(context, detailBelow), detail()};
}

} // namespace lumvarde::execution
