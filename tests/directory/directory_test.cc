// The directory lookup and the shown name of a matched number.
#include "directory/directory.h"

#include <gtest/gtest.h>

#include <string>

namespace directory {
namespace {

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirectory();
    Dir().LoadedParts = kBothParts;
  }
  void TearDown() override { ResetDirectory(); }
  static void Put(int k, const std::string& number, const std::string& name = "Eintrag") {
    Dir().Entry(k).Number = number;
    SetNameText(Dir().Entry(k), name);
  }
};

TEST_F(DirectoryTest, LookupMatchesByTrailingDigitsAndWildcards) {
  Put(3, "12345");
  Put(250, "0891234xx");
  Put(260, "0");
  Put(270, "03x3");
  struct Case {
    const char* input;
    bool found;
    int index;
    const char* wildcards;
  } cases[] = {
      {"12345", true, 3, ""},
      {"08912345", true, 3, ""},
      {"4912345", true, 3, ""},
      {"1234", false, 1, ""},            // shorter than the entry
      {"089123456", true, 250, "56"},    // 0891234xx compared as 891234xx
      {"  089123456", true, 250, "56"},  // leading blanks of the input are dropped
      {"0891234567", false, 1, ""},      // the x run is anchored at the right end
      {"4930", true, 260, ""},           // the entry 0 stays 0 and matches a final 0
      {"0", true, 260, ""},
      {"040393", true, 270, "9"},        // an x inside the entry, its last digit fixed
      {"040394", false, 1, ""},
      {"", false, 1, ""},
  };
  for (const Case& c : cases) {
    Lookup r = LookupNumber(c.input);
    EXPECT_EQ(r.found, c.found) << c.input;
    EXPECT_EQ(r.index, c.index) << c.input;
    EXPECT_EQ(r.wildcards, c.wildcards) << c.input;
  }
}

TEST_F(DirectoryTest, FirstMatchInAscendingOrderWins) {
  Put(10, "1234");
  Put(5, "01234");  // reduces to 1234 as well
  Put(2, "991234"); // longer, but earlier: it wins for inputs it matches
  EXPECT_EQ(LookupNumber("991234").index, 2);
  EXPECT_EQ(LookupNumber("881234").index, 5);
}

TEST_F(DirectoryTest, SearchRangeFollowsLoadedParts) {
  Put(7, "555");
  Put(207, "555");
  struct Case {
    int loaded;
    bool found;
    int index;
  } cases[] = {{kNoPart, false, 1}, {kPart1, true, 7}, {kPart2, true, 207}, {kBothParts, true, 7}};
  for (const Case& c : cases) {
    Dir().LoadedParts = c.loaded;
    Lookup r = LookupNumber("0555");
    EXPECT_EQ(r.found, c.found) << c.loaded;
    EXPECT_EQ(r.index, c.index) << c.loaded;
  }
}

TEST_F(DirectoryTest, OnlyTheFirstSixteenInputCharactersCount) {
  // 17 characters: the last one is cut off before matching.
  Put(1, "7");
  EXPECT_FALSE(LookupNumber("12345678901234567").found);
  EXPECT_TRUE(LookupNumber("1234567890123457").found);
}

TEST_F(DirectoryTest, DisplayNameCutsForTheWildcardDigits) {
  Put(250, "0891234xx", "Ingenieurbuero Zwirbelbart GmbH");  // cut to 29 when stored
  Put(1, "123", "Kurz");
  struct Case {
    int index;
    const char* wildcards;
    int width;
    const char* shown;
  } cases[] = {
      {250, "56", 23, "Ingenieurbuero Zwi-56"},  // 18 characters, "-" and 56
      {250, "", 23, "Ingenieurbuero Zwirb"},     // 20 characters
      {250, "", 20, "Ingenieurbuero Zw"},        // 17 characters in the record list
      {250, "5678901234567890", 18, "-5678901234567890"},  // no room left for the name
      {1, "", 23, "Kurz"},                       // the zero byte is never shown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayName(c.index, c.wildcards, c.width), c.shown) << c.index << " " << c.width;
  }
}

TEST_F(DirectoryTest, StoredNameKeepsItsZeroByte) {
  DirectoryEntry e;
  SetNameText(e, "Fantasia Ltd");
  EXPECT_EQ(e.Name, std::string("Fantasia Ltd\0", 13));
  EXPECT_EQ(NameText(e), "Fantasia Ltd");
  SetNameText(e, std::string(40, 'a'));
  EXPECT_EQ(e.Name.size(), kNameCapacity);
  EXPECT_EQ(e.Name.back(), '\0');
  e.Number.clear();
  SetNameText(e, "");
  EXPECT_TRUE(IsEmptyEntry(e));
}

}  // namespace
}  // namespace directory
