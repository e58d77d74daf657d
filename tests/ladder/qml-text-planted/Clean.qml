import QtQuick

// Compares with enum values and lengths only: the check lets it through.
Item {
    property int step: 0
    property string other: ""
    visible: step === Text.AlignLeft && other.length > 0
    enabled: step !== Text.AlignRight
}
