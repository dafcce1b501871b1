// The class factory and the single-component effect on their own, in the test
// process: the records the host reads (cut and terminated texts in both encodings),
// instance creation and reference counts, and the effect's run-time type answers and
// default processor answers.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Audio/VST/Sdk/PluginFactory.h"
#include "Audio/VST/Sdk/SingleComponentEffect.h"

namespace {

using namespace Steinberg;

std::u16string text16(const char16* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

const TUID classA = INLINE_UID(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const TUID classB = INLINE_UID(0x55555555, 0x66666666, 0x77777777, 0x88888888);

// An object that counts its references and its life.
struct CCounted : public FUnknown {
  static int alive;
  int32 refs = 1;
  CCounted() { ++alive; }
  virtual ~CCounted() { --alive; }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, FUnknown)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
  uint32 PLUGIN_API release() override {
    if (--refs == 0) {
      delete this;
      return 0;
    }
    return static_cast<uint32>(refs);
  }
  static FUnknown* create(void*) { return new CCounted(); }
};
int CCounted::alive = 0;

FUnknown* createNothing(void*) { return nullptr; }

TEST(Vst3Factory, RecordTextsAreCutToTheirFieldsAndTerminated) {
  const std::string longVendor(70, 'v');
  PFactoryInfo info;
  // Unterminated fields, as the SDK's own copying leaves a text that fills its field.
  std::memcpy(info.vendor, longVendor.data(), sizeof info.vendor);
  std::memset(info.url, 'x', sizeof info.url);
  std::memset(info.email, 'x', sizeof info.email);
  info.flags = PFactoryInfo::kUnicode;
  auto* factory = new CPluginFactory(info);
  PFactoryInfo out;
  ASSERT_EQ(factory->getFactoryInfo(&out), kResultOk);
  EXPECT_EQ(std::string(out.vendor), longVendor.substr(0, 63));
  EXPECT_EQ(std::string(out.url), std::string(255, 'x'));
  EXPECT_EQ(out.flags, PFactoryInfo::kUnicode);

  // An 8-bit record: Latin-1 bytes keep their characters in the Unicode record.
  const std::string longName = "Caf\xE9 " + std::string(70, 'n');
  PClassInfo2 ci(classA, PClassInfo::kManyInstances, "Audio Module Class", longName.c_str(), 0, "Fx|Dynamics", "",
                 "1.2.3", kClassSdkVersionString);
  ASSERT_TRUE(factory->registerClass(&ci, CCounted::create));
  PClassInfo2 c8;
  ASSERT_EQ(factory->getClassInfo2(0, &c8), kResultOk);
  EXPECT_EQ(std::string(c8.name), longName.substr(0, 63));
  EXPECT_STREQ(c8.sdkVersion, "VST 3.6.5");
  PClassInfoW cw;
  ASSERT_EQ(factory->getClassInfoUnicode(0, &cw), kResultOk);
  const std::u16string wide = text16(cw.name);
  ASSERT_EQ(wide.size(), 63u);
  EXPECT_EQ(wide.substr(0, 5), u"Caf\u00e9 ");
  EXPECT_STREQ(cw.subCategories, "Fx|Dynamics");
  EXPECT_EQ(text16(cw.version), u"1.2.3");
  PClassInfo c1;
  ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
  EXPECT_EQ(std::memcmp(c1.cid, classA, sizeof(TUID)), 0);
  EXPECT_STREQ(c1.category, "Audio Module Class");

  // A Unicode record: characters beyond one byte become '?' in the 8-bit record.
  PClassInfoW w(classB, 1, "Audio Module Class", u"Gain \u20ac", 0, "Fx", u"", u"2", u"VST 3.6.5");
  ASSERT_TRUE(factory->registerClass(&w, CCounted::create));
  ASSERT_EQ(factory->getClassInfo2(1, &c8), kResultOk);
  EXPECT_STREQ(c8.name, "Gain ?");
  EXPECT_STREQ(c8.sdkVersion, "VST 3.6.5");
  ASSERT_EQ(factory->getClassInfoUnicode(1, &cw), kResultOk);
  EXPECT_EQ(text16(cw.name), u"Gain \u20ac");

  // One class per id, and every class needs a creation function.
  EXPECT_FALSE(factory->registerClass(&ci, CCounted::create));
  PClassInfo2 other(classB, 1, "x", "y", 0, "", "", "", "");
  EXPECT_FALSE(factory->registerClass(&other, CCounted::create));
  EXPECT_EQ(factory->countClasses(), 2);
  EXPECT_EQ(factory->getClassInfo2(2, &c8), kInvalidArgument);
  EXPECT_EQ(factory->getClassInfo2(-1, &c8), kInvalidArgument);
  EXPECT_EQ(factory->release(), 0u);
}

TEST(Vst3Factory, CreatedInstancesHoldOneReferenceAndTheFactoryClearsItsGlobal) {
  gPluginFactory = new CPluginFactory(PFactoryInfo("v", "u", "e", PFactoryInfo::kUnicode));
  PClassInfo ci(classA, PClassInfo::kManyInstances, "Service", "A");
  ASSERT_TRUE(gPluginFactory->registerClass(&ci, CCounted::create));
  PClassInfo cb(classB, PClassInfo::kManyInstances, "Service", "B");
  ASSERT_FALSE(gPluginFactory->registerClass(&cb, nullptr));
  ASSERT_TRUE(gPluginFactory->registerClass(&cb, createNothing));

  void* obj = nullptr;
  ASSERT_EQ(gPluginFactory->createInstance(classA, FUnknown::iid, &obj), kResultOk);
  auto* made = static_cast<CCounted*>(static_cast<FUnknown*>(obj));
  EXPECT_EQ(made->refs, 1);
  EXPECT_EQ(CCounted::alive, 1);
  made->release();
  EXPECT_EQ(CCounted::alive, 0);
  // An interface the instance lacks: nothing handed out, nothing left alive.
  EXPECT_EQ(gPluginFactory->createInstance(classA, IPluginFactory::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(CCounted::alive, 0);
  EXPECT_EQ(gPluginFactory->createInstance(classB, FUnknown::iid, &obj), kOutOfMemory);

  // The host context is held until the factory goes.
  CCounted* context = new CCounted();
  EXPECT_EQ(gPluginFactory->setHostContext(context), kResultOk);
  EXPECT_EQ(context->refs, 2);
  EXPECT_EQ(gPluginFactory->addRef(), 2u);
  EXPECT_EQ(gPluginFactory->release(), 1u);
  EXPECT_EQ(gPluginFactory->release(), 0u);
  EXPECT_EQ(gPluginFactory, nullptr);
  EXPECT_EQ(context->refs, 1);
  context->release();
}

class CPlainEffect : public Vst::SingleComponentEffect {};

TEST(Vst3SingleComponentEffect, TypeQueriesAndDefaults) {
  auto* effect = new CPlainEffect();
  EXPECT_STREQ(effect->isA(), "SingleComponentEffect");
  for (const char* base : {"SingleComponentEffect", "EditController", "ComponentBase", "FObject"})
    EXPECT_TRUE(effect->isTypeOf(base)) << base;
  EXPECT_FALSE(effect->isTypeOf("EditController", false));
  EXPECT_FALSE(effect->isTypeOf("Component"));

  ASSERT_EQ(effect->initialize(nullptr), kResultOk);
  effect->addAudioInput(STR16("In"), Vst::SpeakerArr::kStereo);
  effect->addAudioOutput(STR16("Out"), Vst::SpeakerArr::kStereo);
  effect->addEventInput(STR16("Events"), 1);
  EXPECT_EQ(effect->getBusCount(Vst::kEvent, Vst::kInput), 1);
  EXPECT_EQ(effect->getBusCount(Vst::kAudio, 7), 0);
  Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
  Vst::SpeakerArrangement pair[2] = {Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono};
  // Each declared bus takes its arrangement; other bus counts are refused.
  EXPECT_EQ(effect->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
  EXPECT_EQ(effect->setBusArrangements(pair, 2, &mono, 1), kResultFalse);
  Vst::SpeakerArrangement arr = 0;
  ASSERT_EQ(effect->getBusArrangement(Vst::kInput, 0, arr), kResultTrue);
  EXPECT_EQ(arr, Vst::SpeakerArr::kMono);
  EXPECT_EQ(effect->getBusArrangement(Vst::kInput, 1, arr), kInvalidArgument);
  EXPECT_EQ(effect->activateBus(Vst::kAudio, Vst::kOutput, 3, true), kInvalidArgument);
  EXPECT_EQ(effect->canProcessSampleSize(Vst::kSample64), kResultFalse);
  Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample64, 512, 96000.0};
  EXPECT_EQ(effect->setupProcessing(setup), kResultFalse);
  setup.symbolicSampleSize = Vst::kSample32;
  EXPECT_EQ(effect->setupProcessing(setup), kResultOk);
  EXPECT_EQ(effect->getProcessSetup().sampleRate, 96000.0);
  EXPECT_EQ(effect->getTailSamples(), Vst::kNoTail);
  EXPECT_EQ(static_cast<Vst::IComponent*>(effect)->getState(nullptr), kNotImplemented);
  EXPECT_EQ(effect->terminate(), kResultOk);
  EXPECT_EQ(effect->getBusCount(Vst::kAudio, Vst::kInput), 0);
  EXPECT_EQ(effect->getBusCount(Vst::kEvent, Vst::kInput), 0);
  EXPECT_EQ(effect->release(), 0u);
}

}  // namespace
