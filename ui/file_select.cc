#include "ui/file_select.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace ui {
namespace {

constexpr int kNoMoreFiles = 18;
constexpr int kPageEntries = 10;
constexpr int kDisplayWidth = 42;

int g_search_result = 0;

struct FileEntry {
  std::string name;     // the name as it is on disk (what the caller opens)
  std::string shown;    // the CP437 form of the name, upper-cased
  std::string line;     // the display line, kDisplayWidth characters
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// The CP437 form of a name on disk: UTF-8 names are converted, anything else
// is taken as CP437 bytes already. Control bytes become '?', so a name can
// never move the cursor or reach the terminal raw.
std::string ShownName(const std::string& disk_name) {
  std::string cp = ValidUtf8(disk_name) ? Cp(disk_name) : disk_name;
  for (char& c : cp) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return UpperCaseGerman(cp);
}

// DOS wildcard match of an upper-cased name: "*" any run of characters, "?"
// exactly one. As on DOS, "NAME.*" also matches a NAME without extension.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  if (pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos) return true;
  return false;
}

std::string RightAligned(long long value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, value);
  return buf;
}

std::string DisplayLine(const std::string& shown, const struct stat& st) {
  std::string line = " " + shown;
  const size_t dot = line.find('.');
  // Extensions line up: the "." goes to position 10 of the line.
  if (dot != std::string::npos && dot + 1 < 10) line.insert(dot, 10 - (dot + 1), ' ');
  if (line.size() < 14) line.resize(14, ' ');
  // A name longer than the 8.3 form is cut so that the columns stay in place.
  if (line.size() > 14) line.resize(14);
  line += RightAligned(static_cast<long long>(st.st_size), 8);
  std::tm tm{};
  const time_t mtime = st.st_mtime;
  localtime_r(&mtime, &tm);
  char date[40];
  std::snprintf(date, sizeof date, "%4d.%2d.%4d%4d:%02d ", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  line += date;
  if (line.size() > static_cast<size_t>(kDisplayWidth)) line.resize(kDisplayWidth);
  return line;
}

// Splits "pattern" into the directory to search ("" for the working directory,
// the user's spelling kept, "\" turned into "/") and the name pattern; a drive
// prefix such as "C:" is dropped.
void SplitPattern(std::string_view pattern, std::string* dir, std::string* name_pattern) {
  if (pattern.size() >= 2 && pattern[1] == ':') pattern.remove_prefix(2);
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (IsSeparator(pattern[i])) last = i;
  }
  if (last == std::string_view::npos) {
    dir->clear();
    *name_pattern = std::string(pattern);
    return;
  }
  *dir = std::string(pattern.substr(0, last + 1));
  std::replace(dir->begin(), dir->end(), '\\', '/');
  *name_pattern = std::string(pattern.substr(last + 1));
}

// The matching regular files, in name order, at most kMaxFileEntries.
std::vector<FileEntry> FindFiles(std::string_view pattern, uint8_t attributes) {
  std::vector<FileEntry> entries;
  std::string dir, name_pattern;
  SplitPattern(pattern, &dir, &name_pattern);
  const std::string upper_pattern = UpperCaseGerman(name_pattern);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    g_search_result = errno == ENOENT || errno == ENOTDIR ? 3 : DosCodeFromErrno(errno);
    return entries;
  }
  while (const dirent* e = readdir(d)) {
    const std::string disk_name = e->d_name;
    // Hidden files, "." and ".." are no DOS file names.
    if (disk_name.empty() || disk_name[0] == '.') continue;
    FileEntry entry;
    entry.shown = ShownName(disk_name);
    if (!WildcardMatch(upper_pattern, entry.shown)) continue;
    struct stat st {};
    if (stat((dir + disk_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool read_only = (st.st_mode & S_IWUSR) == 0;
    if (read_only && (attributes & kAttrReadOnly) == 0) continue;
    entry.name = dir + disk_name;
    entry.line = DisplayLine(entry.shown, st);
    entries.push_back(std::move(entry));
  }
  closedir(d);
  std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
    return a.shown != b.shown ? a.shown < b.shown : a.name < b.name;
  });
  if (entries.size() > static_cast<size_t>(kMaxFileEntries)) entries.resize(kMaxFileEntries);
  g_search_result = kNoMoreFiles;
  return entries;
}

// The view over the list: selected s, first shown t, last shown b (from 1).
struct ListView {
  int n, s, t, b;
};

void HandleViewKey(ListView& v, Key key) {
  const int n = v.n;
  switch (key) {
    case kHome:
      v.s = 1, v.t = 1, v.b = std::min(n, kPageEntries);
      break;
    case kUp:
      if (v.s >= 2) --v.s;
      if (n > kPageEntries && v.s < v.t) --v.t, --v.b;
      break;
    case kDown:
      if (v.s < n) ++v.s;
      if (n > kPageEntries && v.s > v.b) ++v.t, ++v.b;
      break;
    case kEnd:
      v.s = n, v.b = n;
      v.t = n <= kPageEntries ? 1 : n - (kPageEntries - 1);
      break;
    case kPgUp:
      if (v.s > v.t) {
        v.s = v.t;
      } else if (v.s > kPageEntries) {
        const int former_t = v.t;
        v.t -= kPageEntries - 1;
        v.s = v.t;
        v.b = former_t;
      } else {
        v.t = 1, v.s = 1;
        v.b = n <= kPageEntries - 1 ? n : kPageEntries;
      }
      break;
    case kPgDn:
      if (v.s < v.b) {
        v.s = v.b;
      } else {
        v.s = std::min(v.s + kPageEntries - 1, n);
        v.b = v.s;
        if (v.s > kPageEntries) {
          v.t = v.s - (kPageEntries - 1);
        } else {
          v.t = 1;
        }
      }
      break;
    default:
      break;
  }
}

void DrawList(const std::vector<FileEntry>& entries, const ListView& v) {
  const UiState& ui = Ui();
  GotoXY(1, 1);
  for (int i = v.t; i <= v.b; ++i) {
    TextColor(ui.file_text);
    TextBackground(i == v.s ? 0 : ui.file_back);
    Write(entries[i - 1].line);
    TextBackground(ui.file_back);
    ClrEol();
    if (i != v.b) NewLine();
  }
}

Key WaitListKey() {
  for (;;) {
    MouseListPoll();
    if (KeyPressed()) return ReadKey();
    ReleaseTimeSlice(-1);
  }
}

}  // namespace

std::string SelectFile(std::string_view pattern, uint8_t attributes) {
  MouseHide();
  SaveScreen();
  MouseShow();
  std::string result;
  const std::vector<FileEntry> entries = FindFiles(pattern, attributes);
  const int n = static_cast<int>(entries.size());
  if (n == 1) {
    result = entries[0].name;
  } else if (n >= 2) {
    ListView v{n, 1, 1, std::min(n, kPageEntries)};
    OpenWindow(Ui().file_text, Ui().file_back, 19, 5, 61, std::min(n, kPageEntries) + 4,
               WindowStyle::kPlain, Cp("File-Auswahl"));
    SetCursorVisible(false);
    MouseResetMotion();
    for (;;) {
      DrawList(entries, v);
      const Key key = WaitListKey();
      if (key == kEnter) {
        result = entries[v.s - 1].name;
        break;
      }
      if (key == kEsc) {
        result = kSelectCancelled;
        g_search_result = 0;
        break;
      }
      if (IsExtended(key)) HandleViewKey(v, key);
    }
  }
  MouseHide();
  RestoreScreen();
  MouseShow();
  return result;
}

int LastSearchResult() { return g_search_result; }

bool CheckBaseName(std::string& name) {
  // Directories and the drive go first, so that a "." in a directory name
  // cannot cut the path short.
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsSeparator(name[i]) || name[i] == ':') start = i + 1;
  }
  name.erase(0, start);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 8) {
    ErrorHint(305);
    return false;
  }
  return true;
}

std::string UpperCaseGerman(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') {
      c = static_cast<char>(u - 'a' + 'A');
    } else if (u == 0x84) {
      c = static_cast<char>(0x8E);  // ä -> Ä
    } else if (u == 0x94) {
      c = static_cast<char>(0x99);  // ö -> Ö
    } else if (u == 0x81) {
      c = static_cast<char>(0x9A);  // ü -> Ü
    }
  }
  return out;
}

}  // namespace ui
