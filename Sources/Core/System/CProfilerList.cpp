// Profiler list over the locked list file, and the bench counters.
#include "Core/System/CProfilerList.h"

#include <cstdio>

#include "Core/Streams/CFile.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CTextReader.h"
#include "Core/Text/CTextWriter.h"
#include "Platform/CMemPool.h"

namespace bvk {

CBenchCounter benchCounters[benchCounterCount];

CProfilerList::~CProfilerList() {
  if (file) memDelete(file);  // closes the file, releasing its lock
}

CError* CProfilerList::open(int32_t timeoutMs) {
  byId.destroy();
  byName.destroy();
  maxId = -1;

  if (file) memDelete(file);
  file = memNew<CFileReader>();
  if (CError* err = file->open(CString(listPath), true)) return BVK_PASS(err);

  bool locked = false;
  if (CError* err = file->lock(locked, timeoutMs, 10)) {
    // A lock error or the time-out: the file is not kept open (the lock error is the
    // one reported; destroying the reader closes the file).
    memDelete(file);
    file = nullptr;
    return BVK_PASS(err);
  }
  if (!locked) {
    CError* err = file->close();
    memDelete(file);
    file = nullptr;
    if (err) return BVK_PASS(err);
    return BVK_ERR(nullptr, "@bvkstr_CProfilerList_open File was not locked.");
  }

  {
    CTextReader reader;
    if (CError* err = reader.open(*file, false, CTextReader::encodingUtf8)) return BVK_PASS(err);
    reader.swallowNewline = 0;
    reader.newlinesAsBlanks = 0;  // line feeds end the records

    CString token;
    CString name;
    int32_t id = 0;
    int32_t field = 0;
    for (;;) {
      const int32_t c = reader.readRawChar();
      if (c != ';' && c != 10 && c != 0) {
        token.appendCode(static_cast<uint32_t>(c));
        continue;
      }
      if (c == ';' || !token.isEmpty()) {
        if (field == 0)
          id = CString::toInt(token, 0);
        else if (field == 1)
          name = token;
        ++field;
        token.assign("", 0);
      }
      if (c == ';') continue;
      // The end of a line (or of the text): store the record when it had an id field.
      if (field > 0) {
        auto* node = byName.findOrInsert(name);
        if (node) {
          node->value = id;
          byId.insert(id, &node->key);
        }
        if (id > maxId) maxId = id;
      }
      field = 0;
      id = 0;
      name.assign("", 0);
      if (c == 0) break;
    }
  }

  if (timeoutMs < 0) {
    CError* err = file->close();
    memDelete(file);
    file = nullptr;
    if (err) return BVK_PASS(err);
  }
  return nullptr;
}

int32_t CProfilerList::getId(const CString& name) {
  if (const int32_t* id = byName.get(name)) return *id;
  ++maxId;
  auto* node = byName.findOrInsert(name);
  if (node) {
    node->value = maxId;
    byId.insert(maxId, &node->key);
  }
  return maxId;
}

CError* CProfilerList::save() {
  CTextWriter* writer = memNew<CTextWriter>();
  CError* err = file ? writer->inherit(*file) : writer->open(CString(listPath));
  if (!err) {
    for (auto* n = byId.first(); n && !err; n = byId.next(n)) {
      CString line = CString::fromInt(n->key, 0, 10);
      line.appendChar(';');
      if (n->value) line.append(*n->value);
      err = writer->writeString(line, true);
    }
  }
  if (!err) err = writer->close(true);
  memDelete(writer);
  if (err) return BVK_PASS(err);
  return nullptr;
}

// ---- bench counters ------------------------------------------------------------------

bool CBenchCounter::formatReport(char* out, int32_t outSize, int32_t index) const {
  if (calls == 0 || outSize <= 0) return false;
  const double msec = static_cast<double>(ticks) / ticksPerSecond * 1000.0;
  const double callCount = static_cast<double>(calls);
  std::snprintf(out, static_cast<size_t>(outSize),
                "BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk", index, msec, callCount,
                msec / callCount, static_cast<double>(ticks) / callCount, static_cast<double>(peakTicks));
  return true;
}

namespace {

// Writes the counter's line to the log; nothing for a counter without calls.
void reportBenchCounter(const CBenchCounter& counter, int32_t index) {
  char line[1024];
  if (counter.formatReport(line, sizeof line, index)) logText(line, true);
}

}  // namespace

CBenchCounter::~CBenchCounter() {
  if (calls == 0) return;
  const int32_t index =
      this >= benchCounters && this < benchCounters + benchCounterCount ? static_cast<int32_t>(this - benchCounters) : -1;
  reportBenchCounter(*this, index);
}

void clearBenchCounters() {
  for (CBenchCounter& counter : benchCounters) counter.reset();
}

void releaseBenchCounters() {
  for (int32_t i = benchCounterCount - 1; i >= 0; --i) {
    reportBenchCounter(benchCounters[i], i);
    benchCounters[i].reset();
  }
}

}  // namespace bvk
