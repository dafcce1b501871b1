// Helpers of the processor/editor link tests: the fixture description "Link.xml" with
// its factory bank (embedded as linkTestResources), a plug-in instance in an audio-side
// root of its own, headless editors (an editor tree with the interface client and a
// client connector that records what it sends, and no window), a stand-in for the
// plug-in core's data provider, recording parameter and registry listeners, and byte
// builders for expected messages.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Objects/CObjectEvents.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Platform/CMainLoop.h"
#include "param/ParamTestSupport.h"
#include "support/FixturePlugin.h"
#include "support/ProductTables.h"

namespace bvk {
extern const CResourceTableEntry linkTestResources[];
}

namespace linktest {

using bvk::CAudioInterfaceBase;
using bvk::CAudioInterfaceClient;
using bvk::CAudioParam;
using bvk::CAudioParamChange;
using bvk::CAudioParamRegistry;
using bvk::CByteArray;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using paramtest::Bytes;
using paramtest::Err;
using paramtest::str;

// ---- expected messages --------------------------------------------------------------------

// A message as bytes: the name, then the fields.
struct Msg {
  explicit Msg(const char* name) { paramtest::text(b, name); }
  Msg& u(uint32_t v) {
    paramtest::u32(b, v);
    return *this;
  }
  Msg& i(int32_t v) { return u(static_cast<uint32_t>(v)); }
  Msg& d(double v) {
    paramtest::f64(b, v);
    return *this;
  }
  Msg& s(const std::string& v) {
    paramtest::text(b, v);
    return *this;
  }
  Msg& raw(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // A numeric change record of element size 1.
  Msg& change(uint32_t group, uint32_t first, const std::vector<double>& values, bool truncate = true) {
    u(group).u(first).u(static_cast<uint32_t>(values.size())).u(truncate ? 1 : 0).u(1).u(0).u(0).u(0);
    for (double v : values) d(v);
    return *this;
  }
  Bytes b;
};

// A preset's and a bank's stream form.
inline Bytes presetImage(const bvk::CAudioPreset& preset) {
  return paramtest::written([&](bvk::COutputStream& s) { return preset.save(s); });
}
inline Bytes bankImage(const bvk::CAudioPresetBank& bank) {
  return paramtest::written([&](bvk::COutputStream& s) { return bank.save(s); });
}

// The name of a message block.
inline std::string nameOf(const Bytes& block) {
  if (block.size() < 4) return std::string();
  const uint32_t n = block[0] | block[1] << 8 | block[2] << 16 | static_cast<uint32_t>(block[3]) << 24;
  if (block.size() < 4 + n) return std::string();
  return std::string(block.begin() + 4, block.begin() + 4 + n);
}
inline std::vector<std::string> namesOf(const std::vector<Bytes>& blocks) {
  std::vector<std::string> out;
  for (const Bytes& b : blocks) out.push_back(nameOf(b));
  return out;
}

// A numeric change record (values owned by the test).
struct Change {
  Change(uint32_t group, int32_t first, std::vector<double> v, bool truncate = false, int32_t elementSize = 1)
      : values(std::move(v)) {
    c.group = group;
    c.firstElement = first;
    c.elementSize = elementSize;
    c.count = static_cast<int32_t>(values.size()) / elementSize;
    c.truncate = truncate ? 1 : 0;
    c.values = values.empty() ? nullptr : values.data();
  }
  std::vector<double> values;
  CAudioParamChange c;
};

// ---- the fixture tree -------------------------------------------------------------------------

class LinkTree;

// The tests' client connector: the product's in-process connector that also keeps
// every block it sends ("test:link-connector").
class RecordingConnector : public bvk::CParamInterfaceClientConnectorUni {
 public:
  bool sendBaseData(CByteArray& block) override {
    sent.emplace_back(block.data, block.data + block.size);
    return CParamInterfaceClientConnectorUni::sendBaseData(block);
  }
  std::vector<Bytes> takeSent() {
    std::vector<Bytes> out;
    out.swap(sent);
    return out;
  }
  std::vector<Bytes> sent;
};

// Records the events it listens to by name ("test:link-events", handler "count").
class EventLog : public CObject {
 public:
  [[nodiscard]] static CError* countHandler(CObject* object, bvk::CAttrMap& params) {
    const bvk::CAttrValue* name = params.findValue(bvk::CObjectEventKeys::eventName());
    static_cast<EventLog*>(object)->events.push_back(name ? str(const_cast<bvk::CAttrValue*>(name)->toText()) : "?");
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    info.regEventParams("count", countHandler);
  }
  std::vector<std::string> events;
};

// The product's tables and the recorders of the fixture trees that hold a link:
// "test:link-connector" (a RecordingConnector) and "test:link-events" (an EventLog).
// Once per process.
inline void registerLinkRecorders() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  tarnotest::registerProductTables();
  paramtest::SharedTree::reg<RecordingConnector>("test:link-connector",
                                                 bvk::CParamInterfaceClientConnectorUni::regAttrs);
  paramtest::SharedTree::reg<EventLog>("test:link-events", EventLog::regAttrs);
}

// A fixture tree that holds a link: the product's tables, the link's recorders and the
// resource table of its description registered once per process before it loads.
template <const bvk::CResourceTableEntry* Resources>
class LinkedTree : public paramtest::SharedTree {
 public:
  explicit LinkedTree(const char* description) : SharedTree(prepare(description)) {}

 private:
  static const char* prepare(const char* description) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      registerLinkRecorders();
      bvk::CResourceReader::registerTable(Resources);
    }
    return description;
  }
};

class LinkTree : public LinkedTree<bvk::linkTestResources> {
 public:
  LinkTree() : LinkedTree("Link.xml") {}
};

using tarnotest::newRoot;

// The parameters of the fixture below "plugin.modMain.".
inline const std::vector<const char*>& fixtureParams() {
  static const std::vector<const char*> names = {"gain",
                                                 "drive",
                                                 "bands",
                                                 "pairs",
                                                 "plain",
                                                 "preset-name",
                                                 "io-params.group-names",
                                                 "filter-params.sc-freq",
                                                 "filter-params.filter-name"};
  return names;
}

// The plug-in core's data provider, as far as the link asks it.
class Provider : public bvk::CAudioInterfaceDataProvider {
 public:
  uint32_t getInternalChannelCount() override { return internal; }
  uint32_t getGroupCount() override { return groups; }
  uint32_t getInputChannelCount() override { return inputs; }
  uint32_t getOutputChannelCount() override { return outputs; }
  uint32_t getSidechainChannelCount() override { return sidechain; }
  double getSampleRate() override { return rate; }
  void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override {
    edits.push_back("begin " + str(param->getPath()) + " " + std::to_string(group) + " " + std::to_string(element));
  }
  void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override {
    edits.push_back("end " + str(param->getPath()) + " " + std::to_string(group) + " " + std::to_string(element));
  }
  void importChannelLabels() override { ++imports; }

  uint32_t internal = 8, groups = 8, inputs = 4, outputs = 2, sidechain = 2;
  double rate = 48000.0;
  std::vector<std::string> edits;
  int imports = 0;
};

// One plug-in instance "plugin" of "link-plugin" (support/FixturePlugin.h), every
// fixture parameter defined and the registries bound.
struct Plugin : tarnotest::FixturePlugin {
  explicit Plugin(LinkTree&) : FixturePlugin("link-plugin", fixtureParams()) {
    if (!plugin) return;
    env = find<bvk::CAudioEnv>(".audio-env");
    viz = find<bvk::CAudioVizCollector>(".viz-collector");
    connector = find<bvk::CParamInterfaceBaseConnectorUni>(".base-connector");
    master = find<CAudioParamRegistry>(".param-registry");
    filter = find<CAudioParamRegistry>(".param-registry-filter");
  }

  // A write as the host makes it (not through the link).
  void hostWrite(const std::string& name, double value, uint32_t group = 0) {
    CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    p->writeElement(group, 0, value, nullptr, &lock, bvk::CParamUpdateContext());
  }
  // The undo history's step titles with the initial state, then "@" and the position.
  std::vector<std::string> history() {
    bvk::CStringArray titles;
    int32_t position = 0;
    base->getStepTitles(titles, position);
    std::vector<std::string> out;
    for (int32_t i = 0; i < titles.count; ++i) out.push_back(str(*titles[i]));
    out.push_back("@" + std::to_string(position));
    return out;
  }

  bvk::CAudioEnv* env = nullptr;
  bvk::CAudioVizCollector* viz = nullptr;
  bvk::CParamInterfaceBaseConnectorUni* connector = nullptr;
  CAudioParamRegistry* master = nullptr;
  CAudioParamRegistry* filter = nullptr;
};

// A headless editor: an editor root whose "BaseConnectorRootPtr" names the plug-in's
// root, with the interface client and its connector built from an editor template.
struct Editor {
  Editor(Plugin& plugin, const char* templateName = "link-editor")
      : audioRoot(plugin.root), connectorBase(plugin.connector) {
    root = tarnotest::newEditorRoot(&audioRoot, templateName, ui);
    if (!ui) return;
    connector = dynamic_cast<bvk::CParamInterfaceClientConnectorUni*>(ui->findObject(CString(".connector")));
    recorder = dynamic_cast<RecordingConnector*>(connector);
    client = dynamic_cast<CAudioInterfaceClient*>(ui->findObject(CString(".interface-client")));
  }
  ~Editor() { close(); }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  void close() {
    if (root) CObject::destroyTree(root);
    root = nullptr;
    ui = nullptr;
    client = nullptr;
    connector = nullptr;
    recorder = nullptr;
  }
  uint32_t id() const { return connector ? connector->clientId : 0xFFFFFFFFu; }
  // What the audio side queued for this editor, taken without delivering it.
  std::vector<Bytes> queued() {
    std::vector<Bytes> out;
    CByteArray block;
    while (connectorBase->popClientData(id(), block)) out.emplace_back(block.data, block.data + block.size);
    return out;
  }
  // Delivers blocks as the connector's poll does.
  void deliver(const std::vector<Bytes>& blocks) {
    for (const Bytes& b : blocks) {
      CByteArray block;
      block.assign(b.data(), static_cast<int32_t>(b.size()));
      connector->receiveBaseData(block);
    }
  }
  // Collects and handles everything queued (the poll timer's work).
  void poll() {
    Err err(connector->poll());
    EXPECT_FALSE(err.failed()) << err.all();
  }
  std::vector<Bytes> sent() { return recorder ? recorder->takeSent() : std::vector<Bytes>(); }
  // An event log listening to events of the client.
  EventLog* listenToClient(const std::vector<const char*>& events) {
    EventLog* log = nullptr;
    Err err(ui->createChild(log, CString("test:link-events"), CString("events"), false, nullptr, nullptr));
    EXPECT_FALSE(err.failed()) << err.all();
    for (const char* e : events) log->listenObject(client->getFullName(), CString(e), CString("count"));
    return log;
  }

  CObject* audioRoot;
  bvk::CParamInterfaceBaseConnectorUni* connectorBase;
  CObject* root = nullptr;
  CObject* ui = nullptr;
  bvk::CParamInterfaceClientConnectorUni* connector = nullptr;
  RecordingConnector* recorder = nullptr;
  CAudioInterfaceClient* client = nullptr;
};

// A headless editor over a plug-in (support/FixturePlugin.h): an editor root whose
// "BaseConnectorRootPtr" names the plug-in's root, "ui" made from an editor template,
// and its recording connector "ui.connector". The UI-parameter and widget tests'
// editors build on it.
struct RecordingEditor {
  RecordingEditor(tarnotest::FixturePlugin& plugin, const char* templateName) : audioRoot(plugin.root) {
    root = tarnotest::newEditorRoot(&audioRoot, templateName, ui);
    if (ui) recorder = dynamic_cast<RecordingConnector*>(ui->findObject(CString(".connector")));
  }
  ~RecordingEditor() {
    if (root) CObject::destroyTree(root);
  }
  RecordingEditor(const RecordingEditor&) = delete;
  RecordingEditor& operator=(const RecordingEditor&) = delete;

  // Collects and handles what the audio side queued (the poll timer's work).
  void poll() {
    Err err(recorder->poll());
    EXPECT_FALSE(err.failed()) << err.all();
  }

  CObject* audioRoot;
  CObject* root = nullptr;
  CObject* ui = nullptr;
  RecordingConnector* recorder = nullptr;
};

// What an editor object was told, in order; a test takes it out.
struct TakeLog {
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  std::vector<std::string> log;
};

// Describes a numeric or text change record: "g0 f0 n2 t1 [1,2]" or "... ['a','b']".
inline std::string describe(const CAudioParamChange& c) {
  std::string s = "g" + std::to_string(c.group) + " f" + std::to_string(c.firstElement) + " n" +
                  std::to_string(c.count) + " t" + std::to_string(c.truncate) + " [";
  const int64_t n = c.valueCount();
  for (int64_t k = 0; k < n && c.values; ++k) {
    if (k) s += ",";
    if (c.isItemType()) {
      s += "'" + str(c.data ? c.data->getString(bvk::paramDataIdOf(c.values[k])) : CString()) + "'";
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "%g", c.values[k]);
      s += text;
    }
  }
  return s + "]";
}

// An editor object following a parameter: what it was told, in order.
class ParamView : public bvk::CParamInterfaceParamListener, public TakeLog {
 public:
  [[nodiscard]] CError* onParamInfo(bvk::CInputStream& stream) override {
    uint32_t hasInfo = 0;
    if (CError* err = stream.readUInt32(hasInfo)) return err;
    if (!hasInfo) {
      log.push_back("info none");
      return nullptr;
    }
    bvk::CAudioParamInfo* info = nullptr;
    if (CError* err = bvk::CAudioParamInfo::createFromStream(info, stream)) return err;
    log.push_back("info " + str(info->name));
    delete info;
    return nullptr;
  }
  void onParamUpdate(const CAudioParamChange& change) override { log.push_back(describe(change)); }
};

// An editor object following a registry.
class RegistryView : public bvk::CParamInterfaceRegistryListener, public TakeLog {
 public:
  void onRegistryListen() override { log.push_back("listen"); }
  void onRegistryUpdate(bool isFactoryList, const CString& registryId, const bvk::CStringArray& names,
                        int32_t currentIndex) override {
    std::string s = std::string(isFactoryList ? "factory " : "current ") + str(registryId) + " @" +
                    std::to_string(currentIndex) + " [";
    for (int32_t i = 0; i < names.count; ++i) s += (i ? "," : "") + str(*names[i]);
    log.push_back(s + "]");
  }
  [[nodiscard]] CError* onPresetData(uint32_t requestId, bvk::CAudioPreset& preset) override {
    log.push_back("preset " + std::to_string(requestId) + " " + str(preset.name) + " " +
                  std::to_string(preset.values.count));
    last.assign(preset);
    return nullptr;
  }
  [[nodiscard]] CError* onBankData(uint32_t requestId, bvk::CAudioPresetBank& bank) override {
    log.push_back("bank " + std::to_string(requestId) + " " + str(bank.name) + " " + std::to_string(bank.getCount()));
    return nullptr;
  }
  bvk::CAudioPreset last;  // the latest preset received
};

// Every link test: the fixture tree, a main loop pumped by the test, one plug-in
// instance and its core's stand-in provider set.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    EXPECT_TRUE(pump.attach());
    plugin.base->setDataProvider(&provider);
  }
  ~LinkTest() override {
    if (plugin.base) plugin.base->setDataProvider(nullptr);
  }
  bvk::CMainLoopPump pump;
  LinkTree tree;
  Plugin plugin{tree};
  Provider provider;
};

}  // namespace linktest
