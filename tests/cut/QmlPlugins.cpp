// The QML modules this folder's scenes load, linked in once for the whole executable.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lumvarde_CutPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
