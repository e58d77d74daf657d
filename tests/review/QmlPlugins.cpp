// The QML modules this folder's scenes load, linked in once for the whole executable.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lumvarde_AssistantPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_AutocutPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_CutPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_ExportPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_PipelinePlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_PublishPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_ReviewPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_TourPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
