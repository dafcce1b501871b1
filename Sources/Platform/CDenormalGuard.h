// The processor's denormal handling around audio processing: flush-to-zero and
// denormals-are-zero (the MXCSR bits 0x8040 of x86 processors) switched on for the
// life of a guard, and the caller's mode restored when it ends, on every way out of the
// scope. Every processing entry point of the plug-in holds one, and so does the host
// library around a plug-in's process call.
#pragma once
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace bvk {

class CDenormalGuard {
 public:
  // Flush-to-zero (0x8000) and denormals-are-zero (0x0040).
  static constexpr uint32_t ftzDaz = 0x8040u;

  // Reads the mode and sets both bits when they are not both set. Inline: every process
  // call holds one.
  CDenormalGuard() : m_saved(modeWord()) {
    if ((m_saved & ftzDaz) != ftzDaz) setModeWord(m_saved | ftzDaz);
  }
  // Restores the mode read at construction.
  ~CDenormalGuard() {
    if (modeWord() != m_saved) setModeWord(m_saved);
  }
  CDenormalGuard(const CDenormalGuard&) = delete;
  CDenormalGuard& operator=(const CDenormalGuard&) = delete;

  uint32_t savedMode() const { return m_saved; }

  // The processor's control and status word (0 where there is none).
  static uint32_t modeWord() {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#else
    return 0;
#endif
  }
  // Sets the control and status word (nothing where there is none).
  static void setModeWord(uint32_t word) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(word);
#else
    (void)word;
#endif
  }

 private:
  uint32_t m_saved;
};

}  // namespace bvk
