// The desktop's file chooser as a child process: "zenity", or "kdialog" on a KDE
// desktop or where zenity is missing. The chooser is started with an argument vector
// (Platform/CChildProcess.h), attached to the editor's X11 window where the tool
// takes a parent window, and a watcher thread reads its answer, so the calling thread
// never waits for the user. No GUI toolkit or modal loop enters the process.
//
// Answers: the chosen paths (one per line on the tool's output) in the tool's order;
// a cancel (or a failing tool) gives no paths. The paths are the bytes the tool wrote
// (UTF-8 on every desktop we know).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bvk {

enum class CFileChooserTool : int32_t { none = 0, zenity = 1, kdialog = 2 };

struct CFileChooserRequest {
  enum Mode : int32_t { modeOpen = 0, modeSave = 1, modeFolder = 2 };
  int32_t mode = modeOpen;
  std::string title;
  // The folder to start in (absolute paths only are passed on) and the default name.
  std::string folder;
  std::string fileName;
  // Extension (without '.') and description, in the order shown.
  std::vector<std::pair<std::string, std::string>> fileTypes;
  bool multiple = false;
  // The X11 window the chooser is attached to; 0 for none.
  uint64_t parentWindow = 0;
};

struct CFileChooserAnswer {
  bool confirmed = false;
  std::vector<std::string> paths;
};

class CFileChooser {
 public:
  using FinishProc = void (*)(void* data, CFileChooserAnswer& answer);

  CFileChooser() = delete;

  // The tool to use now: kdialog first on a KDE desktop (XDG_CURRENT_DESKTOP names
  // KDE, or KDE_FULL_SESSION is set), else zenity, else kdialog; none when neither is
  // found on PATH.
  static CFileChooserTool pickTool();
  // The package names to recommend when no tool is found.
  static const char* packageHint() { return "zenity"; }
  // The argument vector that asks the tool for the request.
  static std::vector<std::string> buildArgs(CFileChooserTool tool, const CFileChooserRequest& request);
  // The tool's output (exit code 0) split into paths; an empty answer is a cancel.
  static CFileChooserAnswer parseOutput(const std::string& output, bool multiple);
  // Starts the chooser; finish runs on the watcher thread once the tool has ended.
  // Returns 0, or an error number (ENOENT when no tool is found; finish is then not
  // called).
  static int32_t start(const CFileChooserRequest& request, FinishProc finish, void* data);
};

}  // namespace bvk
