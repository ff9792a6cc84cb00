// The program's main block: the start-up sequence, the Quit menu through which
// the user leaves the program or changes the current charge file, and the
// shutdown with its save questions.
#pragma once

namespace screen {

// Runs the start-up sequence and then the command loop; never returns. The
// program ends in the Quit menu (exit code 0) or on a fatal start-up error
// (exit code 1: a configuration file with a wrong checksum, a charge file
// that cannot be opened).
[[noreturn]] void Main(int argc, char** argv);

// Puts every piece of global state to its start value (step 1 of the start-up;
// tests use it for a fresh program).
void InitProgramState();

// The start-up steps from the title frame to the first rebuild of the view,
// after the configuration has been read.
void StartUpAfterConfig();

// Draws the program frame with the title line.
void ShowTitle();

// Command 1. Returns unless the user leaves the program.
void QuitMenu();

// Leaving the program: the save questions, the reminder to unplug the PBX,
// closing the port and ShutdownScreen with exit code 0.
[[noreturn]] void LeaveProgram();

}  // namespace screen
