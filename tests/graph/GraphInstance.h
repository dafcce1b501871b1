// A plug-in instance for graphs built from a fixture description: the instance's
// environment and collector, nodes made from the definitions under "audio." with their
// names kept, a source feeding the first node, a sink after a node, and the block
// loop's parameter writes. The tree (a paramtest::SharedTree of the test's own
// description) is the template argument.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "GraphRig.h"
#include "param/ParamTestSupport.h"

namespace graphtest {

// A plug-in instance: environment, collector, block pool, nodes made from definitions,
// and a main loop of its own (GraphRig.h) that runs only when the test pumps it.
template <class Tree>
struct InstanceOn {
  PumpedMainLoop mainLoop;  // first made, last gone: the collector's timer is the test's
  Tree tree;
  bvk::CAudioEnv* env = nullptr;
  bvk::CAudioParamCollector* collector = nullptr;
  Rig rig;
  std::vector<std::unique_ptr<CString>> names;
  std::vector<CAudioProcessBase*> made;
  SourceNode* src = nullptr;

  // The tree's constructor arguments (another description of the fixture table).
  template <class... Args>
  explicit InstanceOn(Args&&... args) : tree(std::forward<Args>(args)...) {
    env = tree.template make<bvk::CAudioEnv>("audio:audio-env", "env", {});
    collector = tree.template make<bvk::CAudioParamCollector>("audio:param-collector", "collector", {{"env", "^env"}});
    rig.context.env = env;
    rig.context.collector = collector;
  }
  ~InstanceOn() { teardown(); }
  InstanceOn(const InstanceOn&) = delete;
  InstanceOn& operator=(const InstanceOn&) = delete;

  void teardown() {
    for (CAudioProcessBase* n : made) n->unlinkOutputs();
    for (CAudioProcessBase* n : rig.nodes) n->unlinkOutputs();
    while (!made.empty()) {
      delete made.back();
      made.pop_back();
    }
    rig.destroyNodes();
  }

  // The node of definition "audio.<def>" named "plugin.<name>".
  template <class T = CAudioProcessBase>
  T* make(const char* def, const char* name = nullptr) {
    auto* d = tree.template find<bvk::CAudioProcessDefBase>((std::string("audio.") + def).c_str());
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    names.push_back(std::make_unique<CString>((std::string("plugin.") + (name ? name : def)).c_str()));
    CAudioProcessBase* node = nullptr;
    paramtest::Err err(d->instantiate(&node, names.back().get(), &rig.context, 0, 0, rig.pool, false, false));
    EXPECT_FALSE(err.failed()) << err.all();
    if (node) made.push_back(node);
    return dynamic_cast<T*>(node);
  }

  // A source of the channels (group 0) at the rate linked to the port of the node (the
  // first one made becomes src).
  SourceNode* feed(CAudioProcessBase* node, std::initializer_list<uint32_t> ids, double rate = 48000.0,
                   uint32_t length = 64, uint32_t port = 0) {
    SourceNode* s = rig.make<SourceNode>("plugin.src");
    s->length = length;
    setChannels(s, channels(ids), rate);
    s->addOutputLink(node, port, 0);
    if (!src) src = s;
    return s;
  }

  // Writes a value into every group of the parameter's audio values (format set on
  // first use), as the block loop's change list does.
  void setAudio(const char* path, double v) {
    bvk::CAudioParam* p = collector->getParam(CString(path));
    if (!p->audioValues.formatValid) p->audioValues.setFormat(1, 0, false, false);
    bvk::CAudioParamChange c;
    c.group = bvk::CAudioParamChange::allGroups;
    c.count = 1;
    c.truncate = 1;
    c.values = &v;
    bvk::CAudioParamCollector::applyToAudio(p, c);
  }
};

// A sink that records every sample of port 0, channel by channel.
template <class Tree>
SinkNode* sinkAfter(InstanceOn<Tree>& in, CAudioProcessBase* node) {
  auto* sink = in.rig.template make<SinkNode>("plugin.sink");
  node->addOutputLink(sink, 0, 0);
  return sink;
}

}  // namespace graphtest
