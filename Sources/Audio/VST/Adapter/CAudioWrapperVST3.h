// One plug-in instance as a VST 3 host sees it: component, audio processor and edit
// controller in one object (a single-component effect), with the unit information and
// the channel-context listener, carrying the host-independent core bvk::CAudioWrapper.
//
// The plug-in's identity (class id, names, vendor, category, version) comes from the
// "project" object of the shared tree: getPluginFactory builds the module's factory
// from it. Instances come from the pooled allocator and go back to it when the SDK's
// reference count ends them.
//
// initialize runs the core's one-time initialisation (an error is shown to the user
// and refused), then declares the buses "Audio In", "Audio Out", "Sidechain" (with
// the setting "use-sidechain") and "MIDI In", one SDK parameter per host-exported
// parameter and the program parameter of program list 999 over the parameter
// registry. The set-up passes the sample rate and the offline flag to the core and
// builds the graph for the declared buses, so that processing starts without building
// it again (an activation does the same for buses activated since). A stop of
// processing resets the graph only when processing starts again: a side-chain that
// comes or goes meanwhile, or while the instance is switched off, or by the bus's
// activation alone, with the main buses as they were, leaves the main path's state
// (filters, envelopes, meters, latency) as it is, and the next block takes the new key
// at its start. A set-up with a sample size other than 32 or 64 bits is refused, and
// so is a process call whose sample size differs from the set-up's (kInvalidArgument,
// no buffer touched). process
// hands the host's block (tempo, automation thinned to at most 32 points per
// parameter, channel counts and sample formats) to the core's block loop, reading no
// more channels of an input bus than its arrangement has. A side-chain channel the host
// flags silent is read as silence: the bus stays present, with its counts and routing
// (it is absent only while the host gives it no channels or buffers). A call without
// samples or without buses (a flush) has its automation applied at once. The buses stay
// for the instance's life (hosts read their count once): a new arrangement changes
// them in place and keeps the activation the host gave them, an empty side-chain
// arrangement leaves that bus without channels. The state travels through the
// component only, as the core's compressed state block; the edit controller's
// setComponentState answers a state as setState does and applies nothing.
//
// When the host offers a Linux run loop through its component handler or host context,
// that loop drives the platform main loop while the instance lives; an editor view
// drives it on its plug frame's run loop while it is attached (CAudioWrapperVST3Editor).
// Every instance of the process shares the process's adapter of a host run loop
// (CHostRunLoopVST::acquireShared).
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/VST/ISettingsNotices.h"
#include "Audio/VST/Sdk/SingleComponentEffect.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace bvk {
class CObject;
}  // namespace bvk
class CAudioWrapperVST3Editor;
class CAudioWrapperVST3Parameter;
class CAudioWrapperVST3ProgramParameter;
class CHostRunLoopVST;

namespace Steinberg {
class CPluginFactory;
class IPluginFactory;
}  // namespace Steinberg

class CAudioWrapperVST3 : public Steinberg::Vst::SingleComponentEffect,
                          public Steinberg::Vst::IUnitInfo,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public bvk::ISettingsNotices,
                          public bvk::CAudioWrapper {
 public:
  static constexpr Steinberg::int32 programListIdValue = 999;

  CAudioWrapperVST3();
  ~CAudioWrapperVST3() override;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The instance-creation function of the plug-in class: a new instance as its
  // IAudioProcessor with one reference, or null.
  static Steinberg::FUnknown* createInstance(void* context);
  // The module's factory with a reference for the caller: built from the shared
  // "project" object on the first call (null, and nothing remembered, while its
  // "plugin-uuid" is missing or malformed).
  static Steinberg::IPluginFactory* getPluginFactory();
  // The plug-in's identity: the attributes "plugin-uuid", "app-vendor",
  // "app-vendor-url", "app-vendor-email", "app-name", "plugin-category-vst3" and
  // "app-version" of the "project" object (a missing one reads as empty).
  struct CIdentity {
    bvk::CString uuid, vendor, url, email, name, category, version;
    static CIdentity read(bvk::CObject* project);
  };
  // The factory and class records of an identity; false when its uuid is not a class
  // id (36 characters 8-4-4-4-12, hexadecimal digits of either case; the separators
  // are not examined, characters after them ignored).
  static bool makeFactoryRecords(const CIdentity& identity, Steinberg::PFactoryInfo& factory,
                                 Steinberg::PClassInfo2& info);
  // Hands a host object that may offer a Linux run loop (the host context, the component
  // handler); the first one found is kept, with the platform main loop's driver over
  // it, until terminate.
  void attachHostRunLoop(Steinberg::FUnknown* hostObject);
  // The host's run loop the instance keeps (null: none offered by its host objects).
  CHostRunLoopVST* getHostRunLoop() const { return m_hostLoop; }
  // The editor views alive (each registers itself while it exists).
  void addEditor(CAudioWrapperVST3Editor* editor);
  void removeEditor(CAudioWrapperVST3Editor* editor);

  // ---- IPluginBase ------------------------------------------------------------------
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE;

  // ---- IComponent -------------------------------------------------------------------
  Steinberg::tresult saveComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
  Steinberg::tresult loadComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
  // The side-chain bus's activation also tells the core whether the host feeds it
  // (setHostSidechainActive).
  Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                            Steinberg::int32 index, Steinberg::TBool state) SMTG_OVERRIDE;

  // ---- IAudioProcessor --------------------------------------------------------------
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
  Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
  // Activation: a bus layout that changed since the set-up is configured (the graph
  // rebuilt for it) now, before the first process call; a change of the side-chain
  // alone since the instance was switched off is configured for the next block, with
  // the graph's state kept.
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
  // Off: the core's processing pauses (its reset waits for the next start). On: it
  // resumes with the graph's state kept when the side-chain alone changed since,
  // else it starts afresh.
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
  Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;
  // The first step of process: queues the points of the host parameters' queues as host
  // events, at most 32 a parameter, spread evenly, the last always included.
  void queueParamChanges(Steinberg::Vst::IParameterChanges* changes);
  // queueParamChanges for the queues of a block that has any.
  void queueParamPoints(Steinberg::Vst::IParameterChanges* changes, Steinberg::int32 queues);
  // process's work: a function of its own, so that the copy of it that the compiler may
  // make for the interface's thunk is a call (see Platform/CodePlacement.h).
  Steinberg::tresult processData(Steinberg::Vst::ProcessData& data);

  // ---- IEditController --------------------------------------------------------------
  // The component's state handed to the edit controller, which is the component itself
  // (the host's setState has applied it): answered as setState answers the same stream,
  // and nothing changes.
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) SMTG_OVERRIDE;
  // A host-exported parameter's mirror, read atomically (the audio thread writes it too).
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID tag) SMTG_OVERRIDE;
  // The SDK's, but a value that is not a finite number is ignored (and logged) and
  // answered with kInvalidArgument.
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                   Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
  // "editor": a new editor view at the core's window size (null for any other name).
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;

  // ---- IUnitInfo --------------------------------------------------------------------
  Steinberg::int32 PLUGIN_API getUnitCount() SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) SMTG_OVERRIDE;
  Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) SMTG_OVERRIDE;
  Steinberg::int32 PLUGIN_API getProgramListCount() SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                   Steinberg::Vst::ProgramListInfo& info) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                               Steinberg::Vst::String128 name) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                               Steinberg::Vst::CString attributeId,
                                               Steinberg::Vst::String128 attributeValue) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                     Steinberg::int32 programIndex) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                    Steinberg::int16 midiPitch,
                                                    Steinberg::Vst::String128 name) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 busIndex, Steinberg::int32 channel,
                                             Steinberg::Vst::UnitID& unitId) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                   Steinberg::IBStream* data) SMTG_OVERRIDE;

  // ---- ChannelContext::IInfoListener --------------------------------------------------
  Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) SMTG_OVERRIDE;

  // ---- bvk::ISettingsNotices: the settings stores' notices, for a host without the editor
  Steinberg::tresult PLUGIN_API takeSettingsNotice(Steinberg::char8* text, Steinberg::int32 size) SMTG_OVERRIDE;

  // ---- the core's host side -----------------------------------------------------------
  void onExtParamChanged(uint32_t hostIndex, double normalized) override;
  void onProgramChange(const bvk::CUpdateInfo* info) override;
  void beginHostEdit(uint32_t hostIndex) override;
  void endHostEdit(uint32_t hostIndex) override;
  void onHostParamEvent(const bvk::CAudioHostEvent& event) override;
  // Asks the host to show each open editor at the new size.
  bool requestWindowResize(int32_t width, int32_t height) override;

  // ---- FUnknown and run-time type -------------------------------------------------------
  OBJ_METHODS(CAudioWrapperVST3, SingleComponentEffect)
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
  Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return SingleComponentEffect::addRef(); }
  // The last release destroys the instance, unless the module's exit handler has run
  // (bvk::vst3ModuleExited): a host that lets go of it from its own exit handlers leaves
  // it to the operating system (and setActive, setProcessing and terminate then do
  // nothing).
  Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE;

  // ---- for tests and the editor view --------------------------------------------------
  bool isInitialised() const { return m_initialised; }
  CAudioWrapperVST3ProgramParameter* getProgramParameter() const { return m_programParam; }
  // A host run loop drives the main loop for the instance: its own, or an open editor's.
  bool isHostLoopAttached() const;

 private:
  // The audio buses of the instance's life, stereo: "Audio In", "Audio Out" and, with
  // the setting "use-sidechain", "Sidechain" (inactive until the host activates it).
  void declareAudioBuses();
  // The declared buses' channels for the audio thread and the side-chain's activation
  // for the routing.
  void noteAudioBuses();
  // A host's state stream read into the core (applied, or only read and tested); true
  // for a whole state block, whatever follows it in the stream.
  Steinberg::tresult readHostState(Steinberg::IBStream* state, bool apply);
  // The channels of a bus a block reads: what the host gives, at most the arrangement's.
  static uint32_t busChannels(Steinberg::int32 given, uint32_t arranged);
  // The core's host channel names from the input and side-chain arrangements.
  void setSpeakerNames(Steinberg::uint64 input, Steinberg::uint64 sidechain);
  // The core's channel counts from the declared buses (the side-chain while active),
  // with the default routing for them; true when they changed.
  bool configureForBuses();
  void detachHostRunLoop();
  // The declared buses' channels and the side-chain's activation.
  struct CBusState {
    uint32_t input = 0, output = 0, sidechain = 0;
    bool sidechainActive = false;
  };
  CBusState busState();
  // Whether the buses differ from those of the last stop or switch-off of the running
  // instance in the side-chain only (its channels or its activation; the main buses as
  // they were).
  bool onlySidechainChanged();
  // Stored values wait for the audio thread (a state the host restored, a program it
  // chose, a setting the user changed), besides the routing that the side-chain's change
  // itself rewrote.
  bool valuesQueued();
  // Whether a start (or the switch-on of the running instance) keeps the graph's state:
  // only the side-chain changed and no stored values wait, whose graph changes a start
  // then makes here rather than the next block on the audio thread. The state is kept on
  // trial: the first block with samples keeps it when it continues the transport of the
  // last block before (playing both times, its project time where that block ended;
  // Ardour's reconfiguration while it plays skips no sample), else the graph begins
  // afresh there, as after a stop (followTransport).
  bool keepsStateAcross();
  // Audio thread, each block with samples: settles a state on trial and notes where the
  // block ends.
  void followTransport(const Steinberg::Vst::ProcessContext* context, Steinberg::int32 samples);

  Steinberg::uint32 m_programListId = 0;
  CAudioWrapperVST3ProgramParameter* m_programParam = nullptr;  // owned by the parameter container
  bool m_initialised = false;
  Steinberg::Vst::UnitInfo m_unitInfo{};
  Steinberg::int32 m_selectedUnit = 0;
  CHostRunLoopVST* m_hostLoop = nullptr;           // one acquire of the process's adapter
  std::vector<CAudioWrapperVST3Editor*> m_editors;  // not owned
  // Channels of the main input's and the side-chain's arrangements (0: no side-chain
  // bus), for the audio thread.
  std::atomic<uint32_t> m_mainInChannels{2};
  std::atomic<uint32_t> m_sidechainChannels{0};
  // The buses when the host last stopped processing or switched the running instance
  // off (and after each set-up).
  CBusState m_busesWhenStopped;
  // Whether the last block with samples was played (the host's transport rolling) and
  // the project time at its end. Audio thread.
  bool m_transportPlaying = false;
  Steinberg::int64 m_transportEnd = 0;
  // A block's side-chain channels as the core reads them when the host flags some of
  // them silent: the host's buffers, null (silence) for a flagged channel. Audio thread.
  static constexpr uint32_t maxSidechainChannels = 8;
  const void* m_sidechainRead[maxSidechainChannels] = {};
};
