#include "Platform/CFileChooser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/CChildProcess.h"

namespace bvk {

namespace {

bool isKdeDesktop() {
  if (const char* v = getenv("KDE_FULL_SESSION"))
    if (*v) return true;
  const char* desktop = getenv("XDG_CURRENT_DESKTOP");
  if (!desktop) return false;
  // A ':' separated list ("KDE", "X-Generic:KDE").
  const std::string list = desktop;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(':', start);
    if (list.compare(start, end == std::string::npos ? std::string::npos : end - start, "KDE") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// The path a chooser starts at: the folder when it is absolute, joined with the name.
std::string startPath(const CFileChooserRequest& request) {
  std::string path;
  if (!request.folder.empty() && request.folder[0] == '/') {
    path = request.folder;
    if (path.back() != '/') path += '/';
  }
  path += request.fileName;
  return path;
}

// A filter text never carries the tools' own separators.
std::string cleanFilterText(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '|' || c == '\n' || c == '(' || c == ')') c = ' ';
  return out;
}

struct CChooserCall {
  CFileChooser::FinishProc finish;
  void* data;
  bool multiple;
};

void onChooserEnded(void* data, CChildProcessResult& result) {
  auto* call = static_cast<CChooserCall*>(data);
  CFileChooserAnswer answer;
  if (result.exited && result.exitCode == 0) answer = CFileChooser::parseOutput(result.output, call->multiple);
  if (call->finish) call->finish(call->data, answer);
  delete call;
}

}  // namespace

CFileChooserTool CFileChooser::pickTool() {
  const bool zenity = CChildProcess::findProgram("zenity");
  const bool kdialog = CChildProcess::findProgram("kdialog");
  if (kdialog && (isKdeDesktop() || !zenity)) return CFileChooserTool::kdialog;
  return zenity ? CFileChooserTool::zenity : CFileChooserTool::none;
}

std::vector<std::string> CFileChooser::buildArgs(CFileChooserTool tool, const CFileChooserRequest& request) {
  std::vector<std::string> args;
  const std::string start = startPath(request);
  if (tool == CFileChooserTool::zenity) {
    args = {"zenity", "--file-selection"};
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    if (request.parentWindow) args.push_back("--attach=" + std::to_string(request.parentWindow));
    if (request.mode == CFileChooserRequest::modeSave) args.push_back("--save");
    if (request.mode == CFileChooserRequest::modeFolder) args.push_back("--directory");
    if (request.mode == CFileChooserRequest::modeOpen && request.multiple) {
      args.push_back("--multiple");
      args.push_back("--separator=\n");
    }
    if (!start.empty()) args.push_back("--filename=" + start);
    if (request.mode != CFileChooserRequest::modeFolder)
      for (const auto& type : request.fileTypes)
        args.push_back("--file-filter=" + cleanFilterText(type.second) + " | *." + cleanFilterText(type.first));
  } else if (tool == CFileChooserTool::kdialog) {
    args = {"kdialog"};
    if (!request.title.empty()) args.insert(args.end(), {"--title", request.title});
    if (request.parentWindow) args.insert(args.end(), {"--attach", std::to_string(request.parentWindow)});
    // kdialog reads its start path as an argument of its own: never one that looks
    // like an option.
    std::string where = start.empty() ? std::string(".") : start;
    if (where[0] == '-') where = "./" + where;
    std::string filter;
    for (const auto& type : request.fileTypes) {
      if (!filter.empty()) filter += '\n';
      filter += cleanFilterText(type.second) + " (*." + cleanFilterText(type.first) + ")";
    }
    if (request.mode == CFileChooserRequest::modeFolder) {
      args.insert(args.end(), {"--getexistingdirectory", where});
    } else {
      if (request.mode == CFileChooserRequest::modeOpen && request.multiple)
        args.insert(args.end(), {"--multiple", "--separate-output"});
      args.push_back(request.mode == CFileChooserRequest::modeSave ? "--getsavefilename" : "--getopenfilename");
      args.push_back(where);
      if (!filter.empty()) args.push_back(filter);
    }
  }
  return args;
}

CFileChooserAnswer CFileChooser::parseOutput(const std::string& output, bool multiple) {
  CFileChooserAnswer answer;
  std::string text = output;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return answer;
  if (!multiple) {
    answer.paths.push_back(text);
  } else {
    size_t start = 0;
    for (;;) {
      const size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty()) answer.paths.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  answer.confirmed = !answer.paths.empty();
  return answer;
}

int32_t CFileChooser::start(const CFileChooserRequest& request, FinishProc finish, void* data) {
  const CFileChooserTool tool = pickTool();
  if (tool == CFileChooserTool::none) return ENOENT;
  auto* call = new CChooserCall{finish, data, request.mode == CFileChooserRequest::modeOpen && request.multiple};
  const int32_t rc = CChildProcess::start(buildArgs(tool, request), true, onChooserEnded, call);
  if (rc != 0) delete call;
  return rc;
}

}  // namespace bvk
