// The second base of every view: view states and command lists.
//
// View states are the view's children of class CViewState ("ui:view-state"), each
// named by its object name ("hover", "active") and carrying a "color-state" (a colour
// bank of the view's colour table) and an "image-set-range". A view remembers which
// state names are set; its look is the combination of the set states in the order of
// the children: their "color-state" texts joined and their "image-set-range" texts
// joined ("Active" and "Hover" give the colour state "ActiveHover"). Names without a
// state child are remembered but change nothing; a view without state children has no
// state block and always shows its plain look.
//
// Every other attribute of a view state is the view's own attribute while the state is
// set ("pushed" with "inner-spread" moves a button's caption): it is written on the
// view at once, also when the look cross-fades, the later set state in child order
// winning. When no set state gives the attribute any more, the view gets back the
// value it had before (an attribute it did not have becomes empty), unless the view
// was given another value meanwhile: that one stays.
//
// A change of look cross-fades from the old look to the new one over "morph-time"
// seconds (default 0.2) of the window's animation clock, unless it is immediate: the
// progress follows 0.5 - 0.5 cos(pi t / morph-time) and is advanced on every frame the
// window renders ("render" event, handler "view-state-timer").
//
// Command lists are the view's children of class CViewCommand ("ui:view-command"):
// each names the event it answers ("on-event"); runCommand runs those of an event in
// child order.
#pragma once
#include <cstdint>

#include "Core/Memory/CMemPtr.h"
#include "Core/Text/CString.h"
#include "UI/Views/CViewBasePlacement.h"

namespace bvk {

// The look a set of view states gives.
struct CViewStateLook {
  CString colorState;
  CString imageSetRange;
  bool operator==(const CViewStateLook& o) const {
    return colorState == o.colorState && imageSetRange == o.imageSetRange;
  }
  bool operator!=(const CViewStateLook& o) const { return !(*this == o); }
};

struct CViewStateBlock {
  CViewStateLook active;  // the look of the set states (the target of a running cross-fade)
  bool crossFade = false;
  double progress = 1.0;  // eased, 0 (all from) to 1 (all to)
  double startTime = 0.0;
  double duration = 0.2;
  CViewStateLook from;  // state A of a running cross-fade
  CViewStateLook to;    // state B
};

class CViewBaseState : public CViewBasePlacement {
 public:
  static constexpr double defaultMorphTime = 0.2;

  // An attribute that set states write on the view: the view's own value from before
  // (none when it had none) and the text the states last wrote.
  struct CStateAttr {
    CAttrValue own;
    bool hadOwn = false;
    CString written;
  };

  CMemPtr<CViewStateBlock> stateBlock;  // null without view states
  CStringArray activeStates;              // names set and not unset, in setting order
  CPoolStringMap<CStateAttr> stateAttrs;  // by attribute name, while a set state gives it

  CViewBaseState() = default;
  ~CViewBaseState() override;

  [[nodiscard]] CError* initChilds() override;

  // Sets or unsets the named states (names separated by blanks) and shows the new
  // look, cross-faded unless immediate.
  [[nodiscard]] CError* setState(const CString& names, bool immediate);
  [[nodiscard]] CError* unsetState(const CString& names, bool immediate);
  bool isStateSet(const CString& name) const;
  // Runs the view's commands bound to the event, in child order.
  [[nodiscard]] CError* runCommand(const CString& eventName, CAttrMap& params);

  // The look shown (the target of a running cross-fade); empty without states.
  const CString& activeColorState() const;
  const CString& activeImageSetRange() const;
  // Progress of a running cross-fade at a time: sets the eased progress and ends the
  // cross-fade once the time is past its end.
  void advanceCrossFade(double now);

  // ---- virtual operations ---------------------------------------------------------
  // The window's animation clock in seconds (0 without a window).
  virtual double getAnimationTime();
  // The window of the view (the object sending "render" on every frame), or null.
  virtual CObject* getWindowObject();
  // Subscribes the view to the window's "render" event while it needs frame ticks (a
  // running cross-fade), and ends the subscription when it does not.
  virtual void updateFrameTicks();
  // Event "set-state" / "unset-state": parameters "state" (names) and "is-immediate".
  [[nodiscard]] virtual CError* onSetState(CAttrMap& params);
  // Event "view-state-timer": advances a running cross-fade.
  [[nodiscard]] virtual CError* onTimer();
  [[nodiscard]] virtual CError* onUnsetState(CAttrMap& params);

  static void regAttrs(CObjectClassInfo& info);

 protected:
  // Writes the attributes of the set states, then recomputes the look from them and
  // shows it.
  [[nodiscard]] CError* applyStates(bool immediate);
  // Starts (with a handler) or ends the subscription to the window's "render" event.
  void subscribeFrames(bool wanted, const CString& handler);

 private:
  [[nodiscard]] CError* changeStates(CAttrMap& params, bool set);
  // The attributes of the set states on the view, and the view's own values back where
  // no set state gives one any more.
  [[nodiscard]] CError* applyStateAttrs();
};

}  // namespace bvk
