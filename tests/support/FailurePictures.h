// What a test of an editor on a private X server leaves a failure's reader: pictures
// written as PNG files, each saying where it went or why it was not written, the screen
// kept so, and the windows the plug-in has open, listed. The session program and the
// click-through use them.
//
// Targets that use it link tarno_host_editor and tarno_png.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "png/PngFile.h"
#include "tools/host_editor/CEditorHost.h"

namespace tarnotest {

// A picture (rows of RGBA pixels of that size) written as a PNG file: a success whose
// message says where it went ("written to <path>"), or a failure saying why it was not
// ("not written (<the writer's error>)"). The writer refuses a picture that was not taken
// whole (its pixels not as many as its size says), saying so.
inline ::testing::AssertionResult writePicture(const std::string& path, const std::vector<uint8_t>& rgba, int width,
                                               int height) {
  tarnopng::Image image;
  image.rgba = rgba, image.width = width, image.height = height;
  std::string error;
  if (!tarnopng::write(path, image, error)) return ::testing::AssertionFailure() << "not written (" << error << ")";
  return ::testing::AssertionSuccess() << "written to " << path;
}

// The file a picture named so goes to beside the test program (the working folder:
// ctest's is the program's folder): "<prefix>-<name>.png", its spaces made dashes.
inline std::string picturePath(const std::string& prefix, const std::string& name) {
  std::string path = prefix + "-" + name + ".png";
  std::replace(path.begin(), path.end(), ' ', '-');
  return path;
}

// The screen of the display an editor is on, written to path: "the screen written to
// <path>", or why it is not there (no editor, no capture, or why it was not written).
inline ::testing::AssertionResult screenPicture(bvk::host::CEditorHost* editor, const std::string& path) {
  if (!editor) return ::testing::AssertionFailure() << "the screen for " << path << " not captured: no editor is open";
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (!editor->captureScreen(rgba, width, height))
    return ::testing::AssertionFailure() << "the screen for " << path << " could not be captured";
  const ::testing::AssertionResult written = writePicture(path, rgba, width, height);
  return (written ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << "the screen "
                                                                                   << written.message();
}

// The windows the plug-in has open: "window 4194307 at (155, 47), 450 x 375; ...", or
// "none".
inline std::string windowsText(const std::vector<bvk::host::CEditorHost::CTopWindow>& windows) {
  std::string text;
  for (const bvk::host::CEditorHost::CTopWindow& w : windows)
    text += (text.empty() ? "" : "; ") + std::string("window ") + std::to_string(w.id) + " at (" +
            std::to_string(w.x) + ", " + std::to_string(w.y) + "), " + std::to_string(w.width) + " x " +
            std::to_string(w.height);
  return text.empty() ? "none" : text;
}

}  // namespace tarnotest
