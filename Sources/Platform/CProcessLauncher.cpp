// Launchers of helper programs: child processes, or recorded argument vectors.
#include "Platform/CProcessLauncher.h"

#include <atomic>

#include "Platform/CChildProcess.h"

namespace bvk {

namespace {

std::atomic<CProcessLauncher*> installedLauncher{nullptr};

}  // namespace

CProcessLauncher::~CProcessLauncher() = default;

CProcessLauncher& CProcessLauncher::current() {
  if (CProcessLauncher* l = installedLauncher.load()) return *l;
  static CProcessLauncherChild child;
  return child;
}

CProcessLauncher* CProcessLauncher::setCurrent(CProcessLauncher* launcher) { return installedLauncher.exchange(launcher); }

bool CProcessLauncherChild::launch(const std::vector<std::string>& argv) {
  return CChildProcess::start(argv, false, nullptr, nullptr) == 0;
}

bool CProcessLauncherRecorder::launch(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_launched.push_back(argv);
  return !m_fails;
}

std::vector<std::vector<std::string>> CProcessLauncherRecorder::takeLaunched() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::vector<std::string>> out;
  out.swap(m_launched);
  return out;
}

void CProcessLauncherRecorder::setFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fails = fails;
}

}  // namespace bvk
