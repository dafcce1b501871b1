#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/Memory/CArray.h"
#include "Core/Memory/COwnedArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

using bvk::CArray;
using bvk::CByteArray;
using bvk::COwnedArray;
using bvk::CPoolMap;
using bvk::CPoolMapLinks;
using bvk::CString;
using bvk::CStringArray;

namespace {

// ---- CArray ---------------------------------------------------------------------

TEST(CArray, PointerGrowthStaysInlineUpToSevenThenMovesToBlock) {
  CArray<void*> a;
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(CArray<void*>::inlineSlots, 8);

  const int32_t expectedCap[] = {1, 2, 4, 4, 7, 7, 7, 12};
  for (int i = 0; i < 8; ++i) {
    void** slot = a.add();
    ASSERT_NE(slot, nullptr);
    *slot = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + i));
    EXPECT_EQ(a.capacity, expectedCap[i]) << "after add " << i + 1;
    EXPECT_EQ(a.count, i + 1);
    EXPECT_EQ(a.isInline(), i < 7) << "after add " << i + 1;
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + i)));

  // The growth series continues 20, 33, 54, 88, 144 and keeps every element.
  std::vector<int32_t> caps;
  for (int i = 8; i < 100; ++i) {
    int32_t before = a.capacity;
    *a.add() = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + i));
    if (a.capacity != before) caps.push_back(a.capacity);
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{20, 33, 54, 88, 144}));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + i)));
}

struct Rec16 {
  int64_t a, b;
};

TEST(CArray, SixteenByteRecordsHaveFourInlineSlots) {
  CArray<Rec16> a;
  EXPECT_EQ(CArray<Rec16>::inlineSlots, 4);
  for (int i = 0; i < 5; ++i) {
    Rec16 r{i, -i};
    ASSERT_NE(a.append(r), nullptr);
    EXPECT_EQ(a.isInline(), i < 4);
  }
  EXPECT_EQ(a.capacity, 7);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a[i].a, i);
    EXPECT_EQ(a[i].b, -i);
  }
}

TEST(CArray, ReserveRules) {
  static int cells[16];
  CArray<void*> a;
  ASSERT_TRUE(a.reserve(3));
  void* inl = a.data;
  EXPECT_TRUE(a.isInline());
  // Within the inline room only the capacity changes.
  ASSERT_TRUE(a.reserve(8));
  EXPECT_EQ(a.data, inl);
  EXPECT_EQ(a.capacity, 8);
  for (int i = 0; i < 8; ++i) *a.add() = &cells[i];
  // A full 8-slot array grows to 8 + 5 + 1 = 14 and copies the inline elements out.
  *a.add() = &cells[8];
  EXPECT_EQ(a.capacity, 14);
  EXPECT_FALSE(a.isInline());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], static_cast<void*>(&cells[i]));
  // A block never moves back into the inline area.
  ASSERT_TRUE(a.reserve(9));
  EXPECT_FALSE(a.isInline());
  EXPECT_EQ(a.capacity, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], static_cast<void*>(&cells[i]));

  // An array sized for more than the inline room starts in a block.
  CArray<int32_t> b;
  EXPECT_EQ(CArray<int32_t>::inlineSlots, 16);
  ASSERT_TRUE(b.reserve(17));
  EXPECT_FALSE(b.isInline());
  ASSERT_TRUE(b.resizeDiscard(16));
  EXPECT_TRUE(b.isInline());
  EXPECT_EQ(b.capacity, 16);
  EXPECT_EQ(b.count, 0);
  ASSERT_TRUE(b.resizeDiscard(2000));
  EXPECT_FALSE(b.isInline());
  EXPECT_EQ(b.capacity, 2000);
}

TEST(CArray, InsertRemoveResize) {
  CArray<int32_t> a;
  for (int i = 0; i < 20; ++i) a.append(i);
  a.insertAt(0, 100);
  a.insertAt(21, 200);
  a.insertAt(5, 300);
  a.removeAt(1);
  std::vector<int32_t> got(a.begin(), a.end());
  std::vector<int32_t> want = {100, 1, 2, 3, 300, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 200};
  EXPECT_EQ(got, want);
  EXPECT_EQ(a.indexOf(300), 4);
  EXPECT_EQ(a.indexOf(-1), -1);

  a.resize(2);
  a.resize(40);  // new elements are zero
  ASSERT_EQ(a.count, 40);
  EXPECT_EQ(a[0], 100);
  EXPECT_EQ(a[1], 1);
  for (int i = 2; i < 40; ++i) ASSERT_EQ(a[i], 0);
  a.clear();
  EXPECT_EQ(a.count, 0);
  EXPECT_GE(a.capacity, 40);
}

// ---- COwnedArray -------------------------------------------------------------------

// Records the tag of every element its deleter destroys, in order.
struct Tagged {
  int tag;
};
std::vector<int> deletedTags;
struct RecordingDeleter {
  void operator()(Tagged* item) const {
    deletedTags.push_back(item->tag);
    delete item;
  }
};
using TaggedArray = COwnedArray<Tagged, RecordingDeleter>;

void put(TaggedArray& array, int32_t index, int tag) { array.reset(index, TaggedArray::Pointer(new Tagged{tag})); }

TEST(COwnedArray, EmptySlotsAreSkippedAndReplacedObjectsDeletedOnce) {
  deletedTags.clear();
  {
    TaggedArray array;
    ASSERT_TRUE(array.growTo(4));
    EXPECT_EQ(array.getCount(), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(array[i], nullptr);
    ASSERT_TRUE(array.growTo(2));  // never shrinks
    EXPECT_EQ(array.getCount(), 4);
    put(array, 1, 10);
    put(array, 3, 30);
    put(array, 1, 11);  // the object in the slot goes at once
    EXPECT_EQ(deletedTags, std::vector<int>{10});
    EXPECT_EQ(array[1]->tag, 11);
    EXPECT_EQ(array[0], nullptr);
  }
  // The rest go with the array, the last first; the empty slots cost nothing.
  EXPECT_EQ(deletedTags, (std::vector<int>{10, 30, 11}));
}

TEST(COwnedArray, TakenObjectsLeaveTheArrayAndRemovedOnesAreDeleted) {
  deletedTags.clear();
  TaggedArray array;
  for (int tag : {1, 2, 3}) {
    TaggedArray::Pointer item(new Tagged{tag});
    ASSERT_TRUE(array.append(item));
    EXPECT_EQ(item.get(), nullptr);
  }
  TaggedArray::Pointer taken = array.take(0);
  EXPECT_EQ(taken->tag, 1);
  array.removeAt(0);
  EXPECT_EQ(deletedTags, std::vector<int>{2});
  ASSERT_EQ(array.getCount(), 1);
  EXPECT_EQ(array[0]->tag, 3);
  array.clear();
  EXPECT_EQ(deletedTags, (std::vector<int>{2, 3}));
  EXPECT_TRUE(array.empty());
  taken.reset();
  EXPECT_EQ(deletedTags, (std::vector<int>{2, 3, 1}));
}

// ---- CStringArray ---------------------------------------------------------------

std::vector<std::string> texts(const CStringArray& a) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < a.count; ++i) v.push_back(a[i] ? std::string(a[i]->c_str()) : std::string("<null>"));
  return v;
}

const char* kLong = "a text well beyond the inline buffer of a string";

TEST(CStringArray, AddRemoveAtAndClear) {
  CStringArray a;
  CString* e = a.add();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->isEmpty());
  EXPECT_FALSE(e->isWide());
  a.removeAt(0);
  EXPECT_EQ(a.count, 0);

  a.addCopy(CString("one"));
  a.add(kLong);
  a.addText("three");
  EXPECT_EQ(texts(a), (std::vector<std::string>{"one", kLong, "three"}));
  a.removeAt(0);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(texts(a), (std::vector<std::string>{kLong, "three"}));

  // Clearing frees the strings but keeps a pooled element block.
  for (int i = 0; i < 12; ++i) a.addCopy(CString::fromInt(i, 0, 10));
  ASSERT_FALSE(a.isInline());
  CString** block = a.data;
  int32_t cap = a.capacity;
  a.clear();
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.capacity, cap);
  a.add("again");
  EXPECT_EQ(texts(a), (std::vector<std::string>{"again"}));
  // Destruction frees strings and block; the sanitizer's leak check watches this.
}

TEST(CStringArray, ResizeAssignJoin) {
  CStringArray a;
  a.add("x");
  a.add(kLong);
  a.add("z");
  a.resize(1);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"x"}));
  a.resize(4);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"x", "", "", ""}));
  a[2]->assign("y");

  CStringArray b(a);
  ASSERT_EQ(b.count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_NE(b[i], a[i]);  // own copies
  EXPECT_EQ(texts(b), texts(a));

  // assign replaces the old strings; null slots stay null.
  CStringArray c;
  for (int i = 0; i < 10; ++i) c.add(kLong);
  c.data[3] = nullptr;  // a slot may be null
  b.assign(c);
  EXPECT_EQ(b.count, 10);
  EXPECT_EQ(b[3], nullptr);
  EXPECT_EQ(std::string(b[9]->c_str()), kLong);
  const auto& sameB = b;
  b = sameB;  // self-assignment keeps the content
  EXPECT_EQ(b.count, 10);
  EXPECT_EQ(std::string(b[0]->c_str()), kLong);
  c.resize(3);  // frees indexes 9..3 (3 is null)

  EXPECT_STREQ(a.join(", ").c_str(), "x, , y, ");
  CStringArray d;
  EXPECT_TRUE(d.join(", ").isEmpty());
  d.add("solo");
  EXPECT_STREQ(d.join(CString(" + ")).c_str(), "solo");
  // Wide members make a wide result.
  CString wide("w");
  wide.appendCode(0x20AC);
  d.addCopy(wide);
  CString j = d.join("|");
  ASSERT_TRUE(j.isWide());
  EXPECT_EQ(j.length(), 7);
  EXPECT_EQ(j[6], 0x20ACu);
}

// ---- CByteArray -----------------------------------------------------------------

TEST(CByteArray, InlineAndPooledTransitionsKeepBytes) {
  CByteArray b;
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.data, nullptr);
  ASSERT_TRUE(b.setSize(10));
  EXPECT_TRUE(b.isInline());
  for (int i = 0; i < 10; ++i) b[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(b.setSize(64));
  EXPECT_TRUE(b.isInline());
  ASSERT_TRUE(b.setSize(65));
  EXPECT_FALSE(b.isInline());
  EXPECT_EQ(b.size, 65);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(b[i], i + 1);
  for (int i = 10; i < 65; ++i) b[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(b.setSize(5000));  // large block
  for (int i = 0; i < 65; ++i) ASSERT_EQ(b[i], i + 1);
  ASSERT_TRUE(b.setSize(5));  // smaller: stays in a block, keeps the first bytes
  EXPECT_FALSE(b.isInline());
  EXPECT_EQ(b.size, 5);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(b[i], i + 1);
  ASSERT_TRUE(b.setSize(0));
  EXPECT_EQ(b.size, 0);

  // alloc drops the old contents and picks inline or block by size alone.
  ASSERT_TRUE(b.alloc(64));
  EXPECT_TRUE(b.isInline());
  ASSERT_TRUE(b.alloc(100));
  EXPECT_FALSE(b.isInline());
  EXPECT_EQ(b.size, 100);
  b.reset();
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.data, nullptr);
}

std::vector<uint8_t> bytesOf(const CByteArray& b) {
  return b.size > 0 ? std::vector<uint8_t>(b.data, b.data + b.size) : std::vector<uint8_t>();
}

TEST(CByteArray, CopyMoveAssign) {
  for (int n : {0, 3, 64, 65, 5000}) {
    CByteArray a;
    a.alloc(n);
    for (int i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> want = bytesOf(a);
    CByteArray b(a);
    EXPECT_EQ(bytesOf(b), want);
    EXPECT_TRUE(n == 0 || b.data != a.data);
    CByteArray c;
    c.alloc(70);
    c = a;
    EXPECT_EQ(bytesOf(c), want);
    const auto& sameC = c;
    c = sameC;  // self-assignment
    EXPECT_EQ(bytesOf(c), want);

    const uint8_t* block = a.data;
    CByteArray m(static_cast<CByteArray&&>(a));
    EXPECT_EQ(a.size, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(bytesOf(m), want);
    EXPECT_TRUE(n <= 64 || m.data == block);     // a pooled block is taken over
    EXPECT_TRUE(n == 0 || n > 64 || m.isInline());  // inline bytes are copied
  }
  // Assigning a prefix of the array's own bytes.
  CByteArray s;
  s.alloc(100);
  for (int i = 0; i < 100; ++i) s[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(s.assign(s.data, 40));
  EXPECT_EQ(s.size, 40);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(s[i], i);
}

// ---- CPoolMap -------------------------------------------------------------------

// Checks the red-black and link invariants and returns the number of nodes.
template <class Map>
int checkTree(const Map& m) {
  using Node = typename Map::Node;
  int nodes = 0;
  bool ok = true;
  std::function<int(const CPoolMapLinks*, const CPoolMapLinks*)> walk = [&](const CPoolMapLinks* n,
                                                                           const CPoolMapLinks* parent) -> int {
    if (!n) return 1;
    ++nodes;
    if (n->parent != parent) {
      ADD_FAILURE() << "parent link broken";
      ok = false;
    }
    if (n->red != 0 && n->red != 1) {
      ADD_FAILURE() << "red flag not 0/1";
      ok = false;
    }
    if (n->red && ((n->left && n->left->red) || (n->right && n->right->red))) {
      ADD_FAILURE() << "red node with a red child";
      ok = false;
    }
    const Node* node = static_cast<const Node*>(n);
    if (n->left && !(Map::KeyOrder::compare(static_cast<const Node*>(n->left)->key, node->key) < 0)) {
      ADD_FAILURE() << "left key not smaller";
      ok = false;
    }
    if (n->right && !(Map::KeyOrder::compare(node->key, static_cast<const Node*>(n->right)->key) < 0)) {
      ADD_FAILURE() << "right key not greater";
      ok = false;
    }
    int lh = walk(n->left, n);
    int rh = walk(n->right, n);
    if (lh != rh) {
      ADD_FAILURE() << "black heights differ";
      ok = false;
    }
    return lh + (n->red ? 0 : 1);
  };
  if (m.root && m.root->red) ADD_FAILURE() << "red root";
  walk(m.root, nullptr);
  EXPECT_EQ(nodes, m.count);
  return ok ? nodes : -1;
}

struct Tracked {
  static int live;
  int v = 0;
  Tracked() { ++live; }
  Tracked(const Tracked& o) : v(o.v) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(CPoolMap, InsertOneTwoThreeGivesBlackRootWithRedChildren) {
  bvk::CPoolIntMap<int32_t> m;
  for (int k : {1, 2, 3}) {
    bool inserted = false;
    auto* n = m.findOrInsert(k, &inserted);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(n->value, 0);  // default value
    n->value = k * 10;
  }
  auto* root = m.rootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->key, 2);
  EXPECT_EQ(root->red, 0);
  ASSERT_NE(root->leftNode(), nullptr);
  ASSERT_NE(root->rightNode(), nullptr);
  EXPECT_EQ(root->leftNode()->key, 1);
  EXPECT_EQ(root->leftNode()->red, 1);
  EXPECT_EQ(root->rightNode()->key, 3);
  EXPECT_EQ(root->rightNode()->red, 1);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->leftNode()->parentNode(), root);

  std::vector<int> keys;
  for (auto& n : m) keys.push_back(n.key);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));

  // find-or-insert of an existing key: same node, count unchanged.
  bool inserted = true;
  EXPECT_EQ(m.findOrInsert(2, &inserted), root);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(m.count, 3);
  EXPECT_EQ(root->value, 20);

  EXPECT_EQ(m.find(4), nullptr);
  EXPECT_EQ(*m.get(3), 30);
  EXPECT_EQ(m.lowerBound(0)->key, 1);
  EXPECT_EQ(m.lowerBound(3)->key, 3);
  EXPECT_EQ(m.lowerBound(4), nullptr);
  EXPECT_EQ(m.last()->key, 3);
  EXPECT_EQ(m.prev(m.last())->key, 2);
  EXPECT_TRUE(m.erase(2));
  EXPECT_FALSE(m.erase(2));
  EXPECT_EQ(checkTree(m), 2);
  m.destroy();
  EXPECT_EQ(m.root, nullptr);
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.first(), nullptr);
}

// Random insert/find/remove against std::map, checking contents, order, node
// identity (nodes never move) and the tree invariants along the way.
template <class Map, class Key, class MakeKey>
void runRandomOps(MakeKey makeKey, int keyRange, int ops, uint32_t seed) {
  using Node = typename Map::Node;
  struct Less {
    bool operator()(const Key& a, const Key& b) const { return Map::KeyOrder::compare(a, b) < 0; }
  };
  struct Ref {
    int value;
    Node* node;
  };
  Map m;
  std::map<Key, Ref, Less> ref;
  std::mt19937 rng(seed);
  for (int i = 0; i < ops; ++i) {
    const Key key = makeKey(static_cast<int>(rng() % static_cast<uint32_t>(keyRange)));
    const uint32_t op = rng() % 10;
    auto it = ref.find(key);
    if (op < 4) {  // insert
      bool inserted = false;
      Node* n = m.findOrInsert(key, &inserted);
      ASSERT_NE(n, nullptr);
      ASSERT_EQ(inserted, it == ref.end());
      if (it != ref.end()) {
        ASSERT_EQ(n, it->second.node);
      }
      n->value.v = i;
      ref[key] = Ref{i, n};
    } else if (op < 7) {  // find
      Node* n = m.find(key);
      if (it == ref.end()) {
        ASSERT_EQ(n, nullptr);
      } else {
        ASSERT_EQ(n, it->second.node);
        ASSERT_EQ(n->value.v, it->second.value);
      }
    } else {  // remove, by node or by key
      if (it == ref.end()) {
        ASSERT_FALSE(m.erase(key));
      } else if (op == 7) {
        ASSERT_TRUE(m.erase(key));
        ref.erase(it);
      } else {
        m.remove(m.find(key));
        ref.erase(it);
      }
    }
    ASSERT_EQ(m.count, static_cast<int32_t>(ref.size()));
    ASSERT_EQ(Tracked::live, m.count);
    if (i % 97 == 0 || i == ops - 1) {
      ASSERT_EQ(checkTree(m), m.count) << "after op " << i;
      auto r = ref.begin();
      for (Node* n = m.first(); n; n = Map::next(n), ++r) {
        ASSERT_NE(r, ref.end());
        ASSERT_EQ(Map::KeyOrder::compare(n->key, r->first), 0);
        ASSERT_EQ(n, r->second.node);
        ASSERT_EQ(n->value.v, r->second.value);
      }
      ASSERT_EQ(r, ref.end());
      auto rr = ref.rbegin();
      for (Node* n = m.last(); n; n = Map::prev(n), ++rr) ASSERT_EQ(n, rr->second.node);
      ASSERT_EQ(rr, ref.rend());
    }
  }
  // Copy and move keep the content; destruction releases every value.
  Map copy(m);
  ASSERT_EQ(checkTree(copy), m.count);
  ASSERT_EQ(Tracked::live, 2 * m.count);
  Map moved(static_cast<Map&&>(copy));
  EXPECT_EQ(copy.count, 0);
  EXPECT_EQ(copy.root, nullptr);
  auto r = ref.begin();
  for (auto& n : moved) {
    ASSERT_EQ(Map::KeyOrder::compare(n.key, r->first), 0);
    ASSERT_EQ(n.value.v, r->second.value);
    ++r;
  }
  moved.destroy();
  m.destroy();
  EXPECT_EQ(Tracked::live, 0);
}

TEST(CPoolMap, RandomOpsIntKeys) {
  runRandomOps<bvk::CPoolIntMap<Tracked>, int32_t>([](int k) { return static_cast<int32_t>(k * 7 - 3000); }, 1500,
                                                   40000, 12345u);
  // Ascending and descending runs (the rotation-heavy cases).
  bvk::CPoolIntMap<int32_t> m;
  for (int i = 0; i < 1000; ++i) m.findOrInsert(i);
  EXPECT_EQ(checkTree(m), 1000);
  for (int i = 999; i >= 500; --i) m.erase(i);
  EXPECT_EQ(checkTree(m), 500);
  for (int i = -1; i >= -1000; --i) m.findOrInsert(i);
  EXPECT_EQ(checkTree(m), 1500);
  for (int i = -1000; i < 500; i += 2) m.erase(i);
  EXPECT_EQ(checkTree(m), 750);
}

TEST(CPoolMap, RandomOpsStringKeys) {
  // Narrow keys of varied lengths (inline and heap buffers), some wide.
  auto makeKey = [](int k) {
    CString s = CString::fromInt(k * 37 % 1000, k % 3, 16);
    if (k % 5 == 0) s.append("-a key long enough for a heap buffer");
    if (k % 7 == 0) s.appendCode(0x100 + static_cast<uint32_t>(k));
    return s;
  };
  runRandomOps<bvk::CPoolStringMap<Tracked>, CString>(makeKey, 800, 30000, 777u);
}

TEST(CPoolMap, StringValuesAndAddressKeys) {
  bvk::CPoolStringMap<> m;  // string to string
  m.findOrInsert(CString("b"))->value.assign(kLong);
  EXPECT_TRUE(m.findOrInsert(CString("a"))->value.isEmpty());  // default: empty string
  m.insert(CString("c"), CString("3"));
  std::string walk;
  for (auto& n : m) walk += std::string(n.key.c_str()) + "=" + n.value.c_str() + ";";
  EXPECT_EQ(walk, std::string("a=;b=") + kLong + ";c=3;");
  m.erase(CString("b"));  // its heap-buffered value is released

  bvk::CPoolAddrMap<int32_t> addrs;
  int objs[3];
  for (auto& o : objs) addrs.findOrInsert(reinterpret_cast<uint64_t>(&o));
  EXPECT_EQ(addrs.count, 3);
  EXPECT_TRUE(addrs.contains(reinterpret_cast<uint64_t>(&objs[1])));
  EXPECT_EQ(addrs.first()->key, reinterpret_cast<uint64_t>(&objs[0]));

  // Maps as values of maps (the by-name child index shape).
  bvk::CPoolStringMap<bvk::CPoolIntMap<void*>> nested;
  nested.findOrInsert(CString("knob"))->value.insert(2, &objs[2]);
  nested.findOrInsert(CString("knob"))->value.insert(0, &objs[0]);
  EXPECT_EQ(nested.find(CString("knob"))->value.count, 2);
  EXPECT_EQ(nested.find(CString("knob"))->value.first()->value, &objs[0]);
}

}  // namespace
