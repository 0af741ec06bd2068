// The page curl's controls in Shotcut. Every number is kept in the plug-in's own units, 0 to 1, and
// a slider shows it as value × scale + offset: percent, degrees, and the fold point as a percentage
// of the frame, -100 to 200 (0 the left or top edge, 100 the right or bottom one).
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: root

    // The plug-in's parameters, by index, and its defaults.
    readonly property string progress: '0'
    readonly property string corner: '1'
    readonly property string foldDirection: '2'
    readonly property string foldX: '3'
    readonly property string foldY: '4'
    readonly property string radius: '5'
    readonly property string lightDirection: '6'
    readonly property string renderMode: '7'
    readonly property string backOpacity: '8'
    readonly property string paperColor: '9'
    readonly property string backPage: '10'
    readonly property double progressDefault: 0
    readonly property double cornerDefault: 0.75
    readonly property double foldDirectionDefault: 0.8333333333333334
    readonly property double foldXDefault: 0.5833333333333334
    readonly property double foldYDefault: 0.5
    readonly property double radiusDefault: 0.08
    readonly property double lightDirectionDefault: 0.8333333333333334
    readonly property double renderModeDefault: 0
    readonly property double backOpacityDefault: 0.85
    readonly property string paperColorDefault: '#c4c4b4'
    readonly property double backPageDefault: 0

    // The keyframable numbers, in the order of keyframableParameters.
    readonly property var sliders: [
        {"param": progress, "label": qsTr('Progress'), "def": progressDefault, "scale": 100, "offset": 0, "min": 0, "max": 100, "suffix": ' %'},
        {"param": foldDirection, "label": qsTr('Fold direction'), "def": foldDirectionDefault, "scale": 360, "offset": 0, "min": 0, "max": 360, "suffix": ' °'},
        {"param": foldX, "label": qsTr('Fold X'), "def": foldXDefault, "scale": 300, "offset": -100, "min": -100, "max": 200, "suffix": ' %'},
        {"param": foldY, "label": qsTr('Fold Y'), "def": foldYDefault, "scale": 300, "offset": -100, "min": -100, "max": 200, "suffix": ' %'},
        {"param": radius, "label": qsTr('Radius'), "def": radiusDefault, "scale": 100, "offset": 0, "min": 0, "max": 100, "suffix": ' %'},
        {"param": lightDirection, "label": qsTr('Light direction'), "def": lightDirectionDefault, "scale": 360, "offset": 0, "min": 0, "max": 360, "suffix": ' °'},
        {"param": backOpacity, "label": qsTr('Back opacity'), "def": backOpacityDefault, "scale": 100, "offset": 0, "min": 0, "max": 100, "suffix": ' %'}
    ]
    // The choices: a value picks the nearest of evenly spaced values from 0 to 1.
    readonly property var lists: [
        {"param": corner, "label": qsTr('Corner'), "def": cornerDefault, "choices": [qsTr('Top left'), qsTr('Top right'), qsTr('Bottom left'), qsTr('Bottom right'), qsTr('Free fold')]},
        {"param": renderMode, "label": qsTr('Render'), "def": renderModeDefault, "choices": [qsTr('Front and back'), qsTr('Back only'), qsTr('Front only')]},
        {"param": backPage, "label": qsTr('Back page'), "def": backPageDefault, "choices": [qsTr('Picture'), qsTr('Paper color')]}
    ]
    readonly property int labelWidth: 110

    function toParam(spec, shown) {
        return (shown - spec.offset) / spec.scale;
    }

    function fromParam(spec, value) {
        return value * spec.scale + spec.offset;
    }

    function choiceIndex(spec, value) {
        return Math.round(value * (spec.choices.length - 1));
    }

    function setControls() {
        var position = getPosition();
        blockUpdate = true;
        for (var i = 0; i < sliderRows.count; i++) {
            var row = sliderRows.itemAt(i);
            row.rowSpinner.value = fromParam(sliders[i], filter.getDouble(sliders[i].param, position));
            row.rowKeyframesButton.checked = keyframed(sliders[i].param);
        }
        for (var j = 0; j < listRows.count; j++)
            listRows.itemAt(j).rowCombo.currentIndex = choiceIndex(lists[j], filter.getDouble(lists[j].param));
        paperPicker.value = filter.get(paperColor);
        blockUpdate = false;
        enableControls(isSimpleKeyframesActive());
    }

    // Whether a parameter has keyframes of its own rather than Animate In/Out's.
    function keyframed(param) {
        return filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(param) > 0;
    }

    function enableControls(enabled) {
        for (var i = 0; i < sliderRows.count; i++)
            sliderRows.itemAt(i).rowSpinner.enabled = enabled;
    }

    function updateSimpleKeyframes() {
        for (var i = 0; i < sliderRows.count; i++) {
            var row = sliderRows.itemAt(i);
            // When a keyframe button is pressed while Animate In/Out is set, Shotcut turns their
            // keyframes into the parameters' own and then calls this, with only the pressed button
            // checked: read from its button, any other animated parameter would become a constant.
            row.rowKeyframesButton.checked = keyframed(sliders[i].param);
            updateFilter(sliders[i].param, toParam(sliders[i], row.rowSpinner.value), row.rowKeyframesButton, null);
        }
    }

    keyframableParameters: [progress, foldDirection, foldX, foldY, radius, lightDirection, backOpacity]
    // Animate in turns the page back in, from gone to flat; animate out turns it away.
    startValues: [1, foldDirectionDefault, foldXDefault, foldYDefault, radiusDefault, lightDirectionDefault, backOpacityDefault]
    middleValues: [progressDefault, foldDirectionDefault, foldXDefault, foldYDefault, radiusDefault, lightDirectionDefault, backOpacityDefault]
    endValues: [1, foldDirectionDefault, foldXDefault, foldYDefault, radiusDefault, lightDirectionDefault, backOpacityDefault]
    width: 400
    height: 420
    Component.onCompleted: {
        if (filter.isNew) {
            // Whole frames: MLT would otherwise be free to hand the plug-in horizontal bands.
            filter.set('threads', 1);
            for (var i = 0; i < sliders.length; i++)
                filter.set(sliders[i].param, sliders[i].def);
            for (var j = 0; j < lists.length; j++)
                filter.set(lists[j].param, lists[j].def);
            filter.set(paperColor, paperColorDefault);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8

        RowLayout {
            Label {
                text: qsTr('Preset')
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: labelWidth
            }

            Shotcut.Preset {
                id: preset

                Layout.fillWidth: true
                parameters: [progress, corner, foldDirection, foldX, foldY, radius, lightDirection, renderMode, backOpacity, paperColor, backPage]
                onBeforePresetLoaded: resetSimpleKeyframes()
                onPresetSelected: {
                    setControls();
                    initializeSimpleKeyframes();
                }
            }
        }

        Repeater {
            id: listRows

            model: lists

            RowLayout {
                property alias rowCombo: combo
                readonly property var spec: modelData

                Label {
                    text: spec.label
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: labelWidth
                }

                Shotcut.ComboBox {
                    id: combo

                    implicitWidth: 200
                    model: spec.choices
                    onActivated: filter.set(spec.param, currentIndex / (spec.choices.length - 1))
                }

                Shotcut.UndoButton {
                    onClicked: {
                        filter.set(spec.param, spec.def);
                        combo.currentIndex = choiceIndex(spec, spec.def);
                    }
                }

                Item {
                    Layout.fillWidth: true
                }
            }
        }

        Repeater {
            id: sliderRows

            model: sliders

            // The row's names must not be ones Shotcut's controls look up: QML resolves a name a
            // control does not define in the row that holds it, so a row property "keyframes"
            // would stand for Shotcut's keyframes panel inside the keyframe button.
            RowLayout {
                property alias rowSpinner: spinner
                property alias rowKeyframesButton: keyframesButton
                readonly property var spec: modelData

                Label {
                    text: spec.label
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: labelWidth
                }

                Shotcut.SliderSpinner {
                    id: spinner

                    Layout.fillWidth: true
                    minimumValue: spec.min
                    maximumValue: spec.max
                    stepSize: 0.1
                    decimals: 1
                    suffix: spec.suffix
                    onValueChanged: updateFilter(spec.param, toParam(spec, value), keyframesButton, getPosition())
                }

                Shotcut.UndoButton {
                    onClicked: spinner.value = fromParam(spec, spec.def)
                }

                Shotcut.KeyframesButton {
                    id: keyframesButton

                    onToggled: {
                        enableControls(true);
                        toggleKeyframes(checked, spec.param, toParam(spec, spinner.value));
                    }
                }
            }
        }

        RowLayout {
            Label {
                text: qsTr('Paper color')
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: labelWidth
            }

            Shotcut.ColorPicker {
                id: paperPicker

                onValueChanged: {
                    if (!blockUpdate)
                        filter.set(paperColor, value);
                }
            }

            Shotcut.UndoButton {
                onClicked: paperPicker.value = paperColorDefault
            }

            Item {
                Layout.fillWidth: true
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
