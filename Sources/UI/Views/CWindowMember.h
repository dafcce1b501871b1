// What objects of the user-interface tree that are no views need of the views: the
// window a view belongs to. Views implement it; an object finds its window through
// the nearest ancestor that does (CWindowMember::findNearest).
#pragma once

namespace bvk {

class CObject;

class CWindowMember {
 public:
  virtual ~CWindowMember() = default;
  // The window renderer of the view (the object that sends "render" on each frame),
  // or null while the view has no window.
  virtual CObject* getWindowObject() = 0;

  // The nearest ancestor of the object (the object itself excluded) that belongs to a
  // window; null when there is none.
  static CWindowMember* findNearest(CObject* object);
};

}  // namespace bvk
