// The merge of the user banks with what another process stored meanwhile, and the
// identities of new banks.
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "UI/Presets/CPresetManagerBanks.h"

namespace bvk {

namespace {

// Presets compare by their stream form (name and values).
using PmRows = std::vector<std::string>;

std::string pmPresetKey(const CAudioPreset& preset) {
  CWriteSeqBuffer buffer;
  if (CError* err = preset.save(buffer)) {
    CError::destroy(err);
    return std::string();
  }
  CByteArray bytes;
  buffer.moveTo(bytes);
  return std::string(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.size));
}

PmRows pmRowsOf(const CAudioPresetBank& bank) {
  PmRows rows;
  rows.reserve(static_cast<size_t>(bank.getCount()));
  for (const CAudioPreset* preset : bank.presets) rows.push_back(pmPresetKey(*preset));
  return rows;
}

// One change of a bank's rows against the base: its rows [from, to) became the side's
// rows [with, withEnd).
struct PmHunk {
  int32_t from = 0, to = 0, with = 0, withEnd = 0;
};

// Past this many cells of the table below, the rows between the common ends count as
// one change.
constexpr int64_t pmMaxCells = int64_t(1) << 20;

// The changes from the base's rows to the side's: what a longest common subsequence of
// the two leaves, after their common first and last rows.
std::vector<PmHunk> pmHunks(const PmRows& base, const PmRows& side) {
  const int32_t nb = static_cast<int32_t>(base.size()), ns = static_cast<int32_t>(side.size());
  int32_t head = 0, tail = 0;
  while (head < nb && head < ns && base[head] == side[head]) ++head;
  while (tail < nb - head && tail < ns - head && base[nb - 1 - tail] == side[ns - 1 - tail]) ++tail;
  const int32_t n = nb - head - tail, m = ns - head - tail;
  std::vector<PmHunk> hunks;
  if (n == 0 && m == 0) return hunks;
  if (static_cast<int64_t>(n + 1) * (m + 1) > pmMaxCells) {
    hunks.push_back({head, head + n, head, head + m});
    return hunks;
  }
  // common[i * (m + 1) + j]: the longest common subsequence of the rows from i and j on.
  std::vector<int32_t> common(static_cast<size_t>(n + 1) * static_cast<size_t>(m + 1), 0);
  auto at = [&common, m](int32_t i, int32_t j) -> int32_t& { return common[static_cast<size_t>(i) * (m + 1) + j]; };
  for (int32_t i = n - 1; i >= 0; --i)
    for (int32_t j = m - 1; j >= 0; --j)
      at(i, j) = base[head + i] == side[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  PmHunk open;
  bool inHunk = false;
  for (int32_t i = 0, j = 0; i < n || j < m;) {
    if (i < n && j < m && base[head + i] == side[head + j]) {
      if (inHunk) hunks.push_back({open.from, head + i, open.with, head + j});
      inHunk = false;
      ++i, ++j;
      continue;
    }
    if (!inHunk) open = {head + i, 0, head + j, 0};
    inHunk = true;
    if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j)))
      ++j;
    else
      ++i;
  }
  if (inHunk) hunks.push_back({open.from, head + n, open.with, head + m});
  return hunks;
}

// Where a merged row comes from.
enum PmSide : int32_t { pmBase = 0, pmMine, pmTheirs };
struct PmRowFrom {
  int32_t side = pmBase;
  int32_t row = 0;
};

bool pmSameRows(const PmRows& a, const PmHunk& ha, const PmRows& b, const PmHunk& hb) {
  if (ha.withEnd - ha.with != hb.withEnd - hb.with) return false;
  for (int32_t k = 0; k < ha.withEnd - ha.with; ++k)
    if (a[ha.with + k] != b[hb.with + k]) return false;
  return true;
}

// The base's rows with the changes of both sides. The same change on both sides counts
// once; rows added at one place on both sides are all kept, theirs first. False when
// the changes of the two sides take in one base row, which clash then gives.
bool pmMergeRows(const PmRows& base, const PmRows& mine, const PmRows& theirs, std::vector<PmRowFrom>& out,
                 int32_t& clash) {
  const std::vector<PmHunk> hm = pmHunks(base, mine), ht = pmHunks(base, theirs);
  size_t i = 0, j = 0;
  int32_t pos = 0;
  auto keep = [&out, &pos](int32_t upTo) {
    for (; pos < upTo; ++pos) out.push_back({pmBase, pos});
  };
  auto put = [&out](int32_t side, const PmHunk& h) {
    for (int32_t r = h.with; r < h.withEnd; ++r) out.push_back({side, r});
  };
  while (i < hm.size() || j < ht.size()) {
    const PmHunk* a = i < hm.size() ? &hm[i] : nullptr;
    const PmHunk* b = j < ht.size() ? &ht[j] : nullptr;
    if (a && b && a->from == b->from && a->to == b->to) {
      const bool same = pmSameRows(mine, *a, theirs, *b);
      if (same || a->from == a->to) {
        keep(a->from);
        if (!same) put(pmTheirs, *b);
        put(pmMine, *a);
        pos = a->to;
        ++i, ++j;
        continue;
      }
    }
    // The earlier change first; at one place, rows added before rows changed.
    const bool mineFirst = !b || (a && (a->from < b->from || (a->from == b->from && a->from == a->to)));
    const PmHunk& h = mineFirst ? *a : *b;
    const PmHunk* other = mineFirst ? b : a;
    if (other && other->from < h.to) {
      clash = other->from;
      return false;
    }
    keep(h.from);
    put(mineFirst ? pmMine : pmTheirs, h);
    pos = h.to;
    if (mineFirst)
      ++i;
    else
      ++j;
  }
  keep(static_cast<int32_t>(base.size()));
  return true;
}

bool pmSameBank(const CAudioPresetBank& a, const CAudioPresetBank& b) {
  return CString::compareWhole(a.name, b.name) == 0 && pmRowsOf(a) == pmRowsOf(b);
}

bool pmNoMemory(CString& conflict) {
  conflict =
      CSystem::keyedMessage("@bvkstr_CPresetManager_mergeLists_Memory there was not memory enough to join them", {});
  return false;
}

// The bank as the base, mine and theirs have it, merged into out (empty); false with
// the user's words when both sides changed its name or the same presets.
bool pmMergeBank(const CAudioPresetBank& base, const CAudioPresetBank& mine, const CAudioPresetBank& theirs,
                 CAudioPresetBank& out, CString& conflict) {
  const bool mineRenamed = CString::compareWhole(mine.name, base.name) != 0;
  const bool theirsRenamed = CString::compareWhole(theirs.name, base.name) != 0;
  if (mineRenamed && theirsRenamed && CString::compareWhole(mine.name, theirs.name) != 0) {
    conflict = CSystem::keyedMessage(
        "@bvkstr_CPresetManager_mergeLists_Renamed another program renamed the bank \"%1\" to \"%2\" meanwhile, "
        "and this one to \"%3\"",
        {&base.name, &theirs.name, &mine.name});
    return false;
  }
  out.name = mineRenamed ? mine.name : theirs.name;
  const PmRows rb = pmRowsOf(base), rm = pmRowsOf(mine), rt = pmRowsOf(theirs);
  if (rm == rb || rt == rb || rt == rm) {
    CAudioPresetBank::copyPresets(out.presets, (rm == rb ? theirs : mine).presets);
    return out.getCount() == (rm == rb ? theirs : mine).getCount() || pmNoMemory(conflict);
  }
  std::vector<PmRowFrom> rows;
  int32_t clash = 0;
  if (!pmMergeRows(rb, rm, rt, rows, clash)) {
    CString tag, display;
    splitPresetName(base.presets[clash]->name, tag, display);
    conflict = CSystem::keyedMessage(
        "@bvkstr_CPresetManager_mergeLists_Preset another program changed the preset \"%1\" of the bank \"%2\" "
        "meanwhile, and this one changed it too",
        {&display, &base.name});
    return false;
  }
  for (const PmRowFrom& r : rows) {
    const CAudioPresetBank& from = r.side == pmBase ? base : r.side == pmMine ? mine : theirs;
    if (!CAudioPresetBank::appendCopy(out.presets, *from.presets[r.row])) return pmNoMemory(conflict);
  }
  return true;
}

// The item's bytes as banks; none for no bytes.
[[nodiscard]] CError* pmParse(const CByteArray& bytes, CPresetBankList& list, CPresetBankIds& ids) {
  list.clear();
  ids.clear();
  if (bytes.size <= 0) return nullptr;
  return CPresetManagerBanks::parseBanks(bytes, list, &ids);
}

bool pmSameBytes(const CByteArray& a, const CByteArray& b) {
  return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, static_cast<size_t>(a.size)) == 0);
}

}  // namespace

bool CPresetManagerBanks::mergeLists(const CPresetBankList& base, const CPresetBankIds& baseIds,
                                     const CPresetBankList& mine, const CPresetBankIds& mineIds,
                                     const CPresetBankList& theirs, const CPresetBankIds& theirIds,
                                     CPresetBankList& out, CPresetBankIds& outIds, CString& conflict) {
  out.clear();
  outIds.clear();
  // A bank the other side deleted stays deleted, unless this side changed it.
  for (int32_t b = 0; b < base.getCount(); ++b) {
    const int32_t m = mineIds.indexOf(baseIds[b]);
    if (theirIds.indexOf(baseIds[b]) < 0 && m >= 0 && !pmSameBank(*base[b], *mine[m])) {
      conflict = CSystem::keyedMessage(
          "@bvkstr_CPresetManager_mergeLists_Deleted another program deleted the bank \"%1\" meanwhile, which this "
          "one changed",
          {&base[b]->name});
      return false;
    }
  }
  // The other side's banks in its order, each with this side's change.
  for (int32_t t = 0; t < theirs.getCount(); ++t) {
    const uint64_t id = theirIds[t];
    const int32_t b = baseIds.indexOf(id), m = mineIds.indexOf(id);
    if (b >= 0 && m < 0) {
      // Deleted here: gone, unless the other side changed it.
      if (pmSameBank(*base[b], *theirs[t])) continue;
      conflict = CSystem::keyedMessage(
          "@bvkstr_CPresetManager_mergeLists_Changed another program changed the bank \"%1\" meanwhile, which this "
          "one deleted",
          {&base[b]->name});
      return false;
    }
    std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
    if (b < 0 || m < 0) {
      bank->name = theirs[t]->name;
      CAudioPresetBank::copyPresets(bank->presets, theirs[t]->presets);
    } else if (!pmMergeBank(*base[b], *mine[m], *theirs[t], *bank, conflict)) {
      return false;
    }
    if (!outIds.append(id) || !out.append(bank)) return pmNoMemory(conflict);
  }
  // The banks new here, each after the bank before it here and after the banks the
  // other side added next to that one.
  int32_t at = 0;
  for (int32_t m = 0; m < mine.getCount(); ++m) {
    const uint64_t id = mineIds[m];
    const int32_t placed = outIds.indexOf(id);
    if (placed >= 0) at = placed + 1;
    if (placed >= 0 || baseIds.indexOf(id) >= 0) continue;
    while (at < outIds.count && baseIds.indexOf(outIds[at]) < 0 && mineIds.indexOf(outIds[at]) < 0) ++at;
    std::unique_ptr<CAudioPresetBank> bank(new CAudioPresetBank());
    bank->name = mine[m]->name;
    CAudioPresetBank::copyPresets(bank->presets, mine[m]->presets);
    if (!outIds.insertAt(at, id) || !out.insertAt(at, bank)) return pmNoMemory(conflict);
    ++at;
  }
  return true;
}

bool CPresetManagerBanks::mergeInto(const CByteArray& current, CByteArray& out, CString& conflict) {
  hasMerged = false;
  if (!saving) return false;
  // Nothing stored since these banks were read or stored (or never read): as they are.
  if (!hasBase || pmSameBytes(current, base)) {
    out = *saving;
    return true;
  }
  CPresetBankList baseList, theirs;
  CPresetBankIds baseIds, theirIds;
  if (CError* err = pmParse(current, theirs, theirIds)) {
    CError::destroy(err);
    conflict = CSystem::keyedMessage(
        "@bvkstr_CPresetManager_mergeLists_Unreadable what is stored could not be read as banks", {});
    return false;
  }
  CError::destroy(pmParse(base, baseList, baseIds));
  if (!mergeLists(baseList, baseIds, banks, ids, theirs, theirIds, merged, mergedIds, conflict)) return false;
  if (CError* err = serialize(merged, mergedIds, mergedBytes)) {
    CError::destroy(err);
    return pmNoMemory(conflict);
  }
  out = mergedBytes;
  hasMerged = true;
  return true;
}

int32_t CPresetManagerBanks::findPreset(int32_t bankIndex, const CAudioPreset& preset, int32_t near) const {
  const CAudioPresetBank* bank = getBank(bankIndex);
  if (!bank) return -1;
  const std::string key = pmPresetKey(preset);
  int32_t found = -1;
  for (int32_t row = 0; row < bank->getCount(); ++row)
    if ((found < 0 || std::abs(row - near) < std::abs(found - near)) && pmPresetKey(*bank->presets[row]) == key)
      found = row;
  return found;
}

uint64_t CPresetManagerBanks::newBankId() const {
  static uint64_t sequence = 0;
  for (;;) {
    uint64_t id = 0;
    if (getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
      // No random bytes: the time, the process and a count, mixed (splitmix64).
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      id = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
           (static_cast<uint64_t>(getpid()) << 20) ^ ++sequence;
      id += 0x9E3779B97F4A7C15ull;
      id = (id ^ (id >> 30)) * 0xBF58476D1CE4E5B9ull;
      id = (id ^ (id >> 27)) * 0x94D049BB133111EBull;
      id ^= id >> 31;
    }
    // Apart from the positions that old items give their banks.
    id |= uint64_t(1) << 63;
    if (findBank(id) < 0) return id;
  }
}

}  // namespace bvk
