#include "Platform/CDenormalGuard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace bvk {

uint32_t CDenormalGuard::modeWord() {
#if defined(__x86_64__) || defined(__i386__)
  return _mm_getcsr();
#else
  return 0;
#endif
}

void CDenormalGuard::setModeWord(uint32_t word) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(word);
#else
  (void)word;
#endif
}

CDenormalGuard::CDenormalGuard() : m_saved(modeWord()) {
  if ((m_saved & ftzDaz) != ftzDaz) setModeWord(m_saved | ftzDaz);
}

CDenormalGuard::~CDenormalGuard() {
  if (modeWord() != m_saved) setModeWord(m_saved);
}

}  // namespace bvk
