#include "UI/UIFactoryTable.h"

#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Objects/CUIEventBridge.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Buttons/CButtonOK.h"
#include "UI/Controls/Buttons/CSelectorFPS.h"
#include "UI/Controls/Buttons/CSelectorGroupMinimal.h"
#include "UI/Controls/Buttons/CSelectorScale.h"
#include "UI/Controls/Buttons/CSelectorSharedAttr.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Controls/Knobs/CKnobLabels.h"
#include "UI/Controls/Knobs/CScrollerBar.h"
#include "UI/Controls/Knobs/CSimpleSlider.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "UI/Controls/Pickers/CColorPicker.h"
#include "UI/Controls/Readouts/CCaption.h"
#include "UI/Controls/Readouts/CMultiChangeDisplay.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Controls/Readouts/CRuler.h"
#include "UI/Controls/Readouts/CRulerArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CVizExchange.h"
#include "UI/Params/CControlArray.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Params/CStateSwitch.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Presets/CLastCheckDate.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Presets/CSettingsNotices.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Styles/CColorSwatch.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Styles/CStyle.h"
#include "UI/Text/CTextView.h"
#include "UI/Timers/CIntervalTimer.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewState.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CURLOpener.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

// A row whose class is not part of the toolkit yet stands as a comment in its place
// ("name": class, attribute-map function); the change that brings the class turns
// its comment into a row.

const CObjectFactoryEntry uiFactoryTable[] = {
    {"font", createObjectOf<CFontObject>, CObject::regAttrs},
    {"imageset", createObjectOf<CImageSetObject>, CImageSetObject::regAttrs},
    {"ui:button-ab", createObjectOf<CButtonAB>, CButtonAB::regAttrs},
    {"ui:button-base", createObjectOf<CButton>, CButton::regAttrs},
    {"ui:button-ok", createObjectOf<CButtonOK>, CButtonOK::regAttrs},
    {"ui:caption", createObjectOf<CCaption>, CCaption::regAttrs},
    {"ui:color-fill", createObjectOf<CColorFill>, CView::regAttrs},
    {"ui:color-picker", createObjectOf<CColorPicker>, CColorPicker::regAttrs},
    {"ui:color-swatch", createObjectOf<CColorSwatch>, CObject::regAttrs},
    {"ui:control-array", createObjectOf<CControlArray>, CControlArray::regAttrs},
    {"ui:dynamic-color", createObjectOf<CDynamicColor>, CDynamicColor::regAttrs},
    {"ui:dynamic-palette", createObjectOf<CDynamicPalette>, CDynamicPalette::regAttrs},
    {"ui:dynlist-presets", createObjectOf<CDynListPresets>, CDynListPresets::regAttrs},
    {"ui:dynlist-value-list", createObjectOf<CDynListValueList>, CDynListValueList::regAttrs},
    {"ui:dynlist-whats-new", createObjectOf<CDynListWhatsNew>, CObject::regAttrs},
    {"ui:frame-base", createObjectOf<CFrame>, CFrame::regAttrs},
    {"ui:global-settings", createObjectOf<CGlobalSettings>, CGlobalSettings::regAttrs},
    {"ui:gradient-base", createObjectOf<CGradientBase>, CView::regAttrs},
    {"ui:history", createObjectOf<CHistory>, CHistory::regAttrs},
    {"ui:instance-preset-selector", createObjectOf<CInstancePresetSelector>, CInstancePresetSelector::regAttrs},
    {"ui:interval-timer", createObjectOf<CIntervalTimer>, CIntervalTimer::regAttrs},
    {"ui:knob", createObjectOf<CKnob>, CKnob::regAttrs},
    {"ui:knob-labels", createObjectOf<CKnobLabels>, CKnobLabels::regAttrs},
    {"ui:last-check-date", createObjectOf<CLastCheckDate>, CLastCheckDate::regAttrs},
    {"ui:level-meter", createObjectOf<CLevelMeter>, CLevelMeter::regAttrs},
    {"ui:level-meter-base", createObjectOf<CLevelMeterBase>, CLevelMeterBase::regAttrs},
    {"ui:level-meter-listener", createObjectOf<CLevelMeterListener>, CLevelMeterListener::regAttrs},
    {"ui:min-max", createObjectOf<CMinMax>, CMinMax::regAttrs},
    {"ui:mouse-move-notifier", createObjectOf<CMouseMoveNotifier>, CView::regAttrs},
    {"ui:multichange-display", createObjectOf<CMultiChangeDisplay>, CMultiChangeDisplay::regAttrs},
    {"ui:multichange-display-item", createObjectOf<CView>, CView::regAttrs},
    {"ui:param-bridge", createObjectOf<CParamBridge>, CParamBridge::regAttrs},
    {"ui:param-data", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:param-group-controller", createObjectOf<CParamGroupController>, CParamGroupController::regAttrs},
    {"ui:param-group-selector", createObjectOf<CParamGroupSelector>, CParamGroupSelector::regAttrs},
    {"ui:picture", createObjectOf<CPicture>, CView::regAttrs},
    {"ui:plugin-control", createObjectOf<CPluginControl>, CPluginControl::regAttrs},
    {"ui:preset-manager", createObjectOf<CPresetManager>, CPresetManager::regAttrs},
    {"ui:quick-preset-selector", createObjectOf<CQuickPresetSelector>, CQuickPresetSelector::regAttrs},
    {"ui:readout", createObjectOf<CReadOut>, CReadOut::regAttrs},
    {"ui:readout-alt", createObjectOf<CReadOutAlt>, CReadOutAlt::regAttrs},
    {"ui:ruler", createObjectOf<CRuler>, CRuler::regAttrs},
    {"ui:ruler-area", createObjectOf<CRulerArea>, CView::regAttrs},
    {"ui:scroller-bar", createObjectOf<CScrollerBar>, CScrollerBar::regAttrs},
    {"ui:selector-fps", createObjectOf<CSelectorFPS>, CSelectorFPS::regAttrs},
    {"ui:selector-group-minimal2", createObjectOf<CSelectorGroupMinimal>, CSelectorGroupMinimal::regAttrs},
    {"ui:selector-scale", createObjectOf<CSelectorScale>, CSelectorScale::regAttrs},
    {"ui:selector-shared-attr", createObjectOf<CSelectorSharedAttr>, CSelectorSharedAttr::regAttrs},
    {"ui:settings-notices", createObjectOf<CSettingsNotices>, CSettingsNotices::regAttrs},
    {"ui:shadow", createObjectOf<CFrame>, CFrame::regAttrs},
    {"ui:simple-slider", createObjectOf<CSimpleSlider>, CSimpleSlider::regAttrs},
    {"ui:spotlight-base", createObjectOf<CSpotlightBase>, CView::regAttrs},
    {"ui:state-data", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:state-switch", createObjectOf<CStateSwitch>, CObject::regAttrs},
    {"ui:status-line-controller", createObjectOf<CStatusLineController>, CFrame::regAttrs},
    {"ui:style", createObjectOf<CStyle>, CStyle::regAttrs},
    {"ui:textview", createObjectOf<CTextView>, CTextView::regAttrs},
    {"ui:textview-br", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:textview-p", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CObject::regAttrs},
    {"ui:ui-param", createObjectOf<CUIParam>, CUIParam::regAttrs},
    {"ui:ui-param-controller", createObjectOf<CUIParamController>, CUIParamController::regAttrs},
    // "ui:ui-param-converter": CUIParamConverter, CObject::regAttrs
    {"ui:update-timer", createObjectOf<CUpdateTimer>, CUpdateTimer::regAttrs},
    {"ui:update-timer-group", createObjectOf<CUpdateTimerGroup>, CUpdateTimerGroup::regAttrs},
    {"ui:url-opener", createObjectOf<CURLOpener>, CURLOpener::regAttrs},
    {"ui:value-list", createObjectOf<CValueListAudio>, CValueListAudio::regAttrs},
    {"ui:value-list-manual", createObjectOf<CValueList>, CValueList::regAttrs},
    {"ui:view", createObjectOf<CView>, CView::regAttrs},
    {"ui:view-color-slot", createObjectOf<CViewColorSlot>, CObject::regAttrs},
    {"ui:view-command", createObjectOf<CViewCommand>, CObject::regAttrs},
    {"ui:view-state", createObjectOf<CViewState>, CObject::regAttrs},
    {"ui:viz-exchange", createObjectOf<CVizExchange>, CVizExchange::regAttrs},
    {"ui:win-error-message", createObjectOf<CWinErrorMessage>, CWinErrorMessage::regAttrs},
    {"ui:window-closer", createObjectOf<CWindowCloser>, CWindowCloser::regAttrs},
    {"ui:window-drag", createObjectOf<CWinDrag>, CFrame::regAttrs},
    {"ui:window-opener", createObjectOf<CWindowOpener>, CWindowOpener::regAttrs},
    {"ui:window-renderer", createObjectOf<CWindowRenderer>, CWindowRenderer::regAttrs},
    {"ui:window-shared-data", createObjectOf<CWindowSharedData>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

}  // namespace bvk
