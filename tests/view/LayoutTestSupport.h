// Helpers of the layout tests: an update handler that records what it is told, and
// small trees of areas built by name.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"
#include "core/CoreTestSupport.h"

namespace bvk {
inline std::ostream& operator<<(std::ostream& os, const CRect& r) {
  return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
}  // namespace bvk

namespace layouttest {

using bvk::CRect;
using bvk::CViewArea;

// Records every area update and re-measure request.
struct Recorder : bvk::CViewAreaUpdateHandler {
  std::vector<std::pair<CRect, CRect>> updates;
  int compactCalls = 0;
  [[nodiscard]] bvk::CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override {
    updates.emplace_back(total, clip);
    return nullptr;
  }
  [[nodiscard]] bvk::CError* updateCompactSize() override {
    ++compactCalls;
    return nullptr;
  }
};

// A tree of named areas, each with its own recorder. The root is "root"; areas are
// destroyed children first, the root last.
class Tree {
 public:
  struct Node {
    Recorder recorder;
    std::unique_ptr<CViewArea> area;
  };

  Tree(double width, double height) {
    auto n = std::make_unique<Node>();
    n->area = std::make_unique<CViewArea>(&n->recorder, nullptr, false);
    m_nodes["root"] = n.get();
    m_order.push_back(std::move(n));
    root().setWidth(width);
    root().setHeight(height);
  }
  ~Tree() {
    while (!m_order.empty()) m_order.pop_back();
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  CViewArea& root() { return *m_nodes.at("root")->area; }
  CViewArea& operator[](const std::string& name) { return *m_nodes.at(name)->area; }
  Recorder& recorder(const std::string& name) { return m_nodes.at(name)->recorder; }
  bool has(const std::string& name) const { return m_nodes.count(name) != 0; }

  CViewArea& add(const std::string& name, const std::string& parent, int placement, bool scrollable = false) {
    auto n = std::make_unique<Node>();
    n->area = std::make_unique<CViewArea>(&n->recorder, &(*this)[parent], scrollable);
    n->area->setPlacement(placement);
    CViewArea& a = *n->area;
    m_nodes[name] = n.get();
    m_order.push_back(std::move(n));
    return a;
  }

  // Destroys one area (it must have no children left).
  void remove(const std::string& name) {
    Node* n = m_nodes.at(name);
    m_nodes.erase(name);
    for (auto it = m_order.begin(); it != m_order.end(); ++it)
      if (it->get() == n) {
        m_order.erase(it);
        break;
      }
  }

  // Runs the layout pass and fails the test on an error.
  void layout() {
    bvk::CError* err = root().layout();
    EXPECT_EQ(err, nullptr) << bvk::CError::toString(err).c_str();
    bvk::CError::destroy(err);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& kv : m_nodes) out.push_back(kv.first);
    return out;
  }

 private:
  std::map<std::string, Node*> m_nodes;
  std::vector<std::unique_ptr<Node>> m_order;
};

}  // namespace layouttest
