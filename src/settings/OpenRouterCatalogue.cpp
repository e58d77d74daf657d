#include "settings/OpenRouterCatalogue.h"

#include "assistant/AssistantDestination.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

namespace {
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
    if (!reply) {
        answer.transportError = u"The request was cancelled."_s;
        co_return answer;
    }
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

} // namespace lumvarde::settings
