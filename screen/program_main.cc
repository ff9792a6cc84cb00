#include "screen/program_main.h"

#include <string>

#include "directory/directory.h"
#include "directory/directory_file.h"
#include "pbx/link_flags.h"
#include "pbx/reception.h"
#include "pbx/serial_port.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "reports/printer.h"
#include "screen/command_loop.h"
#include "screen/commands.h"
#include "screen/filter_bounds.h"
#include "screen/list_view.h"
#include "screen/loop_state.h"
#include "screen/settings.h"
#include "screen/split_menu.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

constexpr const char* kVersion = "5.33";

bool ComPortOpen() { return ComPort() >= 1 && ComPort() <= 4; }

void CloseMenuWindow() {
  ui::CloseModalWindow();
}

// The reminder to unplug the PBX, so that it keeps its records until the
// program runs again. Ends on a key or when the PBX drops CTS.
void ShowUnplugReminder() {
  ui::MouseHide();
  ui::SaveScreen();
  ui::MouseShow();
  ui::OpenWindow(0, 14, 15, 5, 65, 8, ui::WindowStyle::kPlain, ui::Cp("Erinnerung"));
  ui::SetCursorVisible(false);
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("Bitte vergessen Sie nicht Ihre Anlage"));
  ui::WriteCentered(ui::Cp("jetzt wieder vom PC zu trennen!"));
  while (!ui::KeyPressed() && CtsActive()) {
    ui::MouseDiscardPresses();
    // CTS has no event of its own: look again every half second.
    ui::ReleaseTimeSlice(500);
  }
  ui::DiscardKeys();
  if (SoundOn()) ui::BeepHigh();
  ui::CloseModalWindow();
}

}  // namespace

void InitProgramState() {
  ui::MouseInit();
  ui::InitUiState();
  ui::ResetErrorHints();
  records::ResetFilter();
  records::ResetStore();
  records::InitLogImportDue();
  records::List() = records::ListPosition{};
  directory::ResetDirectory();
  ResetLoopState();
  ResetSplitState();
  pbx::InitPortTable();
  pbx::ResetLinkFlags();
  pbx::ResetReception();
  ResetView();
  InitConfigState();
}

void ShowTitle() {
  const std::string title =
      ui::Cp("Gebührenauswertung für ") + PbxNameText() + " (" + ui::HostName() + ")";
  ui::DrawMainFrame(title, kVersion);
}

void StartUpAfterConfig() {
  ComputeFilterBounds();
  if (HiResOn()) ui::SetScreenMode(true);
  ShowTitle();

  if (ui::MouseReset()) ui::Mouse().threshold = 12;
  ui::MouseSetSpeed(MouseSensitivity(), MouseSensitivity());
  ui::MouseSetLimits(8, 8, 631, (ui::ScreenRows() - 3) * 8);

  records::ImportLogFiles(true);
  directory::LoadDirectory(DirectoryFileSettings());
  records::LoadChargeFile(true);
  if (SoundOn()) ui::BeepHigh();

  ui::ClrScr();
  if (ComPortOpen()) OpenSerialPort();
  DrawHeader();
  records::RebuildView();
}

void Main(int argc, char** argv) {
  InitProgramState();
  // Before anything reads or writes a file: what a crash left behind.
  records::RecoverAfterCrash();
  ui::ClrScr();
  ParseCommandLine(argc, argv);
  LoadConfig();
  StartUpAfterConfig();
  CommandLoop();
}

void QuitMenu() {
  records::DeleteMarkedRecords();

  ui::OpenModalWindow(23, 8, 56, 16, ui::WindowStyle::kDissolve, "Quit - Menü");

  for (;;) {
    ui::TextColor(0);
    ui::ClrScr();
    ui::NewLine();
    ui::WriteLn(ui::Cp("   [Q] - Programm verlassen"));
    ui::NewLine();
    ui::WriteLn(ui::Cp("   [W] - Gebührendatei wechseln"));
    ui::NewLine();
    ui::WriteLn(ui::Cp("   [N] - Neue Datei anlegen"));
    ui::NewLine();
    ui::WriteCentered(ui::Cp("ESC - Abbruch"));

    ui::Key choice = 0;
    for (;;) {
      if (ui::MousePressed(ui::MouseButton::kButtonRight)) {
        choice = ui::kEsc;
        break;
      }
      if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
        const int c = ui::MouseCol(), r = ui::MouseRow();
        if (c >= 26 && c <= 56) {
          if (r == 9) choice = 'Q';
          if (r == 11) choice = 'W';
          if (r == 13) choice = 'N';
          if (r == 15) choice = ui::kEsc;
        }
        if (choice != 0) break;
      }
      if (ui::KeyPressed()) {
        choice = ui::UpperKey(ui::ReadKey());
        break;
      }
      ui::ReleaseTimeSlice();
    }

    if (choice == ui::kF1) {
      ui::ShowQuitHelp();
      continue;
    }
    if (choice == 'Q') {
      CloseMenuWindow();
      LeaveProgram();
    }
    if (choice == 'W') {
      CloseMenuWindow();
      records::ClearStore();
      // The list area is emptied; frame, title and header stay.
      ui::SetWindow(3, FirstListRow(), 79, LastListRow());
      ui::ClrScr();
      records::Store().FileName.clear();
    } else if (choice == 'N') {
      CloseMenuWindow();
      records::CreateChargeFile();
    } else {
      CloseMenuWindow();
    }
    break;
  }

  // Every way out but Q reads the current file again: records deleted above
  // disappear and all marks are gone.
  records::Store().NewCount = 0;
  records::LoadChargeFile(true);
  View().CursorLine = 0;
  Loop().LastMarked = 0;
  records::RebuildView();
}

void LeaveProgram() {
  directory::Directory& dir = directory::Dir();
  if ((dir.Part1Changed || dir.Part2Changed) &&
      ui::AskYesNo(SoundOn(), ui::Cp("Rufnummernzuordnung verändert. Speichern (J/N) ? "))) {
    directory::SaveDirectory(DirectoryFileSettings());
  }
  if (ConfigChanged() &&
      ui::AskYesNo(SoundOn(), ui::Cp("Konfiguration/Projekt geändert. Speichern (J/N) ? "))) {
    ui::ClrScr();
    SaveConfig();
  }
  if (ComPortOpen() && !GoRtsOption() && !KitOnlyOption()) ShowUnplugReminder();
  // Lines still in the ring are taken while the records are loaded: a sum
  // line compares with them. Without a port this still offers calls waiting
  // for DIREZAR.LOG.
  CloseSerialPort();
  records::ClearStore();
  directory::ResetDirectory();
  // The echo's printer channel is closed while the screen can still report
  // an error that only its close finds (a spooler that failed).
  if (reports::PrinterEchoOpen()) {
    const int code = reports::PrinterEchoStop();
    if (code != 0) ui::DosErrorBox(code, reports::kPrinterLabel);
  }
  ui::ShutdownScreen(0);
}

}  // namespace screen
