// The keyboard in the editor's windows, on a bare X server and under a window manager
// (openbox, skipped when it is not installed): a click in a window gives it the keys, so
// that typing reaches each text field of each window with the pointer elsewhere (on the
// field's window, away from the field, or off the editor), and the preset manager's list
// takes its keys the same way; Escape closes each window with the pointer anywhere in
// it; a key the editor does not use reaches the host, from the editor's window and
// through the view's onKeyDown; an XEmbed embedder is asked for its focus instead of
// losing it.
#include <algorithm>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"
#include "pluginterfaces/gui/iplugview.h"

// A namespace of its own: the program builds its files as one unit.
namespace clickthrough_keyboard {

using namespace clickthrough;

// VST 3's virtual keys the cases hand to the view (Steinberg's VirtualKeyCodes).
constexpr Steinberg::int16 kVstReturn = 4, kVstEscape = 6, kVstSpace = 7, kVstF5 = 44;

class Keyboard : public OnDesk {
 protected:
  // Editor pixels of a point of a window on the screen (the window manager may have
  // moved the editor's window from where it was put).
  void toEditor(const TopWindow& w, int& x, int& y) {
    int ox = 0, oy = 0;
    editor->origin(ox, oy);
    x = w.x + x - ox;
    y = w.y + y - oy;
  }
  void pointAt(const TopWindow& w, int x, int y) {
    toEditor(w, x, y);
    editor->moveTo(x, y);
  }
  void clickAt(const TopWindow& w, int x, int y) {
    toEditor(w, x, y);
    click(x, y);
  }
  Box boxIn(const TopWindow& w, const Box& b) { return Box{w.x + b.x, w.y + b.y, b.width, b.height}; }
  // A click that opens a text field (window pixels): waited for until the field's part of
  // the window shows otherwise (the edit box, or a list's new row and its edit box).
  void openField(const TopWindow& w, int x, int y, const Box& text, const std::string& what) {
    const Pixels before = look(text);
    clickAt(w, x, y);
    changedFrom(text, before, "the edit box of the " + what);
  }
  // Where the field's part of the window changed once the typed text shows there (at
  // least 16 pixels wide).
  Box typedInto(const Box& text, const Pixels& before) {
    Box changed;
    steady("the typed text", [&] { return look(text); }, [&](const Pixels& p) {
      changed = changedBox(before, p, text);
      return changed.width >= 16;
    });
    return changed;
  }
  TopWindow editorBox() {
    TopWindow e;
    editor->origin(e.x, e.y);
    e.width = editor->width();
    e.height = editor->height();
    return e;
  }

  // Opens a window as a user does, through the windows it is opened from ("settings",
  // "colours", "global settings", "change history", "routing", "routing presets",
  // "preset manager"); the newest window, id 0 when it did not open.
  TopWindow openWindow(const std::string& name) {
    park();
    auto opened = [&](const std::vector<TopWindow>& before) { return ClickThrough::opened(name, before); };
    if (name == "settings") {
      click(525, 15);
      return opened({});
    }
    if (name == "routing") {
      click(427, 41);
      return opened({});
    }
    if (name == "preset manager") {
      click(551, 15);
      return opened({});
    }
    const bool fromSettings = name == "colours" || name == "global settings" || name == "change history";
    const TopWindow parent = openWindow(fromSettings ? "settings" : "routing");
    if (parent.id == 0) return parent;
    if (name == "colours") clickAt(parent, 167, 93);
    if (name == "global settings") clickAt(parent, 70, 155);
    if (name == "change history") clickAt(parent, 212, 155);
    if (name == "routing presets") clickAt(parent, 341, 217);
    return opened({parent});
  }
};

// A text field of a window: the click that opens it (window pixels; the editor's own
// window is "editor"), the part of the window the typed text shows in, and what is typed
// (keysym names; letters when none are given).
struct FieldCase {
  const char* name;
  const char* window;
  int x, y;
  Box text;
  std::vector<const char*> keys = {"a", "b", "a", "b"};
};

const FieldCase kFields[] = {
    {"program name", "editor", 192, 15, Box{130, 5, 124, 20}},
    {"Output's read-out", "editor", 181, 248, Box{150, 238, 62, 20}, {"minus", "1", "2", "1"}},
    {"group name", "routing", 128, 186, Box{102, 176, 410, 20}},
    {"routing presets' new bank", "routing presets", 51, 240, Box{9, 38, 172, 182}},
    {"routing presets' new preset", "routing presets", 226, 240, Box{202, 38, 220, 182}},
    {"preset manager's new bank", "preset manager", 51, 240, Box{9, 38, 172, 182}},
    {"preset manager's new preset", "preset manager", 226, 240, Box{202, 38, 220, 182}},
    {"colour tone", "colours", 265, 290, Box{232, 280, 64, 20}},
};

TEST_P(Keyboard, TypingReachesEachTextFieldWithThePointerElsewhere) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(c.name);
    const bool inEditor = std::string(c.window) == "editor";
    const TopWindow w = inEditor ? editorBox() : openWindow(c.window);
    ASSERT_TRUE(inEditor || w.id != 0) << c.window << " did not open";
    const Box text = boxIn(w, c.text);
    ASSERT_NO_FATAL_FAILURE(openField(w, c.x, c.y, text, c.name));
    // The pointer away from the field: on the window's title bar, or off the editor.
    if (inEditor)
      pointAt(w, -60, 40);
    else
      pointAt(w, w.width / 2, 8);
    const std::vector<uint8_t> before = look(text);
    for (const char* k : c.keys) key(k);
    const Box changed = typedInto(text, before);
    if (changed.width < 16 || std::getenv("KB_PICS")) keepPicture(std::string("typed into ") + c.name);
    EXPECT_GE(changed.width, 16) << "the typed text does not show in the field: " << describe(changed);
    // Escape leaves the field as it was (the cases after this one see the editor as it
    // started), then closes the windows.
    key("Escape");
    if (!closeAll()) {
      keepPicture(std::string("not closed after typing into ") + c.name);
      ADD_FAILURE() << "a window stays open after Escape; focus " << editor->focusWindow() << ", windows " << windows().size();
      for (const TopWindow& o : windows()) ADD_FAILURE() << o.id << " " << describe(Box{o.x, o.y, o.width, o.height});
      ASSERT_TRUE(closeAll());
    }
  }
}

// A host that speaks XEmbed, keeps the keyboard on its own window and passes no keys
// on: each window of the editor that takes typed text still gets the keys at a click,
// with the pointer on its title bar, and Escape closes it.
TEST_P(Keyboard, AWindowTakesItsKeysInAHostThatPassesNoneOn) {
  editor->speakXEmbed();
  for (const char* field : {"group name", "preset manager's new bank", "colour tone"}) {
    SCOPED_TRACE(field);
    const auto c = std::find_if(std::begin(kFields), std::end(kFields),
                                [&](const FieldCase& f) { return std::string(f.name) == field; });
    ASSERT_NE(c, std::end(kFields));
    const TopWindow w = openWindow(c->window);
    ASSERT_NE(w.id, 0u) << c->window << " did not open";
    // It stays above the host's window: transient for it (its client window, inside a
    // window manager's frame).
    EXPECT_EQ(w.transientFor, editor->parentWindow());
    const Box text = boxIn(w, c->text);
    ASSERT_NO_FATAL_FAILURE(openField(w, c->x, c->y, text, c->name));
    pointAt(w, w.width / 2, 8);
    const std::vector<uint8_t> before = look(text);
    for (const char* k : c->keys) key(k);
    const Box changed = typedInto(text, before);
    if (changed.width < 16 || std::getenv("KB_PICS")) keepPicture(std::string("keys for ") + field);
    EXPECT_GE(changed.width, 16) << "the typed text does not show in the field: " << describe(changed);
    // The first Escape leaves the field, the next one closes the window.
    key("Escape");
    key("Escape");
    const bool closed = waitClosed(w, c->window);
    if (!closed) keepPicture(std::string("open after Escape with ") + field);
    EXPECT_TRUE(closed) << c->window << " did not close on Escape";
    ASSERT_TRUE(closeAll());
  }
}

TEST_P(Keyboard, ThePresetManagersListTakesItsKeysWithThePointerElsewhere) {
  uint32_t program = 0;
  ASSERT_TRUE(plugin->findParam("Program", program));
  ASSERT_LT(plugin->paramValue(program), 1.0);
  const TopWindow w = openWindow("preset manager");
  ASSERT_NE(w.id, 0u) << "the preset manager did not open";
  clickAt(w, 60, 45);   // the session bank (a case before may have added banks)
  clickAt(w, 310, 45);  // its first preset
  pointAt(w, w.width / 2, 8);
  key("End");
  key("Return");
  waitUntil("the last preset to load", [&] { return plugin->paramValue(program) == 1.0; });
  EXPECT_DOUBLE_EQ(plugin->paramValue(program), 1.0) << "the last preset was not loaded";
  EXPECT_TRUE(closeAll());
}

TEST_P(Keyboard, EscapeClosesEachWindowWithThePointerAnywhereInIt) {
  const char* const names[] = {"settings", "colours",         "global settings", "change history",
                               "routing",  "routing presets", "preset manager"};
  for (const char* name : names) {
    for (const int corner : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (corner ? ", bottom right" : ", title bar"));
      const TopWindow w = openWindow(name);
      ASSERT_NE(w.id, 0u) << name << " did not open";
      pointAt(w, corner ? w.width - 5 : 20, corner ? w.height - 5 : 8);
      key("Escape");
      const bool closed = waitClosed(w, name);
      if (!closed) keepPicture(std::string(name) + " after Escape");
      EXPECT_TRUE(closed) << name << " did not close on Escape";
      ASSERT_TRUE(closeAll());
    }
  }
}

TEST_P(Keyboard, AKeyTheEditorDoesNotUseReachesTheHost) {
  editor->hostKeys();
  // A click on the editor where no control is gives it the keys; the host still hears
  // those the editor does not use.
  std::vector<std::string> heard;
  auto hostHeard = [&](const char* name) {
    const std::vector<std::string> more = editor->hostKeys();
    heard.insert(heard.end(), more.begin(), more.end());
    return std::find(heard.begin(), heard.end(), name) != heard.end();
  };
  click(40, 12);
  editor->moveTo(-60, 40);
  key("F5");
  key("space");
  waitUntil("the host to hear the space bar", [&] { return hostHeard("space"); });
  EXPECT_NE(std::find(heard.begin(), heard.end(), "F5"), heard.end()) << "the host did not hear F5";
  EXPECT_NE(std::find(heard.begin(), heard.end(), "space"), heard.end()) << "the host did not hear the space bar";
  // While a text field has the keys, its characters are the editor's; F5 is still not
  // (the keys come in order: once the host heard F5, it would have heard the x before).
  const Box name = boxIn(editorBox(), Box{130, 5, 124, 20});
  const Pixels shown = look(name);
  click(192, 15);
  changedFrom(name, shown, "the name's edit box");
  editor->moveTo(-60, 40);
  heard.clear();
  key("x");
  key("F5");
  key("Escape");
  waitUntil("the host to hear F5", [&] { return hostHeard("F5"); });
  EXPECT_EQ(std::find(heard.begin(), heard.end(), "x"), heard.end()) << "the host heard a key typed into the field";
  EXPECT_NE(std::find(heard.begin(), heard.end(), "F5"), heard.end()) << "the host did not hear F5";
}

TEST_P(Keyboard, AHostThatForwardsKeysReachesTheEditorThroughOnKeyDown) {
  Steinberg::IPlugView* view = editor->view();
  uint32_t program = 0;
  ASSERT_TRUE(plugin->findParam("Program", program));
  auto programName = [&]() {
    std::string text;
    EXPECT_TRUE(plugin->paramText(program, plugin->paramValue(program), text));
    return text;
  };
  // Nothing has the keys: the host keeps them.
  EXPECT_EQ(view->onKeyDown(0, kVstF5, 0), Steinberg::kResultFalse);
  EXPECT_EQ(view->onKeyDown(' ', kVstSpace, 0), Steinberg::kResultFalse);
  EXPECT_EQ(view->onKeyUp(' ', kVstSpace, 0), Steinberg::kResultFalse);
  // The program's name field takes the characters, Return and its release.
  const Box name = boxIn(editorBox(), Box{130, 5, 124, 20});
  const Pixels shown = look(name);
  click(192, 15);
  changedFrom(name, shown, "the name's edit box");
  for (const char c : {'Z', 'u'}) {
    EXPECT_EQ(view->onKeyDown(static_cast<Steinberg::char16>(c), 0, 0), Steinberg::kResultTrue) << c;
    EXPECT_EQ(view->onKeyUp(static_cast<Steinberg::char16>(c), 0, 0), Steinberg::kResultTrue) << c;
  }
  EXPECT_EQ(view->onKeyDown(0, kVstF5, 0), Steinberg::kResultFalse) << "F5 is the host's while typing";
  EXPECT_EQ(view->onKeyDown(0, kVstReturn, 0), Steinberg::kResultTrue);
  waitUntil("the program renamed", [&] { return programName() == "Zu"; });
  EXPECT_EQ(programName(), "Zu");
  // Escape closes the open window.
  const TopWindow settings = openWindow("settings");
  ASSERT_NE(settings.id, 0u);
  EXPECT_EQ(view->onKeyDown(0, kVstEscape, 0), Steinberg::kResultTrue);
  EXPECT_TRUE(waitClosed(settings, "the settings")) << "Escape from the host did not close the Settings";
  EXPECT_EQ(view->onKeyDown(0, kVstEscape, 0), Steinberg::kResultFalse) << "Escape with nothing to close";
}

TEST_P(Keyboard, AnXEmbedEmbedderIsAskedForItsFocus) {
  editor->speakXEmbed();
  run(0.3);
  click(40, 12);
  std::vector<long> sent;
  waitUntil("XEMBED_REQUEST_FOCUS", [&] {
    const std::vector<long> more = editor->pumpXEmbed();
    sent.insert(sent.end(), more.begin(), more.end());
    return std::find(sent.begin(), sent.end(), 3L) != sent.end();
  });
  EXPECT_NE(std::find(sent.begin(), sent.end(), 3L), sent.end()) << "no XEMBED_REQUEST_FOCUS after a click";
  EXPECT_NE(editor->focusWindow(), editor->editorWindow()) << "the editor took the focus from its embedder";
  // With the embedder's focus given, a further click asks no more (looked at a while
  // after).
  run(0.3);
  click(40, 12);
  run(0.3);
  sent = editor->pumpXEmbed();
  EXPECT_EQ(std::find(sent.begin(), sent.end(), 3L), sent.end()) << "asked again while it has the focus";
}

// One suite for each desk, so that the two run side by side.
INSTANTIATE_TEST_SUITE_P(NoWindowManager, Keyboard, ::testing::Values(Desk::bare));
INSTANTIATE_TEST_SUITE_P(Openbox, Keyboard, ::testing::Values(Desk::openbox));

}  // namespace clickthrough_keyboard
