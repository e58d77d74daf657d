/*
 * Sends single GET requests to the OpenRouter API and reads the model list out of an answer.
 * openRouterGet() sorts the outcome into an OpenRouterReply, keeping an HTTP answer apart from a
 * transport failure, and failureDescription() words either for display. readCatalogue() works on a
 * body alone and hands its models one by one to a callback, so the caller decides what to keep.
 */
#include "settings/OpenRouterCatalogue.h"

#include "assistant/AssistantDestination.h"
#include "support/JsonRead.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

namespace {
// Qt applies a transfer timeout to a stretch in which no bytes move, so a slow answer that keeps
// arriving is not cut off after 30 seconds.
constexpr int kTimeoutMs = 30'000;
}

QString openRouterApiBase()
{
    return QString::fromUtf16(assistant::AssistantEndpoint::openRouter);
}

QString openRouterKeyAccount()
{
    return u"settings.brainAPIKey"_s;
}

QString openRouterCatalogueAddress()
{
    const QUrl base(openRouterApiBase());
    return base.host() + base.path() + u"/models"_s;
}

QString OpenRouterReply::failureDescription() const
{
    if (transportError)
        return *transportError;
    return u"HTTP "_s + QString::number(status);
}

QCoro::Task<OpenRouterReply> openRouterGet(QString apiBase, QString path, std::optional<QString> key)
{
    // A manager per request keeps no cookies, credentials or cache between requests.
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setTransferTimeout(kTimeoutMs);
    manager->setCookieJar(nullptr);

    QNetworkRequest request(QUrl(apiBase + path));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTimeoutMs);
    if (key && !key->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + key->toUtf8());

    QPointer<QNetworkReply> reply = manager->get(request);
    const auto deleteReply = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();

    OpenRouterReply answer;
    // The reply may have been deleted during the wait; the QPointer is null then and nothing can
    // be read from it.
    if (!reply) {
        answer.transportError = u"The request was cancelled."_s;
        co_return answer;
    }
    // Looked at before error(), because Qt reports an error for statuses such as 401 too. A
    // refused key thus arrives as status 401 without a transport error, which testKey() relies on.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        answer.status = status.toInt();
        answer.body = reply->readAll();
        co_return answer;
    }
    if (reply->error() != QNetworkReply::NoError) {
        answer.transportError = reply->error() == QNetworkReply::OperationCanceledError
                                    ? u"The request timed out."_s
                                    : reply->errorString();
        co_return answer;
    }
    answer.body = reply->readAll();
    co_return answer;
}

// Models reach the callback while the list is still being walked. If data holds a model with the
// id "a" and then one without an id, the callback gets "a" before the error text is returned, so
// callers must discard what they gathered on failure. An empty data array is valid and causes no
// calls.
std::optional<QString>
readCatalogue(const QByteArray &body,
              const std::function<void(const QString &id, const nlohmann::json &model)> &eachModel)
{
    try {
        const nlohmann::json root = support::jsonread::parse(body);
        if (!root.is_object() || !root.contains("data") || !root.at("data").is_array())
            throw std::runtime_error("no data array");
        for (const nlohmann::json &model : root.at("data")) {
            if (!model.is_object() || !model.contains("id") || !model.at("id").is_string())
                throw std::runtime_error("a model without an id");
            eachModel(QString::fromStdString(model.at("id").get<std::string>()), model);
        }
    } catch (const std::exception &error) {
        return QCoreApplication::translate("OpenRouterCatalogue",
                                           "The catalogue answer could not be read (%1).")
            .arg(QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

} // namespace lumvarde::settings
