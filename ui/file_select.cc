// Placeholder until file selection lands.
#include "ui/file_select.h"

namespace ui {
std::string SelectFile(std::string_view, uint8_t) { return ""; }
int LastSearchResult() { return 18; }
bool CheckBaseName(std::string& name) {
  auto dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.size() <= 8;
}
std::string UpperCaseGerman(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 32);
    else if (u == 0x84) c = static_cast<char>(0x8E);
    else if (u == 0x94) c = static_cast<char>(0x99);
    else if (u == 0x81) c = static_cast<char>(0x9A);
  }
  return out;
}
}  // namespace ui
