// Backend choice of the process clipboard and the in-memory clipboard.
#include "Platform/CClipboard.h"

#include <atomic>
#include <memory>

namespace bvk {

namespace {

std::atomic<CClipboard*> installedClipboard{nullptr};
std::atomic<CClipboard::SystemOpener> systemOpener{nullptr};

// The default clipboard, made at the first call that needs it and destroyed at exit
// (which stops a system backend's event thread and closes its connection).
CClipboard& defaultClipboard() {
  static std::unique_ptr<CClipboard> clipboard = []() -> std::unique_ptr<CClipboard> {
    if (CClipboard::SystemOpener open = systemOpener.load(std::memory_order_acquire)) {
      if (std::unique_ptr<CClipboard> system = open()) return system;
    }
    return std::unique_ptr<CClipboard>(new CClipboardMemory());
  }();
  return *clipboard;
}

}  // namespace

CClipboard::~CClipboard() = default;

CClipboard& CClipboard::current() {
  if (CClipboard* c = installedClipboard.load(std::memory_order_acquire)) return *c;
  return defaultClipboard();
}

CClipboard* CClipboard::setCurrent(CClipboard* clipboard) {
  return installedClipboard.exchange(clipboard, std::memory_order_acq_rel);
}

void CClipboard::setSystemOpener(SystemOpener opener) { systemOpener.store(opener, std::memory_order_release); }

// ---- in-memory clipboard ------------------------------------------------------------

bool CClipboardMemory::synchronize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_unavailable;
}

int32_t CClipboardMemory::getItemCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_unavailable || m_countUnreadable) return -1;
  return static_cast<int32_t>(m_items.size());
}

bool CClipboardMemory::getItemFlavors(int32_t item, std::vector<Flavor>& flavors) {
  std::lock_guard<std::mutex> lock(m_mutex);
  flavors.clear();
  if (item < 1 || item > static_cast<int32_t>(m_items.size())) return false;
  const Item& it = m_items[static_cast<size_t>(item - 1)];
  if (it.unreadable) return false;
  for (size_t i = 0; i < it.flavors.size(); ++i) {
    Flavor f;
    f.type = it.flavors[i].type;
    f.kind = it.flavors[i].kind;
    f.index = static_cast<int32_t>(i);
    flavors.push_back(f);
  }
  return true;
}

bool CClipboardMemory::copyFlavorData(int32_t item, const Flavor& flavor, std::string& data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  data.clear();
  if (item < 1 || item > static_cast<int32_t>(m_items.size())) return false;
  const Item& it = m_items[static_cast<size_t>(item - 1)];
  if (flavor.index < 0 || flavor.index >= static_cast<int32_t>(it.flavors.size())) return false;
  const StoredFlavor& f = it.flavors[static_cast<size_t>(flavor.index)];
  if (f.copyFails || f.type != flavor.type) return false;
  data = f.data;
  return true;
}

bool CClipboardMemory::setUtf8Text(const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_unavailable) return false;
  StoredFlavor f;
  f.type = utf8Type;
  f.kind = flavorUtf8;
  if (count) f.data.assign(bytes, count);
  Item item;
  item.flavors.push_back(f);
  m_items.clear();
  m_items.push_back(item);
  return true;
}

void CClipboardMemory::setItems(const std::vector<Item>& items) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_items = items;
}

std::vector<CClipboardMemory::Item> CClipboardMemory::getItems() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_items;
}

void CClipboardMemory::setUnavailable(bool unavailable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_unavailable = unavailable;
}

void CClipboardMemory::setCountUnreadable(bool unreadable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_countUnreadable = unreadable;
}

}  // namespace bvk
