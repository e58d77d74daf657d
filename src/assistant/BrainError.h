#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace lumvarde::assistant {

// Why an assistant call failed. Every back end reports its failures as one of these (or as
// OperationCancelled when the consent gate refused or the caller cancelled). description() is the
// text a feature shows; diagnosticDescription() adds the sanitised error tail for run notes and
// logs. Neither ever holds a tool's raw output or the prompt: back ends pass error output through
// ExitCause::safeDiagnostic() before they build a nonZeroExit.
class BrainError : public std::exception
{
public:
    enum class Kind {
        notInstalled,
        launchFailed,
        nonZeroExit,
        timedOut,
        decodeFailed,
        frameEgressNotPermitted,
        notImplemented,
        notLoggedIn,
        missingAPIKey,
        // A key would travel over plain http to a computer other than this one.
        insecureEndpoint,
    };

    // What a non-zero exit was about, read from its code and the end of its error output.
    enum class ExitCause { signIn, usageLimit, credit, overloaded, network };

    static BrainError notInstalled(QString tool) { return {Kind::notInstalled, std::move(tool)}; }
    static BrainError launchFailed(QString detail) { return {Kind::launchFailed, std::move(detail)}; }
    static BrainError nonZeroExit(qint32 code, QString stderrTail)
    {
        BrainError error(Kind::nonZeroExit, std::move(stderrTail));
        error.m_code = code;
        return error;
    }
    static BrainError timedOut(double seconds)
    {
        BrainError error(Kind::timedOut, {});
        error.m_seconds = seconds;
        return error;
    }
    static BrainError decodeFailed(QString detail) { return {Kind::decodeFailed, std::move(detail)}; }
    static BrainError frameEgressNotPermitted(QString host)
    {
        return {Kind::frameEgressNotPermitted, std::move(host)};
    }
    static BrainError notImplemented(QString provider) { return {Kind::notImplemented, std::move(provider)}; }
    static BrainError notLoggedIn(QString provider) { return {Kind::notLoggedIn, std::move(provider)}; }
    static BrainError missingAPIKey() { return {Kind::missingAPIKey, {}}; }
    static BrainError insecureEndpoint(QString origin) { return {Kind::insecureEndpoint, std::move(origin)}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The case's text payload: tool, detail, host, provider, origin, or the tail of nonZeroExit.
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] qint32 code() const { return m_code; }
    [[nodiscard]] double seconds() const { return m_seconds; }
    [[nodiscard]] QString stderrTail() const { return m_kind == Kind::nonZeroExit ? m_text : QString(); }

    // The user text (translated).
    [[nodiscard]] QString description() const;
    // description(), and for nonZeroExit with a tail " stderr: " and the tail.
    [[nodiscard]] QString diagnosticDescription() const;

    [[nodiscard]] const char *what() const noexcept override;

    // The cause of a non-zero exit: by code alone for 401, 403, 402, 429, 503 and 529, else by
    // the last three non-empty lines of the tail. Sign-in phrases and codes count only on lines
    // that carry a signal word ("error", "status", "http", "failed", "fatal").
    [[nodiscard]] static std::optional<ExitCause> classify(qint32 code, const QString &stderrTail);
    // One of seven fixed texts for a tool's raw error output: "model_not_found", the five cause
    // texts, or "Assistant request failed.". A phrase that the prompt itself contains is no
    // evidence, so a tool that echoes the prompt cannot steer the result; nothing of `text` or
    // `prompt` is ever returned.
    [[nodiscard]] static QString safeDiagnostic(const QString &text, const QString &prompt);

    friend bool operator==(const BrainError &a, const BrainError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_code == b.m_code &&
               a.m_seconds == b.m_seconds;
    }

private:
    BrainError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
    qint32 m_code = 0;
    double m_seconds = 0;
    mutable QByteArray m_what;
};

// Undoes JSON escapes (\uXXXX and the eight one-letter forms) in two passes, so text that a tool
// escaped twice is read as it was written. Runs that do not decode stay as they are.
[[nodiscard]] QString decodedDiagnosticText(const QString &text);

// A number of seconds as a whole number for a text: the fraction dropped, 0 when it is not finite.
[[nodiscard]] qint64 wholeSecondsForText(double seconds);

} // namespace lumvarde::assistant
