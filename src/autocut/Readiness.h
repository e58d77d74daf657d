#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace lumvarde::autocut {

// What the user can do to clear a readiness problem. The kinds the automatic cut names itself;
// any other fix a readiness check offers travels as `other` with its name.
class FixAction
{
public:
    enum class Kind { freeDiskSpace, retry, downloadSpeechModel, setUpAssistant, allowAssistant, other };

    [[nodiscard]] static FixAction freeDiskSpace(qint64 missingBytes)
    {
        return {Kind::freeDiskSpace, missingBytes, {}};
    }
    [[nodiscard]] static FixAction retry() { return {Kind::retry, 0, {}}; }
    [[nodiscard]] static FixAction downloadSpeechModel() { return {Kind::downloadSpeechModel, 0, {}}; }
    [[nodiscard]] static FixAction setUpAssistant() { return {Kind::setUpAssistant, 0, {}}; }
    [[nodiscard]] static FixAction allowAssistant() { return {Kind::allowAssistant, 0, {}}; }
    [[nodiscard]] static FixAction other(QString name, QString label)
    {
        return {Kind::other, 0, std::move(name), std::move(label)};
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // For freeDiskSpace: how much must be freed.
    [[nodiscard]] qint64 missingBytes() const { return m_missingBytes; }
    // A stable name: the kind's, or the one an `other` fix was given.
    [[nodiscard]] QString name() const;
    // The title of the button that carries the fix out.
    [[nodiscard]] QString label() const;

    friend bool operator==(const FixAction &, const FixAction &) = default;

private:
    FixAction(Kind kind, qint64 missing, QString name, QString label = {})
        : m_kind(kind), m_missingBytes(missing), m_name(std::move(name)), m_label(std::move(label))
    {
    }
    Kind m_kind = Kind::retry;
    qint64 m_missingBytes = 0;
    QString m_name;
    QString m_label;
};

// The checks the automatic cut asks about.
enum class ReadinessCheck { engine, speechModel, assistant };

// Where one readiness check stands.
class ReadinessStatus
{
public:
    enum class Kind { ready, needsAction, working, checking, notApplicable };

    [[nodiscard]] static ReadinessStatus ready(QString detail = {})
    {
        return {Kind::ready, std::nullopt, std::move(detail)};
    }
    [[nodiscard]] static ReadinessStatus needsAction(FixAction fix, QString message)
    {
        return {Kind::needsAction, std::move(fix), std::move(message)};
    }
    [[nodiscard]] static ReadinessStatus working(QString message)
    {
        return {Kind::working, std::nullopt, std::move(message)};
    }
    [[nodiscard]] static ReadinessStatus checking() { return {Kind::checking, std::nullopt, {}}; }
    [[nodiscard]] static ReadinessStatus notApplicable() { return {Kind::notApplicable, std::nullopt, {}}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<FixAction> &fix() const { return m_fix; }
    // The detail of `ready`, the message of `needsAction` and `working`.
    [[nodiscard]] const QString &message() const { return m_message; }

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

// The application's readiness of the engine, the speech model and the assistant, as its checks
// last reported them. Every check starts as `checking`; whoever runs a check sets its status.
// statusChanged() is emitted only on a real change. GUI thread only.
class ReadinessModel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] ReadinessStatus status(ReadinessCheck check) const;
    void setStatus(ReadinessCheck check, const ReadinessStatus &status);

    // "Not enough space on “<volume>”: free up <amount> more."
    [[nodiscard]] static QString diskShort(const QString &volume, qint64 missingBytes);

Q_SIGNALS:
    void statusChanged(lumvarde::autocut::ReadinessCheck check);

private:
    QHash<ReadinessCheck, ReadinessStatus> m_statuses;
};

} // namespace lumvarde::autocut
