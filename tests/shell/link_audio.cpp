// The audio half of the processor/editor link: channel and group counts and the sample
// rate with and without the plug-in core's provider, visualisation listeners as
// references at the collector, visualisation data and export-slot names handed to the
// editor's visualisation exchange, group names, and channel-label imports.
#include <map>

#include "Audio/Link/CAudioLinkMessages.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Meters/CAudioVizData.h"
#include "LinkTestSupport.h"
#include "Platform/CSpinLock.h"

namespace {

using namespace linktest;
using bvk::CAudioVizCollector;

// The editor's visualisation exchange, as far as the client hands it messages.
class VizProcessor : public bvk::CAudioInterfaceVizProcessor, public TakeLog {
 public:
  void vizStarted() override { log.push_back("started"); }
  void vizStopped() override { log.push_back("stopped"); }
  void clientCleared() override { log.push_back("cleared"); }
  [[nodiscard]] CError* readVizData(bvk::CInputStream& in) override {
    double time = 0.0;
    if (CError* err = in.readDouble(time)) return err;
    std::string s = "data";
    for (;;) {
      uint32_t count = 0;
      CString source;
      if (CError* err = bvk::CAudioVizData::readSectionHeader(in, count, source)) return err;
      if (count == 0) break;
      s += " " + str(source) + ":";
      for (uint32_t i = 0; i < count; ++i) {
        bvk::CAudioVizData* record = nullptr;
        if (CError* err = bvk::CAudioVizData::readRecord(in, record)) return err;
        if (auto* m = dynamic_cast<bvk::CAudioVizDataMeter*>(record))
          s += " " + std::to_string(static_cast<int>(m->level));
        delete record;
      }
    }
    log.push_back(s);
    return nullptr;
  }
  [[nodiscard]] CError* readExportSlotNames(bvk::CInputStream& in) override {
    uint32_t count = 0;
    if (CError* err = in.readUInt32(count)) return err;
    log.push_back("slots " + std::to_string(count));
    return nullptr;
  }
};

class LinkAudio : public LinkTest {
 protected:
  // The net listener changes queued at the collector for the instance's own sources,
  // taken as the block loop takes them.
  std::map<std::string, int> takeOwnRefs() {
    CAudioVizCollector::CListenerChangeList* changes = nullptr;
    {
      bvk::CSpinLockGuard guard(plugin.env->spinLock);
      changes = plugin.viz->takeListenerChanges();
    }
    std::map<std::string, int> out;
    for (int32_t i = 0; changes && i < changes->count; ++i)
      out[str(*(*changes)[i].source->name)] += (*changes)[i].delta;
    CAudioVizCollector::freeListenerChanges(changes);
    return out;
  }
  // The block loop's first sub-block: listener changes reach the sources.
  void hostBlock() {
    CAudioVizCollector::CListenerChangeList* changes = nullptr;
    bool exportChanged = false;
    {
      bvk::CSpinLockGuard guard(plugin.env->spinLock);
      plugin.env->blockEndTime = 0.5;
      changes = plugin.viz->takeListenerChanges();
      exportChanged = plugin.viz->takeExportParamChanged();
    }
    plugin.collector->applyQueuedChanges();
    plugin.viz->audioUpdate(changes, exportChanged);
    CAudioVizCollector::freeListenerChanges(changes);
  }
  void post(const char* source, double level) {
    auto* m = new bvk::CAudioVizDataMeter();
    m->level = level;
    plugin.viz->postVizData(plugin.viz->getSource(CString(source)), m);
  }
  void sendRaw(const Bytes& b) {
    Err err(plugin.connector->processClientData(b.data(), static_cast<int32_t>(b.size())));
    EXPECT_FALSE(err.failed()) << err.all();
  }
};

TEST_F(LinkAudio, CountsAndRateFromTheProvider) {
  Editor editor{plugin};
  EventLog* log = editor.listenToClient(
      {"update-internal-channel-count", "update-group-count", "update-io-channel-counts", "update-sample-rate"});
  // Before any answer the editor sees the defaults.
  CAudioInterfaceClient& c = *editor.client;
  EXPECT_EQ((std::vector<double>{double(c.getInternalChannelCount()), double(c.getGroupCount()),
                                 double(c.getInputChannelCount()), double(c.getOutputChannelCount()),
                                 double(c.getSidechainChannelCount()), c.getSampleRate()}),
            (std::vector<double>{2, 2, 2, 2, 0, 44100}));
  editor.poll();
  EXPECT_EQ((std::vector<double>{double(c.getInternalChannelCount()), double(c.getGroupCount()),
                                 double(c.getInputChannelCount()), double(c.getOutputChannelCount()),
                                 double(c.getSidechainChannelCount()), c.getSampleRate()}),
            (std::vector<double>{8, 8, 4, 2, 2, 48000}));
  EXPECT_EQ(log->events, (std::vector<std::string>{"update-internal-channel-count", "update-group-count",
                                                   "update-io-channel-counts", "update-sample-rate"}));

  // The core's broadcasts after a change of configuration or rate.
  provider.inputs = 6;
  provider.rate = 96000;
  plugin.base->sendIOChannelCounts(bvk::paramLink::allClients);
  plugin.base->sendSampleRate(bvk::paramLink::allClients);
  editor.poll();
  EXPECT_EQ(c.getInputChannelCount(), 6u);
  EXPECT_EQ(c.getSampleRate(), 96000.0);

  // Requests for a client that is not connected are not answered.
  sendRaw(Msg("request-internal-channel-count").u(9).b);
  sendRaw(Msg("request-sample-rate").u(9).b);
  EXPECT_TRUE(editor.queued().empty());
}

TEST_F(LinkAudio, WithoutProviderTheFallbacks) {
  plugin.base->setDataProvider(nullptr);
  Editor editor{plugin};
  editor.poll();
  CAudioInterfaceClient& c = *editor.client;
  EXPECT_EQ((std::vector<double>{double(c.getInternalChannelCount()), double(c.getGroupCount()),
                                 double(c.getInputChannelCount()), double(c.getOutputChannelCount()),
                                 double(c.getSidechainChannelCount()), c.getSampleRate()}),
            (std::vector<double>{1, 1, 1, 1, 0, 44100}));
  // Two replies in a row carry consecutive update numbers.
  c.requestSampleRate();
  c.requestSampleRate();
  const std::vector<Bytes> got = editor.queued();
  EXPECT_EQ(got,
            (std::vector<Bytes>{Msg("update-sample-rate").u(2).d(44100).b, Msg("update-sample-rate").u(3).d(44100).b}));
  // Gestures and imports go nowhere.
  ParamView view;
  const uint32_t gain = c.listenParam(CString("plugin.modMain.gain"), &view);
  const uint32_t undo = c.createUndoData(CString("x"), false, 0);
  c.changeParam(gain, Change(0, 0, {1}, true).c, undo);
  c.submitUndoData(undo, CString());
  Err err(c.runEventNoParams(CString("import-channel-labels")));
  EXPECT_FALSE(err.failed());
  EXPECT_TRUE(provider.edits.empty());
  EXPECT_EQ(provider.imports, 0);
}

TEST_F(LinkAudio, StoredAnswersAndTheirChecks) {
  Editor editor{plugin};
  editor.poll();
  EventLog* log = editor.listenToClient({"update-sample-rate", "update-io-channel-counts", "update-group-count"});
  CAudioInterfaceClient& c = *editor.client;
  // Update numbers 5, 4, 5, 6: the lower one is stale, an equal one is accepted.
  editor.deliver({Msg("update-sample-rate").u(5).d(1000).b, Msg("update-sample-rate").u(4).d(2000).b});
  EXPECT_EQ(c.getSampleRate(), 1000.0);
  editor.deliver({Msg("update-sample-rate").u(5).d(3000).b, Msg("update-sample-rate").u(6).d(4000).b});
  EXPECT_EQ(c.getSampleRate(), 4000.0);
  EXPECT_EQ(log->events.size(), 3u);
  // A message cut after its second field stores nothing and raises nothing.
  log->events.clear();
  editor.deliver({Msg("update-io-channel-counts").u(7).u(7).b});
  EXPECT_EQ(c.getInputChannelCount(), 4u);
  EXPECT_TRUE(log->events.empty());
  // The same count again still raises the event.
  editor.deliver({Msg("update-group-count").u(8).b});
  EXPECT_EQ(log->events, std::vector<std::string>{"update-group-count"});
}

TEST_F(LinkAudio, GroupNamesFollowTheParameter) {
  Editor plain{plugin, "link-editor-plain"};  // no "group-names-param"
  EXPECT_EQ(str(plain.client->getGroupName(0)), "1");
  EXPECT_EQ(str(plain.client->getGroupName(4)), "5");

  Editor editor{plugin};
  CAudioInterfaceClient& c = *editor.client;
  editor.poll();
  EXPECT_EQ(str(c.getGroupName(0)), "Main");
  EXPECT_EQ(str(c.getGroupName(1)), "Side");
  EXPECT_EQ(str(c.getGroupName(5)), "Main");  // beyond the values and defaults: the first default
  CAudioParam* names = plugin.param("io-params.group-names");
  {
    bvk::CParamLock lock(names, nullptr);
    names->setString(0, 1, CString("Drums"), nullptr, &lock, bvk::CParamUpdateContext());
    names->setString(0, 2, CString("Bass"), nullptr, &lock, bvk::CParamUpdateContext());
  }
  editor.poll();
  EXPECT_EQ(str(c.getGroupName(1)), "Drums");
  EXPECT_EQ(str(c.getGroupName(2)), "Bass");
  // Information withdrawn: numbers again.
  editor.deliver({Msg("update-param-info").u(bvk::paramLink::makeId(editor.id(), 1)).u(0).u(0).b});
  EXPECT_EQ(c.groupNamesInfo, nullptr);
  EXPECT_EQ(str(c.getGroupName(1)), "2");
}

TEST_F(LinkAudio, VisualisationListenersAreReferencesAtTheCollector) {
  Editor editor{plugin};
  CAudioInterfaceClient& c = *editor.client;
  const uint32_t meter = c.listenViz(bvk::audioLink::ownSource, CString("modMeterOut"));
  const uint32_t other = c.listenViz(bvk::audioLink::ownSource, CString("modMeterIn"));
  EXPECT_EQ(other, meter + 1);
  // The same id again with another name changes nothing.
  sendRaw(Msg("listen-viz").u(0xFFFFFFFF).s("modMeterX").u(meter).b);
  EXPECT_EQ(takeOwnRefs(), (std::map<std::string, int>{{"modMeterIn", 1}, {"modMeterOut", 1}}));
  // A source in an export slot is the slot manager's business: no own reference.
  c.listenViz(3, CString("modMeterOut"));
  EXPECT_TRUE(takeOwnRefs().empty());
  EXPECT_EQ(plugin.base->vizListeners.count, 3);

  // One unlisten removes a listener completely; an unknown id changes nothing.
  c.unlistenViz(meter);
  c.unlistenViz(meter);
  sendRaw(Msg("unlisten-viz").u(0x4444).b);
  EXPECT_EQ(takeOwnRefs(), (std::map<std::string, int>{{"modMeterOut", -1}}));
  EXPECT_EQ(plugin.base->vizListeners.count, 2);

  // A listener id of a client that is not connected is ignored.
  sendRaw(Msg("listen-viz").u(0xFFFFFFFF).s("modMeterY").u(0x90001).b);
  EXPECT_TRUE(takeOwnRefs().empty());

  // Closing the editor unlistens; releasing the audio end gives back what is left once.
  c.listenViz(bvk::audioLink::ownSource, CString("modMeterZ"));
  sendRaw(Msg("listen-viz").u(0xFFFFFFFF).s("modMeterW").u(0x1005).b);  // client 0's own numbering
  takeOwnRefs();
  editor.close();
  EXPECT_EQ(takeOwnRefs(), (std::map<std::string, int>{{"modMeterIn", -1}, {"modMeterZ", -1}}));
  EXPECT_EQ(plugin.base->vizListeners.count, 1);
  Err err(plugin.base->release());
  EXPECT_FALSE(err.failed());
  EXPECT_EQ(takeOwnRefs(), (std::map<std::string, int>{{"modMeterW", -1}}));
  EXPECT_TRUE(plugin.base->vizListeners.empty());
}

TEST_F(LinkAudio, VisualisationDataAndSlotNamesReachTheExchange) {
  Editor a{plugin};
  Editor b{plugin};
  VizProcessor processor;
  a.client->setVizProcessor(&processor);
  a.poll();
  b.poll();
  a.client->listenViz(bvk::audioLink::ownSource, CString("modMeterOut"));
  hostBlock();
  post("modMeterOut", 3);
  post("modMeterOut", 4);
  post("modMeterIn", 5);  // nobody listens: dropped

  // A request for a client that is not connected does not take the data.
  sendRaw(Msg("request-viz-data").u(7).d(30.0).b);
  a.client->requestVizData(30.0);
  a.poll();
  EXPECT_EQ(processor.take(), std::vector<std::string>{"data modMeterOut: 3 4"});
  // Nothing pending: the time and the end marker.
  a.client->requestVizData(30.0);
  a.poll();
  EXPECT_EQ(processor.take(), std::vector<std::string>{"data"});

  // The core's processing messages and slot names; a changed slot-name list goes to
  // every client.
  plugin.base->sendStartViz(bvk::paramLink::allClients);
  plugin.base->sendClearClient();
  plugin.base->sendStopViz(bvk::paramLink::allClients);
  a.client->requestExportSlotNames();
  plugin.viz->notify(nullptr);
  a.poll();
  EXPECT_EQ(processor.take(), (std::vector<std::string>{"started", "cleared", "stopped", "slots 0", "slots 0"}));
  EXPECT_EQ(namesOf(b.queued()),
            (std::vector<std::string>{"start-viz", "clear-client", "stop-viz", "export-slot-names"}));

  // Without an exchange the messages are accepted and their payload is left unread.
  a.client->setVizProcessor(nullptr);
  a.client->requestVizData(30.0);
  plugin.base->sendStartViz(bvk::paramLink::allClients);
  a.poll();
  EXPECT_TRUE(processor.log.empty());
}

// Two views of one instance ask for the data in turn: the records an answer takes from
// the collector reach both, whichever asked, and an editor that listens to nothing (a
// hidden one) is not sent them.
TEST_F(LinkAudio, VisualisationDataReachesEveryEditorThatListensWhicheverAsks) {
  Editor a{plugin};
  Editor b{plugin};
  Editor quiet{plugin};
  VizProcessor seenByA, seenByB, seenByQuiet;
  a.client->setVizProcessor(&seenByA);
  b.client->setVizProcessor(&seenByB);
  quiet.client->setVizProcessor(&seenByQuiet);
  for (Editor* e : {&a, &b, &quiet}) e->poll();
  a.client->listenViz(bvk::audioLink::ownSource, CString("modMeterOut"));
  const uint32_t bListens = b.client->listenViz(bvk::audioLink::ownSource, CString("modMeterOut"));
  hostBlock();
  struct Step {
    Editor* asks;
    std::vector<double> posted;
    std::vector<std::string> a, b;
  };
  const Step steps[] = {
      {&a, {3, 4}, {"data modMeterOut: 3 4"}, {"data modMeterOut: 3 4"}},
      {&b, {5}, {"data modMeterOut: 5"}, {"data modMeterOut: 5"}},
      {&a, {}, {"data"}, {"data"}},
      // The one that asked first took nothing from the other.
      {&b, {6}, {"data modMeterOut: 6"}, {"data modMeterOut: 6"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.asks == &a ? "a asks" : "b asks");
    for (double level : step.posted) post("modMeterOut", level);
    step.asks->client->requestVizData(30.0);
    for (Editor* e : {&a, &b, &quiet}) e->poll();
    EXPECT_EQ(seenByA.take(), step.a);
    EXPECT_EQ(seenByB.take(), step.b);
    EXPECT_TRUE(seenByQuiet.take().empty());
  }
  // b stops listening (its window hidden): only the one that asks is answered.
  b.client->unlistenViz(bListens);
  hostBlock();
  post("modMeterOut", 7);
  a.client->requestVizData(30.0);
  for (Editor* e : {&a, &b, &quiet}) e->poll();
  EXPECT_EQ(seenByA.take(), std::vector<std::string>{"data modMeterOut: 7"});
  EXPECT_TRUE(seenByB.take().empty());
  // A request of an editor that listens to nothing is answered to it.
  quiet.client->requestVizData(30.0);
  for (Editor* e : {&a, &b, &quiet}) e->poll();
  EXPECT_EQ(seenByQuiet.take(), std::vector<std::string>{"data"});
  EXPECT_EQ(seenByA.take(), std::vector<std::string>{"data"});
}

}  // namespace
