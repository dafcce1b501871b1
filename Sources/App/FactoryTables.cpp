// The eight class-factory tables: every factory name a compiled description may use
// as the tag of an object, the class it creates and the function that fills its class
// information. The start-up registers them in this order. Within a table the rows
// stand in ascending byte order of their names, and no name occurs twice in the eight
// tables.
//
// Rows whose class is not part of the program yet stand as comments in their place
// ("name": class, attribute-map function); the change that brings the class turns
// its comment into a row.
#include "App/FactoryTables.h"

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Graph/CAudioParamAllocDef.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamShared.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Processes/CModAbs.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModDecimator.h"
#include "Audio/Processes/CModFilterFIR.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModGrumelAtk.h"
#include "Audio/Processes/CModGrumelEnv.h"
#include "Audio/Processes/CModGrumelRls.h"
#include "Audio/Processes/CModGrumelTR.h"
#include "Audio/Processes/CModLatencyUniformer.h"
#include "Audio/Processes/CModLeveler.h"
#include "Audio/Processes/CModMSCoder.h"
#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModMix.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModProcessSwitch.h"
#include "Audio/Processes/CModResampler.h"
#include "Audio/Processes/CModRouter.h"
#include "Audio/Processes/CModSidechain.h"
#include "Audio/Processes/CModSignalMix.h"
#include "Audio/Processes/CModTubeAmp.h"
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Core/System/CTimerQueued.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CButtonOK.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CVizExchange.h"
#include "UI/Params/CControlArray.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CStateSwitch.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CDynListValueList.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Presets/CLastCheckDate.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Styles/CColorSwatch.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Styles/CStyle.h"
#include "UI/Text/CTextView.h"
#include "UI/Timers/CIntervalTimer.h"
#include "UI/Timers/CUpdateTimer.h"
#include "UI/Timers/CUpdateTimerGroup.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewState.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CURLOpener.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

const CObjectFactoryEntry factoryTable1[] = {
    {"audio:audio-env", createObjectOf<CAudioEnv>, CObject::regAttrs},
    {"audio:cvt-text", createObjectOf<CAudioParamConverterText>, CObject::regAttrs},
    {"audio:fltgen-hbf", createObjectOf<CAudioFilterHBFGen>, CObject::regAttrs},
    {"audio:modAbs", createObjectOf<CModAbsDef>, CModAbsDef::regAttrs},
    {"audio:modGrumelRls", createObjectOf<CModGrumelRlsDef>, CModGrumelRlsDef::regAttrs},
    {"audio:modLeveler", createObjectOf<CModLevelerDef>, CModLevelerDef::regAttrs},
    {"audio:modProcessSwitch", createObjectOf<CModProcessSwitchDef>, CModProcessSwitchDef::regAttrs},
    {"audio:param", createObjectOf<CAudioParamDef>, CObject::regAttrs},
    {"audio:param-shared-storage", createObjectOf<CAudioParamSharedStorage>, CObject::regAttrs},
    {"core:timer", createObjectOf<CTimerQueued>, CTimerQueued::regAttrs},
    {"ui:button-base", createObjectOf<CButton>, CButton::regAttrs},
    {"ui:dynamic-color", createObjectOf<CDynamicColor>, CDynamicColor::regAttrs},
    {"ui:history", createObjectOf<CHistory>, CHistory::regAttrs},
    {"ui:level-meter-listener", createObjectOf<CLevelMeterListener>, CLevelMeterListener::regAttrs},
    {"ui:param-group-selector", createObjectOf<CParamGroupSelector>, CParamGroupSelector::regAttrs},
    {"ui:ruler", createObjectOf<CRuler>, CRuler::regAttrs},
    {"ui:simple-slider", createObjectOf<CSimpleSlider>, CSimpleSlider::regAttrs},
    {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CObject::regAttrs},
    {"ui:value-list-manual", createObjectOf<CValueList>, CValueList::regAttrs},
    {"ui:window-drag", createObjectOf<CWinDrag>, CFrame::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry factoryTable2[] = {
    {"audio:cctable", createObjectOf<CAudioCCTable>, CObject::regAttrs},
    {"audio:cvt-time", createObjectOf<CAudioParamConverterTime>, CObject::regAttrs},
    {"audio:fltgen-lphp1", createObjectOf<CAudioFilterLPHP1Gen>, CObject::regAttrs},
    {"audio:modGrumelTR", createObjectOf<CModGrumelTRDef>, CModGrumelTRDef::regAttrs},
    {"audio:modMSCoder", createObjectOf<CModMSCoderDef>, CModMSCoderDef::regAttrs},
    {"audio:modResampler", createObjectOf<CModResamplerDef>, CModResamplerDef::regAttrs},
    {"audio:param-alloc", createObjectOf<CAudioParamAllocDef>, CObject::regAttrs},
    {"audio:process-bypass-state", createObjectOf<CAudioProcessBypassStateDef>, CObject::regAttrs},
    {"font", createObjectOf<CFontObject>, CObject::regAttrs},
    {"ui:button-ok", createObjectOf<CButtonOK>, CButtonOK::regAttrs},
    {"ui:dynamic-palette", createObjectOf<CDynamicPalette>, CDynamicPalette::regAttrs},
    {"ui:instance-preset-selector", createObjectOf<CInstancePresetSelector>, CInstancePresetSelector::regAttrs},
    {"ui:min-max", createObjectOf<CMinMax>, CMinMax::regAttrs},
    {"ui:picture", createObjectOf<CPicture>, CView::regAttrs},
    {"ui:ruler-area", createObjectOf<CRulerArea>, CView::regAttrs},
    {"ui:spotlight-base", createObjectOf<CSpotlightBase>, CView::regAttrs},
    {"ui:ui-param", createObjectOf<CUIParam>, CUIParam::regAttrs},
    {"ui:view", createObjectOf<CView>, CView::regAttrs},
    {"ui:window-opener", createObjectOf<CWindowOpener>, CWindowOpener::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry factoryTable3[] = {
    {"audio:cvt-bw", createObjectOf<CAudioParamConverterBW>, CObject::regAttrs},
    {"audio:ext-param", createObjectOf<CAudioExtParam>, CObject::regAttrs},
    {"audio:fltgen-magnus", createObjectOf<CAudioFilterMagnusGen>, CObject::regAttrs},
    {"audio:modDecimator", createObjectOf<CModDecimatorDef>, CModDecimatorDef::regAttrs},
    {"audio:modMeter", createObjectOf<CModMeterDef>, CModMeterDef::regAttrs},
    {"audio:modRouter", createObjectOf<CModRouterDef>, CModRouterDef::regAttrs},
    {"audio:param-collector", createObjectOf<CAudioParamCollector>, CObject::regAttrs},
    {"audio:process-def", createObjectOf<CAudioProcessDef>, CObject::regAttrs},
    {"imageset", createObjectOf<CImageSetObject>, CImageSetObject::regAttrs},
    {"ui:caption", createObjectOf<CCaption>, CCaption::regAttrs},
    {"ui:dynlist-presets", createObjectOf<CDynListPresets>, CDynListPresets::regAttrs},
    {"ui:interval-timer", createObjectOf<CIntervalTimer>, CIntervalTimer::regAttrs},
    {"ui:mouse-move-notifier", createObjectOf<CMouseMoveNotifier>, CView::regAttrs},
    {"ui:plugin-control", createObjectOf<CPluginControl>, CPluginControl::regAttrs},
    {"ui:scroller-bar", createObjectOf<CScrollerBar>, CScrollerBar::regAttrs},
    {"ui:state-data", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:ui-param-controller", createObjectOf<CUIParamController>, CUIParamController::regAttrs},
    {"ui:view-color-slot", createObjectOf<CViewColorSlot>, CObject::regAttrs},
    {"ui:window-renderer", createObjectOf<CWindowRenderer>, CWindowRenderer::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry factoryTable4[] = {
    {"audio:cvt-enum", createObjectOf<CAudioParamConverterEnum>, CAudioParamConverterEnum::regAttrs},
    {"audio:ext-param-list", createObjectOf<CAudioExtParamList>, CObject::regAttrs},
    {"audio:fltgen-rbj", createObjectOf<CAudioFilterRBJGen>, CObject::regAttrs},
    {"audio:modFilterFIR", createObjectOf<CModFilterFIRDef>, CModFilterFIRDef::regAttrs},
    {"audio:modMix", createObjectOf<CModMixDef>, CModMixDef::regAttrs},
    {"audio:param-filter-bypass-group-solo", createObjectOf<CAudioParamFilterBypassGroupSoloDef>, CObject::regAttrs},
    {"audio:process-link", createObjectOf<CAudioProcessLinkDef>, CObject::regAttrs},
    {"audio:process-link-state", createObjectOf<CAudioProcessLinkStateDef>, CObject::regAttrs},
    {"ui:color-fill", createObjectOf<CColorFill>, CView::regAttrs},
    {"ui:dynlist-value-list", createObjectOf<CDynListValueList>, CDynListValueList::regAttrs},
    {"ui:knob", createObjectOf<CKnob>, CKnob::regAttrs},
    {"ui:multichange-display", createObjectOf<CMultiChangeDisplay>, CMultiChangeDisplay::regAttrs},
    {"ui:preset-manager", createObjectOf<CPresetManager>, CPresetManager::regAttrs},
    {"ui:selector-fps", createObjectOf<CSelectorFPS>, CSelectorFPS::regAttrs},
    {"ui:state-switch", createObjectOf<CStateSwitch>, CObject::regAttrs},
    // "ui:ui-param-converter": CUIParamConverter, CObject::regAttrs
    {"ui:view-command", createObjectOf<CViewCommand>, CObject::regAttrs},
    {"ui:window-shared-data", createObjectOf<CWindowSharedData>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry factoryTable5[] = {
    {"audio:cvt-freq", createObjectOf<CAudioParamConverterFreq>, CObject::regAttrs},
    {"audio:fltgen-array", createObjectOf<CAudioFilterGenArray>, CObject::regAttrs},
    {"audio:fltgen-serial", createObjectOf<CAudioFilterSerialGen>, CObject::regAttrs},
    {"audio:modBypass", createObjectOf<CModBypassDef>, CModBypassDef::regAttrs},
    {"audio:modFilterIIR", createObjectOf<CModFilterIIRDef>, CModFilterIIRDef::regAttrs},
    {"audio:modMult", createObjectOf<CModMultDef>, CModMultDef::regAttrs},
    {"audio:modSidechain", createObjectOf<CModSidechainDef>, CModSidechainDef::regAttrs},
    {"audio:param-filter-bypass-ms", createObjectOf<CAudioParamFilterBypassMSDef>, CObject::regAttrs},
    {"audio:viz-collector", createObjectOf<CAudioVizCollector>, CObject::regAttrs},
    {"other:param-interface-base-connector-uni", createObjectOf<CParamInterfaceBaseConnectorUni>, CObject::regAttrs},
    {"ui:color-picker", createObjectOf<CColorPicker>, CColorPicker::regAttrs},
    {"ui:dynlist-whats-new", createObjectOf<CDynListWhatsNew>, CObject::regAttrs},
    {"ui:knob-labels", createObjectOf<CKnobLabels>, CKnobLabels::regAttrs},
    {"ui:multichange-display-item", createObjectOf<CView>, CView::regAttrs},
    {"ui:selector-group-minimal2", createObjectOf<CSelectorGroupMinimal>, CSelectorGroupMinimal::regAttrs},
    {"ui:status-line-controller", createObjectOf<CStatusLineController>, CFrame::regAttrs},
    {"ui:update-timer", createObjectOf<CUpdateTimer>, CUpdateTimer::regAttrs},
    {"ui:view-state", createObjectOf<CViewState>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry factoryTable6[] = {
    {"audio:cvt-gain", createObjectOf<CAudioParamConverterGain>, CObject::regAttrs},
    {"audio:fltgen-array-item", createObjectOf<CAudioFilterGenArrayItem>, CObject::regAttrs},
    {"audio:fltgen-serial-item", createObjectOf<CAudioFilterSerialGenItem>, CObject::regAttrs},
    {"audio:modGain", createObjectOf<CModGainDef>, CModGainDef::regAttrs},
    {"audio:modNode", createObjectOf<CModNodeDef>, CModNodeDef::regAttrs},
    {"audio:modSidechainMute", createObjectOf<CModSidechainMuteDef>, CModSidechainMuteDef::regAttrs},
    {"audio:param-filter-bypass-os", createObjectOf<CAudioParamFilterBypassOSDef>, CObject::regAttrs},
    {"core:attr-doubler", createObjectOf<CAttrDoubler>, CAttrDoubler::regAttrs},
    {"other:param-interface-client-connector-uni", createObjectOf<CParamInterfaceClientConnectorUni>,
     CParamInterfaceClientConnectorUni::regAttrs},
    {"ui:color-swatch", createObjectOf<CColorSwatch>, CObject::regAttrs},
    {"ui:frame-base", createObjectOf<CFrame>, CFrame::regAttrs},
    {"ui:last-check-date", createObjectOf<CLastCheckDate>, CLastCheckDate::regAttrs},
    {"ui:param-bridge", createObjectOf<CParamBridge>, CParamBridge::regAttrs},
    {"ui:quick-preset-selector", createObjectOf<CQuickPresetSelector>, CQuickPresetSelector::regAttrs},
    {"ui:selector-scale", createObjectOf<CSelectorScale>, CSelectorScale::regAttrs},
    {"ui:style", createObjectOf<CStyle>, CStyle::regAttrs},
    {"ui:update-timer-group", createObjectOf<CUpdateTimerGroup>, CUpdateTimerGroup::regAttrs},
    {"ui:viz-exchange", createObjectOf<CVizExchange>, CVizExchange::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry factoryTable7[] = {
    {"audio:cvt-percent", createObjectOf<CAudioParamConverterPercent>, CObject::regAttrs},
    {"audio:fltgen-bypass", createObjectOf<CAudioFilterBypassGen>, CObject::regAttrs},
    {"audio:interface-base", createObjectOf<CAudioInterfaceBase>, CAudioInterfaceBase::regAttrs},
    {"audio:modGrumelAtk", createObjectOf<CModGrumelAtkDef>, CModGrumelAtkDef::regAttrs},
    {"audio:modInterpolator", createObjectOf<CModInterpolatorDef>, CModInterpolatorDef::regAttrs},
    {"audio:modSignalMix", createObjectOf<CModSignalMixDef>, CModSignalMixDef::regAttrs},
    {"audio:param-registry", createObjectOf<CAudioParamRegistry>, CObject::regAttrs},
    {"core:object", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:control-array", createObjectOf<CControlArray>, CControlArray::regAttrs},
    {"ui:global-settings", createObjectOf<CGlobalSettings>, CGlobalSettings::regAttrs},
    {"ui:level-meter", createObjectOf<CLevelMeter>, CLevelMeter::regAttrs},
    {"ui:param-data", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:readout", createObjectOf<CReadOut>, CReadOut::regAttrs},
    {"ui:selector-shared-attr", createObjectOf<CSelectorSharedAttr>, CSelectorSharedAttr::regAttrs},
    {"ui:textview", createObjectOf<CTextView>, CTextView::regAttrs},
    {"ui:url-opener", createObjectOf<CURLOpener>, CURLOpener::regAttrs},
    {"ui:win-error-message", createObjectOf<CWinErrorMessage>, CWinErrorMessage::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry factoryTable8[] = {
    {"audio:cvt-real", createObjectOf<CAudioParamConverterReal>, CObject::regAttrs},
    {"audio:fltgen-firlp", createObjectOf<CAudioFilterFIRLPGen>, CObject::regAttrs},
    {"audio:interface-client", createObjectOf<CAudioInterfaceClient>, CAudioInterfaceClient::regAttrs},
    {"audio:modGrumelEnv", createObjectOf<CModGrumelEnvDef>, CModGrumelEnvDef::regAttrs},
    {"audio:modLatencyUniformer", createObjectOf<CModLatencyUniformerDef>, CModLatencyUniformerDef::regAttrs},
    {"audio:modOutput", createObjectOf<CModOutputDef>, CModOutputDef::regAttrs},
    {"audio:modTubeAmp", createObjectOf<CModTubeAmpDef>, CModTubeAmpDef::regAttrs},
    {"audio:param-remap", createObjectOf<CAudioParamRemapDef>, CObject::regAttrs},
    {"core:shared-attribute", createObjectOf<CSharedAttribute>, CSharedAttribute::regAttrs},
    {"ui:button-ab", createObjectOf<CButtonAB>, CButtonAB::regAttrs},
    {"ui:gradient-base", createObjectOf<CGradientBase>, CView::regAttrs},
    {"ui:level-meter-base", createObjectOf<CLevelMeterBase>, CLevelMeterBase::regAttrs},
    {"ui:param-group-controller", createObjectOf<CParamGroupController>, CParamGroupController::regAttrs},
    {"ui:readout-alt", createObjectOf<CReadOutAlt>, CReadOutAlt::regAttrs},
    {"ui:shadow", createObjectOf<CFrame>, CFrame::regAttrs},
    {"ui:textview-br", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:textview-p", createObjectOf<CObject>, CObject::regAttrs},
    {"ui:value-list", createObjectOf<CValueListAudio>, CValueListAudio::regAttrs},
    {"ui:window-closer", createObjectOf<CWindowCloser>, CWindowCloser::regAttrs},
    {"", nullptr, nullptr},
};

const CObjectFactoryEntry* const factoryTables[] = {factoryTable1, factoryTable2, factoryTable3,
                                                    factoryTable4, factoryTable5, factoryTable6,
                                                    factoryTable7, factoryTable8, nullptr};

}  // namespace bvk
