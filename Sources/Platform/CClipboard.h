// The system clipboard as the framework sees it: a list of items, each offering its
// data in one or more flavours in the clipboard's own order. Reading is a short
// session (synchronize, then the item and flavour queries); writing replaces the
// whole clipboard with one item that holds one UTF-8 text flavour.
//
// Two backends exist: the X11 CLIPBOARD selection (CClipboardX11.h, in the window
// system's library), chosen when that library is present and a display can be opened,
// and the in-memory clipboard below, used by headless programs, without a display and
// by the tests. The text conversions live in CSystem (CSystemClipboard.cpp);
// a backend only classifies flavours and moves bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bvk {

class CClipboard {
 public:
  // The text class of a flavour: the first of the three text classes its type
  // belongs to (a more specific type counts as the class it specialises).
  enum FlavorKind : int32_t {
    flavorOther = 0,  // no text (an image, a target list, ...)
    flavorUtf16 = 1,  // UTF-16 units in host byte order
    flavorUtf8 = 2,   // UTF-8 bytes
    flavorPlain = 3,  // bytes taken one character each
  };

  struct Flavor {
    std::string type;       // the backend's type name ("UTF8_STRING", "image/png", ...)
    int32_t kind = flavorOther;
    int32_t index = 0;      // position in the item's flavour list, for the backend
  };

  CClipboard() = default;
  CClipboard(const CClipboard&) = delete;
  CClipboard& operator=(const CClipboard&) = delete;
  virtual ~CClipboard();

  // Brings the view of the clipboard up to date; false when it cannot be reached.
  virtual bool synchronize() = 0;
  // Number of items after the last synchronize; -1 when it cannot be read.
  virtual int32_t getItemCount() = 0;
  // The flavours of an item (1..count) in the clipboard's order; false when the
  // item cannot be read.
  virtual bool getItemFlavors(int32_t item, std::vector<Flavor>& flavors) = 0;
  // The bytes of one flavour of an item; false when they cannot be copied.
  virtual bool copyFlavorData(int32_t item, const Flavor& flavor, std::string& data) = 0;
  // Replaces the clipboard with one item holding the UTF-8 text (count bytes, no
  // terminator); false when the clipboard could not be taken (it is unchanged then).
  virtual bool setUtf8Text(const char* bytes, size_t count) = 0;

  // The process's clipboard, never null: the installed one (setCurrent), else the
  // system clipboard that the registered opener gives at the first call (the X11
  // clipboard of the display named by DISPLAY), else the process's in-memory
  // clipboard. The default lives until exit.
  static CClipboard& current();
  // Registers the system clipboard's opener: the window system's library does so when
  // it opens its display, before the editor's first clipboard call. The opener gives
  // null when the system clipboard cannot be reached.
  using SystemOpener = std::unique_ptr<CClipboard> (*)();
  static void setSystemOpener(SystemOpener opener);
  // Installs a clipboard for the process; null goes back to the default choice. The
  // caller keeps ownership and uninstalls it before destroying it. Returns the one
  // installed before (null when the default was in use).
  static CClipboard* setCurrent(CClipboard* clipboard);
};

// The in-memory clipboard: the backend without a display, and the test double. It
// holds items with typed flavours; each call locks its own mutex.
class CClipboardMemory : public CClipboard {
 public:
  struct StoredFlavor {
    std::string type;
    int32_t kind = flavorOther;
    std::string data;
    bool copyFails = false;  // copyFlavorData refuses this flavour
  };
  struct Item {
    std::vector<StoredFlavor> flavors;
    bool unreadable = false;  // getItemFlavors refuses this item
  };

  // The type name of the UTF-8 text flavour that setUtf8Text stores.
  static constexpr const char* utf8Type = "public.utf8-plain-text";

  CClipboardMemory() = default;
  ~CClipboardMemory() override = default;

  bool synchronize() override;
  int32_t getItemCount() override;
  bool getItemFlavors(int32_t item, std::vector<Flavor>& flavors) override;
  bool copyFlavorData(int32_t item, const Flavor& flavor, std::string& data) override;
  bool setUtf8Text(const char* bytes, size_t count) override;

  // Replaces / returns the whole contents.
  void setItems(const std::vector<Item>& items);
  std::vector<Item> getItems() const;
  // An unavailable clipboard fails synchronize and setUtf8Text (as one that cannot be
  // opened); false by default.
  void setUnavailable(bool unavailable);
  // Makes getItemCount fail (-1) while set.
  void setCountUnreadable(bool unreadable);

 private:
  mutable std::mutex m_mutex;
  std::vector<Item> m_items;
  bool m_unavailable = false;
  bool m_countUnreadable = false;
};

}  // namespace bvk
