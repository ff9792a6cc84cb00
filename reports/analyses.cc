/*
 * Adds up the raw amounts of the visible records, by hour period or by extension, and shows the
 * sums in modal windows; a third window holds fixed instructions. The two summing functions walk
 * the record store from 1 to VisibleCount and return plain values, so they need no screen. The
 * display functions turn those values into CP437 lines with the helpers at the top and wait for a
 * key. Each path that opens a window also closes it before returning.
 */
#include "reports/analyses.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/config.h"
#include "records/charge_store.h"
#include "records/real48.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace reports {
namespace {

constexpr int kHintNoCharges = 25;  // "[18] Verteilung nicht darstellbar, Einheitensumme = 0"
constexpr int kHintNeedsPort = 17;  // "[17] Für diese Funktion muß ein COM-Port ausgewählt werden"

// Indexed by the result of TariffBand. Entry 0 is only a placeholder, as the display loop runs
// from 1 to 6.
constexpr const char* kBandText[7] = {
    "",
    "  Zwischen  2:00 -  4:59 : ",
    "  Zwischen  5:00 -  8:59 : ",
    "  Zwischen  9:00 - 11:59 : ",
    "  Zwischen 12:00 - 17:59 : ",
    "  Zwischen 18:00 - 20:59 : ",
    "  Zwischen 21:00 -  1:59 : ",
};

// Hundredths as a number with two decimals, right-aligned in "width".
std::string Money(uint64_t cents, int width) {
  // The decimal point and two digits take three columns, so the whole part gets width - 3: 12345
  // in width 8 becomes "  123.45". A larger sum widens the column instead of losing digits.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%*llu.%02llu", width - 3,
                static_cast<unsigned long long>(cents / 100),
                static_cast<unsigned long long>(cents % 100));
  return buf;
}

// A text of the configuration for the screen: control bytes as blanks, so
// a damaged name never moves the cursor.
std::string Shown(std::string text) {
  for (char& c : text) {
    // Without the cast, CP437 letters from 0x80 up would be negative where char is signed, and
    // would be blanked as well.
    if (static_cast<uint8_t>(c) < 0x20) c = ' ';
  }
  return text;
}

std::string Currency() { return Shown(config::Cfg().Currency.str()); }

void Line(const std::string& cp437) {
  ui::Write(cp437);
  ui::NewLine();
}

}  // namespace

// The result also serves as index into TariffSums::band and kBandText, so it has to stay within 0
// to 6.
int TariffBand(uint8_t hour) {
  if (hour >= 2 && hour <= 4) return 1;
  if (hour >= 5 && hour <= 8) return 2;
  if (hour >= 9 && hour <= 11) return 3;
  if (hour >= 12 && hour <= 17) return 4;
  if (hour >= 18 && hour <= 20) return 5;
  if (hour >= 21 && hour <= 23) return 6;
  // The sixth period runs over midnight and therefore needs two tests: 23 and 1 both give 6, while
  // 24 falls through to 0.
  if (hour <= 1) return 6;
  return 0;
}

TariffSums SumTariffBands() {
  TariffSums sums;
  const records::ChargeStore& store = records::Store();
  for (int k = 1; k <= store.VisibleCount; ++k) {
    const records::ChargeNode& node = records::VisibleNode(k);
    // The total takes every visible record, the bands only kinds 'G' and 'M'. With 300 of kind 'G'
    // at 10 h and 100 of another kind, the total is 400 and band 3 holds 300, a share of 75.0%.
    sums.total += node.Amount();
    if (node.Kind() == 'G' || node.Kind() == 'M') sums.band[TariffBand(node.Hour())] += node.Amount();
  }
  sums.band[0] = 0;  // calls that fall into no band
  return sums;
}

std::vector<SubscriberSum> SumBySubscriber() {
  std::vector<SubscriberSum> sums;
  // Both ends belong to the range. The entries are created before the records are read, which is
  // why an extension without any record still appears with 0.
  for (int slot = config::kCatchAllSubscriber; slot <= config::kLastExtension; ++slot) {
    if (config::Subscribers()[slot].Known) sums.push_back({static_cast<uint8_t>(slot), 0});
  }
  const records::ChargeStore& store = records::Store();
  for (int k = 1; k <= store.VisibleCount; ++k) {
    const records::ChargeNode& node = records::VisibleNode(k);
    // A slot occurs once in the list, so a record is added to one entry at most. Records of a
    // subscriber that is not Known match none and are left out.
    for (SubscriberSum& s : sums) {
      if (s.slot == node.Subscriber()) s.cents += node.Amount();
    }
  }
  return sums;
}

void ShowTariffDistribution() {
  ui::OpenModalWindow(20, 13, 67, 22, ui::WindowStyle::kPlain, "Verteilung Gebühren auf Tarifzeiten:");
  ui::NewLine();
  const TariffSums sums = SumTariffBands();
  // Also keeps the division below from having a zero divisor. A band of 250 in a total of 1000
  // gives 25.0.
  if (sums.total > 0) {
    const std::string currency = Currency();
    for (int b = 1; b <= 6; ++b) {
      const double share = static_cast<double>(sums.band[b]) * 100.0 / static_cast<double>(sums.total);
      Line(ui::Cp(kBandText[b]) + Money(sums.band[b], 8) + currency + " = " +
           records::Real48::FromDouble(share).Format(5, 1) + "%");
    }
    // 0xC4 is already the CP437 line character, so this string must not go through ui::Cp.
    Line("  " + std::string(44, '\xC4'));
    ui::Write(ui::Cp("  Summe:                   ") + Money(sums.total, 8) + currency + " = 100.0%");
    ui::WaitKeyOrTimeout(0);
  } else {
    ui::ErrorHint(kHintNoCharges);
  }
  ui::CloseModalWindow();
}

void ShowSubscriberTotals() {
  const std::vector<SubscriberSum> sums = SumBySubscriber();
  const int lines = static_cast<int>(sums.size());
  // The window grows by a row per extension; when they are more than the
  // screen holds it takes every row left and shows them a page at a time,
  // with the last row for the note that a key turns the page.
  const int max_bottom = ui::ScreenRows() - 1;
  // Rows 3 to lines + 4 hold the blank first line, the entries and the row where the cursor ends.
  // On 25 rows max_bottom is 24: 20 entries still fit, 21 switch to pages.
  const bool paged = lines + 4 > max_bottom;
  const int bottom = paged ? max_bottom : lines + 4;
  // The window height is bottom - 3 + 1; the blank first line and the note take two rows of it.
  // With bottom 24 that leaves 20 entries a page.
  const int per_page = paged ? bottom - 3 + 1 - 2 : std::max(lines, 1);
  ui::OpenModalWindow(18, 3, 60, bottom, ui::WindowStyle::kPlain, "Aufteilung auf Teilnehmer:");
  if (lines == 0) {
    ui::NewLine();
    ui::WriteLineCentered(ui::Cp("Keine Einträge mit Gebühren gefunden"));
    ui::WaitKeyOrTimeout(0);
    ui::CloseModalWindow();
    return;
  }
  const std::string currency = Currency();
  for (int first = 0; first < lines; first += per_page) {
    ui::ClrScr();
    ui::NewLine();
    const int last = std::min(lines, first + per_page);
    for (int i = first; i < last; ++i) {
      char name[16];
      // Pads the name to six columns on the left; snprintf cuts a long one at 15 characters. The
      // temporary string lives until the call has ended, so c_str() stays valid.
      std::snprintf(name, sizeof name, "%6s",
                    Shown(config::Subscribers()[sums[static_cast<size_t>(i)].slot].Name.str()).c_str());
      Line(ui::Cp(" Teilnehmer ") + name + ui::Cp(" Gebühren = ") +
           Money(sums[static_cast<size_t>(i)].cents, 8) + currency);
    }
    // Only pages with a successor carry the note: of 45 entries at 20 a page, the first two do and
    // the last does not.
    if (last < lines) {
      ui::GotoXY(1, ui::WindowHeight());
      ui::WriteCentered(ui::Cp("weiter mit beliebiger Taste..."));
    }
    ui::WaitKeyOrTimeout(0);
  }
  ui::CloseModalWindow();
}

bool ShowBalancingHelp(bool pbx_confirmed) {
  if (!pbx_confirmed) {
    ui::ErrorHint(kHintNeedsPort);
    return false;
  }
  ui::OpenModalWindow(13, 3, 68, 19, ui::WindowStyle::kPlain, "Ausgleichsbuchung einfügen");
  static const char* const kText[] = {
      "",
      " Sollten die durch das Programm erfaßten Daten von den",
      " Summendaten eines  Teilnehmers abweichen,  können Sie",
      " mit dieser Funktion einen  Korrektureintrag einfügen.",
      "",
      " Schließen Sie dafür zunächst dieses Fenster und geben",
      " Sie anschließend an einem Telefon die Folge",
      "",
      nullptr,  // the sequence, centred
      "",
      " ein. Wobei  nn  für den Teilnehmer steht, für den Sie",
      " eine Ausgleichsbuchung einfügen wollen.",
      " Daraufhin muß  sich ein  Fenster mit den  Summendaten",
      " des Teilnehmers öffnen.",
      " Folgen Sie dann den Anweisungen...",
  };
  for (const char* line : kText) {
    // The null entry marks the place of the key sequence, which is centred instead of written as a
    // left-aligned line.
    if (line == nullptr) {
      ui::WriteLineCentered("#81nn");
    } else {
      Line(ui::Cp(line));
    }
  }
  ui::WaitKeyOrTimeout(0);
  ui::CloseModalWindow();
  return true;
}

}  // namespace reports
