// The command-line switches and the help text.
#include "config/command_line.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/file_select.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace config {

namespace {

// Turns the program's parameters into switch settings and shows the help on request. The
// parameters are cut, upper-cased and joined into one text, which is then searched for the switch
// names; matches change the shared g_options. A help request comes last and ends in
// ui::ShutdownScreen. HelpLines supplies the same pieces to two renderers, one for the virtual
// screen in CP437 and one for a stream in UTF-8.
constexpr size_t kParameterChars = 10;  // characters taken from each parameter
constexpr size_t kJoinedMax = 80;
constexpr int kHelpSeconds = 15;

CommandLineOptions g_options;

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// Waits for one key on a terminal stdin for at most "seconds"; the key is
// consumed. Nothing happens when stdin is not a terminal.
void WaitTerminalKey(int seconds) {
  if (!::isatty(STDIN_FILENO)) return;
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Without ICANON a single key is readable at once, with no Enter needed; without ECHO it does
  // not appear under the help text.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  pollfd p{STDIN_FILENO, POLLIN, 0};
  // poll takes milliseconds, so 15 seconds become 15000. A timeout (0) or an error (-1) skips the
  // read, and the saved terminal settings are restored either way.
  if (::poll(&p, 1, seconds * 1000) > 0) {
    char buffer[64];
    // A key may arrive as a sequence of bytes; take what is there.
    [[maybe_unused]] ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void ShowHelpOnScreen() {
  const uint8_t normal = ui::TextAttr();
  const uint8_t bright = static_cast<uint8_t>(normal | 0x08);
  ui::ClrScr();
  for (const auto& line : HelpLines()) {
    for (const HelpPiece& piece : line) {
      std::string text = ui::Cp(piece.text);
      if (line.size() == 1) {
        // A line of one piece (the centred heading and the plain lines):
        // its leading blanks are a position, the cleared cells stay as they are.
        const size_t start = text.find_first_not_of(' ');
        // A piece made only of blanks has no first non-blank; the whole text is then skipped and
        // nothing is written.
        const size_t skip = start == std::string::npos ? text.size() : start;
        ui::GotoXY(ui::WhereX() + static_cast<int>(skip), ui::WhereY());
        text.erase(0, skip);
      }
      ui::SetTextAttr(piece.bright ? bright : normal);
      ui::Write(text);
    }
    ui::SetTextAttr(normal);
    ui::WriteLn();
  }
  ui::WaitKeyOrTimeout(kHelpSeconds);
}

}  // namespace

CommandLineOptions& Options() { return g_options; }
void ResetOptions() { g_options = CommandLineOptions{}; }

std::string JoinedParameters(const std::vector<std::string>& params) {
  std::string joined;
  for (const std::string& param : params) {
    // Conversion comes before the cut, because an umlaut is two bytes in UTF-8 but one in CP437.
    // Cutting first could split it and would count bytes instead of characters.
    std::string cut = ui::Cp(param).substr(0, kParameterChars);
    joined += ui::UpperCaseGerman(cut);
  }
  if (joined.size() > kJoinedMax) joined.resize(kJoinedMax);
  return joined;
}

std::vector<std::vector<HelpPiece>> HelpLines() {
  const std::string heading = "Parameterhilfe zum Gebührenprogramm von RQ3VEX";
  // The width is measured in CP437, where the "ü" of the heading is one byte; the UTF-8 length
  // would be one too large. The column counts from 1, hence col - 1 blanks below.
  const int col = ui::CenterColumn(80, static_cast<int>(ui::Cp(heading).size()), true);
  // The number of pieces matters: ShowHelpOnScreen skips the leading blanks of one-piece lines but
  // writes those of the two-piece option lines.
  auto normal = [](const char* text) { return std::vector<HelpPiece>{{text, false}}; };
  auto option = [](const char* name, const char* text) {
    return std::vector<HelpPiece>{{name, true}, {text, false}};
  };
  return {
      {},
      {{std::string(static_cast<size_t>(col - 1), ' ') + heading, true}},
      {},
      normal("   Sie können das Programm mit folgenden Parametern aufrufen:"),
      {},
      option("        /NOCTS", "   - Keine Überprüfung auf CTS durch die Anlage"),
      option("        /GORTS", "   - Keine Steuerung des RTS durch das Programm"),
      option("        /KIT", "     - Kein Datenempfang vom Druckerport der Anlage"),
      option("        /NoFIFO", "  - FIFO im UART 16550 abschalten"),
      {},
      normal("   Die Kombination von mehreren Parametern ist ebenfalls möglich."),
      {},
      normal("   weiter mit beliebiger Taste..."),
  };
}

void WriteHelpText(std::FILE* out, bool bold) {
  for (const auto& line : HelpLines()) {
    for (const HelpPiece& piece : line) {
      if (piece.bright && bold) {
        std::fprintf(out, "\x1b[1m%s\x1b[0m", piece.text.c_str());
      } else {
        std::fputs(piece.text.c_str(), out);
      }
    }
    std::fputc('\n', out);
  }
  std::fflush(out);
}

void ParseCommandLine(const std::vector<std::string>& params) {
  if (params.empty()) return;
  const std::string text = JoinedParameters(params);
  // Each match moves its switch one way only, so a second call adds to the first until
  // ResetOptions. For "/nocts" and "/kit" the text is "/NOCTS/KIT", and both take effect.
  if (Contains(text, "NOCTS")) g_options.CtsCheck = false;
  if (Contains(text, "GORTS")) g_options.RtsControl = false;
  if (Contains(text, "KIT")) g_options.KitOnly = true;
  if (Contains(text, "NOFIFO")) g_options.UseFifo = false;
  if (!Contains(text, "?") && !Contains(text, "H")) return;

  if (ui::HasConsole()) {
    ShowHelpOnScreen();
  } else {
    WriteHelpText(stdout, ::isatty(STDOUT_FILENO) != 0);
    WaitTerminalKey(kHelpSeconds);
  }
  ui::ShutdownScreen(1);
}

void ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> params;
  // Starting at 1 leaves out the program name; a path such as "/home/..." contains an H and would
  // bring up the help.
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  ParseCommandLine(params);
}

}  // namespace config
