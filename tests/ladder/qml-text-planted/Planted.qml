import QtQuick

// Compares with quoted texts: the check must fail and name both lines.
Item {
    property string state_: "queued"
    property string other: ""
    visible: state_ === "queued"
    enabled: other != "" && [1, 2].length > 0; // brackets and semicolons keep the line count
}
