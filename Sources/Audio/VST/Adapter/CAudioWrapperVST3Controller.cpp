// The instance as edit controller: units and the program list, the host bridge of the
// core, the host's automation replayed by the block loop, the channel context and the
// host's run loop, and the settings notices a host may take.
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include <algorithm>
#include <cstring>

#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3Editor.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/Adapter/CVst3Layout.h"
#include "Audio/VST/CHostRunLoopVST.h"
#include "Core/System/CAppData.h"
#include "Platform/CMainLoop.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstunits.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// ---- units and programs -----------------------------------------------------------------------

int32 PLUGIN_API CAudioWrapperVST3::getUnitCount() { return 1; }

tresult PLUGIN_API CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
  if (unitIndex != 0) return kResultFalse;
  info = m_unitInfo;
  return kResultOk;
}

UnitID PLUGIN_API CAudioWrapperVST3::getSelectedUnit() { return m_selectedUnit; }

tresult PLUGIN_API CAudioWrapperVST3::selectUnit(UnitID unitId) {
  if (unitId != 0) return kResultFalse;
  m_selectedUnit = 0;
  return kResultOk;
}

int32 PLUGIN_API CAudioWrapperVST3::getProgramListCount() { return 1; }

tresult PLUGIN_API CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
  if (listIndex != 0) return kResultFalse;
  info.id = programListIdValue;
  CVst3Layout::toString128(bvk::CString("Programs"), info.name);
  info.programCount = m_programParam ? m_programParam->getProgramCount() : 0;
  return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
  if (listId != programListIdValue || !m_programParam) return kResultFalse;
  m_programParam->toString(m_programParam->toNormalized(programIndex), name);
  return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramInfo(ProgramListID, int32, Vst::CString, String128) {
  return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }

tresult PLUGIN_API CAudioWrapperVST3::getProgramPitchName(ProgramListID, int32, int16, String128) {
  return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) {
  return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::setUnitProgramData(int32, int32, IBStream*) { return kResultFalse; }

// ---- settings notices ---------------------------------------------------------------------------

tresult PLUGIN_API CAudioWrapperVST3::takeSettingsNotice(char8* text, int32 size) {
  if (!text || size <= 0) return kInvalidArgument;
  text[0] = 0;
  for (bvk::CAppData* store : {bvk::appDataGlobal, bvk::appDataGroup, bvk::appDataLocal}) {
    bvk::CAppDataNotice notice;
    if (!store || !store->takeNotice(notice)) continue;
    const bvk::CByteArray utf8 = notice.text.toUtf8();
    int32 n = utf8.data ? static_cast<int32>(std::strlen(reinterpret_cast<const char*>(utf8.data))) : 0;
    if (n > size - 1) {
      n = size - 1;
      while (n > 0 && (utf8.data[n] & 0xC0) == 0x80) --n;  // not inside a character
    }
    if (n > 0) std::memcpy(text, utf8.data, static_cast<size_t>(n));
    text[n] = 0;
    // One paragraph: line breaks become blanks.
    for (int32 i = 0; i < n; ++i)
      if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
    return kResultTrue;
  }
  return kResultFalse;
}

// ---- channel context --------------------------------------------------------------------------

tresult PLUGIN_API CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list) {
  if (!list) return kResultOk;
  TChar name[128] = {};
  if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) != kResultTrue) return kResultOk;
  setHostChannelName(CVst3Layout::fromString128(name, 128));
  return kResultOk;
}

// ---- the core's host side ---------------------------------------------------------------------

void CAudioWrapperVST3::onExtParamChanged(uint32_t hostIndex, double normalized) {
  Parameter* p = getParameterObject(hostIndex);
  if (p && p != m_programParam) static_cast<CAudioWrapperVST3Parameter*>(p)->setMirrored(normalized);
  if (started.load()) performEdit(hostIndex, normalized);
}

// The registry's program moved, or its names changed. The host's program parameter is
// moved only when it does not already show the current program (a selection the host
// made itself comes back here through the registry's rename notice); the host always
// learns that the program list may have changed.
void CAudioWrapperVST3::onProgramChange(const bvk::CUpdateInfo* /*info*/) {
  if (!m_programParam || !registry) return;
  const int32_t current = registry->getCurrentPreset();
  if (m_programParam->indexOf(m_programParam->getNormalized()) != current) {
    const ParamValue v = m_programParam->toNormalized(current);
    m_programParam->setMirrored(v);
    beginEdit(programListIdValue);
    performEdit(programListIdValue, v);
    endEdit(programListIdValue);
  }
  if (componentHandler) {
    IUnitHandler* units = nullptr;
    if (componentHandler->queryInterface(IUnitHandler::iid, reinterpret_cast<void**>(&units)) == kResultOk && units) {
      units->notifyProgramListChange(programListIdValue, -1);
      units->release();
    }
  }
}

ParamValue PLUGIN_API CAudioWrapperVST3::getParamNormalized(ParamID tag) {
  Parameter* p = getParameterObject(tag);
  if (p && p != m_programParam) return static_cast<CAudioWrapperVST3Parameter*>(p)->getMirrored();
  return SingleComponentEffect::getParamNormalized(tag);
}

tresult PLUGIN_API CAudioWrapperVST3::setParamNormalized(ParamID tag, ParamValue value) {
  Parameter* p = getParameterObject(tag);
  if (!p) return kResultFalse;
  ParamValue v = 0.0;
  if (!CAudioWrapperVST3Parameter::takeValue(tag, value, v)) return kInvalidArgument;
  p->setNormalized(v);
  return kResultTrue;
}

void CAudioWrapperVST3::beginHostEdit(uint32_t hostIndex) { beginEdit(hostIndex); }

void CAudioWrapperVST3::endHostEdit(uint32_t hostIndex) { endEdit(hostIndex); }

// On the audio thread: the value is taken once, then the mirror takes it at once, the
// host parameter through its audio-thread writer (no lock, no heap), and nothing goes
// back to the host.
void CAudioWrapperVST3::onHostParamEvent(const bvk::CAudioHostEvent& event) {
  bvk::CAudioExtParam* ext = extParams ? extParams->getParam(event.index) : nullptr;
  if (!ext) return;
  double v = 0.0;
  if (!bvk::CAudioExtParam::takeHostValue(event.value, v)) {
    // Ignored like the controller ignores it (logged by the next flush).
    if (collector) collector->noteIgnoredAudioValue();
    return;
  }
  Parameter* p = getParameterObject(static_cast<ParamID>(event.index));
  if (!p || p == m_programParam) return;
  static_cast<CAudioWrapperVST3Parameter*>(p)->setMirrored(v);
  ext->writeNormalizedFromAudio(v);
}

// ---- the host's run loop ------------------------------------------------------------------------

tresult PLUGIN_API CAudioWrapperVST3::setComponentHandler(IComponentHandler* handler) {
  const tresult result = SingleComponentEffect::setComponentHandler(handler);
  if (handler) attachHostRunLoop(handler);
  return result;
}

void CAudioWrapperVST3::attachHostRunLoop(FUnknown* hostObject) {
  if (!hostObject || m_hostLoop) return;
  Linux::IRunLoop* runLoop = CHostRunLoopVST::findRunLoop(hostObject);
  if (!runLoop) return;
  m_hostLoop = CHostRunLoopVST::acquireShared(runLoop);
  runLoop->release();
}

void CAudioWrapperVST3::detachHostRunLoop() {
  if (!m_hostLoop) return;
  m_hostLoop->releaseShared();
  m_hostLoop = nullptr;
}

bool CAudioWrapperVST3::isHostLoopAttached() const {
  return m_hostLoop ||
         std::any_of(m_editors.begin(), m_editors.end(), [](const CAudioWrapperVST3Editor* e) { return e->isOpen(); });
}

// ---- the editor -----------------------------------------------------------------------------

IPlugView* PLUGIN_API CAudioWrapperVST3::createView(FIDString name) {
  if (!name || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
  updateWindowSize();
  ViewRect rect(0, 0, windowWidth, windowHeight);
  auto* editor = new CAudioWrapperVST3Editor(this, &rect, root, uiScale);
  return static_cast<IPlugView*>(static_cast<EditorView*>(editor));
}

void CAudioWrapperVST3::addEditor(CAudioWrapperVST3Editor* editor) { m_editors.push_back(editor); }

void CAudioWrapperVST3::removeEditor(CAudioWrapperVST3Editor* editor) {
  m_editors.erase(std::remove(m_editors.begin(), m_editors.end(), editor), m_editors.end());
}

bool CAudioWrapperVST3::requestWindowResize(int32_t width, int32_t height) {
  bool any = false;
  for (CAudioWrapperVST3Editor* editor : std::vector<CAudioWrapperVST3Editor*>(m_editors))
    any = editor->requestResize(width, height) || any;
  return any;
}
