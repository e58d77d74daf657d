#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>

// The two questions put to a local OpenAI-compatible endpoint: does it answer, and which models
// does it offer. Both ask only an endpoint on this computer (isThisMacURL: "localhost", "::1" or a
// 127.x.x.x address; a ".local" name, "0.0.0.0" or an empty host is refused before anything is
// sent), with one GET of "<base URL minus one trailing slash>/models", no body, no extra header, no
// authorisation, and no redirect followed.
namespace lumvarde::assistant {

// Why fetchLocalModels gave no list. The first three cases carry no text of their own; transport
// and decoding failures carry the system's or the decoder's description.
class BrainLocalEndpointError : public std::exception
{
public:
    enum class Kind { nonLocalEndpoint, invalidURL, unexpectedStatus, transport, decoding };

    // The base URL exactly as the caller passed it.
    static BrainLocalEndpointError nonLocalEndpoint(QString baseURL)
    {
        return {Kind::nonLocalEndpoint, baseURL, 0};
    }
    static BrainLocalEndpointError invalidURL(QString baseURL) { return {Kind::invalidURL, baseURL, 0}; }
    // The HTTP status, or -1 when the answer was not HTTP.
    static BrainLocalEndpointError unexpectedStatus(int status)
    {
        return {Kind::unexpectedStatus, {}, status};
    }
    static BrainLocalEndpointError transport(QString description)
    {
        return {Kind::transport, description, 0};
    }
    static BrainLocalEndpointError decoding(QString description) { return {Kind::decoding, description, 0}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The base URL, or the description for transport and decoding failures.
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] int status() const { return m_status; }
    // What a view shows: the description where there is one, else the case with its payload.
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char *what() const noexcept override { return "BrainLocalEndpointError"; }

    friend bool operator==(const BrainLocalEndpointError &a, const BrainLocalEndpointError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_status == b.m_status;
    }

private:
    BrainLocalEndpointError(Kind kind, QString text, int status)
        : m_kind(kind), m_text(std::move(text)), m_status(status)
    {
    }
    Kind m_kind;
    QString m_text;
    int m_status;
};

// Whether the endpoint answers the model listing with a 2xx status within `timeoutSeconds`. Every
// failure, a refused host included, is false. Never throws. Without a session a private one is
// used for the call.
[[nodiscard]] QCoro::Task<bool> testLocalConnection(QString baseURL, QPointer<QNetworkAccessManager> session,
                                                    double timeoutSeconds);

// The ids of the endpoint's model listing ({"data": [{"id": "…"}, …]}), sorted by code points
// (upper case before lower case), duplicates kept. Throws BrainLocalEndpointError. Requests give
// up after 3 s without progress.
[[nodiscard]] QCoro::Task<QStringList> fetchLocalModels(QString baseURL,
                                                        QPointer<QNetworkAccessManager> session = {});

} // namespace lumvarde::assistant
