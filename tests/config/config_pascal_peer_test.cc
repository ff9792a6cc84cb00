// The settings record read back by an independent decoder: a Free Pascal
// program declares the record as a packed record of the field types (string[N],
// real48, boolean, word ...), reads a file written by our encoder and prints
// every field. Its layout comes from the compiler, not from our offset table.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"

namespace config {
namespace {

// packed keeps the fields directly next to each other: BaudRate starts at the odd offset 2711,
// where an aligned word would push it and the bytes behind it along. string[N] takes N + 1 bytes,
// its length first, so a TProject has 31 + 6 = 37 bytes and a TSubscriber 1 + 6 = 7. The whole is
// 84 + 25 * 37 + 401 + 100 * 7 + 100 * 6 + 5 = 2715, which the program prints before it touches
// the file.
const char kPeerSource[] = R"(program cfgpeer;
type
  TProject = packed record Name: string[30]; Rate: real48; end;
  TSubscriber = packed record Known: boolean; Name: string[5]; end;
  TConfig = packed record
    Reserved0: array[0..2] of byte;
    ShowOutgoing, ShowIncoming, ShowTransferred, DateFromActive: boolean;
    DateFromDay, DateFromMonth, DateFromYear: byte;
    MouseSensitivity, ComPort, ComIrq, Reserved13: byte;
    HiRes, Sound: boolean;
    MainTextColor, MainBackColor, HotKeyColor, FileTextColor, FileBackColor: byte;
    FastCpu: boolean;
    PrinterPort: byte;
    NumberAssignment: boolean;
    Currency: string[2];
    PricePerUnit: real48;
    SubscriberFilter: byte;
    Groups: array[1..3, 1..8] of byte;
    Reserved58, PbxType: byte;
    Reserved60: array[0..22] of byte;
    PageLength: byte;
    Projects: array[1..25] of TProject;
    EntryProject: array[0..400] of byte;
    Subscribers: array[0..99] of TSubscriber;
    Factors: array[0..99] of real48;
    FirmwareVersion: byte;
    BaudRate: word;
    ReceptionLog: byte;
    Checksum: byte;
  end;
var
  c: TConfig;
  f: file of TConfig;
  i, g: integer;
begin
  writeln('size ', sizeof(c));
  assign(f, paramstr(1));
  reset(f);
  read(f, c);
  close(f);
  writeln('flags ', ord(c.ShowOutgoing), ord(c.ShowIncoming), ord(c.ShowTransferred),
          ord(c.DateFromActive), ord(c.HiRes), ord(c.Sound), ord(c.FastCpu), ord(c.NumberAssignment));
  writeln('date ', c.DateFromDay, ' ', c.DateFromMonth, ' ', c.DateFromYear);
  writeln('link ', c.MouseSensitivity, ' ', c.ComPort, ' ', c.ComIrq, ' ', c.PrinterPort);
  writeln('colours ', c.MainTextColor, ' ', c.MainBackColor, ' ', c.HotKeyColor, ' ',
          c.FileTextColor, ' ', c.FileBackColor);
  writeln('money ', c.Currency, ' ', real2double(c.PricePerUnit):0:4, ' ', c.SubscriberFilter);
  for g := 1 to 3 do writeln('group ', g, ' ', c.Groups[g, 1], ' ', c.Groups[g, 8]);
  writeln('pbx ', c.PbxType, ' ', c.PageLength);
  for i := 1 to 25 do writeln('project ', i, ' ', c.Projects[i].Name, '|', real2double(c.Projects[i].Rate):0:4);
  writeln('entries ', c.EntryProject[1], ' ', c.EntryProject[400]);
  for i := 0 to 99 do writeln('subscriber ', i, ' ', ord(c.Subscribers[i].Known), c.Subscribers[i].Name, '|',
                              real2double(c.Factors[i]):0:4);
  writeln('tail ', c.FirmwareVersion, ' ', c.BaudRate, ' ', c.ReceptionLog, ' ', c.Checksum);
end.
)";

// dir_ stays empty until mkdtemp has succeeded, which is how TearDown knows whether there is a
// directory to remove.
class PascalPeerTest : public ::testing::Test {
 protected:
  // A missing compiler or a failed build skips the test instead of failing it, so an error in
  // kPeerSource shows up as a skip. TearDown still runs after a skip and clears the directory if
  // dir_ is set by then.
  void SetUp() override {
    if (::access("/usr/bin/fpc", X_OK) != 0) GTEST_SKIP() << "fpc not installed";
    char tmpl[] = "/tmp/config-fpc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The stream is a temporary that closes at the semicolon, so the source is on disk before the
    // compiler starts.
    std::ofstream(dir_ + "/cfgpeer.pas") << kPeerSource;
    const std::string cmd = "cd " + dir_ + " && /usr/bin/fpc -O1 cfgpeer.pas >build.log 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "fpc could not build the peer";
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // Returns what the peer prints for one encoded record. A failing run, such as a read from a file
  // that is too short, is recorded as a test failure without stopping, so the caller still
  // compares whatever was printed.
  std::string Decode(const Config& c) {
    std::vector<uint8_t> bytes(Config::kEncodedLength);
    c.EncodeTo(bytes.data());
    std::ofstream(dir_ + "/DIREZAR.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string cmd = "cd " + dir_ + " && ./cfgpeer DIREZAR.DAT >out.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir_ + "/out.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string dir_;
};

// Arrays are set at their far ends, because a wrong element size adds up and shows most at the
// last index. The zero-based Groups[2][7] and Projects[24] are Groups[3, 8] and Projects[25] in
// the peer, while EntryProject and Subscribers count from 0 on both sides.
TEST_F(PascalPeerTest, PackedRecordOfTheFieldTypesReadsWhatWeWrite) {
  Config c = DefaultConfig();
  c.ShowIncoming = false;
  c.DateFromActive = true;
  c.DateFromDay = 31;
  c.DateFromMonth = 12;
  c.DateFromYear = 126;
  c.ComPort = 3;
  c.ComIrq = 15;
  c.PrinterPort = 2;
  c.Sound = false;
  c.MainTextColor = 11;
  c.FileBackColor = 3;
  c.Currency.Set("Fr");
  c.PricePerUnit = records::Real48::FromDouble(0.25);
  c.SubscriberFilter = 102;
  c.Groups[0][0] = 10;
  c.Groups[2][7] = 125;
  c.PbxType = 3;
  c.PageLength = 66;
  c.Projects[24].Name.Set("Letztes Projekt mit langem Namen");  // cut to 30
  c.Projects[24].Rate = records::Real48::FromDouble(1.5);
  c.EntryProject[1] = 4;
  c.EntryProject[400] = 25;
  c.Subscribers[99].Known = true;
  c.Subscribers[99].Name.Set("Chef");
  c.Factors[99] = records::Real48::FromDouble(0.5);
  c.FirmwareVersion = 1;
  c.BaudRate = 2400;
  c.ReceptionLog = 1;
  // Comes after the last field change, since the checksum depends on the values set above and the
  // peer prints it in the tail line.
  ConfigChecksum(c);

  const std::string out = Decode(c);
  // The flags run together without blanks: 10111011 has ShowIncoming and Sound off and the other
  // six on. In the subscriber lines the known flag stands directly before the name, so "1Gr2" is
  // known and named "Gr2", and "0  0" is unknown and named "  0".
  for (const std::string& line : {
           std::string("size 2715\n"),
           std::string("flags 10111011\n"),
           std::string("date 31 12 126\n"),
           std::string("link 3 3 15 2\n"),
           std::string("colours 11 1 12 14 3\n"),
           std::string("money Fr 0.2500 102\n"),
           std::string("group 1 10 0\n"),
           std::string("group 3 0 125\n"),
           std::string("pbx 3 66\n"),
           std::string("project 1 Projekt 1|0.1210\n"),
           std::string("project 25 Letztes Projekt mit langem Nam|1.5000\n"),
           std::string("entries 4 25\n"),
           std::string("subscriber 0 0  0|1.0000\n"),
           std::string("subscriber 2 1Gr2|1.0000\n"),
           std::string("subscriber 5 0iS0|1.0000\n"),
           std::string("subscriber 99 1Chef|0.5000\n"),
           std::string("tail 1 2400 1 " + std::to_string(c.Checksum) + "\n"),
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out.substr(0, 600);
  }
}

}  // namespace
}  // namespace config
