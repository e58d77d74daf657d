pragma ComponentBehavior: Bound

import QtQuick

Item { width: 10; height: 10 }
