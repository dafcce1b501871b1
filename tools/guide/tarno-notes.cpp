// tarno-notes: writes the release notes page of the user guide from the change log of a
// shared-data description, the same entries the editor's "Version change history" window
// lists: every "whatsnew*" child of the root, in order (newest first), with its version,
// its date and, for each paragraph, the "value" of each of its children as one item.
//
//   tarno-notes SHARED.xml OUT.html
//
// The page takes the product's name and version from the root's "project" object and
// uses the guide's stylesheet (guide.css beside it). Text is written HTML-escaped. Exit
// status 0 on success; on failure a message goes to standard error, no output is left
// behind and the status is 1.
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/StandardDescriptors.h"

namespace {

using tinyxml2::XMLElement;

std::string escaped(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

const char* attr(const XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

// An anchor name of a version: "version-" and its letters, digits, '.', '-' and '_'.
std::string anchorOf(const char* version) {
  std::string out = "version-";
  for (const char* p = version; *p; ++p) {
    const char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')
      out += c;
    else
      out += '-';
  }
  return out;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarno-notes SHARED.xml OUT.html\n");
    return 2;
  }
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(argv[1]) != tinyxml2::XML_SUCCESS || !doc.RootElement()) {
    std::fprintf(stderr, "tarno-notes: %s: %s\n", argv[1], doc.ErrorStr());
    return 1;
  }
  const XMLElement* root = doc.RootElement();
  std::string name = "the plug-in", version;
  for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (std::strcmp(attr(e, "_name"), "project") == 0) {
      if (*attr(e, "app-name")) name = attr(e, "app-name");
      version = attr(e, "app-version");
    }
  }

  std::ostringstream body;
  int entries = 0;
  for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!startsWith(attr(e, "_name"), "whatsnew")) continue;
    ++entries;
    body << "<section class=\"release\" id=\"" << anchorOf(attr(e, "version")) << "\">\n"
         << "<h2>Version " << escaped(attr(e, "version")) << ", " << escaped(attr(e, "date")) << "</h2>\n<ul>\n";
    for (const XMLElement* p = e->FirstChildElement(); p; p = p->NextSiblingElement())
      for (const XMLElement* line = p->FirstChildElement(); line; line = line->NextSiblingElement())
        body << "<li>" << escaped(attr(line, "value")) << "</li>\n";
    body << "</ul>\n</section>\n";
  }
  if (entries == 0) {
    std::fprintf(stderr, "tarno-notes: %s has no change log (\"whatsnew\" entries)\n", argv[1]);
    return 1;
  }

  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       << "<title>" << escaped(name.c_str()) << " release notes</title>\n"
       << "<link rel=\"stylesheet\" href=\"guide.css\">\n</head>\n<body>\n<main>\n"
       << "<p class=\"nav\"><a href=\"index.html\">" << escaped(name.c_str()) << " user guide</a></p>\n"
       << "<h1>" << escaped(name.c_str()) << " release notes</h1>\n"
       << "<p>This copy of " << escaped(name.c_str()) << " is version " << escaped(version.c_str())
       << ". These notes come with the plug-in: they list what changed in each version, newest first, as the "
          "<em>Version change history</em> window of the settings shows it. The plug-in never connects to the "
          "network; to update it, install the newer bundle over this one.</p>\n"
       << body.str() << "</main>\n</body>\n</html>\n";

  const std::string out = argv[2];
  const std::string temp = out + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary);
    file << page.str();
    if (!file.flush()) {
      std::fprintf(stderr, "tarno-notes: cannot write %s\n", temp.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "tarno-notes: cannot write %s\n", out.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
