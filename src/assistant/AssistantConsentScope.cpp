/*
 * Builds the wording that asks the user to let an assistant provider receive project data. The
 * provider names select a list of features, each feature becomes one bullet that says what it
 * sends, and text() puts a lead line with the destination above them and a closing line below. The
 * remaining functions supply the note about the connection test and the alert for an unusable
 * address. Nothing here stores a consent or sends anything; the functions only return strings and
 * lists.
 */
#include "assistant/AssistantConsentScope.h"

#include <QCoreApplication>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant::AssistantConsentScope {

// The thumbnail provider matters only when the provider is "openrouter". A name that matches none
// of the cases gets the four text and vision features, so a new image-only provider needs a case
// of its own here. The order of the list is the order of the bullets.
QList<Feature> features(const QString &provider, const QString &thumbnailProvider)
{
    if (provider == u"openrouter"_s) {
        if (thumbnailProvider == u"openrouter"_s)
            return {Feature::aiThumbnail};
        return {};
    }
    if (provider == u"imagegen"_s)
        return {Feature::aiThumbnail};
    if (provider == u"voice"_s)
        return {};
    return {Feature::visionCheck, Feature::copilot, Feature::publishCopy, Feature::englishSubtitles};
}

QString line(Feature feature)
{
    // There is no default label, so a compiler that checks enum switches can report a feature
    // without a line. Each bullet is a statement to the user about what leaves the computer and
    // has to change along with what the feature sends.
    switch (feature) {
    case Feature::visionCheck:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• Vision check: video frames and transcript excerpts",
                                           "Consent wording: what the vision check sends");
    case Feature::copilot:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• Copilot: transcript excerpts, project context and video frames",
                                           "Consent wording: what the Copilot sends");
    case Feature::publishCopy:
        return QCoreApplication::translate(
            "AssistantConsentScope", "• Title, description and tags: transcript excerpts and project context",
            "Consent wording: what the title, description and tags generation sends");
    case Feature::aiThumbnail:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• AI thumbnail: image prompt and your reference portrait",
                                           "Consent wording: what the AI thumbnail sends");
    case Feature::englishSubtitles:
        return QCoreApplication::translate("AssistantConsentScope",
                                           "• English subtitles: subtitle text and glossary",
                                           "Consent wording: what the English subtitles send");
    }
    return {};
}

QString text(const QString &provider, const QString &thumbnailProvider, const QString &origin)
{
    const QList<Feature> list = features(provider, thumbnailProvider);
    // With no feature to name, the result is an empty string instead of a lead and a closing line
    // around nothing.
    if (provider == u"openrouter"_s && list.isEmpty())
        return {};
    // The destination is filled in after translation, so each translation has to keep the %1.
    QStringList lines{QCoreApplication::translate("AssistantConsentScope",
                                                  "With this permission, these features may send to %1:",
                                                  "Consent wording: lead line naming the destination")
                          .arg(origin)};
    for (const Feature feature : list)
        lines.append(line(feature));
    // The closing line follows the features: image providers list only the thumbnail, which sends
    // the portrait, while the others speak of video frames. For "imagegen" the result is three
    // lines: lead, thumbnail bullet and this one. The sentence on how long the permission lasts
    // stands in both branches and has to stay the same in both.
    if (provider == u"imagegen"_s || provider == u"openrouter"_s) {
        lines.append(QCoreApplication::translate(
            "AssistantConsentScope",
            "Your portrait is sent only when “Assistant may send frames from the video” is on. The "
            "permission "
            "applies to all projects until you withdraw it in Settings › Assistant.",
            "Consent wording: closing line for image generation"));
    } else {
        lines.append(QCoreApplication::translate(
            "AssistantConsentScope",
            "Video frames are sent only when “Assistant may send frames from the video” is on. The "
            "permission "
            "applies to all projects until you withdraw it in Settings › Assistant.",
            "Consent wording: closing line for assistants"));
    }
    return lines.join(u'\n');
}

QString testQuestionNote(const QString &destination)
{
    return QCoreApplication::translate(
               "AssistantConsentScope",
               "After “Allow”, a short test question without project data goes to %1 right away.",
               "Consent wording: a connection test follows the consent")
        .arg(destination);
}

QString unusableEndpointTitle()
{
    return QCoreApplication::translate("AssistantConsentScope", "The endpoint address cannot be used",
                                       "Alert title: an assistant endpoint address that is no URL");
}

// The last sentence holds only if the address is refused before any request is made or consent
// recorded.
QString unusableEndpointText()
{
    return QCoreApplication::translate(
        "AssistantConsentScope",
        "Enter an address that starts with http:// or https:// and names a host, such as "
        "http://127.0.0.1:1234/v1, in Settings › Assistant. Nothing was sent and nothing was allowed.",
        "Alert message: how to fix an unusable assistant endpoint address");
}

} // namespace lumvarde::assistant::AssistantConsentScope
