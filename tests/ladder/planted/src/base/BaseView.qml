import QtQuick
import Lumvarde.Upper

Item {}
