// The number directory and its lookup.
#include "directory/directory.h"

#include <cassert>

#include "ui/error_hint.h"

namespace directory {

namespace {
Directory g_directory;
void* g_block = nullptr;  // the directory's share of the program heap
}  // namespace

std::string_view NameText(const DirectoryEntry& entry) {
  std::string_view name = entry.Name;
  size_t zero = name.find('\0');
  return zero == std::string_view::npos ? name : name.substr(0, zero);
}

void SetNameText(DirectoryEntry& entry, std::string_view text) {
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.size() > kNameTextMax) text = text.substr(0, kNameTextMax);
  entry.Name.assign(text);
  entry.Name.push_back('\0');
}

bool IsEmptyEntry(const DirectoryEntry& entry) {
  return entry.Number.empty() && NameText(entry).empty();
}

DirectoryEntry& Directory::Entry(int k) {
  assert(k >= 1 && k <= kEntryCount);
  return entries[static_cast<size_t>(k)];
}

const DirectoryEntry& Directory::Entry(int k) const {
  assert(k >= 1 && k <= kEntryCount);
  return entries[static_cast<size_t>(k)];
}

Directory& Dir() { return g_directory; }

void ResetDirectory() { ReleaseDirectory(); }

bool AllocateDirectory() {
  if (!g_block) g_block = ui::HeapAlloc(kDirectoryBlockBytes);
  return g_block != nullptr;
}

void ReleaseDirectory() {
  ui::HeapFree(g_block);
  g_block = nullptr;
  g_directory = Directory();
}

bool UsableRange(int loaded_parts, int* first, int* last) {
  switch (loaded_parts) {
    case kPart1:
      *first = kPart1First, *last = kPart1Last;
      return true;
    case kPart2:
      *first = kPart2First, *last = kPart2Last;
      return true;
    case kBothParts:
      *first = kPart1First, *last = kPart2Last;
      return true;
    default:
      *first = 1, *last = 0;
      return false;
  }
}

void MarkChanged(int k) {
  if (InPart1(k)) {
    g_directory.Part1Changed = true;
  } else if (k >= kPart2First && k <= kPart2Last) {
    g_directory.Part2Changed = true;
  }
}

Lookup LookupNumber(const Directory& dir, std::string_view number) {
  Lookup result;
  int first, last;
  if (!UsableRange(dir.LoadedParts, &first, &last)) return result;

  if (number.size() > kNumberCapacity) number = number.substr(0, kNumberCapacity);
  size_t skip = 0;
  while (number.size() - skip > 1 && (number[skip] == '0' || number[skip] == ' ')) ++skip;
  const std::string_view input = number.substr(skip);
  // Every entry that is not free has at least one character left after its
  // leading zeros are dropped, so an empty input matches nothing.
  if (input.empty()) return result;
  const char input_last = input.back();

  // This runs for every record of a charge file against every entry, so the
  // common case, an entry whose last character already differs, is decided
  // from that character alone. Dropping leading zeros never removes the last
  // character, so the test gives the same answer as the full comparison.
  for (int k = first; k <= last; ++k) {
    const std::string& stored = dir.entries[static_cast<size_t>(k)].Number;
    const size_t size = stored.size();
    if (size == 0) continue;
    const char* digits = stored.data();
    const char tail = digits[size - 1];
    if (tail != input_last && tail != 'x') continue;
    size_t start = 0;
    while (size - start > 1 && digits[start] == '0') ++start;
    const size_t length = size - start;
    if (length > input.size()) continue;
    // Compare from the right: entry character i against the input character
    // at the same distance from the end.
    const char* entry = digits + start;
    const char* against = input.data() + (input.size() - length);
    size_t i = 0;
    while (i < length && (entry[i] == 'x' || entry[i] == against[i])) ++i;
    if (i < length) continue;
    result.found = true;
    result.index = k;
    for (i = 0; i < length; ++i) {
      if (entry[i] == 'x' && result.wildcards.size() < kNumberCapacity) {
        result.wildcards.push_back(against[i]);
      }
    }
    return result;
  }
  return result;
}

Lookup LookupNumber(std::string_view number) { return LookupNumber(g_directory, number); }

std::string DisplayName(const Directory& dir, int index, std::string_view wildcards, int width) {
  if (index < 1 || index > kEntryCount) return std::string();
  const int n = static_cast<int>(wildcards.size());
  const int room = width - 3 - n;
  std::string_view text = NameText(dir.Entry(index));
  std::string out(text.substr(0, room > 0 ? static_cast<size_t>(room) : 0));
  if (n > 0) {
    out.push_back('-');
    out.append(wildcards);
  }
  return out;
}

std::string DisplayName(int index, std::string_view wildcards, int width) {
  return DisplayName(g_directory, index, wildcards, width);
}

}  // namespace directory
