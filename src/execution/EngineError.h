#pragma once

#include "execution/EngineFailurePresentation.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

#include "execution/PreflightCheck.h"

namespace lumvarde::execution {

// Everything that can go wrong with an engine step, as one immutable value. A failed Job carries
// it, models keep it in their failed states, and every surface shows it through presentation().
//
// Two text forms: description() is the technical text (the selectable detail, diagnostics);
// reason() is one short sentence for a failure line. An exit by 9, 15, 130, 137 or 143 is a
// cancellation and reads "Canceled" in both, so a stopped run never shows an exit code.
class EngineError
{
    Q_DECLARE_TR_FUNCTIONS(EngineError)

public:
    // The child for `module` could not be started; `underlying` is the launcher's error text.
    struct LaunchFailed
    {
        QString module;
        QString underlying;
        friend bool operator==(const LaunchFailed &, const LaunchFailed &) = default;
    };
    // The child ended with a non-zero status (128 + signal number for a signal); `stderrTail` is
    // the redacted tail of its standard error. `foreignSignal` names the signal that ended the
    // child when the application had not sent one: such an end is a failure, never a
    // cancellation, whatever its code.
    struct NonZeroExit
    {
        QString module;
        qint32 code = 0;
        QString stderrTail;
        std::optional<qint32> foreignSignal;
        // Whether the application had asked the child to stop. A stop status (130, 137, …) without
        // such a request is a failure like any other exit.
        bool stopRequested = true;
        friend bool operator==(const NonZeroExit &, const NonZeroExit &) = default;
    };
    // The step reported an error itself on its progress stream.
    struct Helper
    {
        QString step;
        std::optional<QString> message;
        bool fatal = true;
        friend bool operator==(const Helper &, const Helper &) = default;
    };
    // Environment checks failed.
    struct PreflightFailed
    {
        QList<PreflightCheck> checks;
        friend bool operator==(const PreflightFailed &, const PreflightFailed &) = default;
    };
    // The project's cut was written by a newer engine contract than this build supports.
    struct ContractMismatch
    {
        QString found;
        QString expected;
        friend bool operator==(const ContractMismatch &, const ContractMismatch &) = default;
    };
    // The application refused the step (or turned an engine refusal code into a refusal);
    // `text` is the complete user sentence.
    struct AppRefusal
    {
        QString step;
        QString text;
        std::optional<QString> detail;
        friend bool operator==(const AppRefusal &, const AppRefusal &) = default;
    };

    using Value =
        std::variant<LaunchFailed, NonZeroExit, Helper, PreflightFailed, ContractMismatch, AppRefusal>;

    EngineError(Value value) : m_value(std::move(value)) {}

    [[nodiscard]] static EngineError launchFailed(const QString &module, const QString &underlying);
    [[nodiscard]] static EngineError nonZeroExit(const QString &module, qint32 code,
                                                 const QString &stderrTail,
                                                 std::optional<qint32> foreignSignal = std::nullopt,
                                                 bool stopRequested = true);
    [[nodiscard]] static EngineError helper(const QString &step, const std::optional<QString> &message,
                                            bool fatal);
    [[nodiscard]] static EngineError preflightFailed(const QList<PreflightCheck> &checks);
    [[nodiscard]] static EngineError contractMismatch(const QString &found, const QString &expected);
    [[nodiscard]] static EngineError appRefusal(const QString &step, const QString &text,
                                                const std::optional<QString> &detail = std::nullopt);

    [[nodiscard]] const Value &value() const { return m_value; }
    // The payload when the error is of case T, else null.
    template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&m_value); }

    // True for a non-zero exit whose status counts as a cancellation, that no foreign signal
    // caused, and that the application had asked for.
    [[nodiscard]] bool isCancellation() const;

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString reason() const;
    // The text a surface shows as the failure's detail: for an error the step reported itself,
    // its own sentence (which step it was and how it ended are for the log); else description().
    [[nodiscard]] QString detail() const;

    // How a surface shows this error for what the user was doing. `detailBelow` says whether the
    // surface shows the detail under the next step, which then points at it.
    [[nodiscard]] EngineFailurePresentation presentation(EngineFailureContext context,
                                                         bool detailBelow) const;

    // "Canceled" for the exit statuses that mean the child was stopped; none otherwise.
    [[nodiscard]] static std::optional<QString> cancellationText(qint32 code);
    // The last standard-error line that is neither empty nor a warning ("WARN:"/"WARNING:").
    [[nodiscard]] static std::optional<QString> meaningfulStderrTail(const QString &stderrText);
    // The warning lines of a standard-error text, trimmed, in order.
    [[nodiscard]] static QStringList warnLines(const QString &stderrText);
    // The conventional name of a signal ("SIGKILL"), or its number as text.
    [[nodiscard]] static QString signalName(qint32 signal);
    // The sentence every failure line falls back to when the engine said nothing useful.
    [[nodiscard]] static QString noReasonText();

    friend bool operator==(const EngineError &, const EngineError &) = default;

private:
    Value m_value;
};

} // namespace lumvarde::execution

Q_DECLARE_METATYPE(lumvarde::execution::EngineError)
