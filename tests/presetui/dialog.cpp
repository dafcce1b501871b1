// File dialogs: the chooser's argument vectors, the choice of tool, and requests run
// through a fake chooser on PATH up to the result event (names, folders, counts,
// folder memory, cancels, a missing chooser, UTF-8 paths).
#include "PresetUiTestSupport.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "Platform/CFileChooser.h"
#include "param/RuntimeSupport.h"

namespace {

using namespace presetuitest;
using bvk::CFileChooser;
using bvk::CFileChooserRequest;
using bvk::CFileChooserTool;
using bvk::CFileDialog;
using bvk::CFileDialogRequest;
using Args = std::vector<std::string>;

TEST(FileChooser, ArgumentVectors) {
  CFileChooserRequest save;
  save.mode = CFileChooserRequest::modeSave;
  save.title = "Tarnovelite";
  save.folder = "/home/u/banks";
  save.fileName = "-Bank 1";
  save.fileTypes = {{"cbf", "Compressed bank files"}};
  save.parentWindow = 4242;
  CFileChooserRequest open;
  open.multiple = true;
  open.fileTypes = {{"cpf", "Compressed preset files"}};
  open.folder = ".";  // relative folders are not passed on
  CFileChooserRequest folder;
  folder.mode = CFileChooserRequest::modeFolder;
  folder.fileTypes = {{"cpf", "Presets | (all)"}};
  struct Case {
    CFileChooserTool tool;
    const CFileChooserRequest* request;
    Args args;
  } cases[] = {
      {CFileChooserTool::zenity, &save,
       {"zenity", "--file-selection", "--title=Tarnovelite", "--attach=4242", "--save",
        "--filename=/home/u/banks/-Bank 1", "--file-filter=Compressed bank files | *.cbf"}},
      {CFileChooserTool::zenity, &open,
       {"zenity", "--file-selection", "--multiple", "--separator=\n", "--file-filter=Compressed preset files | *.cpf"}},
      {CFileChooserTool::zenity, &folder, {"zenity", "--file-selection", "--directory"}},
      {CFileChooserTool::kdialog, &save,
       {"kdialog", "--title", "Tarnovelite", "--attach", "4242", "--getsavefilename", "/home/u/banks/-Bank 1",
        "Compressed bank files (*.cbf)"}},
      {CFileChooserTool::kdialog, &open,
       {"kdialog", "--multiple", "--separate-output", "--getopenfilename", ".", "Compressed preset files (*.cpf)"}},
      {CFileChooserTool::kdialog, &folder, {"kdialog", "--getexistingdirectory", "."}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.args, CFileChooser::buildArgs(c.tool, *c.request));
  // A start path that looks like an option is never taken for one.
  CFileChooserRequest dash;
  dash.mode = CFileChooserRequest::modeSave;
  dash.fileName = "--help";
  EXPECT_EQ("./--help", CFileChooser::buildArgs(CFileChooserTool::kdialog, dash)[2]);
}

TEST(FileChooser, OutputBecomesPaths) {
  EXPECT_EQ(Args{"/a/b c.cbf"}, CFileChooser::parseOutput("/a/b c.cbf\n", false).paths);
  EXPECT_EQ((Args{"/a/1", "/a/2"}), CFileChooser::parseOutput("/a/1\n/a/2\n", true).paths);
  EXPECT_FALSE(CFileChooser::parseOutput("\n", false).confirmed);
  EXPECT_FALSE(CFileChooser::parseOutput("", true).confirmed);
}

TEST(FileChooser, ToolChoice) {
  {
    FakeChooser none(std::vector<std::string>{});
    EXPECT_EQ(CFileChooserTool::none, CFileChooser::pickTool());
    none.addTool("kdialog");
    EXPECT_EQ(CFileChooserTool::kdialog, CFileChooser::pickTool());  // without zenity
    none.addTool("zenity");
    EXPECT_EQ(CFileChooserTool::zenity, CFileChooser::pickTool());
    const tarnotest::Variable desktop("XDG_CURRENT_DESKTOP", "X-Generic:KDE");
    EXPECT_EQ(CFileChooserTool::kdialog, CFileChooser::pickTool());
  }
  FakeChooser zenityOnly;
  const tarnotest::Variable kde("KDE_FULL_SESSION", "true");
  EXPECT_EQ(CFileChooserTool::zenity, CFileChooser::pickTool());  // KDE without kdialog
}

class FileDialogs : public PresetUiTest {
 protected:
  paramtest::StoreFolder stores;
  FakeChooser chooser;
  Requester* requester = nullptr;

  FileDialogs() {
    requester = editor->make<Requester>(uiparamtest::Node{"test:dialog-requester", "req", {}, {}});
    EXPECT_EQ(nullptr, CFileDialog::initShared(CString("Tarnovelite")));
  }
  static CFileDialogRequest bankRequest(uint32_t mode) {
    CFileDialogRequest r;
    r.mode = mode;
    r.fileTypes.insert(CString("cbf"), CString("Compressed bank files"));
    r.resultEvent = CString("on-chosen");
    return r;
  }
  void request(const CFileDialogRequest& r) {
    uiparamtest::Err err(CFileDialog::requestDialog(requester, r));
    EXPECT_FALSE(err.failed()) << err.all();
  }
  std::vector<std::string> run(const CFileDialogRequest& r) {
    const size_t before = requester->results.size();
    request(r);
    finishDialogs();
    if (requester->results.size() != before + 1) return {"(no result)"};
    return requester->results.back();
  }
};

TEST_F(FileDialogs, SaveCleansTheNameAndExtendsTheAnswer) {
  CFileDialogRequest r = bankRequest(CFileDialogRequest::modeSave);
  r.fileName = CString("Tarno_a/b:c?d|e\\f*g\"h<i>j");
  r.resultParams.findOrAdd("extra")->setString(CString("kept"));
  r.resultParams.findOrAdd("path")->setString(CString("overridden"));
  chooser.answer("/tmp/out/My Bank");
  EXPECT_EQ(run(r), (std::vector<std::string>{"extra=kept", "filename=My Bank.cbf", "path=/tmp/out/"}));
  ASSERT_EQ(1u, chooser.calls().size());
  const Args args = chooser.calls()[0];
  EXPECT_NE(std::find(args.begin(), args.end(), "--filename=Tarno_a b:c d e f g h i j"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--save"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--title=Tarnovelite"), args.end());

  // A name with any extension stays as chosen; a bare path has no folder.
  chooser.answer("/tmp/out/bank.OLD");
  EXPECT_EQ(run(r), (std::vector<std::string>{"extra=kept", "filename=bank.OLD", "path=/tmp/out/"}));
  chooser.answer("plain");
  EXPECT_EQ(run(r), (std::vector<std::string>{"extra=kept", "filename=plain.cbf", "path="}));
}

TEST_F(FileDialogs, OpenReportsOneOrSeveralFilesAndFolders) {
  CFileDialogRequest several = bankRequest(CFileDialogRequest::modeOpen);
  several.multipleSelection = true;
  chooser.answer("/d/x/1.cbf\n/d/x/2\n/d/x/3.cbf");
  EXPECT_EQ(run(several), (std::vector<std::string>{"0=1.cbf", "1=2.cbf", "2=3.cbf", "count=3", "path=/d/x/"}));
  chooser.answer("/d/x/only.cbf");
  EXPECT_EQ(run(several), (std::vector<std::string>{"0=only.cbf", "count=1", "path=/d/x/"}));
  chooser.answer("/d/x/one.cbf");
  EXPECT_EQ(run(bankRequest(CFileDialogRequest::modeOpen)),
            (std::vector<std::string>{"filename=one.cbf", "path=/d/x/"}));
  chooser.answer("/d/chosen folder");
  EXPECT_EQ(run(bankRequest(CFileDialogRequest::modeFolder)),
            (std::vector<std::string>{"filename=", "path=/d/chosen folder"}));
  const auto calls = chooser.calls();
  ASSERT_EQ(4u, calls.size());
  EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--multiple"), calls[0].end());
  EXPECT_NE(std::find(calls[3].begin(), calls[3].end(), "--directory"), calls[3].end());
}

TEST_F(FileDialogs, PathsStayUtf8) {
  chooser.answer("/tmp/B\xc3\xa4nke/\xe6\x97\xa5\xc3\xb6.cbf");
  EXPECT_EQ(run(bankRequest(CFileDialogRequest::modeOpen)),
            (std::vector<std::string>{"filename=\xe6\x97\xa5\xc3\xb6.cbf", "path=/tmp/B\xc3\xa4nke/"}));
  // A default name outside ASCII reaches the chooser as UTF-8.
  CFileDialogRequest r = bankRequest(CFileDialogRequest::modeSave);
  r.fileName.setUtf8("\xc3\xa4\xe6\x97\xa5", 5);
  run(r);
  const Args args = chooser.calls().back();
  EXPECT_NE(std::find(args.begin(), args.end(), "--filename=\xc3\xa4\xe6\x97\xa5"), args.end());
}

TEST_F(FileDialogs, FolderMemoryPicksItsScopeByTheKey) {
  CFileDialogRequest global = bankRequest(CFileDialogRequest::modeOpen);
  global.folderKey = CString("/defpath-bank");
  chooser.answer("/g/f.cbf");
  run(global);
  CFileDialogRequest local = bankRequest(CFileDialogRequest::modeOpen);
  local.folderKey = CString("defpath-preset");
  chooser.answer("/l/f.cbf");
  run(local);
  auto stored = [](bvk::CAppData* store, const char* item) {
    bvk::CByteArray bytes;
    store->loadItem(CString(item), bytes, bvk::CAppData::tagData, true);
    CString folder;
    bvk::CMemoryReader reader(bytes.data, bytes.size);
    bvk::CError::destroy(reader.readString(folder));
    return uiparamtest::str(folder);
  };
  EXPECT_EQ("/g/", stored(bvk::appDataGlobal, "defpath-bank"));
  EXPECT_EQ("/l/", stored(bvk::appDataLocal, "defpath-preset"));
  EXPECT_EQ("", stored(bvk::appDataLocal, "defpath-bank"));
  // The next request starts in the remembered folder.
  global.mode = CFileDialogRequest::modeSave;
  global.fileName = CString("next");
  run(global);
  const Args args = chooser.calls().back();
  EXPECT_NE(std::find(args.begin(), args.end(), "--filename=/g/next"), args.end());
  // A remembered folder that cannot be read ends the request.
  bvk::CByteArray junk;
  junk.size = 0;
  bvk::CWriteSeqBuffer buffer;
  EXPECT_EQ(nullptr, buffer.writeUInt32(1000));
  buffer.moveTo(junk);
  bvk::appDataLocal->saveItem(CString("broken"), junk, nullptr, bvk::CAppData::tagData);
  local.folderKey = CString("broken");
  uiparamtest::Err err(CFileDialog::requestDialog(requester, local));
  EXPECT_TRUE(err.failed());
  EXPECT_EQ(0, CFileDialog::openCount());
}

TEST_F(FileDialogs, CancelsAndRequestsInARow) {
  chooser.answer("", 1);
  EXPECT_EQ(run(bankRequest(CFileDialogRequest::modeOpen)), (std::vector<std::string>{"(no result)"}));
  // Two requests at once: one chooser after the other, results in request order.
  CFileDialogRequest first = bankRequest(CFileDialogRequest::modeSave);
  first.fileName = CString("first");
  CFileDialogRequest second = bankRequest(CFileDialogRequest::modeSave);
  second.fileName = CString("second");
  chooser.answer("/x/same");
  request(first);
  request(second);
  EXPECT_EQ(2, CFileDialog::openCount());
  finishDialogs();
  ASSERT_EQ(2u, requester->results.size());
  const auto calls = chooser.calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_NE(std::find(calls[1].begin(), calls[1].end(), "--filename=first"), calls[1].end());
  EXPECT_NE(std::find(calls[2].begin(), calls[2].end(), "--filename=second"), calls[2].end());
}

TEST_F(FileDialogs, WithoutAChooserTheRequestEndsAsACancel) {
  const tarnotest::Variable path("PATH", "/nonexistent");
  request(bankRequest(CFileDialogRequest::modeOpen));
  EXPECT_EQ(0, CFileDialog::openCount());
  pump.runPending();
  EXPECT_TRUE(requester->results.empty());
}

}  // namespace
