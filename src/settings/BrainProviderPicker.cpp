/*
 * Turns the provider catalogue, the stored choice and the tool checks into the texts and row maps
 * that the picker shows. rows() walks the catalogue in display order and asks each option for its
 * availability, from which both the visible warning and the spoken label are made. Nothing is kept
 * between calls, so the caller has to ask again when the choice or the checks change.
 */
#include "settings/BrainProviderPicker.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace lumvarde::settings::BrainProviderPicker {

using namespace Qt::StringLiterals;

namespace {

// Free functions have no tr() of their own. The fixed context is the one translators find these
// texts under, so renaming it would lose their translations.
QString tr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("BrainProviderPicker", text, comment);
}

// Follows from the tool the option needs, not from its id or its place in the list.
bool isRecommended(const assistant::BrainProviderOption &option)
{
    return option.requiredCLI() == u"claude"_s;
}

// What a provider row says of its availability: the line under the row, and the part of its
// accessible name. Both are empty for a ready or a local provider.
struct AvailabilityTexts
{
    QString line;
    QString spoken;
};

// Both texts come from one switch, so a kind cannot get a visible line while its spoken part is
// forgotten.
AvailabilityTexts availabilityTexts(const assistant::BrainProviderAvailability &availability)
{
    switch (availability.kind) {
    case assistant::BrainProviderAvailability::Kind::cliNotInstalled:
        return {tr("%1 CLI not installed").arg(availability.tool),
                tr("%1 not installed").arg(availability.tool)};
    case assistant::BrainProviderAvailability::Kind::cliNotSignedIn:
        return {tr("Not signed in to %1: choose it, then sign in below",
                   "Settings › Assistant provider row: the CLI is installed but not signed in; CLI name")
                    .arg(availability.tool),
                tr("%1 not signed in").arg(availability.tool)};
    case assistant::BrainProviderAvailability::Kind::missingKey:
        return {tr("No API key yet: choose it, then enter the key below",
                   "Settings › Assistant provider row: OpenRouter without a stored key"),
                tr("no API key stored")};
    // Listed by name instead of a default, so a compiler that warns about switches can point out a
    // kind added later.
    case assistant::BrainProviderAvailability::Kind::ready:
    case assistant::BrainProviderAvailability::Kind::local:
        break;
    }
    return {};
}

} // namespace

QString availabilityLine(const assistant::BrainProviderAvailability &availability)
{
    return availabilityTexts(availability).line;
}

QString accessibilityLabel(const assistant::BrainProviderOption &option,
                           const assistant::BrainProviderAvailability &availability)
{
    QStringList parts{option.title()};
    if (isRecommended(option))
        parts.append(tr("Recommended"));
    parts.append(option.privacyBadge());
    parts.append(option.costBadge());
    // Left out when empty, or the joined label would end in a stray ", ". A ready provider that is
    // not recommended reads as title, privacy badge and cost badge.
    if (const QString spoken = availabilityTexts(availability).spoken; !spoken.isEmpty())
        parts.append(spoken);
    return parts.join(u", "_s);
}

QString headerAccessibilityLabel(const QString &selection)
{
    return tr("Assistant: %1. Click to change.")
        .arg(assistant::BrainProviderOption::option(selection).title());
}

QVariantList rows(const QString &selection, const QList<execution::PreflightCheck> &checks,
                  bool hasOpenRouterKey)
{
    QVariantList list;
    for (const assistant::BrainProviderOption &option :
         assistant::BrainProviderOption::displayOrder(assistant::BrainProviderOption::all())) {
        // Worked out once per row and used for both the line and the label, so the two agree.
        const assistant::BrainProviderAvailability availability =
            option.availability(checks, hasOpenRouterKey);
        // The view looks these keys up by name, so a renamed key has to change there too.
        // "selected" compares the stored id as it is: an id outside the catalogue marks no row,
        // although the header then shows the title of Local.
        list.append(QVariantMap{
            {u"id"_s, option.id()},
            {u"title"_s, option.title()},
            {u"subtitle"_s, option.subtitle()},
            {u"systemImage"_s, option.systemImage()},
            {u"isLocal"_s, option.privacy() == assistant::BrainProviderOption::Privacy::local},
            {u"recommended"_s, isRecommended(option)},
            {u"privacyBadge"_s, option.privacyBadge()},
            {u"costBadge"_s, option.costBadge()},
            {u"availabilityLine"_s, availabilityLine(availability)},
            {u"accessibilityLabel"_s, accessibilityLabel(option, availability)},
            {u"selected"_s, option.id() == selection},
        });
    }
    return list;
}

} // namespace lumvarde::settings::BrainProviderPicker
