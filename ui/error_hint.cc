// Placeholder until the message table lands: records the code only.
#include "ui/error_hint.h"

#include <cstdlib>

namespace ui {
namespace {
int g_last = 0;
std::string g_detail;
std::vector<int> g_log;
long long g_limit = -1, g_in_use = 0;
}  // namespace

int LastErrorCode() { return g_last; }
const std::string& ErrorDetail() { return g_detail; }
void ErrorHint(int code) {
  g_log.push_back(code);
  if (code != 0) g_last = code;
}
void SetIoErrorTextSource(std::string (*)()) {}
void SetReceivedLineSource(std::string (*)()) {}
bool AskYesNo(bool, std::string_view) { return true; }
Key InlineYesNo() { return 'J'; }
void* HeapAlloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (g_limit >= 0 && g_in_use + static_cast<long long>(bytes) > g_limit) {
    ErrorHint(270);
    return nullptr;
  }
  auto* p = static_cast<size_t*>(std::malloc(bytes + sizeof(size_t)));
  if (!p) {
    ErrorHint(270);
    return nullptr;
  }
  *p = bytes;
  g_in_use += bytes;
  return p + 1;
}
void HeapFree(void* block) {
  if (!block) return;
  auto* p = static_cast<size_t*>(block) - 1;
  g_in_use -= *p;
  std::free(p);
}
void SetHeapLimit(long long bytes) { g_limit = bytes; }
long long HeapInUse() { return g_in_use; }
std::vector<int> TakeShownHints() {
  std::vector<int> out;
  out.swap(g_log);
  return out;
}
void ResetErrorHints() {
  g_last = 0;
  g_detail.clear();
  g_log.clear();
}
}  // namespace ui
