// The in-process transport of the processor/editor link: client ids, queues per
// client and broadcasts, collection and delivery on the editor side, the poll timer,
// finding the audio side, and the failures on either end.
#include "Audio/Link/CAudioLinkMessages.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "LinkTestSupport.h"

namespace {

using namespace linktest;
using bvk::CParamInterfaceClientConnectorUni;

class LinkTransport : public LinkTest {};

CByteArray blockOf(const Bytes& b) {
  CByteArray block;
  block.assign(b.data(), static_cast<int32_t>(b.size()));
  return block;
}

TEST_F(LinkTransport, ClientIdsQueuesAndBroadcasts) {
  auto a = std::make_unique<Editor>(plugin);
  auto b = std::make_unique<Editor>(plugin);
  EXPECT_EQ(a->id(), 0u);
  EXPECT_EQ(b->id(), 1u);
  a->queued();
  b->queued();

  // A broadcast reaches both, in the order sent; an answer to listener 0x10005 only
  // client 1; an id whose upper half names no connected client reaches nobody.
  plugin.base->sendStartViz(bvk::paramLink::allClients);
  plugin.base->sendClearClient();
  const Change change(0, 0, {1});
  plugin.base->sendUpdateParam(0x10005, change.c);
  plugin.base->sendUpdateParam(0xFFFF0001, change.c);
  EXPECT_EQ(namesOf(a->queued()), (std::vector<std::string>{"start-viz", "clear-client"}));
  EXPECT_EQ(namesOf(b->queued()), (std::vector<std::string>{"start-viz", "clear-client", "update-param"}));

  // An editor closed with undelivered blocks: its queue goes, later blocks for it are
  // not queued, and ids are not reused.
  plugin.base->sendStopViz(0);
  EXPECT_EQ(plugin.connector->clientQueues.get(0)->size(), 1);
  a.reset();
  EXPECT_FALSE(plugin.connector->clientQueues.contains(0));
  EXPECT_FALSE(plugin.connector->hasClient(0));
  plugin.base->sendStopViz(0);
  EXPECT_FALSE(plugin.connector->clientQueues.contains(0));
  b.reset();
  Editor c{plugin};
  EXPECT_EQ(c.id(), 2u);
  // With no client left but one, a broadcast is queued once; with none, not at all.
  c.queued();
  plugin.base->sendClearClient();
  EXPECT_EQ(c.queued().size(), 1u);
  c.close();
  plugin.base->sendClearClient();
  EXPECT_TRUE(plugin.connector->clientQueues.empty());
}

TEST_F(LinkTransport, PollHandlesQueuedBlocksInOrder) {
  Editor editor{plugin};
  EventLog* log = editor.listenToClient({"update-group-count", "update-sample-rate"});
  // Nothing handled yet: init's answers wait in the queue.
  EXPECT_EQ(editor.client->getGroupCount(), 2u);
  provider.groups = 3;
  editor.client->requestGroupCount();
  provider.groups = 5;
  editor.client->requestGroupCount();
  editor.poll();
  EXPECT_EQ(editor.client->getGroupCount(), 5u);
  EXPECT_EQ(editor.client->getSampleRate(), 48000.0);
  EXPECT_EQ(log->events, (std::vector<std::string>{"update-group-count", "update-sample-rate", "update-group-count",
                                                   "update-group-count"}));
  // A poll with nothing queued raises nothing.
  log->events.clear();
  editor.poll();
  EXPECT_TRUE(log->events.empty());
  EXPECT_EQ(editor.connector->pending, nullptr);
}

TEST_F(LinkTransport, PollTimerFromItsTemplate) {
  Editor editor{plugin, "link-editor-plain"};
  ASSERT_NE(editor.client, nullptr);
  auto* connector = editor.connector;
  ASSERT_NE(connector->pollTimer, nullptr);
  CObject* timer = connector->pollTimer;
  EXPECT_EQ(str(timer->getFullName()), "ui.connector.timer");
  // The timer ticks on the main loop and the connector polls: init's answers arrive.
  pump.advance(0.06);
  EXPECT_EQ(editor.client->getInternalChannelCount(), 8u);
  EXPECT_EQ(editor.client->getInputChannelCount(), 4u);
  // A new rate changes the running timer; no second one is made.
  Err err(connector->setAttrDouble(CString("fps"), 50.0, true));
  EXPECT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(connector->pollTimer, timer);
  EXPECT_EQ(connector->children.count, 1);
  EXPECT_DOUBLE_EQ(timer->getAttrDouble("fps"), 50.0);
  provider.groups = 6;
  editor.client->requestGroupCount();
  pump.advance(0.021);
  EXPECT_EQ(editor.client->getGroupCount(), 6u);
}

TEST_F(LinkTransport, FindsTheAudioSide) {
  // Without "BaseConnectorRootPtr" the connector looks in its own tree.
  CObject* own = nullptr;
  Err made(plugin.root->createChild(own, CString("link-editor"), CString("ed"), true, nullptr, nullptr));
  ASSERT_FALSE(made.failed()) << made.all();
  auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(own->findObject(CString(".connector")));
  ASSERT_NE(connector, nullptr);
  EXPECT_EQ(connector->baseConnector, plugin.connector);
  EXPECT_TRUE(plugin.connector->hasClient(connector->clientId));
  CObject::destroyTree(own);
  EXPECT_TRUE(plugin.connector->clients.empty());

  // A path that names no base connector fails the connector's init.
  Editor editor{plugin};
  CObject* bad = nullptr;
  Err err(editor.ui->createChild(bad, CString("bad-client-connector"), CString("bad"), true, nullptr, nullptr));
  EXPECT_EQ(err.first().rfind("Incompatible type of object 'plugin.param-collector'", 0), 0u) << err.all();
}

TEST_F(LinkTransport, FailuresOnEitherEnd) {
  Editor editor{plugin};
  editor.queued();
  // No audio end bound: the message fails, the editor's send reports false.
  plugin.connector->setBase(nullptr);
  const Bytes request = Msg("request-group-count").u(editor.id()).b;
  Err noBase(plugin.connector->processClientData(request.data(), static_cast<int32_t>(request.size())));
  EXPECT_EQ(noBase.first(), "No base object defined.");
  EXPECT_TRUE(noBase.hasLocation("Sources/Audio/Link/CParamInterface.cpp", "plugin.base-connector")) << noBase.all();
  CByteArray block = blockOf(request);
  EXPECT_FALSE(editor.connector->sendBaseData(block));
  plugin.connector->setBase(plugin.base);
  EXPECT_TRUE(editor.connector->sendBaseData(block));
  EXPECT_EQ(namesOf(editor.queued()), std::vector<std::string>{"update-group-count"});

  // A block shorter than its name, and a name too long to be one.
  const Bytes shortName = {5, 0, 0, 0, 'a'};
  Err eof(plugin.connector->processClientData(shortName.data(), static_cast<int32_t>(shortName.size())));
  EXPECT_EQ(eof.first().rfind("Premature end of memory resource while reading", 0), 0u) << eof.all();
  const Bytes longName = {0x01, 0xF0, 0, 0};
  Err tooLong(plugin.connector->processClientData(longName.data(), static_cast<int32_t>(longName.size())));
  EXPECT_EQ(tooLong.first(), "String length 61441 too long in readString().");

  // The editor end: blocks wait on a connector that delivers no events (it is in no
  // tree); without a client they are lost with an error, with one they are handled in
  // order up to the first failure, and the rest of that batch is dropped.
  auto* lone = new CParamInterfaceClientConnectorUni();
  for (const Bytes& b : {Msg("update-group-count").u(3).b, Msg("bogus").b, Msg("update-group-count").u(9).b}) {
    CByteArray copy = blockOf(b);
    lone->receiveBaseData(copy);
  }
  Err noClient(lone->onProcessBaseData());
  EXPECT_EQ(noClient.first(), "No client object defined.");
  EXPECT_EQ(lone->pending, nullptr);
  for (const Bytes& b : {Msg("update-group-count").u(3).b, Msg("bogus").b, Msg("update-group-count").u(9).b}) {
    CByteArray copy = blockOf(b);
    lone->receiveBaseData(copy);
  }
  lone->setClient(editor.client);
  Err unknown(lone->onProcessBaseData());
  EXPECT_EQ(unknown.first(), "Unknown event 'bogus'.");
  EXPECT_EQ(editor.client->getGroupCount(), 3u);
  EXPECT_EQ(lone->pending, nullptr);
  Err none(lone->onProcessBaseData());
  EXPECT_FALSE(none.failed());

  // A count that the message cannot hold is refused before it sizes anything.
  CByteArray huge = blockOf(Msg("update-undo-history").u(1).u(0xFFFFFFFF).s("x").b);
  lone->receiveBaseData(huge);
  Err count(lone->onProcessBaseData());
  EXPECT_EQ(count.first(), "Count 4294967295 exceeds the 5 bytes left in the message.");
  EXPECT_EQ(editor.client->undoTitles.count, 0);
  CByteArray names = blockOf(Msg("update-registry").u(0).u(0).s("id").u(0).u(1000).s("a").b);
  lone->receiveBaseData(names);
  Err none2(lone->onProcessBaseData());  // an unknown registry listener: dropped unread
  EXPECT_FALSE(none2.failed());
  lone->clearClient();
  delete lone;
}

}  // namespace
