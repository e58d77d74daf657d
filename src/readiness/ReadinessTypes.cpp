#include "readiness/ReadinessTypes.h"

#include "assistant/BrainCLISetup.h"
#include "assistant/ModelCatalog.h"
#include "support/JsonRead.h"
#include "support/TextTable.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::readiness {

// The names the checks and the fixes are stored and passed around as.
LUMVARDE_TEXT_TABLE(ReadinessCheck, {ReadinessCheck::engine, "engine"},
                    {ReadinessCheck::speechModel, "speechModel"}, {ReadinessCheck::disk, "disk"},
                    {ReadinessCheck::assistant, "assistant"}, {ReadinessCheck::youTube, "youTube"})
LUMVARDE_TEXT_TABLE(FixAction::Kind, {FixAction::Kind::freeDiskSpace, "freeDiskSpace"},
                    {FixAction::Kind::signIn, "signIn"}, {FixAction::Kind::useModel, "useModel"},
                    {FixAction::Kind::retry, "retry"},
                    {FixAction::Kind::downloadSpeechModel, "downloadSpeechModel"},
                    {FixAction::Kind::setUpAssistant, "setUpAssistant"},
                    {FixAction::Kind::allowAssistant, "allowAssistant"},
                    {FixAction::Kind::verifyAssistant, "verifyAssistant"},
                    {FixAction::Kind::chooseSupportedAssistant, "chooseSupportedAssistant"},
                    {FixAction::Kind::connectYouTube, "connectYouTube"})

namespace {

// 1 January 2001 00:00:00 UTC, the epoch of the stored test date.
constexpr qint64 referenceEpochMs = 978307200000;

} // namespace

const QList<ReadinessCheck> &readinesscheck::all()
{
    static const QList<ReadinessCheck> checks = support::allCases<ReadinessCheck>();
    return checks;
}

QString readinesscheck::rawValue(ReadinessCheck check)
{
    return lumvarde::support::rawValue(check);
}

std::optional<ReadinessCheck> readinesscheck::fromRawValue(const QString &raw)
{
    return lumvarde::support::fromRawValue<ReadinessCheck>(QStringView(raw));
}

QString readinesscheck::title(ReadinessCheck check)
{
    switch (check) {
    case ReadinessCheck::engine:
        //: Readiness check title
        return QCoreApplication::translate("ReadinessCheck", "Cut tools");
    case ReadinessCheck::speechModel:
        //: Readiness check title
        return QCoreApplication::translate("ReadinessCheck", "Speech model");
    case ReadinessCheck::disk:
        //: Readiness check title
        return QCoreApplication::translate("ReadinessCheck", "Free space");
    case ReadinessCheck::assistant:
        //: Readiness check title
        return QCoreApplication::translate("ReadinessCheck", "AI assistant (recommended)");
    case ReadinessCheck::youTube:
        // The brand name stays as it is in every language.
        return u"YouTube"_s;
    }
    return {};
}

std::optional<QStringList> assistantSignInArguments(const QString &cli)
{
    if (cli == u"claude"_s)
        return QStringList{u"auth"_s, u"login"_s};
    if (cli == u"codex"_s)
        return QStringList{u"login"_s};
    if (cli == u"gemini"_s)
        return QStringList{};
    return std::nullopt;
}

QString FixAction::name() const
{
    return support::rawValue(m_kind);
}

QString FixAction::label() const
{
    //: Fix button: look again after the user changed something
    const QString checkAgain = QCoreApplication::translate("FixAction", "Check again");
    switch (m_kind) {
    case Kind::freeDiskSpace:
    case Kind::retry:
        return checkAgain;
    case Kind::signIn: {
        // A known tool without a sign-in command can only be looked at again.
        const std::optional<QStringList> arguments = assistantSignInArguments(m_text);
        if (arguments && arguments->isEmpty())
            return checkAgain;
        //: Fix button; %1 is the command-line tool ("Claude Code")
        return QCoreApplication::translate("FixAction", "Sign in to %1")
            .arg(assistant::BrainCLIs::displayName(m_text));
    }
    case Kind::useModel:
        //: Fix button; %1 is the model's name ("Fable 5.1")
        return QCoreApplication::translate("FixAction", "Use %1")
            .arg(assistant::ModelCatalog::displayName(m_text));
    case Kind::downloadSpeechModel:
        //: Fix button: checks the speech model's system package again (it is never downloaded)
        return QCoreApplication::translate("FixAction", "Check speech model");
    case Kind::setUpAssistant:
        //: Fix button: opens the assistant settings
        return QCoreApplication::translate("FixAction", "Set up assistant");
    case Kind::allowAssistant:
        //: Fix button: asks for permission to send to the assistant
        return QCoreApplication::translate("FixAction", "Allow assistant requests");
    case Kind::verifyAssistant:
        //: Fix button: runs the assistant connection test
        return QCoreApplication::translate("FixAction", "Test connection");
    case Kind::chooseSupportedAssistant:
        //: Fix button: opens the assistant choice
        return QCoreApplication::translate("FixAction", "Choose an assistant");
    case Kind::connectYouTube:
        //: Fix button
        return QCoreApplication::translate("FixAction", "Connect YouTube");
    }
    return checkAgain;
}

std::optional<QString> ReadinessStatus::line() const
{
    switch (m_kind) {
    case Kind::ready:
        //: Readiness line of a passed check without a remark
        return m_message.isEmpty() ? QCoreApplication::translate("ReadinessStatus", "Ready") : m_message;
    case Kind::needsAction:
    case Kind::working:
        return m_message;
    case Kind::checking:
        //: Readiness line of a check without a verdict yet
        return QCoreApplication::translate("ReadinessStatus", "Checking…");
    case Kind::notApplicable:
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray AssistantVerification::toJson() const
{
    nlohmann::json object{
        {"fingerprint", fingerprint.toStdString()},
        {"model", model.toStdString()},
        {"verifiedAt", double(verifiedAt.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0},
    };
    if (cliVersion)
        object["cliVersion"] = cliVersion->toStdString();
    return QByteArray::fromStdString(object.dump());
}

std::optional<AssistantVerification> AssistantVerification::fromJson(const QByteArray &bytes)
{
    const nlohmann::json object = support::jsonread::parseOrDiscard(bytes.toStdString());
    if (!object.is_object())
        return std::nullopt;
    const auto text = [&](const char *key) -> const nlohmann::json * {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? &*it : nullptr;
    };
    const nlohmann::json *fingerprint = text("fingerprint");
    const nlohmann::json *model = text("model");
    const auto at = object.find("verifiedAt");
    if (!fingerprint || !model || at == object.end() || !at->is_number())
        return std::nullopt;
    const double seconds = at->get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12)
        return std::nullopt;
    AssistantVerification record;
    record.fingerprint = QString::fromStdString(fingerprint->get<std::string>());
    record.model = QString::fromStdString(model->get<std::string>());
    if (const auto version = object.find("cliVersion"); version != object.end()) {
        if (version->is_string())
            record.cliVersion = QString::fromStdString(version->get<std::string>());
        else if (!version->is_null())
            return std::nullopt;
    }
    record.verifiedAt =
        QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    return record;
}

} // namespace lumvarde::readiness
