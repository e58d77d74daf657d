import QtQuick
import Lumvarde.Base

Item {}
