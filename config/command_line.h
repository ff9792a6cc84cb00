// The command line of direzar: four switches that adapt the program to the
// cabling between the PC and the PBX, and the help text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace config {

// The switch state, one instance; evaluated once, before the settings file.
struct CommandLineOptions {
  bool CtsCheck = true;     // /NOCTS clears it: the PBX presence check ignores CTS
  bool RtsControl = true;   // /GORTS clears it: RTS simply on, no cable prompt, no unplug reminder
  bool KitOnly = false;     // /KIT: cabled to the configuration port, no printer-port reception
  bool UseFifo = true;      // /NOFIFO clears it: the UART's FIFO stays off
};
CommandLineOptions& Options();
// Tests and start-up: all switches at their start values.
void ResetOptions();

// The text that is searched: the first 10 characters of every parameter
// (parameters are UTF-8, as the shell gives them; the text is CP437),
// upper-cased the German way, joined without separator, at most 80
// characters. So "NOC" "TS" counts as NOCTS, and "/XXXXXXXXXNOCTS" is cut
// to "/XXXXXXXXX".
std::string JoinedParameters(const std::vector<std::string>& params);

// Sets the switches from the parameters (argv[1...]); "NOCTS", "GORTS",
// "KIT" and "NOFIFO" count anywhere in the joined text, with or without
// slash. A "?" or "H" anywhere shows the help text and ends the program with
// exit code 1 (ui::ShutdownScreen).
//
// The help goes to the virtual screen when a console is installed; otherwise
// it is written to stdout as UTF-8 (bright lines in bold when stdout is a
// terminal) and, when stdin is a terminal, a key is awaited for at most 15
// seconds. Call it before the terminal console starts so that the help stays
// readable on the normal screen after the program ends.
void ParseCommandLine(const std::vector<std::string>& params);
void ParseCommandLine(int argc, char** argv);

// The help text as lines of UTF-8; bright lines are the option names and the
// heading. Each line is a sequence of (text, bright) pieces.
struct HelpPiece {
  std::string text;
  bool bright;
};
std::vector<std::vector<HelpPiece>> HelpLines();
// Writes the help lines to "out" as UTF-8; "bold" wraps bright pieces in
// SGR bold.
void WriteHelpText(std::FILE* out, bool bold);

}  // namespace config
