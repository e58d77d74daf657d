#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace lumvarde::settings {

// The OpenRouter API base the image-generation settings ask for prices, the key check and the
// slug check. Tests hand the models their own loopback base instead.
[[nodiscard]] QString openRouterApiBase();
// The keyring account of the OpenRouter key that image generation uses.
[[nodiscard]] QString openRouterKeyAccount();
// The catalogue's address as the tab's help texts name it: host and path, without scheme.
[[nodiscard]] QString openRouterCatalogueAddress();

// One answer of an OpenRouter GET. `status` is the HTTP status, -1 when the answer was not HTTP;
// `transportError` is set when no answer came at all (no network, refused, time-out, TLS).
struct OpenRouterReply
{
    int status = -1;
    std::optional<QString> transportError;
    QByteArray body;

    [[nodiscard]] bool isOk() const { return !transportError && status == 200; }
    // Why the request failed, as the user reads it: the transport's own words, else "HTTP <code>".
    [[nodiscard]] QString failureDescription() const;
};

// GETs `<apiBase><path>` on a fresh manager (no cookies, no cache, nothing kept), bypassing every
// local cache and giving up after 30 seconds. The key goes along as a bearer token only when it
// is not empty: the catalogue itself is public.
[[nodiscard]] QCoro::Task<OpenRouterReply> openRouterGet(QString apiBase, QString path,
                                                         std::optional<QString> key);

// Reads the catalogue's answer (the body of `/models`), handing every model's id and record to
// `eachModel` in order. Returns why the answer cannot be read, in the user's words, or none when
// it was read whole. `eachModel` refuses a record by throwing std::runtime_error with what is wrong;
// that, too, makes the whole answer unreadable.
[[nodiscard]] std::optional<QString>
readCatalogue(const QByteArray &body,
              const std::function<void(const QString &id, const nlohmann::json &model)> &eachModel);

} // namespace lumvarde::settings
