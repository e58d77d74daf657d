/*
 * Asks an endpoint on this computer for its model listing, either to learn whether it answers or
 * to read the ids it offers. Both public coroutines refuse a base URL that is not this computer's,
 * then build the listing address, then share one GET helper that hands failures back as data
 * instead of throwing. The yes/no question folds those failures into false; the listing turns them
 * into a typed error or yields a sorted list.
 */
#include "assistant/LocalEndpointProbe.h"

#include "assistant/AssistantDestination.h"
#include "assistant/OwnedReply.h"
#include "support/JsonRead.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

constexpr double kListingTimeoutSeconds = 3;

// "<base>/models" with at most one trailing "/" of the base removed; none when that is no
// absolute URL.
std::optional<QUrl> listingURL(const QString &baseURL)
{
    // A base ending in "/v1/" gives "/v1/models"; one ending in "/v1//" loses one slash only and
    // gives "/v1//models".
    QString base = baseURL;
    if (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + u"/models"_s, QUrl::StrictMode);
    // QUrl counts a relative reference as valid, so a missing scheme and a missing host need their
    // own tests.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

struct Answer
{
    // -1 when no HTTP answer came.
    int status = -1;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

QCoro::Task<Answer> get(QUrl url, QPointer<QNetworkAccessManager> session, double timeoutSeconds)
{
    // Declared before the reply, so it is destroyed after it: a manager must outlive the replies
    // it made.
    std::unique_ptr<QNetworkAccessManager> own;
    QNetworkAccessManager *manager = session.data();
    if (!manager) {
        own = std::make_unique<QNetworkAccessManager>();
        manager = own.get();
    }
    QNetworkRequest request(url);
    // A redirect could lead off this computer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Milliseconds. Qt takes 0 as "no limit", so anything smaller is raised to 1: 0.0005 s would
    // otherwise truncate from 0.5 to 0.
    request.setTransferTimeout(int(std::max(1.0, timeoutSeconds * 1000)));
    const OwnedReply reply(manager->get(request));
    auto finishing = reply.finished();
    co_await std::move(finishing);
    Answer answer;
    // The reply can be destroyed during the wait, for instance along with the session that owns
    // it. The answer then keeps status -1 and an empty error text.
    if (!reply.get()) {
        answer.error = QNetworkReply::OperationCanceledError;
        co_return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        answer.status = status.toInt();
    answer.error = reply->error();
    answer.errorText = reply->errorString();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace

QString BrainLocalEndpointError::description() const
{
    switch (m_kind) {
    case Kind::nonLocalEndpoint:
        return u"nonLocalEndpoint("_s + m_text + u')';
    case Kind::invalidURL:
        return u"invalidURL("_s + m_text + u')';
    case Kind::unexpectedStatus:
        return u"unexpectedStatus("_s + QString::number(m_status) + u')';
    case Kind::transport:
    case Kind::decoding:
        break;
    }
    return m_text;
}

QCoro::Task<bool> testLocalConnection(QString baseURL, QPointer<QNetworkAccessManager> session,
                                      double timeoutSeconds)
{
    if (!AssistantDestination::isThisMacURL(baseURL))
        co_return false;
    const std::optional<QUrl> url = listingURL(baseURL);
    if (!url)
        co_return false;
    const Answer answer = co_await get(*url, session, timeoutSeconds);
    // The body is not looked at. A redirect such as 302 counts as no, since it is not followed.
    co_return answer.status >= 200 && answer.status <= 299;
}

QCoro::Task<QStringList> fetchLocalModels(QString baseURL, QPointer<QNetworkAccessManager> session)
{
    if (!AssistantDestination::isThisMacURL(baseURL))
        throw BrainLocalEndpointError::nonLocalEndpoint(baseURL);
    const std::optional<QUrl> url = listingURL(baseURL);
    if (!url)
        throw BrainLocalEndpointError::invalidURL(baseURL);
    const Answer answer = co_await get(*url, session, kListingTimeoutSeconds);
    // The status is judged before the network error, because Qt also sets an error for an HTTP
    // failure: a 404 must end as unexpectedStatus(404), not as a transport failure.
    if (answer.status < 0) {
        if (answer.error != QNetworkReply::NoError)
            throw BrainLocalEndpointError::transport(answer.errorText);
        throw BrainLocalEndpointError::unexpectedStatus(-1);
    }
    if (answer.status < 200 || answer.status > 299)
        throw BrainLocalEndpointError::unexpectedStatus(answer.status);

    const nlohmann::json listing = support::jsonread::parseOrDiscard(answer.body.toStdString());
    // The order matters: the const operator[] may be used only on an object that has the key, so
    // both are established first.
    if (!listing.is_object() || !listing.contains("data") || !listing["data"].is_array())
        throw BrainLocalEndpointError::decoding(u"The model listing has no \"data\" array."_s);
    // One malformed entry fails the whole listing, while an empty "data" array is a valid answer
    // and gives an empty list.
    QStringList ids;
    for (const auto &entry : listing["data"]) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            throw BrainLocalEndpointError::decoding(u"A model in the listing has no \"id\" text."_s);
        ids.append(QString::fromStdString(entry["id"].get<std::string>()));
    }
    // By code point: upper-case letters before lower-case ones.
    std::sort(ids.begin(), ids.end(),
              [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    co_return ids;
}

} // namespace lumvarde::assistant
