#include "Core/Memory/CPoolMap.h"

namespace bvk {

namespace {

inline bool isRed(const CPoolMapLinks* n) { return n && n->red; }

void rotateLeft(CPoolMapLinks** root, CPoolMapLinks* x) {
  CPoolMapLinks* y = x->right;
  x->right = y->left;
  if (y->left) y->left->parent = x;
  y->parent = x->parent;
  if (!x->parent)
    *root = y;
  else if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
  y->left = x;
  x->parent = y;
}

void rotateRight(CPoolMapLinks** root, CPoolMapLinks* x) {
  CPoolMapLinks* y = x->left;
  x->left = y->right;
  if (y->right) y->right->parent = x;
  y->parent = x->parent;
  if (!x->parent)
    *root = y;
  else if (x == x->parent->right)
    x->parent->right = y;
  else
    x->parent->left = y;
  y->right = x;
  x->parent = y;
}

// Puts v (may be null) in u's place below u's parent.
void transplant(CPoolMapLinks** root, CPoolMapLinks* u, CPoolMapLinks* v) {
  if (!u->parent)
    *root = v;
  else if (u == u->parent->left)
    u->parent->left = v;
  else
    u->parent->right = v;
  if (v) v->parent = u->parent;
}

// x (possibly null) carries an extra black; parent is its parent.
void eraseFixup(CPoolMapLinks** root, CPoolMapLinks* x, CPoolMapLinks* parent) {
  while (x != *root && !isRed(x)) {
    if (x == parent->left) {
      CPoolMapLinks* w = parent->right;
      if (w->red) {
        w->red = 0;
        parent->red = 1;
        rotateLeft(root, parent);
        w = parent->right;
      }
      if (!isRed(w->left) && !isRed(w->right)) {
        w->red = 1;
        x = parent;
        parent = x->parent;
      } else {
        if (!isRed(w->right)) {
          w->left->red = 0;
          w->red = 1;
          rotateRight(root, w);
          w = parent->right;
        }
        w->red = parent->red;
        parent->red = 0;
        w->right->red = 0;
        rotateLeft(root, parent);
        x = *root;
        break;
      }
    } else {
      CPoolMapLinks* w = parent->left;
      if (w->red) {
        w->red = 0;
        parent->red = 1;
        rotateRight(root, parent);
        w = parent->left;
      }
      if (!isRed(w->left) && !isRed(w->right)) {
        w->red = 1;
        x = parent;
        parent = x->parent;
      } else {
        if (!isRed(w->left)) {
          w->right->red = 0;
          w->red = 1;
          rotateLeft(root, w);
          w = parent->left;
        }
        w->red = parent->red;
        parent->red = 0;
        w->left->red = 0;
        rotateRight(root, parent);
        x = *root;
        break;
      }
    }
  }
  if (x) x->red = 0;
}

}  // namespace

void CPoolMapTree::insertFixup(CPoolMapLinks** root, CPoolMapLinks* n) {
  CPoolMapLinks* p;
  while ((p = n->parent) != nullptr && p->red) {
    CPoolMapLinks* g = p->parent;  // a red parent is never the root
    if (p == g->left) {
      CPoolMapLinks* u = g->right;
      if (isRed(u)) {
        p->red = 0;
        u->red = 0;
        g->red = 1;
        n = g;
        continue;
      }
      if (n == p->right) {
        n = p;
        rotateLeft(root, n);
        p = n->parent;
      }
      p->red = 0;
      g->red = 1;
      rotateRight(root, g);
    } else {
      CPoolMapLinks* u = g->left;
      if (isRed(u)) {
        p->red = 0;
        u->red = 0;
        g->red = 1;
        n = g;
        continue;
      }
      if (n == p->left) {
        n = p;
        rotateRight(root, n);
        p = n->parent;
      }
      p->red = 0;
      g->red = 1;
      rotateLeft(root, g);
    }
  }
  (*root)->red = 0;
}

void CPoolMapTree::unlink(CPoolMapLinks** root, CPoolMapLinks* z) {
  CPoolMapLinks* x;
  CPoolMapLinks* xParent;
  int32_t removedRed;
  if (!z->left || !z->right) {
    x = z->left ? z->left : z->right;
    xParent = z->parent;
    removedRed = z->red;
    transplant(root, z, x);
  } else {
    // Two children: the in-order successor takes z's place and colour.
    CPoolMapLinks* y = z->right;
    while (y->left) y = y->left;
    removedRed = y->red;
    x = y->right;
    if (y->parent == z) {
      xParent = y;
    } else {
      xParent = y->parent;
      transplant(root, y, y->right);
      y->right = z->right;
      y->right->parent = y;
    }
    transplant(root, z, y);
    y->left = z->left;
    y->left->parent = y;
    y->red = z->red;
  }
  z->left = z->right = z->parent = nullptr;
  if (!removedRed) eraseFixup(root, x, xParent);
}

CPoolMapLinks* CPoolMapTree::first(CPoolMapLinks* n) {
  if (n)
    while (n->left) n = n->left;
  return n;
}

CPoolMapLinks* CPoolMapTree::last(CPoolMapLinks* n) {
  if (n)
    while (n->right) n = n->right;
  return n;
}

CPoolMapLinks* CPoolMapTree::next(const CPoolMapLinks* n) {
  if (n->right) return first(n->right);
  const CPoolMapLinks* p = n->parent;
  while (p && n == p->right) {
    n = p;
    p = p->parent;
  }
  return const_cast<CPoolMapLinks*>(p);
}

CPoolMapLinks* CPoolMapTree::prev(const CPoolMapLinks* n) {
  if (n->left) return last(n->left);
  const CPoolMapLinks* p = n->parent;
  while (p && n == p->left) {
    n = p;
    p = p->parent;
  }
  return const_cast<CPoolMapLinks*>(p);
}

}  // namespace bvk
