#include "Audio/AudioFactoryTable.h"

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
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamShared.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/Dynamics/CModAbs.h"
#include "Audio/Processes/Dynamics/CModGrumelAtk.h"
#include "Audio/Processes/Dynamics/CModGrumelEnv.h"
#include "Audio/Processes/Dynamics/CModGrumelRls.h"
#include "Audio/Processes/Dynamics/CModGrumelTR.h"
#include "Audio/Processes/Dynamics/CModLeveler.h"
#include "Audio/Processes/Dynamics/CModTubeAmp.h"
#include "Audio/Processes/Filters/CModFilterFIR.h"
#include "Audio/Processes/Filters/CModFilterIIR.h"
#include "Audio/Processes/Mixing/CModGain.h"
#include "Audio/Processes/Mixing/CModMeter.h"
#include "Audio/Processes/Mixing/CModMix.h"
#include "Audio/Processes/Mixing/CModSignalMix.h"
#include "Audio/Processes/Rate/CModDecimator.h"
#include "Audio/Processes/Rate/CModLatencyUniformer.h"
#include "Audio/Processes/Rate/CModResampler.h"
#include "Audio/Processes/Routing/CModBypass.h"
#include "Audio/Processes/Routing/CModMSCoder.h"
#include "Audio/Processes/Routing/CModProcessSwitch.h"
#include "Audio/Processes/Routing/CModRouter.h"
#include "Audio/Processes/Routing/CModSidechain.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"

namespace bvk {

const CObjectFactoryEntry audioFactoryTable[] = {
    {"audio:audio-env", createObjectOf<CAudioEnv>, CObject::regAttrs},
    {"audio:cctable", createObjectOf<CAudioCCTable>, CObject::regAttrs},
    {"audio:cvt-bw", createObjectOf<CAudioParamConverterBW>, CObject::regAttrs},
    {"audio:cvt-enum", createObjectOf<CAudioParamConverterEnum>, CAudioParamConverterEnum::regAttrs},
    {"audio:cvt-freq", createObjectOf<CAudioParamConverterFreq>, CObject::regAttrs},
    {"audio:cvt-gain", createObjectOf<CAudioParamConverterGain>, CObject::regAttrs},
    {"audio:cvt-percent", createObjectOf<CAudioParamConverterPercent>, CObject::regAttrs},
    {"audio:cvt-real", createObjectOf<CAudioParamConverterReal>, CObject::regAttrs},
    {"audio:cvt-text", createObjectOf<CAudioParamConverterText>, CObject::regAttrs},
    {"audio:cvt-time", createObjectOf<CAudioParamConverterTime>, CObject::regAttrs},
    {"audio:ext-param", createObjectOf<CAudioExtParam>, CObject::regAttrs},
    {"audio:ext-param-list", createObjectOf<CAudioExtParamList>, CObject::regAttrs},
    {"audio:fltgen-array", createObjectOf<CAudioFilterGenArray>, CObject::regAttrs},
    {"audio:fltgen-array-item", createObjectOf<CAudioFilterGenArrayItem>, CObject::regAttrs},
    {"audio:fltgen-bypass", createObjectOf<CAudioFilterBypassGen>, CObject::regAttrs},
    {"audio:fltgen-firlp", createObjectOf<CAudioFilterFIRLPGen>, CObject::regAttrs},
    {"audio:fltgen-hbf", createObjectOf<CAudioFilterHBFGen>, CObject::regAttrs},
    {"audio:fltgen-lphp1", createObjectOf<CAudioFilterLPHP1Gen>, CObject::regAttrs},
    {"audio:fltgen-magnus", createObjectOf<CAudioFilterMagnusGen>, CObject::regAttrs},
    {"audio:fltgen-rbj", createObjectOf<CAudioFilterRBJGen>, CObject::regAttrs},
    {"audio:fltgen-serial", createObjectOf<CAudioFilterSerialGen>, CObject::regAttrs},
    {"audio:fltgen-serial-item", createObjectOf<CAudioFilterSerialGenItem>, CObject::regAttrs},
    {"audio:modAbs", createObjectOf<CModAbsDef>, CModAbsDef::regAttrs},
    {"audio:modBypass", createObjectOf<CModBypassDef>, CModBypassDef::regAttrs},
    {"audio:modDecimator", createObjectOf<CModDecimatorDef>, CModDecimatorDef::regAttrs},
    {"audio:modFilterFIR", createObjectOf<CModFilterFIRDef>, CModFilterFIRDef::regAttrs},
    {"audio:modFilterIIR", createObjectOf<CModFilterIIRDef>, CModFilterIIRDef::regAttrs},
    {"audio:modGain", createObjectOf<CModGainDef>, CModGainDef::regAttrs},
    {"audio:modGrumelAtk", createObjectOf<CModGrumelAtkDef>, CModGrumelAtkDef::regAttrs},
    {"audio:modGrumelEnv", createObjectOf<CModGrumelEnvDef>, CModGrumelEnvDef::regAttrs},
    {"audio:modGrumelRls", createObjectOf<CModGrumelRlsDef>, CModGrumelRlsDef::regAttrs},
    {"audio:modGrumelTR", createObjectOf<CModGrumelTRDef>, CModGrumelTRDef::regAttrs},
    {"audio:modInterpolator", createObjectOf<CModInterpolatorDef>, CModInterpolatorDef::regAttrs},
    {"audio:modLatencyUniformer", createObjectOf<CModLatencyUniformerDef>, CModLatencyUniformerDef::regAttrs},
    {"audio:modLeveler", createObjectOf<CModLevelerDef>, CModLevelerDef::regAttrs},
    {"audio:modMSCoder", createObjectOf<CModMSCoderDef>, CModMSCoderDef::regAttrs},
    {"audio:modMeter", createObjectOf<CModMeterDef>, CModMeterDef::regAttrs},
    {"audio:modMix", createObjectOf<CModMixDef>, CModMixDef::regAttrs},
    {"audio:modMult", createObjectOf<CModMultDef>, CModMultDef::regAttrs},
    {"audio:modNode", createObjectOf<CModNodeDef>, CModNodeDef::regAttrs},
    {"audio:modOutput", createObjectOf<CModOutputDef>, CModOutputDef::regAttrs},
    {"audio:modProcessSwitch", createObjectOf<CModProcessSwitchDef>, CModProcessSwitchDef::regAttrs},
    {"audio:modResampler", createObjectOf<CModResamplerDef>, CModResamplerDef::regAttrs},
    {"audio:modRouter", createObjectOf<CModRouterDef>, CModRouterDef::regAttrs},
    {"audio:modSidechain", createObjectOf<CModSidechainDef>, CModSidechainDef::regAttrs},
    {"audio:modSidechainMute", createObjectOf<CModSidechainMuteDef>, CModSidechainMuteDef::regAttrs},
    {"audio:modSignalMix", createObjectOf<CModSignalMixDef>, CModSignalMixDef::regAttrs},
    {"audio:modTubeAmp", createObjectOf<CModTubeAmpDef>, CModTubeAmpDef::regAttrs},
    {"audio:param", createObjectOf<CAudioParamDef>, CObject::regAttrs},
    {"audio:param-alloc", createObjectOf<CAudioParamAllocDef>, CObject::regAttrs},
    {"audio:param-collector", createObjectOf<CAudioParamCollector>, CObject::regAttrs},
    {"audio:param-filter-bypass-group-solo", createObjectOf<CAudioParamFilterBypassGroupSoloDef>, CObject::regAttrs},
    {"audio:param-filter-bypass-ms", createObjectOf<CAudioParamFilterBypassMSDef>, CObject::regAttrs},
    {"audio:param-filter-bypass-os", createObjectOf<CAudioParamFilterBypassOSDef>, CObject::regAttrs},
    {"audio:param-registry", createObjectOf<CAudioParamRegistry>, CObject::regAttrs},
    {"audio:param-remap", createObjectOf<CAudioParamRemapDef>, CObject::regAttrs},
    {"audio:param-shared-storage", createObjectOf<CAudioParamSharedStorage>, CObject::regAttrs},
    {"audio:process-bypass-state", createObjectOf<CAudioProcessBypassStateDef>, CObject::regAttrs},
    {"audio:process-def", createObjectOf<CAudioProcessDef>, CObject::regAttrs},
    {"audio:process-link", createObjectOf<CAudioProcessLinkDef>, CObject::regAttrs},
    {"audio:viz-collector", createObjectOf<CAudioVizCollector>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

}  // namespace bvk
