#include "Core/System/CError.h"

#include <cstdio>

#include "Core/System/CLog.h"
#include "Core/System/CSystem.h"
#include "Platform/CMemPool.h"

namespace bvk {

CError* CError::stamp(CError* inner, const char* file, int line, const CString& note,
                      const CString& message, const CString& a1, const CString& a2,
                      const CString& a3, const CString& a4, const CString& a5) {
  CError* err = inner ? inner : memNew<CError>();

  if (!message.isEmpty()) {
    const CString* args[5] = {&a1, &a2, &a3, &a4, &a5};
    // "@bvkstr_Class_method_Key Text": the text after the first blank is the format.
    int32_t start = 0;
    if (message.charAt(0) == '@') {
      const int32_t blank = message.findChar(' ');
      if (blank >= 0) start = blank + 1;
    }
    if (CString* text = err->m_lines.add()) CSystem::formatMessage(*text, message, args, 5, start);
  } else if (err->m_lines.count == 0) {
    err->m_lines.add();  // the first line is always the message line
  }

  if (CString* loc = err->m_lines.add(file ? file : "")) {
    loc->append("( ");
    loc->append(CString::fromInt(line, 0, 10));
    if (note.isEmpty()) {
      loc->append(" )");
    } else {
      loc->append(" ) // ");
      loc->append(note);
    }
  }
  return err;
}

const CString& CError::line(int32_t index) const {
  if (index < 0 || index >= m_lines.count || !m_lines[index]) return emptyString;
  return *m_lines[index];
}

void CError::log() const {
  char buf[1024];
  for (int32_t i = 0; i < m_lines.count; ++i) {
    const CString& s = line(i);
    // Narrowed to the low bytes and cut to 1,023 bytes.
    const int32_t n = s.length() < 1023 ? s.length() : 1023;
    for (int32_t k = 0; k < n; ++k) buf[k] = static_cast<char>(s.charAt(k) & 0xFF);
    buf[n] = 0;
    logText(buf, true);
  }
}

void CError::print() const {
  std::fputc('\n', stdout);
  for (int32_t i = 0; i < m_lines.count; ++i) {
    CByteArray utf8;
    CString::toUtf8(utf8, line(i));
    if (utf8.size > 1) std::fwrite(utf8.data, 1, static_cast<size_t>(utf8.size - 1), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

CString CError::toString() const {
  CString out;
  for (int32_t i = 0; i < m_lines.count; ++i) {
    out.append(line(i));
    out.appendChar('\n');
  }
  return out;
}

CString CError::toString(const CError* err) { return err ? err->toString() : CString(); }

bool CError::takeText(CError* err, CString& text, bool allLines) {
  text.setLength(0, false);
  if (!err) return false;
  const int32_t n = allLines ? err->m_lines.count : (err->m_lines.count > 0 ? 1 : 0);
  for (int32_t i = 0; i < n; ++i) {
    text.append(err->line(i));
    text.appendChar('\n');
  }
  destroy(err);
  return true;
}

void CError::destroy(CError* err) { memDelete(err); }

void CError::logAndDestroy(CError* err) {
  if (!err) return;
  err->log();
  destroy(err);
}

}  // namespace bvk
