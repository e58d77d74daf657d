#pragma once

#include "assistant/BrainProviderOption.h"
#include "execution/PreflightCheck.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace lumvarde::settings {

// The texts of the provider picker: its header and one row per catalogue entry in display order,
// each with the line that says what is missing and the label a screen reader reads. Pure functions
// of the choice and the tool checks; the picker itself keeps only whether its list is open.
namespace BrainProviderPicker {

// The warning line under a row; empty when the provider can be used.
[[nodiscard]] QString availabilityLine(const assistant::BrainProviderAvailability &availability);
// Title, "Recommended", privacy and cost badges and the missing piece, joined with ", ". The
// selection is not part of it: the row carries the selected state instead.
[[nodiscard]] QString accessibilityLabel(const assistant::BrainProviderOption &option,
                                         const assistant::BrainProviderAvailability &availability);
// "Brain provider: <title>. Click to change." for the entry the selection names (Local for an id
// outside the catalogue).
[[nodiscard]] QString headerAccessibilityLabel(const QString &selection);
// For the view: one map per row ("id", "title", "subtitle", "systemImage", "isLocal",
// "recommended", "privacyBadge", "costBadge", "availabilityLine", "accessibilityLabel", "selected").
[[nodiscard]] QVariantList rows(const QString &selection, const QList<execution::PreflightCheck> &checks,
                                bool hasOpenRouterKey);

} // namespace BrainProviderPicker

} // namespace lumvarde::settings
