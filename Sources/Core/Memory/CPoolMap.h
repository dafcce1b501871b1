// Ordered map as a red-black tree whose nodes are blocks of the pooled allocator.
// Header {root, count}; node {left, right, parent, red flag, key, value}. Nodes never
// move while they are in the map: a node (and its value) keeps its address until it
// is removed. The map takes no lock.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "Core/Text/CString.h"
#include "Platform/CMemPool.h"

namespace bvk {

// The link fields every node starts with. Red flag: 1 red, 0 black.
struct CPoolMapLinks {
  CPoolMapLinks* left = nullptr;
  CPoolMapLinks* right = nullptr;
  CPoolMapLinks* parent = nullptr;  // null at the root
  int32_t red = 1;
};

// Tree operations on the links alone, shared by every key and value type.
struct CPoolMapTree {
  // Rebalances after `node` was linked in as a red leaf (or as the root).
  static void insertFixup(CPoolMapLinks** root, CPoolMapLinks* node);
  // Unlinks `node` and rebalances; the node itself is left to the caller.
  static void unlink(CPoolMapLinks** root, CPoolMapLinks* node);
  static CPoolMapLinks* first(CPoolMapLinks* root);
  static CPoolMapLinks* last(CPoolMapLinks* root);
  static CPoolMapLinks* next(const CPoolMapLinks* node);
  static CPoolMapLinks* prev(const CPoolMapLinks* node);
};

// Three-way key order; only the sign counts.
template <class K>
struct CPoolMapOrder {
  static int compare(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
};
// Framework strings are ordered by CString::compare.
template <>
struct CPoolMapOrder<CString> {
  static int compare(const CString& a, const CString& b) { return CString::compare(a, b); }
};

// Strings ordered by every character (CString::compareWhole): for keys that come from
// outside and may hold a NUL.
struct CPoolMapWholeStringOrder {
  static int compare(const CString& a, const CString& b) { return CString::compareWhole(a, b); }
};

template <class K, class V, class Order = CPoolMapOrder<K>>
class CPoolMap {
 public:
  using KeyType = K;
  using ValueType = V;
  using KeyOrder = Order;

  struct Node : CPoolMapLinks {
    K key;
    V value;
    explicit Node(const K& k) : key(k), value() {}
    Node* leftNode() const { return static_cast<Node*>(left); }
    Node* rightNode() const { return static_cast<Node*>(right); }
    Node* parentNode() const { return static_cast<Node*>(parent); }
  };

  CPoolMapLinks* root = nullptr;
  int32_t count = 0;

  CPoolMap() = default;
  ~CPoolMap() { destroy(); }
  CPoolMap(CPoolMap&& other) noexcept : root(other.root), count(other.count) {
    other.root = nullptr;
    other.count = 0;
  }
  CPoolMap& operator=(CPoolMap&& other) noexcept {
    if (this != &other) {
      destroy();
      root = other.root;
      count = other.count;
      other.root = nullptr;
      other.count = 0;
    }
    return *this;
  }
  // Copies insert every entry of the source (keys and values copied).
  CPoolMap(const CPoolMap& other) { assign(other); }
  CPoolMap& operator=(const CPoolMap& other) {
    if (this != &other) assign(other);
    return *this;
  }

  Node* rootNode() const { return static_cast<Node*>(root); }
  bool empty() const { return count == 0; }

  // The node with the key, or null.
  Node* find(const K& key) const {
    CPoolMapLinks* n = root;
    while (n) {
      const int c = Order::compare(static_cast<Node*>(n)->key, key);
      if (c == 0) return static_cast<Node*>(n);
      n = c < 0 ? n->right : n->left;
    }
    return nullptr;
  }

  // The first node whose key is not below the key, or null.
  Node* lowerBound(const K& key) const {
    CPoolMapLinks* n = root;
    CPoolMapLinks* best = nullptr;
    while (n) {
      if (Order::compare(static_cast<Node*>(n)->key, key) < 0) {
        n = n->right;
      } else {
        best = n;
        n = n->left;
      }
    }
    return static_cast<Node*>(best);
  }

  // The existing node with the key, or a new node holding a copy of the key and a
  // default (value-initialised) value. Null only when no memory was obtained.
  Node* findOrInsert(const K& key, bool* inserted = nullptr) {
    if (inserted) *inserted = false;
    CPoolMapLinks* parent = nullptr;
    CPoolMapLinks* n = root;
    int c = 0;
    while (n) {
      c = Order::compare(static_cast<Node*>(n)->key, key);
      if (c == 0) return static_cast<Node*>(n);
      parent = n;
      n = c < 0 ? n->right : n->left;
    }
    void* block = memAlloc(sizeof(Node));
    if (!block) return nullptr;
    Node* node = new (block) Node(key);
    node->parent = parent;
    if (!parent) {
      node->red = 0;
      root = node;
    } else {
      if (c > 0)
        parent->left = node;
      else
        parent->right = node;
      CPoolMapTree::insertFixup(&root, node);
    }
    ++count;
    if (inserted) *inserted = true;
    return node;
  }

  // Find-or-insert, then the value is set. Null only when no memory was obtained.
  Node* insert(const K& key, const V& value) {
    Node* n = findOrInsert(key);
    if (n) n->value = value;
    return n;
  }

  // Pointer to the value of the key, or null.
  V* get(const K& key) const {
    Node* n = find(key);
    return n ? &n->value : nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // Unlinks the node, destroys its key and value and returns its block.
  void remove(Node* node) {
    CPoolMapTree::unlink(&root, node);
    --count;
    node->~Node();
    memFree(node);
  }

  // Removes the key's node; false when the key is absent.
  bool erase(const K& key) {
    Node* n = find(key);
    if (!n) return false;
    remove(n);
    return true;
  }

  // Releases every node (post-order).
  void destroy() {
    destroySubtree(root);
    root = nullptr;
    count = 0;
  }

  // In-order walk, ascending keys.
  Node* first() const { return static_cast<Node*>(CPoolMapTree::first(root)); }
  Node* last() const { return static_cast<Node*>(CPoolMapTree::last(root)); }
  static Node* next(const Node* n) { return static_cast<Node*>(CPoolMapTree::next(n)); }
  static Node* prev(const Node* n) { return static_cast<Node*>(CPoolMapTree::prev(n)); }

  class iterator {
   public:
    explicit iterator(Node* n) : node(n) {}
    Node& operator*() const { return *node; }
    Node* operator->() const { return node; }
    iterator& operator++() {
      node = next(node);
      return *this;
    }
    bool operator==(const iterator& o) const { return node == o.node; }
    bool operator!=(const iterator& o) const { return node != o.node; }
    Node* node;
  };
  iterator begin() const { return iterator(first()); }
  iterator end() const { return iterator(nullptr); }

 private:
  // Post-order: left subtree, right subtree, then the node (depth <= 2 log2 count).
  static void destroySubtree(CPoolMapLinks* n) {
    if (!n) return;
    destroySubtree(n->left);
    destroySubtree(n->right);
    Node* node = static_cast<Node*>(n);
    node->~Node();
    memFree(node);
  }
  void assign(const CPoolMap& other) {
    destroy();
    for (Node* n = other.first(); n; n = next(n)) insert(n->key, n->value);
  }
};

// The instances in use: string keys, 32-bit integer keys, object-address keys.
template <class V = CString>
using CPoolStringMap = CPoolMap<CString, V>;
template <class V = CString>
using CPoolWholeStringMap = CPoolMap<CString, V, CPoolMapWholeStringOrder>;
template <class V>
using CPoolIntMap = CPoolMap<int32_t, V>;
template <class V>
using CPoolAddrMap = CPoolMap<uint64_t, V>;

}  // namespace bvk
