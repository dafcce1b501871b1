// The row of choice buttons.
#include "UI/Controls/Buttons/CSelector.h"

#include "UI/Params/CValueList.h"

namespace bvk {

CError* CSelector::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  separator = getAttrString("separator-char");
  titleList.init(this, emptyString, emptyString, nullptr, CString("button-title-list"));
  titleList.linkEvent(CString(CValueList::valuesChangedEvent), CString("rebuild-buttons"));
  if (CError* err = rebuildButtons()) return BVK_NOTE(err, getFullName());
  if (CError* err = setActiveButton(getAttrInt("active-button"), false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CString CSelector::valuePart(const CString& title) const {
  if (separator.isEmpty()) return title;
  const int32_t at = title.findLast(separator, -1);
  if (at < 0) return title;
  return title.substring(at + separator.length(), title.length());
}

CError* CSelector::rebuildButtons() {
  CString previous;
  for (int32_t i = 0; i < buttons.count; ++i) {
    CView* b = buttons[i];
    if (i == selectedIndex) previous = b->getAttrString("real-title");
    if (CError* err = b->setAttrInt(CString("is-hidden"), 1, true)) return BVK_NOTE(err, getFullName());
    b->releaseBridged();
  }
  buttons.clear();

  int32_t count = getAttrInt("button-count");
  CStringArray titles;
  const bool haveTitles = titleList.resolve() != nullptr;
  if (haveTitles) {
    titles = titleList.resolve()->itemTexts;
    count = titles.count;
  }

  CAttrMap attrs;
  const CString& innerBorder = getAttrString("button-inner-border");
  if (!innerBorder.isEmpty()) attrs.findOrAdd("inner-border")->setString(innerBorder);
  attrs.findOrAdd("is-right-click-allowed")->setInt(getAttrBool("is-right-click-allowed") ? 1 : 0);
  attrs.findOrAdd("placement")->setString(CString("left"));
  attrs.findOrAdd("width")->setString(getAttrString("button-width"));
  const CString& height = getAttrString("button-height");
  if (!height.isEmpty()) attrs.findOrAdd("height")->setString(height);
  const CString& color = getAttrString("button-color");
  if (!color.isEmpty()) attrs.findOrAdd("color")->setString(color);
  const CString buttonTag(getAttrString("button-tag"));
  const CString paramsTag(getAttrString("run-event-params-tag"));
  const CString paramTag(getAttrString("param-data-tag"));
  const CString commandTag(getAttrString("view-command-tag"));
  static const char* const commands[][3] = {{"cmd-release", "mouse-release", "button-released"},
                                            {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
                                            {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
                                            {"cmd-release-r", "mouse-release-r", "button-released-r"},
                                            {"cmd-enter", "mouse-enter", "button-enter"},
                                            {"cmd-exit", "mouse-exit", "button-exit"},
                                            {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton"}};

  for (int32_t i = 0; buttons.count < count; ++i) {
    attrs.findOrAdd("is-active")->setInt(i == selectedIndex ? 1 : 0);
    if (!haveTitles || i >= titles.count) {
      attrs.findOrAdd("real-title")->setString(CString("?"));
      attrs.findOrAdd("title")->setString(CString("?"));
    } else {
      const CString& item = *titles[i];
      attrs.findOrAdd("real-title")->setString(item);
      const int32_t at = separator.isEmpty() ? -1 : item.findLast(separator, -1);
      attrs.findOrAdd("title")->setString(at >= 0 ? item.substring(0, at) : item);
    }
    CString name("button");
    name += CString::fromInt(i);
    CView* button = nullptr;
    if (CError* err = createChild(button, buttonTag, name, true, nullptr, &attrs)) return BVK_NOTE(err, getFullName());
    CObject* holder = nullptr;
    if (CError* err = button->createChild(holder, paramsTag, CString("run-event-params"), true, nullptr, nullptr))
      return BVK_NOTE(err, getFullName());
    CAttrMap paramAttrs;
    paramAttrs.findOrAdd("attr")->setString(CString("index"));
    paramAttrs.findOrAdd("value")->setInt(i);
    CObject* param = nullptr;
    if (CError* err = holder->createChild(param, paramTag, CString("param"), true, nullptr, &paramAttrs))
      return BVK_NOTE(err, getFullName());
    CAttrMap cmd;
    cmd.findOrAdd("run-event-target")->setString(getFullName());
    cmd.findOrAdd("run-event-params")->setString(holder->getFullName());
    for (const auto& c : commands) {
      cmd.findOrAdd("on-event")->setString(CString(c[1]));
      cmd.findOrAdd("run-event")->setString(CString(c[2]));
      if (CString(c[2]) == "button-xbutton") cmd.findOrAdd("run-event-forward-params")->setString(CString("xbutton"));
      CObject* command = nullptr;
      if (CError* err = button->createChild(command, commandTag, CString(c[0]), true, nullptr, &cmd))
        return BVK_NOTE(err, getFullName());
    }
    buttons.append(button);
  }

  if (CError* err = updateLayout()) return BVK_NOTE(err, getFullName());
  if (CError* err = refreshActiveButton()) return BVK_NOTE(err, getFullName());
  if (CError* err = restoreSelectionByTitle(previous)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelector::setActiveButton(int32_t index, bool) {
  if (index == selectedIndex) return nullptr;
  selectedIndex = -1;
  for (int32_t i = 0; i < buttons.count; ++i) {
    if (i == index) selectedIndex = i;
    if (CError* err = buttons[i]->setAttrInt(CString("is-active"), i == index ? 1 : 0, true))
      return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CSelector::refreshActiveButton() {
  if (CError* err = setActiveButton(selectedIndex, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelector::restoreSelectionByTitle(const CString& previousTitle) {
  if (selectedIndex < 0 || previousTitle.isEmpty()) return nullptr;
  // Fewer buttons than the selection needs: the title counts as changed.
  if (selectedIndex < buttons.count) {
    const CString current(buttons[selectedIndex]->getAttrString("real-title"));
    if (valuePart(current) == valuePart(previousTitle)) return nullptr;
  }
  selectedIndex = -2;
  if (CError* err = setActiveButton(0, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelector::attrActiveButton(CAttrValue& v) {
  if (CError* err = setActiveButton(v.toInt(), false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelector::onButtonReleased(CAttrMap& params) {
  int32_t index = -1;
  if (CAttrValue* v = params.findValue("index")) {
    if (!v->readInt(index)) index = -1;
  }
  if (CError* err = setActiveButton(index, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelector::onButtonEnter(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonExit(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonCancelledR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonPressedR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonReleasedR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonXButton(CAttrMap&) { return nullptr; }

CError* CSelector::onRebuildButtons() {
  if (CError* err = rebuildButtons()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CSelector::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("active-button", attrActiveButtonHandler);
  BVK_REG_EVENT_PARAMS(info, "button-released", CSelector, onButtonReleased);
  BVK_REG_EVENT_PARAMS(info, "button-enter", CSelector, onButtonEnter);
  BVK_REG_EVENT_PARAMS(info, "button-exit", CSelector, onButtonExit);
  BVK_REG_EVENT_PARAMS(info, "button-cancelled-r", CSelector, onButtonCancelledR);
  BVK_REG_EVENT_PARAMS(info, "button-pressed-r", CSelector, onButtonPressedR);
  BVK_REG_EVENT_PARAMS(info, "button-released-r", CSelector, onButtonReleasedR);
  BVK_REG_EVENT_PARAMS(info, "button-xbutton", CSelector, onButtonXButton);
  BVK_REG_EVENT(info, "rebuild-buttons", CSelector, onRebuildButtons);
}

}  // namespace bvk
