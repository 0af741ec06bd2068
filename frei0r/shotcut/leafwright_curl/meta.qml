// Shotcut's listing of the Leafwright page curl: the plug-in's service and the parameters its
// keyframes animate, each by the plug-in's own index and name and its own 0 to 1 range. Install the
// folder into Shotcut's share/shotcut/qml/filters/.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("Page Curl (Leafwright)")
    keywords: qsTr('page turn curl peel fold transition', 'search keywords for the Page Curl video filter') + ' leafwright'
    objectName: 'leafwright_curl'
    mlt_service: "frei0r.leafwright_curl"
    qml: "ui.qml"

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0']
        parameters: [
            Parameter {
                name: qsTr('Progress')
                property: '0'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Fold Direction')
                property: '2'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Fold X')
                property: '3'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Fold Y')
                property: '4'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Radius')
                property: '5'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Light Direction')
                property: '6'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Back Opacity')
                property: '8'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
