#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The words in which the application speaks about readiness: the checks, where each stands, the one
// action that clears a problem, the next step, and the record of a passed assistant test. Plain
// values: they compare by value and are cheap to copy.
namespace lumvarde::readiness {

// Declaration order is the order of every scan over the checks.
enum class ReadinessCheck { engine, speechModel, disk, assistant, youTube };

namespace readinesscheck {
[[nodiscard]] const QList<ReadinessCheck> &all();
[[nodiscard]] QString rawValue(ReadinessCheck check);
// Exactly one of the raw values; anything else is none.
[[nodiscard]] std::optional<ReadinessCheck> fromRawValue(const QString &raw);
// "Cut tools", "Speech model", "Free space", "AI assistant (recommended)", "YouTube".
[[nodiscard]] QString title(ReadinessCheck check);
} // namespace readinesscheck

// The one action that clears a readiness problem. What it does is up to whoever carries it out.
class FixAction
{
public:
    enum class Kind {
        freeDiskSpace,
        signIn,
        useModel,
        retry,
        downloadSpeechModel,
        setUpAssistant,
        allowAssistant,
        verifyAssistant,
        chooseSupportedAssistant,
        connectYouTube,
    };

    [[nodiscard]] static FixAction freeDiskSpace(qint64 neededBytes)
    {
        return {Kind::freeDiskSpace, neededBytes, {}};
    }
    // `cli`: "claude", "codex" or "gemini".
    [[nodiscard]] static FixAction signIn(QString cli) { return {Kind::signIn, 0, std::move(cli)}; }
    [[nodiscard]] static FixAction useModel(QString model) { return {Kind::useModel, 0, std::move(model)}; }
    [[nodiscard]] static FixAction retry() { return {Kind::retry, 0, {}}; }
    [[nodiscard]] static FixAction downloadSpeechModel() { return {Kind::downloadSpeechModel, 0, {}}; }
    [[nodiscard]] static FixAction setUpAssistant() { return {Kind::setUpAssistant, 0, {}}; }
    [[nodiscard]] static FixAction allowAssistant() { return {Kind::allowAssistant, 0, {}}; }
    [[nodiscard]] static FixAction verifyAssistant() { return {Kind::verifyAssistant, 0, {}}; }
    [[nodiscard]] static FixAction chooseSupportedAssistant()
    {
        return {Kind::chooseSupportedAssistant, 0, {}};
    }
    [[nodiscard]] static FixAction connectYouTube() { return {Kind::connectYouTube, 0, {}}; }

    FixAction() = default;

    [[nodiscard]] Kind kind() const { return m_kind; }
    // freeDiskSpace: the bytes still to be freed.
    [[nodiscard]] qint64 neededBytes() const { return m_neededBytes; }
    // signIn: the tool; useModel: the model id.
    [[nodiscard]] const QString &text() const { return m_text; }
    // The case's name ("freeDiskSpace", "signIn", …), stable for views and logs.
    [[nodiscard]] QString name() const;
    // The title of the button that carries the fix out.
    [[nodiscard]] QString label() const;

    friend bool operator==(const FixAction &, const FixAction &) = default;

private:
    FixAction(Kind kind, qint64 bytes, QString text)
        : m_kind(kind), m_neededBytes(bytes), m_text(std::move(text))
    {
    }

    Kind m_kind = Kind::retry;
    qint64 m_neededBytes = 0;
    QString m_text;
};

// The sign-in arguments of the known command-line assistants: "auth" "login" for claude, "login"
// for codex, none for gemini. None for a tool that is not one of the three.
[[nodiscard]] std::optional<QStringList> assistantSignInArguments(const QString &cli);

// Where one check stands.
class ReadinessStatus
{
public:
    enum class Kind { ready, needsAction, working, checking, notApplicable };

    [[nodiscard]] static ReadinessStatus ready(QString detail = {})
    {
        return {Kind::ready, std::nullopt, std::move(detail)};
    }
    [[nodiscard]] static ReadinessStatus needsAction(FixAction fix, QString reason)
    {
        return {Kind::needsAction, std::move(fix), std::move(reason)};
    }
    [[nodiscard]] static ReadinessStatus working(QString progress)
    {
        return {Kind::working, std::nullopt, std::move(progress)};
    }
    [[nodiscard]] static ReadinessStatus checking() { return {Kind::checking, std::nullopt, {}}; }
    [[nodiscard]] static ReadinessStatus notApplicable() { return {Kind::notApplicable, std::nullopt, {}}; }

    ReadinessStatus() = default; // checking

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool is(Kind kind) const { return m_kind == kind; }
    // needsAction only.
    [[nodiscard]] const std::optional<FixAction> &fix() const { return m_fix; }
    // The detail of ready, the reason of needsAction, the progress of working; empty otherwise.
    [[nodiscard]] const QString &message() const { return m_message; }
    // The one-line text: the detail ("Ready" when it is empty), the reason, the progress,
    // "Checking…"; none for notApplicable.
    [[nodiscard]] std::optional<QString> line() const;

    friend bool operator==(const ReadinessStatus &, const ReadinessStatus &) = default;

private:
    ReadinessStatus(Kind kind, std::optional<FixAction> fix, QString message)
        : m_kind(kind), m_fix(std::move(fix)), m_message(std::move(message))
    {
    }

    Kind m_kind = Kind::checking;
    std::optional<FixAction> m_fix;
    QString m_message;
};

// The single next thing to do about readiness.
struct NextStep
{
    enum class Kind { fix, waiting, done };
    Kind kind = Kind::done;
    ReadinessCheck check = ReadinessCheck::engine; // fix, waiting
    FixAction action;                              // fix

    [[nodiscard]] static NextStep fixing(ReadinessCheck check, FixAction action)
    {
        return {Kind::fix, check, std::move(action)};
    }
    [[nodiscard]] static NextStep waiting(ReadinessCheck check) { return {Kind::waiting, check, {}}; }
    [[nodiscard]] static NextStep done() { return {}; }

    friend bool operator==(const NextStep &, const NextStep &) = default;
};

// A passed assistant connection test, kept under "readiness.assistantVerified" as the UTF-8 bytes
// of a JSON object: "fingerprint", "model", "cliVersion" (left out when none) and "verifiedAt"
// (seconds since 1 January 2001 UTC, a number).
struct AssistantVerification
{
    QString fingerprint;
    QString model;
    std::optional<QString> cliVersion;
    QDateTime verifiedAt;

    [[nodiscard]] QByteArray toJson() const;
    // None for bytes that are not such an object.
    [[nodiscard]] static std::optional<AssistantVerification> fromJson(const QByteArray &bytes);

    friend bool operator==(const AssistantVerification &a, const AssistantVerification &b)
    {
        return a.fingerprint == b.fingerprint && a.model == b.model && a.cliVersion == b.cliVersion &&
               a.verifiedAt.toMSecsSinceEpoch() == b.verifiedAt.toMSecsSinceEpoch();
    }
};

// The last failed connection test, in memory only: shown while the configuration's fingerprint
// still equals this one.
struct AssistantTestFailure
{
    QString fingerprint;
    ReadinessStatus status;
    friend bool operator==(const AssistantTestFailure &, const AssistantTestFailure &) = default;
};

} // namespace lumvarde::readiness

Q_DECLARE_METATYPE(lumvarde::readiness::ReadinessCheck)
