// The QML modules this folder's scenes load, linked in once for the whole executable.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lumvarde_AssistantPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
