// Directory files (.KWZ and .KW2) of any content load without harm, and what
// was loaded, written out and read back, is the same directory: the files
// written from it come out byte for byte again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "directory/directory.h"
#include "directory/directory_file.h"
#include "fuzz/fuzz_support.h"

namespace {

// Empty braces leave the member defaults in force: PBX type 0 and no sound.
directory::DirectorySettings FileSettings() { return {}; }

// The defaulted comparison covers both strings, so two equal values mean both files match byte for
// byte.
struct Written {
  std::string kwz, kw2;
  bool operator==(const Written&) const = default;
};

// A null kw2 leaves FUZZ.KW2 absent, which is the case that gets the built-in part 2.
Written Load(const std::string& kwz, const std::string* kw2) {
  fuzzing::FreshRun();
  fuzzing::PutFile("FUZZ.KWZ", kwz);
  if (kw2 != nullptr) fuzzing::PutFile("FUZZ.KW2", *kw2);
  directory::LoadDirectoryFiles("FUZZ.KWZ", FileSettings());
  const directory::Directory& dir = directory::Dir();
  fuzzing::Check(dir.KwzHeader.size() <= directory::kHeaderMax, "header longer than 30");
  for (int k = 1; k <= directory::kEntryCount; ++k) {
    fuzzing::Check(dir.Entry(k).Number.size() <= directory::kNumberCapacity,
                   "a number longer than 16");
    fuzzing::Check(dir.Entry(k).Name.size() <= directory::kNameCapacity,
                   "a name longer than its string");
  }
  // Only a part 1 that came through has a block to write; otherwise the 40 blank groups take its
  // place.
  Written w{directory::EncodeKwz(dir, (dir.LoadedParts & directory::kPart1) != 0),
            directory::EncodeKw2(dir)};
  fuzzing::Check(w.kwz.size() == directory::KwzSize(dir.KwzHeader.size()),
                 "the .KWZ written has the wrong size");
  fuzzing::Check(w.kw2.size() == directory::kKw2Size, "the .KW2 written has the wrong size");
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in(data, size);
  const uint8_t flags = in.Byte();
  // The + 1 keeps the divisor above zero when no input is left.
  const size_t kwz_size = in.Word() % (in.left() + 1);
  const std::string kwz(in.Bytes(kwz_size));
  const std::string kw2(in.Rest());

  // Bit 0 of the flags decides whether the first load sees a .KW2 file; the second load gets both
  // files.
  const Written first = Load(kwz, (flags & 1) != 0 ? &kw2 : nullptr);
  const Written again = Load(first.kwz, &first.kw2);
  // Dir() is shared and refilled by each load, so this looks at the second one. Its files were
  // written complete, so both parts must load even where the first input was too short.
  fuzzing::Check(directory::Dir().LoadedParts == directory::kBothParts,
                 "files written from a directory do not load");
  fuzzing::Check(again == first, "a directory written and read back is another");
  return 0;
}
