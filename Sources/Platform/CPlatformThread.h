// Threads of the host system (POSIX threads underneath): start, join, identity and
// system names.
#pragma once
#include <cstdint>

namespace bvk {

// Identifier of a thread, unique among the live threads of the process; 0 is never
// the identifier of a thread.
using CThreadId = uint64_t;

// Start attributes of a thread, kept from its start to its stop.
class CPlatformThreadAttrs {
 public:
  CPlatformThreadAttrs() noexcept;
  ~CPlatformThreadAttrs();
  CPlatformThreadAttrs(const CPlatformThreadAttrs&) = delete;
  CPlatformThreadAttrs& operator=(const CPlatformThreadAttrs&) = delete;

  // Joinable threads; with realTime also explicit scheduling, the round-robin policy
  // at its highest priority and system contention scope. False on failure, with
  // nothing left to destroy.
  bool init(bool realTime);
  // Destroys initialised attributes (nothing otherwise).
  void destroy();
  bool isInitialised() const { return m_initialised; }
  bool isRealTime() const { return m_realTime; }

 private:
  friend class CPlatformThread;
  alignas(16) unsigned char m_storage[64];
  bool m_initialised = false;
  bool m_realTime = false;
};

class CPlatformThread {
 public:
  using Entry = void* (*)(void* arg);

  // Starts a thread running entry(arg) with the attributes; returns 0, or the
  // system's error number (nothing started). A real-time request that the system
  // refuses for lack of privilege starts the thread with inherited scheduling.
  static int32_t start(CThreadId& thread, const CPlatformThreadAttrs& attrs, Entry entry, void* arg);
  // Waits for a started thread to end.
  static void join(CThreadId thread);
  static CThreadId currentId();
  // Sets the system name of the calling thread (cut to the 15 bytes that the system
  // keeps); null or empty does nothing.
  static void setCurrentName(const char* name);
  static void yield();
  static void sleepNs(uint64_t ns);
};

}  // namespace bvk
