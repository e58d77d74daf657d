#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/BrainProvider.h"

#include <QString>

#include <memory>
#include <optional>

namespace lumvarde::assistant {

// Who writes text for a project (the publishing copy, the English subtitles): an assistant back
// end inside the application, an OpenAI-compatible endpoint the engine calls itself, or nobody.
// A value; the back end is shared.
class PublishCopyRoute
{
public:
    enum class Kind { appGenerated, engineEndpoint, none };

    PublishCopyRoute() = default;
    [[nodiscard]] static PublishCopyRoute appGenerated(std::shared_ptr<const StructuredCopyBrain> brain);
    // `baseURL` is the endpoint's absolute address.
    [[nodiscard]] static PublishCopyRoute engineEndpoint(QString baseURL, QString model,
                                                         std::optional<QString> apiKey);
    [[nodiscard]] static PublishCopyRoute none() { return {}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::shared_ptr<const StructuredCopyBrain> &brain() const { return m_brain; }
    [[nodiscard]] const QString &baseURL() const { return m_baseURL; }
    [[nodiscard]] const QString &model() const { return m_model; }
    [[nodiscard]] const std::optional<QString> &apiKey() const { return m_apiKey; }

    // Where a request goes; none for `none`. An endpoint is "openrouter" on OpenRouter's API
    // host, else "local" (a cloud endpoint too: its consent is asked for all the same).
    [[nodiscard]] std::optional<AssistantDestination> consentDestination() const;
    // Whether nothing leaves this computer: an endpoint by its address, a back end by its egress
    // (one that does not say counts as sending off this computer); true for `none`.
    [[nodiscard]] bool isOnDevice() const;
    // "OpenRouter · <model>", "<host> · <model>", "Assistant · <model>" for an endpoint without
    // host, the back end's own label; empty for `none`.
    [[nodiscard]] QString displayName() const;

    // OpenRouter's API host, compared case-insensitively.
    static constexpr char16_t openRouterHost[] = u"openrouter.ai";

private:
    Kind m_kind = Kind::none;
    std::shared_ptr<const StructuredCopyBrain> m_brain;
    QString m_baseURL;
    QString m_model;
    std::optional<QString> m_apiKey;
};

} // namespace lumvarde::assistant
