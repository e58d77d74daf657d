#pragma once

#include <QtQml/qqmlextensionplugin.h>

// The QML modules the main window loads, linked statically: imported once by the application and
// once by the window's tests, from this one list.
Q_IMPORT_QML_PLUGIN(Lumvarde_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_EnumsPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_PipelinePlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_AutocutPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_TourPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_ReviewPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_CopilotPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_CutPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_ExportPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_AssistantPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_PublishPlugin)
