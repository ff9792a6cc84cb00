/*
 * Runs the main screen: each pass draws it, polls mouse, keyboard, serial reception and log timer
 * in a fixed order until Loop().Command is set, then carries that command out. The Evaluate
 * functions mostly just store a code there, which CarryOut later turns into a menu, a window or a
 * scroll, although some clicks open their editor directly. The page (TopLine and BottomLine), the
 * keyboard cursor and the marks are shared state, numbered from 1 in the visible list, and Scroll
 * and FollowTerminal have to keep them in step with VisibleCount. Whoever changes what is on the
 * screen sets kCmdRedraw, since only the next pass draws.
 */
#include "screen/command_loop.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "directory/directory.h"
#include "pbx/link_flags.h"
#include "pbx/reception.h"
#include "pbx/serial_port.h"
#include "records/charge_file.h"
#include "reports/printer.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/commands.h"
#include "screen/list_view.h"
#include "screen/loop_state.h"
#include "screen/program_main.h"
#include "screen/settings.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

using records::List;
using records::Store;

// Goes by the configured number alone; whether a PBX answers there is a separate question for
// CheckPbxReady.
bool ComPortOpen() { return ComPort() >= 1 && ComPort() <= 4; }

// Lines count from 1, so TopLine 1 means the list already shows its start. An empty list can go
// neither way.
bool CanGoUp() { return List().TopLine > 1; }
bool CanGoDown() { return List().BottomLine < Store().VisibleCount; }

// There is one slot and no queue: a later call overwrites an earlier command, so the polling round
// tests for kCmdNone before it looks at the next source.
void SetCommand(int c) { Loop().Command = static_cast<uint8_t>(c); }

// The modal window pattern of the information windows and menus.
void Line(const char* utf8) {
  ui::Write(ui::Cp(utf8));
  ui::NewLine();
}

// Pads on the left to keep the figures in a column; a number with more digits than the width is
// written in full, not cut.
std::string Width(long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*ld", width, v);
  return buf;
}

// Rounds to the nearest whole number, halves away from zero: 10500 / 1000 gives 11. The divisor
// must not be 0.
long RoundDiv(double v, double d) { return std::lround(v / d); }

// --- Marking -------------------------------------------------------------------

// Marks record k as a right click with the given shift bits would.
void MarkRecord(int k, uint8_t shift) {
  records::ChargeStore& store = Store();
  LoopState& loop = Loop();
  // Only these three bits count. Both Shift keys together, or Shift with Ctrl, match neither test
  // below and act as a plain click.
  const uint8_t bits = shift & (ui::kShiftRight | ui::kShiftLeft | ui::kShiftCtrl);
  const bool one_shift = bits == ui::kShiftRight || bits == ui::kShiftLeft;
  auto toggle = [](records::ChargeNode& n) {
    n.SetMark(n.Mark() == records::kMarkMarked ? records::kMarkNormal : records::kMarkMarked);
  };
  if (one_shift) {
    // LastMarked is the anchor of a range: with 3 as anchor, a Shift click on 7 covers 3 to 7, in
    // either direction. An anchor of 0, or one past the end of a list that has become shorter, is
    // not used; then nothing is marked and k just becomes the new anchor.
    if (loop.LastMarked != 0 && loop.LastMarked != k && loop.LastMarked <= store.VisibleCount) {
      const int from = std::min<int>(k, loop.LastMarked), to = std::max<int>(k, loop.LastMarked);
      for (int i = from; i <= to; ++i) {
        records::ChargeNode& n = records::VisibleNode(i);
        // Records in another state than new or normal keep it; a range never takes a mark away.
        if (n.Mark() == records::kMarkNew || n.Mark() == records::kMarkNormal) {
          n.SetMark(records::kMarkMarked);
        }
      }
    }
    loop.LastMarked = static_cast<uint16_t>(k);
  } else if (bits == ui::kShiftCtrl) {
    loop.LastMarked = static_cast<uint16_t>(k);
    toggle(records::VisibleNode(k));
  } else {
    loop.LastMarked = static_cast<uint16_t>(k);
    // A plain click resets all other visible records, new ones included, and then toggles k, so a
    // click on the only marked record leaves none marked.
    for (int i = 1; i <= store.VisibleCount; ++i) {
      if (i != k) records::VisibleNode(i).SetMark(records::kMarkNormal);
    }
    toggle(records::VisibleNode(k));
  }
}

// --- Keyboard cursor -----------------------------------------------------------

// True when the key was one of the cursor's and has been dealt with.
bool CursorKey(ui::Key key, uint8_t shift) {
  // CursorLine 0 means the cursor is hidden. Returning false passes the key on to the switch in
  // EvaluateKey, which is how Up and Down scroll the list while no cursor is shown.
  ViewState& view = View();
  const int visible = Store().VisibleCount;
  const bool shown = view.CursorLine != 0;
  switch (key) {
    case ' ':
    case ui::kIns: {
      // With no records there is no row for the cursor; the key still counts as dealt with.
      if (visible == 0) return true;
      if (!shown) {
        view.CursorLine = List().BottomLine;
      } else if (key == ' ') {
        MarkRecord(view.CursorLine, 0);
      } else if (shift & (ui::kShiftLeft | ui::kShiftRight)) {
        MarkRecord(view.CursorLine, ui::kShiftLeft);
      } else {
        // Ins steps on after toggling, so pressing it repeatedly marks a run of records; on the
        // last record the cursor stays where it is.
        MarkRecord(view.CursorLine, ui::kShiftCtrl);
        if (view.CursorLine < visible) {
          ++view.CursorLine;
          // The page follows the cursor: with BottomLine 20 the cursor moves to 21, Scroll makes
          // 21 the bottom line, and its clamp then leaves the cursor alone.
          if (view.CursorLine > List().BottomLine) Scroll(kCmdLineDown);
        }
      }
      SetCommand(kCmdRedraw);
      return true;
    }
    case ui::kEsc:
      if (!shown) return false;
      view.CursorLine = 0;
      SetCommand(kCmdRedraw);
      return true;
    case ui::kUp:
      if (!shown) return false;
      if (view.CursorLine > 1) {
        --view.CursorLine;
        // The same at the upper edge: with TopLine 5 the cursor moves to 4 and the page follows by
        // one line.
        if (view.CursorLine < List().TopLine) Scroll(kCmdLineUp);
      }
      SetCommand(kCmdRedraw);
      return true;
    case ui::kDown:
      if (!shown) return false;
      if (view.CursorLine < visible) {
        ++view.CursorLine;
        if (view.CursorLine > List().BottomLine) Scroll(kCmdLineDown);
      }
      SetCommand(kCmdRedraw);
      return true;
    default:
      return false;
  }
}

// --- Command 3 ----------------------------------------------------------------

void ShowKitSettingNotice() {
  ui::OpenModalWindow(20, 8, 60, 16, ui::WindowStyle::kDissolve, "Erweiterter Gebührenspeicher");
  ui::NewLine();
  Line(" Für diese Funktion muß das  Programm so");
  Line(" konfiguriert  sein,  daß es  die  Daten");
  Line(" von der Anlage direkt an einem der COM-");
  Line(" Ports empfängt.  Das  TSR-Programm  des");
  Line(" Herstellers  funktioniert  damit  NICHT");
  ui::NewLine();
  ui::WriteCentered(ui::Cp("  Bitte ändern Sie die Einstellung"));
  ui::WaitKeyOrTimeout(0);
  ui::CloseModalWindow();
}

void KitCommand() {
  // The firmware is tested first, so from version 2 on the PBX is not even asked.
  if (FirmwareVersion() >= 2) {
    ui::ErrorHint(888);
    return;
  }
  // The order matters: CheckPbxReady is called only for a configured port from 1 to 4. If either
  // test fails, the user gets the notice instead of the menu.
  if (ComPortOpen() && CheckPbxReady()) {
    RunExtendedMemoryMenu();
  } else {
    ShowKitSettingNotice();
  }
}

}  // namespace

// --- Polling ---------------------------------------------------------------------

void EvaluateLeftClick(int c, int r) {
  const int rows = ui::ScreenRows();
  if (r == rows - 2) {
    static const struct {
      int from, to, command;
    } kZones[] = {{2, 8, kCmdQuit},     {10, 20, kCmdPrint},      {22, 26, kCmdKit},
                  {28, 39, kCmdSplit},  {41, 51, kCmdFilter},     {53, 62, kCmdExtras},
                  {64, 73, kCmdConfig}, {75, 80, kCmdProgramInfo}};
    // Both ends of a zone belong to it. A click in a gap, such as column 9, sets no command, but
    // the row is used up either way.
    for (const auto& z : kZones) {
      if (c >= z.from && c <= z.to) SetCommand(z.command);
    }
    return;
  }
  const ViewState& view = View();
  if (c == 78) {
    // Brings ThumbRow to the screen row the click is compared with: ThumbRow 4 gives row 10, so a
    // click on the bar above row 10 pages up, one below it pages down, and one on the thumb does
    // nothing.
    const int thumb = view.ThumbRow + 6;
    if (r == view.ScrollUpRow && CanGoUp()) {
      SetCommand(kCmdLineUp);
    } else if (r == view.ScrollDownRow && CanGoDown()) {
      SetCommand(kCmdLineDown);
    } else if (r > view.ScrollUpRow && r < thumb && CanGoUp()) {
      SetCommand(kCmdPageUp);
    } else if (r > thumb && r < view.ScrollDownRow && CanGoDown()) {
      SetCommand(kCmdPageDown);
    }
    // A click on the bar ends here even when the list cannot move that way.
    if (r >= view.ScrollUpRow && r <= view.ScrollDownRow) return;
  }
  if (r >= FirstListRow() && r <= LastListRow()) {
    // Turns the screen row into a list index: with TopLine 41 the second list row is record 42. On
    // a page that is not full, rows below the last record are dropped by the next test.
    const int k = List().TopLine + r - FirstListRow();
    if (k > Store().VisibleCount) return;
    if (c >= 33 && c <= 52) {
      // Without a loaded directory part the click has no effect. After the editor the view is
      // rebuilt before the redraw is asked for, so the next pass draws the rebuilt list.
      if (directory::Dir().LoadedParts != directory::kNoPart) {
        RunDirectoryEditor(k);
        records::RebuildView();
        SetCommand(kCmdRedraw);
      }
    } else if (c >= 64 && c <= 77) {
      RunProjectAssignment(k);
      SetCommand(kCmdRedraw);
    } else if (c >= 7 && c <= 13) {
      const uint8_t sub = records::VisibleNode(k).Subscriber();
      // The editor takes subscribers 10 to 99 only; for others a hint appears. The redraw follows
      // in both cases.
      if (sub >= 10 && sub <= 99) {
        RunSubscriberEditor(sub);
      } else {
        ui::ErrorHint(13);
      }
      SetCommand(kCmdRedraw);
    }
    return;
  }
  // Reached only by clicks outside the menu bar, the scroll bar and the list rows, since those
  // branches return earlier.
  if (r == 2 && ComPortOpen()) RunRtsControl();
}

void MarkByRightClick(int c, int r, uint8_t shift) {
  // Clicks beside the records are ignored without a redraw; the shift state is not looked at
  // before MarkRecord.
  if (r < FirstListRow() || r > LastListRow() || c < 5 || c > 74) return;
  const int k = List().TopLine + r - FirstListRow();
  if (k > Store().VisibleCount) return;
  MarkRecord(k, shift);
  SetCommand(kCmdRedraw);
}

void EvaluateKey(ui::Key key) {
  key = ui::UpperKey(key);
  // The cursor comes first: while it is shown, Up and Down are used up here and never reach the
  // scroll cases below.
  if (CursorKey(key, ui::ShiftState())) return;
  switch (key) {
    case 'Q':
      SetCommand(kCmdQuit);
      break;
    case 'D':
      SetCommand(kCmdPrint);
      break;
    case 'I':
      SetCommand(kCmdKit);
      break;
    case 'S':
      SetCommand(kCmdSplit);
      break;
    case 'F':
      SetCommand(kCmdFilter);
      break;
    case 'K':
      SetCommand(kCmdConfig);
      break;
    case 'E':
      SetCommand(kCmdExtras);
      break;
    case '?':
      SetCommand(kCmdProgramInfo);
      break;
    case ui::kTab:
      SetCommand(kCmdInterfaceInfo);
      break;
    case ui::kEnter:
      SetCommand(kCmdMemoryInfo);
      break;
    case ui::kCtrlD:
      // The flag is flipped before the test below, which therefore sees the new state and closes
      // the channel only on switching off.
      pbx::Link().PrinterEcho = !pbx::Link().PrinterEcho;
      // Switched off, the echo's printer channel is closed; an error found
      // only now is still reported.
      if (!pbx::Link().PrinterEcho && reports::PrinterEchoOpen()) {
        const int code = reports::PrinterEchoStop();
        if (code != 0) ui::DosErrorBox(code, reports::kPrinterLabel);
      }
      ui::BeepHigh();
      SetCommand(kCmdRedraw);
      break;
    case ui::kCtrlE:
      SetCommand(kCmdLastError);
      break;
    case ui::kUp:
      // The scroll keys set a command only when the list can move, so a key pressed at the end of
      // the list does not cause an idle redraw.
      if (CanGoUp()) SetCommand(kCmdLineUp);
      break;
    case ui::kDown:
      if (CanGoDown()) SetCommand(kCmdLineDown);
      break;
    case ui::kPgUp:
      if (CanGoUp()) SetCommand(kCmdPageUp);
      break;
    case ui::kPgDn:
      if (CanGoDown()) SetCommand(kCmdPageDown);
      break;
    case ui::kHome:
      if (CanGoUp()) SetCommand(kCmdFirst);
      break;
    case ui::kEnd:
      if (CanGoDown()) SetCommand(kCmdLast);
      break;
    case ui::kF1:
      SetCommand(kCmdHelp);
      break;
    case ui::kF2:
      SetCommand(kCmdLastError);
      break;
    default:
      break;
  }
}

void LogTimerStep() {
  // A reference to the stored due time: the assignment below sets the timer anew. The value 0 asks
  // for an import at once.
  int32_t& due = records::LogImportDue();
  const int32_t now = ui::SecondsOfYear();
  // The clock restarts at the turn of the year; a due time far ahead of the
  // clock counts as passed.
  const bool tsr_due = ComPort() == 0 && (now > due || now < due - 10);
  // With any port configured tsr_due stays false, so only a due time of 0 lets the step through.
  // Without one, the time also counts: a due time of 31535990 left from the old year has passed
  // when the clock reads 5.
  if (due != 0 && !tsr_due) return;
  // Set before the import, so the ten seconds run from the start of this attempt. With a port the
  // value merely stops being 0, which keeps the import off until something sets it to 0 again.
  due = now + 10;
  // During a memory dump the records are taken over quietly, so they do not
  // pile up in the log while the dump goes on. With a port of its own the
  // program takes its own log first and never asks which one.
  const bool progress = !pbx::Link().MemoryDumpMode;
  const bool imported =
      ComPortOpen() ? records::PollLiveLog(progress, &pbx::DataWaiting) : records::PollNewData(progress);
  if (imported) {
    // The cursor is hidden rather than left on an index that belonged to the list before the
    // import.
    View().CursorLine = 0;
    // A command already found in this round is kept; its pass ends in a redraw anyway.
    if (Loop().Command == kCmdNone) SetCommand(kCmdRedraw);
  }
}

int IdleWaitMs() {
  // The reception wakes the loop itself when bytes arrive; it needs a timer
  // only for a half line's time-out and for log records waiting to be written.
  const int link = pbx::ReceptionWaitMs();
  // With a port the timer matters only when its due time is 0, which must not wait; otherwise the
  // reception alone sets the limit.
  if (ComPort() != 0) return records::LogImportDue() == 0 ? 0 : link;
  const int32_t due = records::LogImportDue();
  const int32_t now = ui::SecondsOfYear();
  // The same test for a passed due time as in LogTimerStep. Both must agree, or the loop would
  // sleep through an import or spin without one.
  if (due == 0 || now > due || now < due - 10) return 0;
  // LogTimerStep needs the clock to be past the due second, hence the extra one. With due 100, now
  // 97 and 400 ms of that second gone, the wait is 4000 - 400 = 3600 ms.
  int ms = (due + 1 - now) * 1000;
  if (ui::HasConsole()) ms -= ui::TheConsole().Now().millisecond;
  // A negative result would mean that no timer runs, so the wait is held at 0 or above.
  ms = std::max(ms, 0);
  // The shorter wait wins; a negative value from the reception sets no limit.
  return link >= 0 ? std::min(ms, link) : ms;
}

bool FollowTerminal() {
  if (!ui::FollowTerminalSize()) return false;
  ShowTitle();
  ui::ClrScr();
  DrawHeader();
  // The lower limit depends on the number of rows, so it is set again for each new size: 25 rows
  // give 176.
  ui::MouseSetLimits(8, 8, 631, (ui::ScreenRows() - 3) * 8);
  // The page grows or shrinks at its bottom; a list shown to its end (as
  // after every rebuild) stays at its end.
  records::ListPosition& pos = List();
  const int page = records::PageLines();
  const int visible = Store().VisibleCount;
  int top = pos.TopLine, bottom = pos.BottomLine;
  if (bottom >= visible) {
    bottom = visible;
    top = std::max(bottom - (page - 1), 1);
  } else {
    top = std::max(top, 1);
  }
  bottom = std::min(top + page - 1, visible);
  pos.TopLine = static_cast<uint16_t>(top);
  pos.BottomLine = static_cast<uint16_t>(bottom);
  return true;
}

void CommandLoopPass() {
  LoopState& loop = Loop();
  // A resize during the last command takes effect now that its window is gone.
  FollowTerminal();
  DrawScreen();
  if (ComPortOpen() && CheckPbxReady()) {
    // Tested after CheckPbxReady on purpose, because that call clears the flag when the user was
    // asked something; then RTS is just switched on and the dialog does not follow.
    if (loop.PortFirstDraw) {
      if (!GoRtsOption() && !KitOnlyOption()) {
        RunRtsControl();
      } else {
        SetRtsOn();
      }
      loop.PortFirstDraw = false;
    } else {
      SetRtsOn();
    }
  }
  // Cleared only after drawing and the port check, so the round starts empty whatever those steps
  // left here.
  loop.Command = kCmdNone;
  while (loop.Command == kCmdNone) {
    // A command found earlier in the round wins; what comes later waits in
    // its buffer for the next pass.
    if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      EvaluateLeftClick(ui::MouseCol(), ui::MouseRow());
    }
    if (loop.Command == kCmdNone && ui::MousePressed(ui::MouseButton::kButtonRight)) {
      MarkByRightClick(ui::MouseCol(), ui::MouseRow(), ui::ShiftState());
    }
    if (loop.Command == kCmdNone && ui::KeyPressed()) {
      ui::Key key = ui::ReadKey();
      EvaluateKey(key);
    }
    {
      // Nobody asked for what these find: a DOS box they raise closes by
      // itself, and a program left alone goes on receiving.
      const ui::UnattendedBoxes unattended;
      // Remembered before the reception runs, since the lines it reads may switch the mode; the
      // comparison below needs the old value.
      const bool dump_mode = pbx::Link().MemoryDumpMode;
      // Without a port this only writes calls still waiting for DIREZAR.LOG.
      ReceivePendingLines();
      // The info line shows the dump mode: a header or the line that ends
      // the dump redraws it at once.
      if (pbx::Link().MemoryDumpMode != dump_mode && loop.Command == kCmdNone) {
        SetCommand(kCmdRedraw);
      }
      LogTimerStep();
    }
    // On a first start the configuration opens without being asked for, unless this round has
    // already found another command.
    if (loop.Command == kCmdNone && FirstStart()) SetCommand(kCmdConfig);
    // Before every wait: a resize may have come in with the polls above.
    if (loop.Command == kCmdNone && FollowTerminal()) SetCommand(kCmdRedraw);
    // The wait time is worked out afresh each time, as the polls above may have moved the due
    // time. With a command pending there is no wait at all.
    if (loop.Command == kCmdNone) ui::ReleaseTimeSlice(IdleWaitMs());
  }
  const int command = loop.Command;
  CarryOut(command);
  // Whatever was stored here while the command ran is dropped, and so are mouse presses made
  // meanwhile, which would otherwise be taken for clicks on the main screen.
  loop.Command = kCmdNone;
  ui::MouseDiscardPresses();
}

void CommandLoop() {
  for (;;) CommandLoopPass();
}

// --- Commands --------------------------------------------------------------------

void Scroll(int command) {
  records::ListPosition& pos = List();
  const int p = records::PageLines();
  const int v = Store().VisibleCount;
  const int old_top = pos.TopLine;
  int top = pos.TopLine, bottom = pos.BottomLine;
  switch (command) {
    case kCmdLineUp:
      // Both ends move together, so the page keeps its height.
      if (top > 1) --top, --bottom;
      break;
    case kCmdLineDown:
      if (bottom < v) ++top, ++bottom;
      break;
    case kCmdPageUp:
      // Paging moves by one line less than a page, so one record stays in sight: with 20 lines and
      // top 41 the new page is 22 to 41, and the old top line is now the last.
      top = std::max(top - (p - 1), 1);
      bottom = std::min(top + p - 1, v);
      break;
    case kCmdPageDown:
      // Going down, the bottom is limited first and the top follows from it: from bottom 40 with
      // 50 records and 20 lines the page becomes 31 to 50, still full.
      bottom = std::min(bottom + (p - 1), v);
      top = std::max(bottom - (p - 1), 1);
      break;
    case kCmdFirst:
      top = 1;
      bottom = v < p ? v : p;
      break;
    case kCmdLast:
      bottom = v;
      top = v < p ? 1 : v - (p - 1);
      break;
    default:
      return;
  }
  pos.TopLine = static_cast<uint16_t>(top);
  pos.BottomLine = static_cast<uint16_t>(bottom);
  // The keyboard cursor keeps its row on the page.
  ViewState& view = View();
  if (view.CursorLine != 0 && command != kCmdLineUp && command != kCmdLineDown) {
    // The cursor moves as far as the top line did: if the top goes from 41 to 22, a cursor on 45
    // lands on 26.
    int cursor = view.CursorLine + (top - old_top);
    // The upper bound is never below top: an empty list has bottom 0 and top 1, and std::clamp
    // requires its bounds in order.
    view.CursorLine = static_cast<uint16_t>(std::clamp(cursor, top, std::max(bottom, top)));
  } else if (view.CursorLine != 0) {
    // On a one-line scroll the cursor stays on its record and is only pulled along when that
    // record leaves the page.
    view.CursorLine =
        static_cast<uint16_t>(std::clamp<int>(view.CursorLine, top, std::max(bottom, top)));
  }
}

void CarryOut(int command) {
  switch (command) {
    case kCmdQuit:
      QuitMenu();
      break;
    case kCmdPrint:
      PrintMenu();
      break;
    case kCmdKit:
      KitCommand();
      break;
    case kCmdSplit:
      RunSplitMenu();
      break;
    case kCmdFilter:
      RunFilterMenu();
      break;
    case kCmdConfig:
      RunConfigScreen();
      break;
    case kCmdLineUp:
    case kCmdLineDown:
    case kCmdPageUp:
    case kCmdPageDown:
    case kCmdFirst:
    case kCmdLast:
      // CanGoUp and CanGoDown were asked when the command was set; Scroll still checks the limits
      // itself, because CursorKey also calls it directly.
      Scroll(command);
      break;
    case kCmdExtras:
      RunExtrasMenu();
      break;
    case kCmdMemoryInfo:
      ShowMemoryInfo();
      break;
    case kCmdHelp:
      ui::ShowContextHelp();
      break;
    case kCmdProgramInfo:
      ShowProgramInfo();
      break;
    case kCmdInterfaceInfo:
      ShowInterfaceInfo();
      break;
    case kCmdLastError:
      ui::ErrorHint(0);
      break;
    default:
      break;  // 13: the redraw follows anyway
  }
}

void PrintMenu() {
  ui::OpenModalWindow(23, 8, 57, 19, ui::WindowStyle::kDissolve, "Druck - Menü");
  // Each turn of the outer loop draws the menu again, which is needed after a help page or a hint;
  // the inner loop only waits for a choice.
  for (;;) {
    ui::TextColor(0);
    ui::ClrScr();
    ui::NewLine();
    Line("   [D] - Übersicht drucken");
    ui::NewLine();
    Line("   [R] - Rechnung drucken");
    ui::NewLine();
    Line("   [K] - Kurzwahl drucken");
    ui::NewLine();
    // The colour alone shows that there are no callers; the entry can still be chosen and then
    // leads to a hint.
    ui::TextColor(CallerCount() == 0 ? 2 : 0);
    Line("   [A] - Anruferliste drucken");
    ui::TextColor(0);
    ui::NewLine();
    Line("         Bitte Auswahl treffen.");
    ui::Write(ui::Cp("         Zurück mit "));
    // These are already CP437 bytes, the arrow and corner of the Enter sign, so they do not go
    // through ui::Cp.
    ui::Write(std::string("\x11\xC4\xD9"));

    ui::Key choice = 0;
    for (;;) {
      if (ui::MousePressed(ui::MouseButton::kButtonRight)) {
        choice = ui::kEnter;
        break;
      }
      if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
        const int c = ui::MouseCol(), r = ui::MouseRow();
        // The rows are fixed and must match the lines written above; moving an entry means
        // changing both. A click elsewhere leaves choice at 0 and the waiting goes on.
        if (c >= 26 && c <= 56) {
          if (r == 9) choice = 'D';
          if (r == 11) choice = 'R';
          if (r == 13) choice = 'K';
          if (r == 15) choice = 'A';
          if (r == 18) choice = ui::kEnter;
        }
        if (choice != 0) break;
      }
      if (ui::KeyPressed()) {
        choice = ui::UpperKey(ui::ReadKey());
        break;
      }
      ui::ReleaseTimeSlice();
    }
    // Esc, Enter, a right click and a click on the last line all leave the menu by the same path.
    if (choice == ui::kEsc) choice = ui::kEnter;
    if (choice == ui::kEnter) break;
    // A printout closes the menu when it returns; help, the hint for an empty list and unknown
    // keys clear this and bring the menu back.
    bool done = true;
    switch (choice) {
      case 'D':
        PrintOverview();
        break;
      case 'R':
        PrintInvoice();
        break;
      case 'K':
        PrintDirectory();
        break;
      case 'A':
        if (CallerCount() > 0) {
          PrintCallerList();
        } else {
          ui::ErrorHint(26);
          done = false;
        }
        break;
      case ui::kF1:
        ui::ShowPrintHelp(FormExtension());
        done = false;
        break;
      default:
        done = false;
        break;
    }
    if (done) break;
  }
  ui::CloseModalWindow();
}

void ShowMemoryInfo() {
  ui::OpenModalWindow(13, 8, 67, 18, ui::WindowStyle::kDissolve, "Memory - Info");
  ui::NewLine();
  Line("  Noch verfügbarer freier Speicher:");
  ui::NewLine();

  // The heap is the memory the system still has for this process; it limits
  // the store only when it would hold fewer records than the table has free.
  const int count = Store().Count;
  double heap = 0;
  struct sysinfo si {};
  // If sysinfo fails, heap stays 0 and the window shows the memory as used up instead of an
  // arbitrary figure.
  if (sysinfo(&si) == 0) heap = static_cast<double>(si.freeram) * si.mem_unit;
  // Counts 98 bytes for a record: 490000 free bytes are room for 5000. With 4000 free places in
  // the table, the table is the tighter limit and its figure is shown.
  const long fits = RoundDiv(heap, 98.0);
  std::string text;
  if (records::MaxRecords - count > fits) {
    text = "    DOS-Memory (Heap) : ";
    if (heap > 10000) {
      text += Width(RoundDiv(heap, 1000.0), 5) + " KByte = " + std::to_string(RoundDiv(heap, 98.0));
    } else {
      text += Width(static_cast<long>(heap), 5) + " Byte = " + std::to_string(RoundDiv(heap, 49.0));
    }
    text += " Gebührens.";
  } else {
    text = "    Frei für Einträge : " + Width(records::MaxRecords - count, 5) + " Gebührensätze";
  }
  Line(text.c_str());
  ui::NewLine();

  double disk = 0;
  struct statvfs vfs {};
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. If the call fails,
  // the window shows 0 bytes.
  if (statvfs(".", &vfs) == 0) disk = static_cast<double>(vfs.f_bavail) * vfs.f_frsize;
  text = "    Frei auf Disk     : ";
  // The units are decimal: 2500000 bytes appear as 3 MByte, exactly 1000000 still as 1000 KByte.
  if (disk > 1000000) {
    text += Width(RoundDiv(disk, 1000000.0), 5) + " MByte";
  } else if (disk <= 10000) {
    text += Width(static_cast<long>(disk), 5) + " Byte";
  } else {
    text += Width(RoundDiv(disk, 1000.0), 5) + " KByte";
  }
  Line(text.c_str());
  ui::NewLine();
  Line("    XMS-Memory        : nicht verfügbar");
  ui::NewLine();
  // The FIFO state takes the place of the key prompt on the last line; the window waits for a key
  // either way.
  if (ComPortOpen() && UseFifo()) {
    ui::Write(ui::Cp(std::string("  Serieller FIFO = ") + (FifoPresent() ? "TRUE" : "FALSE")));
  } else {
    ui::Write(ui::Cp("  weiter mit beliebiger Taste..."));
  }
  ui::WaitKeyOrTimeout(15);
  ui::CloseModalWindow();
}

void ShowInterfaceInfo() {
  ui::OpenModalWindow(13, 8, 67, 20, ui::WindowStyle::kDissolve, "Interface - Info");
  ui::NewLine();
  Line("  Schnittstellen Information:");
  ui::NewLine();
  for (int n = 1; n <= 4; ++n) {
    std::string path = pbx::ComDevicePath(n);
    // Asked with the full path, before it is shortened for display.
    const bool present = pbx::ComDevicePresent(path);
    // A long path is shortened at its front; its end names the device.
    if (path.size() > 26) path = "..." + path.substr(path.size() - 23);
    std::string line = "    COM " + std::to_string(n) + " : " + path;
    // Fills up to column 39 so the states stand in line. The prefix has 12 characters and the path
    // at most 26, so the line never exceeds 38 and the unsigned subtraction cannot wrap.
    line.append(std::max<size_t>(1, 39 - line.size()), ' ');
    // The open port whose device went away (a network port between two
    // connection attempts, a pulled adapter) is shown as such.
    const bool lost = n == pbx::ActivePort() && pbx::PortLost();
    // A missing device is reported as missing even when its port is also marked as lost.
    line += !present ? "nicht vorhanden" : lost ? "getrennt" : "vorhanden";
    ui::Write(ui::Cp(line));
    ui::NewLine();
  }
  ui::NewLine();
  ui::Write(ui::Cp("  weiter mit beliebiger Taste..."));
  ui::WaitKeyOrTimeout(15);
  ui::CloseModalWindow();
}

void ShowProgramInfo() {
  ui::OpenModalWindow(10, 4, 71, 20, ui::WindowStyle::kDissolve, "Programminformation");
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("DIREZAR - Gebührenauswertung für TK-Anlagen"));
  ui::WriteLineCentered(ui::Cp("Version 5.33 für Linux"));
  ui::NewLine();
  Line("  Das Programm nimmt die Gebührendaten einer kleinen");
  Line("  Telefonanlage entgegen - über eine serielle Schnittstelle");
  Line("  oder aus Log-Dateien -, berechnet die Gebühren und zeigt,");
  Line("  filtert, druckt und exportiert sie.");
  ui::NewLine();
  Line("  Diese Fassung läuft in Linux-Terminals. Sie liest und");
  Line("  schreibt dieselben Dateien wie die DOS-Version 5.33:");
  Line("  DIREZAR.DAT, *.GEB, *.LOG, *.KWZ und *.KW2 im");
  Line("  Arbeitsverzeichnis.");
  Line("  KOSTLIST-Daten wandelt das beiliegende Programm umsetzer");
  Line("  in Log-Dateien um, die beim Start eingelesen werden.");
  ui::NewLine();
  ui::Write(ui::Cp("    weiter mit beliebiger Taste..."));
  ui::WaitKeyOrTimeout(0);
  ui::CloseModalWindow();
}

}  // namespace screen
