// The files a render writes (the demo input, the output, the state file) put in place as
// one (the ending signals held back meanwhile: CEndingSignals.h).
//
// Each file is written whole into its temporary first (CFileReplacement). Then the older
// file of each is kept under a hard link beside it, named as a temporary of it
// (".<name>.part-<pid>-<n>") and locked as one, and each temporary is renamed over its
// file in the order the files were added. When a rename fails, those already done are
// put back (the kept file renamed back, or the new file removed where there was none)
// and the other temporaries are removed, so that every file is as it was. On success the
// kept links are removed.
// - A file system that makes no hard links (FAT, some network shares, a FUSE file system
//   without them), a file at its link limit, or a system that will not link another
//   user's file (fs.protected_hardlinks), keeps no older file: such a file is put in
//   place after those that can be put back, with one rename as always, so a failure of
//   its own leaves every file as it was; only such a file failing after others of its
//   kind went in place leaves those new (each of them named in the error). A link that
//   fails as the rename would (a folder that cannot be written, a read-only or full
//   file system) fails the file before any is replaced.
// - Another user's file in a folder with the sticky bit set that is not the caller's
//   either cannot be replaced by a rename: the caller checks for it before the work
//   (unreplaceable), as its kept link could not be removed either, and place checks
//   again just before each file's older file is kept (one that another user made
//   meanwhile fails the group before any file is replaced).
// - A put-back that fails in its turn (the folder was made read-only meanwhile) leaves
//   that file new, its older file under the kept link, and the error names both.
// - A tool killed while it places (SIGKILL, a power cut) may leave some files new and
//   others old, the older files of the new ones under their kept links, and the
//   temporaries of the others: all unlocked, and so removed by the next writer of each
//   file (CFileReplacement::open).
#pragma once
#include <string>
#include <vector>

namespace bvk {
class CError;
class CFileReplacement;
}  // namespace bvk

namespace bvk::host {

class CFileGroup {
 public:
  // A file written through file (its temporary made), by the name the user gave it. The
  // files are put in place in the order they are added.
  void add(const std::string& name, CFileReplacement& file);

  // Nothing is put in place: removes every temporary. What stays (its folder no longer
  // lets it go), as clauses for the error's line ("; NAME is left behind (...)").
  std::string discard();

  // Puts every file in place, or none. The error of the file that failed, with what was
  // done to the others in said (clauses that start with "; "); on success, said names
  // what could not be removed.
  [[nodiscard]] CError* place(std::string& said);

  // Why the file at path (a link: the file it leads to) cannot be replaced by a rename
  // in its folder, however it may be written, as a clause ("another user's file in a
  // folder with the sticky bit set, ..."); empty when nothing of the kind stands in the
  // way, or there is no file. In a folder with the sticky bit set (/tmp, a shared drop
  // folder) the system lets only the file's owner, the folder's owner and a caller with
  // CAP_FOWNER (root) rename over a file or remove it: the owner it compares with is the
  // caller's file-system uid, and CAP_FOWNER counts only for a file whose owner and group
  // are both mapped into the caller's user namespace. Each is counted only where the ids it
  // rests on are surely mapped: the system shows an id that the namespace does not map as
  // the overflow id (65534), which is therefore taken for an unmapped one unless the
  // namespace maps every id (a file of the namespace's own user 65534 is refused there).
  static std::string unreplaceable(const std::string& path);

 private:
  struct CFile {
    std::string name;
    CFileReplacement* file;
    std::string temporary;
    // Removes the temporary; what stays, as a clause for the error's line.
    std::string discard() const;
  };
  struct CStep;
  static std::string putBack(CStep& step);

  std::vector<CFile> m_files;
};

}  // namespace bvk::host
