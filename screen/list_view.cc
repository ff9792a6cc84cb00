/*
 * Draws the main screen: the column titles, the visible charge records with a scroll bar, the sum,
 * the info line and the menu bar. DrawScreen works from top to bottom and switches the output
 * window for each area, so positions are relative to the window set last. Before it draws a record
 * it settles the thumb row and the cursor line in the shared ViewState, because DrawLine reads
 * both. The page to show comes from records::List() and must be set beforehand; the titles are
 * drawn separately by DrawHeader.
 */
#include "screen/list_view.h"

#include <string>

#include "pbx/link_flags.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "records/real48.h"
#include "records/years.h"
#include "reports/record_line.h"
#include "screen/loop_state.h"
#include "screen/settings.h"
#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

// The one view state of the program, reached from outside through View(). Drawing writes the thumb
// and arrow rows into it and corrects the cursor line.
ViewState g_view;

constexpr uint8_t kRule = 0xC4;        // ─
constexpr uint8_t kUpArrow = 0x1E;     // ▲
constexpr uint8_t kDownArrow = 0x1F;   // ▼
constexpr uint8_t kThumb = 0xFE;       // ■
constexpr uint8_t kBar = 0xB0;         // ░
constexpr uint8_t kCursorMark = 0x10;  // ►

constexpr int kBlack = 0;

// The colours are looked up at each use, so a changed setting shows with the next drawing.
int MainText() { return ui::Ui().main_text; }
int MainBack() { return ui::Ui().main_back; }
void MainColours() {
  ui::TextColor(MainText());
  ui::TextBackground(MainBack());
}

// 75 cells from column 3 reach column 77, which leaves column 78 for the arrow of the scroll bar.
std::string Rule75() { return std::string(75, static_cast<char>(kRule)); }

}  // namespace

ViewState& View() { return g_view; }
void ResetView() { g_view = ViewState{}; }

// The lower areas hang on the bottom of the screen, and only the list grows with it. With 25 rows
// the list ends at row 16, the sum is on row 18, the info line on 20 and the menu on 23.
int LastListRow() { return ui::ScreenRows() - 9; }
int SumRow() { return ui::ScreenRows() - 7; }
int InfoRow() { return ui::ScreenRows() - 5; }
int MenuRow() { return ui::ScreenRows() - 2; }

// Places the thumb by the share of records above and below the page. With 10 lines, records 11 to
// 20 of 40 give above = 10.5 and below = 20, so a = round(105 / 30.5) = 3, b = round(200 / 31) = 6
// and the thumb is round(30 / 9) = 3. On the last page below is 0, b becomes 0 and the thumb
// reaches the last line.
int ComputeThumbRow(int page_lines, int top, int bottom, int visible) {
  using records::Real48;
  const Real48 p = Real48::FromInt(page_lines);
  const Real48 half = Real48::FromDouble(0.5);
  const Real48 above = Real48::FromInt(top) - half;
  const Real48 below = Real48::FromInt(visible - bottom);
  const long a = (p * above / (above + below)).Round();
  const long b = (p * below / (Real48::FromInt(top) + below)).Round();
  long thumb = (p * Real48::FromInt(a) / Real48::FromInt(a + b)).Round();
  // The first page is pinned to the top. If the whole list fits on one page, below is 0 and the
  // formula alone would put the thumb on the last line.
  if (thumb == 0 || top == 1) thumb = 1;
  return static_cast<int>(thumb);
}

void DrawHeader() {
  ui::SetWindow(1, 1, ui::kColumns, ui::ScreenRows());
  MainColours();
  ui::GotoXY(3, 5);
  ui::Write(ui::Cp("Typ   Tln     Datum/Uhrzeit      Rufnummer/Name    Dauer/TE   Betrag   Prj"));
  ui::GotoXY(3, 6);
  ui::Write(Rule75());
  ui::TextBackground(kBlack);
  ui::WriteChar(kUpArrow);
  MainColours();
  // The up arrow was just written on this row; DrawScreen records the down arrow's row in the same
  // way.
  g_view.ScrollUpRow = 6;
}

// Writes at the current cursor position, so the list window must be set and the lines drawn in
// order. A line is the record's text, the cursor mark and one cell of the scroll bar.
void DrawLine(int k) {
  records::ChargeNode& node = records::VisibleNode(k);
  const std::string text = reports::FormatLine(k);
  // Colours by Mark: new records on black, normal ones on the main background,
  // marked ones inverted.
  switch (node.Mark()) {
    case records::kMarkNew:
      ui::TextColor(MainText());
      ui::TextBackground(kBlack);
      break;
    case records::kMarkMarked:
      ui::TextBackground(MainText());
      ui::TextColor(MainBack());
      break;
    // The text colour is not set here; it is still the main one from the MainColours call before
    // the first line or in the line before.
    default:
      ui::TextBackground(MainBack());
      break;
  }
  // Read before anything is written, while the cursor is surely on this line. It counts from the
  // top of the list window, as ThumbRow does.
  const int list_row = ui::WhereY();
  ui::Write(text);
  // The record's colours end with its text; the cursor mark looks the same beside a new or marked
  // record.
  MainColours();
  ui::WriteChar(g_view.CursorLine == k ? kCursorMark : ' ');
  ui::TextBackground(kBlack);
  ui::WriteChar(list_row == g_view.ThumbRow ? kThumb : kBar);
  // No new line after the last record: on a full page it would scroll the list up by one row.
  if (k != records::List().BottomLine) ui::NewLine();
  ui::TextBackground(MainBack());
}

void DrawInfoLine() {
  ui::ClrEol();
  // The warning takes the place of the whole line, so port and filter are not shown while the
  // store is over its limit. Both paths end alike, with the row below cleared.
  if (records::StoreOverLimit()) {
    ui::TextColor(140);
    ui::Write(ui::Cp("Speicherbelegung durch Gebühreneinträge über der Grenze"));
    ui::TextColor(MainText());
    ui::NewLine();
    ui::ClrEol();
    ui::NewLine();
    return;
  }
  ui::TextColor(MainText() + (pbx::Link().PrinterEcho ? 128 : 0));
  static const char* const kPorts[] = {"[TSR]  ", "[COM1] ", "[COM2] ",
                                       "[COM3] ", "[COM4] ", "[offline] "};
  const int port = ComPort();
  // The port number is the index into the table, from 0 for TSR to 5 for offline. A value outside
  // it prints nothing.
  if (port >= 0 && port <= 5) ui::Write(kPorts[port]);
  if (pbx::Link().MemoryDumpMode) ui::Write("Kit ");
  ui::TextColor(MainText());
  ui::Write("Geb. ");

  const records::FilterState& f = records::Filter();
  auto date = [](uint8_t d, uint8_t m, uint8_t y) {
    const int year = records::ShownYear(y);
    return std::to_string(d) + "." + std::to_string(m) + "." + (year < 10 ? "0" : "") +
           std::to_string(year) + " ";
  };
  auto time = [](uint8_t h, uint8_t m) {
    return std::to_string(h) + ":" + (m < 10 ? "0" : "") + std::to_string(m) + " ";
  };
  // One "ab" serves both limits: a from-date and a from-time together read like "ab 1.3.05 9:05 ".
  // The part for "bis" works the same way.
  if (f.FromDateOn || f.FromTimeOn) {
    ui::Write("ab ");
    if (f.FromDateOn) ui::Write(date(f.FromDay, f.FromMonth, f.FromYear));
    if (f.FromTimeOn) ui::Write(time(f.FromHour, f.FromMinute));
  }
  if (f.ToDateOn || f.ToTimeOn) {
    ui::Write("bis ");
    if (f.ToDateOn) ui::Write(date(f.ToDay, f.ToMonth, f.ToYear));
    if (f.ToTimeOn) ui::Write(time(f.ToHour, f.ToMinute));
  }
  // Names the kinds that are switched off, so the usual case with all four shown takes no room.
  if (!f.ShowG || !f.ShowK || !f.ShowV || !f.ShowM) {
    ui::Write("ohne ");
    if (!f.ShowG) ui::Write("G ");
    if (!f.ShowK) ui::Write("K ");
    if (!f.ShowV) ui::Write("V ");
    if (!f.ShowM) ui::Write("M ");
  }
  if (f.SubscriberFilter != 0) {
    ui::Write("nur Tln ");
    // A control byte in the name (from the settings file) would move the
    // cursor off the info line; it shows as a blank.
    std::string name = SubscriberName(f.SubscriberFilter);
    for (char& ch : name) {
      if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
    }
    ui::Write(name);
  }
  ui::NewLine();
  ui::ClrEol();
  ui::NewLine();
}

void DrawScreen() {
  const int rows = ui::ScreenRows();
  const int page = records::PageLines();
  records::ChargeStore& store = records::Store();
  records::ListPosition& pos = records::List();

  // 1. The list area.
  ui::SetWindow(3, FirstListRow(), 79, LastListRow());
  MainColours();
  // The pointer stays hidden until the last step shows it again; an early return in between would
  // leave it hidden.
  ui::MouseHide();
  ui::ClrScr();

  // 2. The thumb.
  g_view.ThumbRow =
      static_cast<uint8_t>(ComputeThumbRow(page, pos.TopLine, pos.BottomLine, store.VisibleCount));
  // The keyboard cursor stays on the page: a rebuild may have moved the list.
  if (g_view.CursorLine > store.VisibleCount) g_view.CursorLine = 0;
  if (g_view.CursorLine != 0 && g_view.CursorLine < pos.TopLine) g_view.CursorLine = pos.TopLine;
  if (g_view.CursorLine > pos.BottomLine) g_view.CursorLine = pos.BottomLine;

  // 3. The records on screen; only these are formatted and priced.
  if (store.VisibleCount > 0) {
    for (int k = pos.TopLine; k <= pos.BottomLine; ++k) DrawLine(k);
  } else {
    ui::Write(ui::Cp("Keine Einträge darstellbar..."));
  }

  // 4. The rule below the list with the down arrow.
  ui::SetWindow(3, 5, 79, rows - 3);
  MainColours();
  // This window starts on screen row 5, so 4 is taken off each screen row. With 25 rows the rule
  // goes to window row 13, which is screen row 17, right below the list.
  ui::GotoXY(1, rows - 8 - 4);
  ui::Write(Rule75());
  ui::TextBackground(kBlack);
  ui::WriteChar(kDownArrow);
  g_view.ScrollDownRow = static_cast<uint8_t>(rows - 8);

  // 5. The sum row, then one empty row.
  MainColours();
  ui::GotoXY(1, SumRow() - 4);
  ui::ClrEol();
  std::string sum(38, ' ');
  sum += ui::Cp("Gebührensumme =      ");
  sum += store.Total.Format(8, 2);
  const std::string currency = CurrencyText();
  // Shorter currency texts are filled up to three characters on the left, so "DM" becomes " DM"
  // and ends in the same column as a three-letter one.
  if (currency.size() < 3) sum.append(3 - currency.size(), ' ');
  sum += currency;
  ui::Write(sum);
  ui::GotoXY(1, SumRow() - 3);
  ui::ClrEol();

  // 6. The info line.
  ui::GotoXY(1, InfoRow() - 4);
  DrawInfoLine();

  // 7. The menu bar between its rules, with the hot-key letters.
  ui::SetWindow(1, 1, ui::kColumns, rows);
  MainColours();
  ui::GotoXY(1, rows - 3);
  ui::Write(
      ui::Cp("╟───────┬───────────┬─────┬────────────┬───────────┬──────────┬──────────┬─────╢"));
  ui::GotoXY(2, rows - 2);
  ui::Write(ui::Cp(" Quit  │ Drucken.. │ KIT │ Splitten.. │ Filtern.. │ Extras.. │ Konfig.. │  ?"));
  static const struct {
    int col;
    char letter;
  } kHotKeys[] = {{3, 'Q'},  {11, 'D'}, {24, 'I'}, {29, 'S'},
                  {42, 'F'}, {54, 'E'}, {65, 'K'}, {77, '?'}};
  // The letters are written over the finished menu row, so each column must match its label. KIT
  // uses its second letter because K belongs to Konfig.
  ui::TextColor(HotKeyColor());
  for (const auto& h : kHotKeys) {
    ui::GotoXY(h.col, rows - 2);
    ui::WriteChar(static_cast<uint8_t>(h.letter));
  }
  ui::TextColor(MainText());
  ui::GotoXY(2, rows - 1);
  ui::Write(ui::Cp("═══════╧═══════════╧═════╧════════════╧═══════════╧══════════╧══════════╧"));

  // 8. Back to the list area.
  ui::SetWindow(3, FirstListRow(), 79, LastListRow());
  // The list window is left set on return, since DrawLine writes at the cursor and compares rows
  // within that window.
  ui::SetCursorVisible(false);
  ui::MouseShow();
}

}  // namespace screen
