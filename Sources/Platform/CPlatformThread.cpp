#include "Platform/CPlatformThread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <time.h>

namespace bvk {

static_assert(sizeof(pthread_t) <= sizeof(CThreadId), "thread identifiers fit 64 bits");

namespace {
pthread_attr_t* platformAttrsOf(unsigned char* storage) { return reinterpret_cast<pthread_attr_t*>(storage); }
const pthread_attr_t* platformAttrsOf(const unsigned char* storage) {
  return reinterpret_cast<const pthread_attr_t*>(storage);
}
pthread_t platformHandleOf(CThreadId id) { return static_cast<pthread_t>(id); }
}  // namespace

CPlatformThreadAttrs::CPlatformThreadAttrs() noexcept : m_storage{} {
  static_assert(sizeof(pthread_attr_t) <= sizeof(m_storage), "attribute storage");
}

CPlatformThreadAttrs::~CPlatformThreadAttrs() { destroy(); }

bool CPlatformThreadAttrs::init(bool realTime) {
  destroy();
  pthread_attr_t* a = platformAttrsOf(m_storage);
  if (pthread_attr_init(a) != 0) return false;
  bool ok = pthread_attr_setdetachstate(a, PTHREAD_CREATE_JOINABLE) == 0;
  if (ok && realTime) {
    sched_param param;
    memset(&param, 0, sizeof param);
    param.sched_priority = sched_get_priority_max(SCHED_RR);
    ok = pthread_attr_setinheritsched(a, PTHREAD_EXPLICIT_SCHED) == 0 && pthread_attr_setschedpolicy(a, SCHED_RR) == 0 &&
         pthread_attr_setschedparam(a, &param) == 0 && pthread_attr_setscope(a, PTHREAD_SCOPE_SYSTEM) == 0;
  }
  if (!ok) {
    pthread_attr_destroy(a);
    return false;
  }
  m_initialised = true;
  m_realTime = realTime;
  return true;
}

void CPlatformThreadAttrs::destroy() {
  if (!m_initialised) return;
  pthread_attr_destroy(platformAttrsOf(m_storage));
  m_initialised = false;
  m_realTime = false;
}

int32_t CPlatformThread::start(CThreadId& thread, const CPlatformThreadAttrs& attrs, Entry entry, void* arg) {
  pthread_t handle;
  const pthread_attr_t* a = attrs.m_initialised ? platformAttrsOf(attrs.m_storage) : nullptr;
  int rc = pthread_create(&handle, a, entry, arg);
  if (rc == EPERM && attrs.m_realTime) {
    // Real-time scheduling needs a privilege that a plug-in's host rarely has.
    pthread_attr_t plain;
    if (pthread_attr_init(&plain) == 0) {
      rc = pthread_create(&handle, &plain, entry, arg);
      pthread_attr_destroy(&plain);
    }
  }
  if (rc != 0) return rc;
  thread = static_cast<CThreadId>(handle);
  return 0;
}

void CPlatformThread::join(CThreadId thread) { pthread_join(platformHandleOf(thread), nullptr); }

CThreadId CPlatformThread::currentId() { return static_cast<CThreadId>(pthread_self()); }

void CPlatformThread::setCurrentName(const char* name) {
  if (!name || !name[0]) return;
  char cut[16];
  strncpy(cut, name, sizeof cut - 1);
  cut[sizeof cut - 1] = 0;
  pthread_setname_np(pthread_self(), cut);
}

void CPlatformThread::yield() { sched_yield(); }

void CPlatformThread::sleepNs(uint64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace bvk
