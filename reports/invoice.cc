// Invoice forms (template language: invoice.h).
#include "reports/invoice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "config/config.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "records/real48.h"
#include "records/years.h"
#include "reports/printer.h"
#include "reports/record_line.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/input_window.h"
#include "ui/window.h"

namespace reports {

namespace {

constexpr size_t kLineMax = 255;
constexpr size_t kPromptMax = 80;
constexpr size_t kNameMax = 20;
constexpr size_t kInvoiceLineText = 71;
const std::string kIndent = "    ";

std::string Currency() { return config::Cfg().Currency.str(); }

std::string FilterDate(bool on, uint8_t day, uint8_t month, uint8_t year, const char* none) {
  if (!on) return none;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d.%2d.%02d", day, month, records::ShownYear(year));
  return buf;
}

// A plain decimal number: optional sign, digits, optionally "." and digits,
// at least one digit; blanks around it are allowed.
bool ParseAmount(const std::string& text, double* value) {
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  // Empty or all-blank text has no first non-blank character, so it is refused before s[0] is
  // looked at.
  if (b == std::string::npos) return false;
  std::string s = text.substr(b, e - b + 1);
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and a lone
  // sign fail.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Scanning stops at the first character that does not fit: for "1,50" i stays at 1, short of the
  // size 4, and the text is refused.
  if (digits == 0 || i != s.size() || s.size() > 30) return false;
  *value = std::strtod(s.c_str(), nullptr);
  return true;
}

// Asks again after hint 1 until ParseAmount accepts the text, so a caller can parse the returned
// string without checking the result.
std::string AskExtraAmount() {
  for (;;) {
    std::string answer = ui::InputWindow("DM.Pf", "Eingabe eines Zusatzbetrages XX.YY");
    double v = 0;
    if (ParseAmount(answer, &v)) return answer.empty() ? "0" : answer;
    ui::ErrorHint(1);
  }
}

std::string RecordText(int k) { return FormatLine(k).substr(0, kInvoiceLineText); }

// Expects the name in capitals, as ExpandInvoiceLine passes it. An empty result is the signal for
// an unknown variable, which is why "$*" gives a blank, not an empty string, once the records are
// used up.
std::string VariableValue(const std::string& name, InvoiceState& state) {
  const records::FilterState& f = records::Filter();
  const records::ChargeStore& store = records::Store();
  if (name == "DATUM") {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return buf;
  }
  if (name == "TLN")
    return f.SubscriberFilter == 0 ? "alle" : config::Subscribers()[f.SubscriberFilter].Name.str();
  if (name == "START") return FilterDate(f.FromDateOn, f.FromDay, f.FromMonth, f.FromYear, "Anfang");
  if (name == "ENDE") return FilterDate(f.ToDateOn, f.ToDay, f.ToMonth, f.ToYear, "Ende");
  if (name == "*") {
    if (state.next_record > store.VisibleCount) return " ";
    // Advancing the counter here is what keeps a printed record off the supplement, which starts
    // at the same next_record.
    return RecordText(state.next_record++);
  }
  if (name == "BETRAG") {
    std::string answer = AskExtraAmount();
    double v = 0;
    ParseAmount(answer, &v);
    // The amount is assigned, not added, so a second $Betrag replaces the first.
    state.extra_amount = v;
    return records::Real48::FromDouble(v).Format(5, 2) + " " + Currency();
  }
  if (name == "SUMME") {
    // Takes extra_amount as it stands now, so $Betrag has to come earlier in the template to be
    // counted: 12.50 asked for and 40.00 shown give 52.50.
    records::Real48 total = records::Real48::FromDouble(state.extra_amount) + store.Total;
    state.extra_amount = total.value();
    // The choice looks only at the records used so far; a "$*" further down does not change it.
    // The note with its blanks is 38 characters long in CP437, the same as the blank filler, so
    // the sum lands in the same column either way.
    std::string text = state.next_record > store.VisibleCount
                           ? std::string(38, ' ') + ui::Cp("Gebührensumme = ")
                           : ui::Cp("(Weitere Einträge s. Beiblatt)        Gebührensumme = ");
    return text + "     " + total.Format(8, 2) + " " + Currency();
  }
  return "";
}

// Reads a template line by line: CR bytes are dropped, a ^Z at the end of
// the file is no character, lines are cut at 255 characters, and a last line
// without LF counts. Read errors are kept.
class TemplateReader {
 public:
  // The descriptor stays the caller's; the reader never closes it.
  explicit TemplateReader(int fd) : fd_(fd) {}
  bool Next(std::string* line) {
    line->clear();
    bool any = false;
    for (;;) {
      // Equal positions mean the buffer is used up, which is also the state before the first read.
      if (pos_ == len_) {
        if (eof_) break;
        ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n < 0 && errno == EINTR) continue;
        // A read error is kept and then treated like the end of the file, so the text read before
        // it is still delivered.
        if (n < 0) error_ = ui::DosCodeFromErrno(errno, false);
        if (n <= 0) {
          eof_ = true;
          break;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(n);
      }
      char c = buf_[pos_++];
      any = true;
      // An LF returns true even for an empty line, so blank template lines are printed and do not
      // end the caller's loop.
      if (c == '\n') return true;
      if (c == '\r') continue;
      // Characters past the limit are dropped, but reading goes on to the LF, so the rest does not
      // turn up as a line of its own.
      if (line->size() < kLineMax) line->push_back(c);
    }
    // A ^Z closing the file is not text.
    if (!line->empty() && line->back() == '\x1a') line->pop_back();
    // Reached only at the end of the file: a file that closes with LF gives no extra empty line
    // here.
    return any && !line->empty();
  }
  int error() const { return error_; }

 private:
  int fd_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

}  // namespace

std::string ExpandInvoiceLine(std::string line, InvoiceState& state) {
  bool line_error = false;
  // Prompts, left to right. An answer is not searched for further prompts.
  size_t from = 0;
  for (;;) {
    size_t p = line.find('[', from);
    if (p == std::string::npos) break;
    size_t q = line.find(']', p);  // a "]" before the "[" closes nothing
    if (q == std::string::npos) {
      ui::ErrorHint(32);
      // Removing the bracket lets the search move on; without it the same "[" would be found again
      // forever.
      line.erase(p, 1);
      line_error = true;
      from = p;
      continue;
    }
    std::string prompt = line.substr(p + 1, q - p - 1).substr(0, kPromptMax);
    std::string answer = ui::InputWindow(" ", prompt);
    // The field is overlaid, so later columns keep their place: in "An: [Name]!" p is 4 and q is
    // 9, and the answer "Abt" gives "An: Abt   !". A longer answer overwrites the text behind the
    // field, and the next line extends the line if needed.
    line.replace(p, q - p + 1, q - p + 1, ' ');
    if (line.size() < p + answer.size()) line.resize(p + answer.size(), ' ');
    line.replace(p, answer.size(), answer);
    if (line.size() > kLineMax) line.resize(kLineMax);
    // Continues behind both the answer and the old field. The position may lie past a line that
    // was cut; find then reports nothing and the loop ends.
    from = std::max(p + answer.size(), q + 1);
  }
  // Variables, left to right. An inserted value is not searched again.
  from = 0;
  for (;;) {
    size_t p = line.find('$', from);
    if (p == std::string::npos) break;
    // With the "$" gone, p is the first character of the name. The name runs to the next blank, so
    // "$Tln," is looked up as "TLN," and not recognised.
    line.erase(p, 1);
    size_t end = line.find(' ', p);
    if (end == std::string::npos) end = line.size();
    std::string name = ui::UpperCaseGerman(line.substr(p, end - p).substr(0, kNameMax));
    std::string value = VariableValue(name, state);
    if (value.empty()) {
      ui::ErrorHint(35);
      line_error = true;
    }
    // The whole name is replaced, even beyond the 20 characters looked up. Unlike a prompt answer,
    // a value of another length shifts the text after it.
    line.replace(p, end - p, value);
    if (line.size() > kLineMax) line.resize(kLineMax);
    from = p + value.size();
  }
  // The error text is chosen only at the end, so the remaining prompts and variables of a faulty
  // line are still processed.
  return line_error ? "< Formularfehler in dieser Zeile >" : line;
}

void WriteSupplement(const InvoiceState& state) {
  const records::ChargeStore& store = records::Store();
  if (state.next_record > store.VisibleCount) return;
  const std::string rule = kIndent + std::string(kInvoiceLineText, '\xc4');
  PrinterLine();
  PrinterLine();
  PrinterLine("                 Beiblatt zur Telefonabrechnung");
  PrinterLine("                --------------------------------");
  PrinterLine();
  PrinterLine(kIndent + "Typ   Tln    Datum/Uhrzeit        Rufnummer/Name       Einh.   Betrag");
  PrinterLine(rule);
  for (int k = state.next_record; k <= store.VisibleCount; ++k) PrinterLine(kIndent + RecordText(k));
  PrinterLine(rule);
  PrinterFormFeed();
}

void PrintInvoice() {
  std::string name = ui::SelectFile("*.FRM", 0);
  if (name.empty() || name == ui::kSelectCancelled) {
    ui::ErrorHint(30);
    return;
  }
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ui::DosErrorBox(ui::DosCodeFromErrno(errno, false, name), name);
    ui::ErrorHint(31);
    return;
  }
  // The configured port counts from 1, the printer channel from 0.
  const int open_code = PrinterOpen(config::Cfg().PrinterPort - 1);
  if (!ui::DosErrorBox(open_code, PrinterLabel())) {
    ::close(fd);
    return;
  }
  // One state serves the whole template and then the supplement, so "$*" continues from line to
  // line.
  InvoiceState state;
  TemplateReader reader(fd);
  std::string line;
  while (reader.Next(&line)) PrinterLine(ExpandInvoiceLine(line, state));
  int read_error = reader.error();
  // An earlier read error takes precedence over a close error. EINTR is ignored because Linux has
  // released the descriptor by then.
  if (::close(fd) != 0 && read_error == 0 && errno != EINTR) read_error = ui::DosCodeFromErrno(errno, false);
  ui::DosErrorBox(read_error, name);
  PrinterFormFeed();
  WriteSupplement(state);
  int code = PrinterIoResult();
  // Output is buffered, so a write or spooler error may appear only at this close; the code read
  // before it wins if both are set.
  int close_code = PrinterClose();
  if (code == 0) code = close_code;
  ui::DosErrorBox(code, kPrinterLabel);
  if (config::Cfg().Sound) ui::BeepHigh();
}

}  // namespace reports
