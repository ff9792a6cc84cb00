// The help windows. Every window is black on light grey, drawn plain, waits
// for a key or a mouse button without time limit and then gives the screen
// back. The texts are written as UTF-8 and turned into CP437 when drawn.
#include "ui/help.h"

#include <initializer_list>
#include <string>

#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace ui {
namespace {

using Lines = std::initializer_list<const char*>;

// Writes each line at column 1 of the next text row. Lines are placed with
// GotoXY rather than by line feeds, so the last row of a window never scrolls.
void PutLines(Lines lines) {
  // Text continues from the cursor's current row, so a PutTitle, SkipLine or earlier PutLines call
  // decides where this block starts.
  int row = WhereY();
  for (const char* line : lines) {
    // Lines that no longer fit are dropped without notice, so a text that grows past its window
    // loses its end unless the matching HelpFrame grows too.
    if (row > WindowHeight()) return;
    GotoXY(1, row);
    Write(Cp(line));
    ++row;
  }
  // Leaves the cursor where a following PutLines can carry on. If the last line filled the bottom
  // row, row is one past the window, so the cursor goes back to the start of that bottom row, and
  // more text would overwrite it.
  GotoXY(1, row <= WindowHeight() ? row : WindowHeight());
}

// A centred title on the current row, the cursor on the next one.
void PutTitle(const char* utf8) {
  // The row is read before writing, so the step to the next row does not depend on where
  // WriteCentered leaves the cursor.
  const int row = WhereY();
  GotoXY(1, row);
  WriteCentered(Cp(utf8));
  // On the bottom row there is no next row, so the cursor stays on the title's row.
  if (row < WindowHeight()) GotoXY(1, row + 1);
}

// Moves down without writing or scrolling. On the bottom row it does nothing, and whatever is
// written next lands on that same row.
void SkipLine() {
  if (WhereY() < WindowHeight()) GotoXY(1, WhereY() + 1);
}

// Title (UTF-8, converted in Open) and text area of one help window in screen coordinates. Both
// edges count as text rows: top 5 and bottom 34 give 34 - 5 + 1 = 30 rows.
struct HelpFrame {
  const char* title;
  int left, top, right, bottom;
};

// Rows 4 to 21 give 18 text rows. ShowContextHelp spends one on a blank line and one on the title,
// which leaves 16 for the body of a topic; the longest, in DataLinesTopic, has 13 lines.
constexpr HelpFrame kContext{"Hilfe", 9, 4, 74, 21};
constexpr HelpFrame kExtras{"Extras - Hilfe", 22, 11, 69, 22};
constexpr HelpFrame kFilter{"Filter - Hilfe", 22, 11, 69, 22};
constexpr HelpFrame kPrint{"Druck - Hilfe", 16, 11, 68, 23};
constexpr HelpFrame kChargeMemory{"Gebührenspeicher - Hilfe", 16, 11, 68, 23};
constexpr HelpFrame kSplit{"Splitt - Hilfe", 22, 11, 66, 23};
// The only frame that reaches below row 23. ShowFirstStartHelp therefore adjusts a copy of it when
// the screen is too short.
constexpr HelpFrame kFirstStart{"Erstaufruf - Hilfe", 6, 5, 73, 34};
constexpr HelpFrame kEditor{"Editor-Hilfe Rufnummernzuordnung", 12, 4, 70, 20};
constexpr HelpFrame kQuit{"Quit - Hilfe", 22, 10, 70, 22};

// The modal pattern of a help window. hide_pointer: the directory editor's
// help leaves the pointer alone, every other one hides it around the copy.
void Open(const HelpFrame& f, bool hide_pointer = true) {
  if (hide_pointer) MouseHide();
  // The copy must be taken before OpenWindow draws, because RestoreScreen in WaitAndClose brings
  // back exactly this state. Each Open therefore needs one WaitAndClose with the same hide_pointer
  // value.
  SaveScreen();
  if (hide_pointer) MouseShow();
  OpenWindow(0, 15, f.left, f.top, f.right, f.bottom, WindowStyle::kPlain, Cp(f.title));
  SetCursorVisible(false);
}

void WaitAndClose(bool hide_pointer = true) {
  // 0 means no time limit, so the window stays up until the user reacts.
  WaitKeyOrTimeout(0);
  if (hide_pointer) MouseHide();
  RestoreScreen();
  if (hide_pointer) MouseShow();
}

// --- Topics of the main screen's context help --------------------------------

void StatusLineTopic() {
  // Like the other topics, this expects the window to be open already and writes the title first,
  // because PutLines starts on the row PutTitle leaves. Waiting and closing are left to
  // ShowContextHelp.
  PutTitle("Dies ist die Statuszeile");
  PutLines({
      "  Sie zeigt, für welche TK-Anlage das Programm konfiguriert",
      "  ist, unter welchem Betriebssystem es läuft und welche",
      "  Version vorliegt.",
      "",
      "  Ein Klick mit der linken Maustaste auf diese Zeile schaltet",
      "  die Steuerleitungen so, daß die Anlage keine Daten sendet",
      "  (RTS passiv). So kann die Anlage mit dem PC verbunden",
      "  werden, ohne daß Daten an ihrem Druckerport verlorengehen.",
  });
}

void HeaderTopic() {
  PutTitle("Diese Zeile ist die Kopfzeile");
  PutLines({
      "  Typ            - Art des Eintrags:",
      "                   M = Daten aus dem erweiterten Speicher",
      "                   G = gehende Verbindung",
      "                   K = kommender Ruf ohne Verbindung",
      "                   V = vermittelter Ruf mit Verbindung",
      "  Tln            - interner Teilnehmer",
      "  Datum/Uhrzeit  - Ende der Verbindung",
      "  Rufnummer/Name - angerufener bzw. anrufender Teilnehmer",
      "  Dauer/TE       - Dauer oder Tarifeinheiten, je nachdem,",
      "                   was vorliegt",
      "  Betrag         - Kosten der Verbindung",
      "  Prj            - Projekt der Rufnummer",
  });
}

void DataLinesTopic() {
  PutTitle("Dies sind die Datenzeilen mit den Einzelverbindungen");
  PutLines({
      "  Ein Klick mit der linken Maustaste",
      "  - auf den Teilnehmer benennt diesen Teilnehmer,",
      "  - auf die externe Rufnummer übernimmt sie in das",
      "    Kurzwahlverzeichnis,",
      "  - auf den Betrag oder die Projektnummer ändert die",
      "    Projektdaten.",
      "",
      "  Mit der Bildlaufleiste am rechten Rand bewegen Sie die",
      "  Einträge durch das Fenster.",
      "",
      "  Markieren: rechte Maustaste, mit <Strg> einzeln, mit <Shift>",
      "  einen Bereich. Ohne Maus: <Leertaste> bzw. <Einfg> markiert",
      "  den Eintrag am Tastaturzeiger ►, <Shift>+<Einfg> einen Bereich.",
  });
}

void SumLineTopic() {
  PutTitle("Diese Zeile ist die Summenzeile");
  PutLines({
      "  Sie zeigt die Summe der Einzelbeträge unter Berücksichtigung",
      "  des Anzeigefilters, der Faktoren der Teilnehmer und",
      "  geänderter Projektpreise pro Einheit.",
  });
}

void InfoLineTopic() {
  PutTitle("Diese Zeile ist die Info-Zeile");
  PutLines({
      "  Sie zeigt, wie die Daten empfangen werden, ob und wie",
      "  gefiltert wird und welche Anzeigegrenzen gelten.",
      "  Der Empfangsweg wird in der Konfiguration eingestellt.",
      "",
      "  Beim Empfang über einen COM-Port schaltet ^D das parallele",
      "  Drucken der empfangenen Daten ein und aus. Solange es",
      "  eingeschaltet ist, blinkt der eingestellte [COM-Port]",
      "  (unter Windows mit blauem Hintergrund).",
  });
}

void MenuLineTopic() {
  PutTitle("Diese Zeile ist die Menüzeile");
  PutLines({
      "",
      "  Quit     - Verlassen des Programmes",
      "  Drucken  - Verschiedene Druckoptionen",
      "  KIT      - Alle Funktionen des erweiterten Gebührenspeichers",
      "  Splitten - Aufteilen der Gebührendateien",
      "  Filtern  - Filterfunktionen zur gezielten Darstellung",
      "  Extras   - Zusatzfunktionen die das Leben erleichtern",
      "  Konfig   - Konfiguration des Programmes",
      "  ?        - Hinweise zum Programm",
  });
}

// The fallback for rows that belong to no topic, such as the gaps between the screen's lines, and
// for a session without a known pointer position.
void GeneralTopic() {
  PutTitle("Allgemeine Hilfe");
  PutLines({
      "  Mit F1 erhalten Sie Hilfe zu dem Bildschirmelement, auf dem",
      "  der Mauszeiger steht.",
      "    ^M - Memory-Übersicht",
      "    ^I - Info zu den vorhandenen Com-Pots",
      "    ^E - Letzter gemeldeter Fehler (auch F2)",
      "  Ein Klick mit der linken Maustaste auf eine Rufnummer",
      "  bearbeitet ihre Namenszuordnung, ein Klick auf den Betrag",
      "  oder Prj das Projekt.",
      "  Mit der rechten Maustaste markieren Sie Datensätze; ohne Maus",
      "  mit <Leertaste>, <Einfg> und <Shift>+<Einfg> am Zeiger ►.",
      "  Blättern mit den Cursortasten, Bild auf/ab, Pos1/Ende oder",
      "  mit der Maus in der Bildlaufleiste.",
  });
}

}  // namespace

// Picks the topic from the pointer's row at the moment of the call. Row and screen height are
// taken before the window opens, so moving the mouse while reading does not change the choice.
void ShowContextHelp() {
  // Without a pointer position the row is 0, which no topic claims.
  const int row = Mouse().has_position ? MouseRow() : 0;
  const int r = ScreenRows();
  Open(kContext);
  SkipLine();
  bool any = false;
  // The comma joins both actions under the one condition, so any is set only when a topic was
  // written. On a 25-row screen at most one of these tests holds; row 17, for example, matches
  // none and gets the general help.
  if (row == 2) StatusLineTopic(), any = true;
  if (row == 5) HeaderTopic(), any = true;
  if (row >= 9 && row <= r - 9) DataLinesTopic(), any = true;
  if (row == r - 7) SumLineTopic(), any = true;
  if (row == r - 5) InfoLineTopic(), any = true;
  if (row == r - 2) MenuLineTopic(), any = true;
  if (!any) GeneralTopic();
  WaitAndClose();
}

void ShowExtrasHelp() {
  Open(kExtras);
  PutLines({
      "",
      "  Im Extras-Menü finden Sie:",
      "  - Export der Gebührendaten als dBase-Datei",
      "    und als Text",
      "  - Verteilung der Gebühren auf die Tarifzeiten",
      "    und auf die einzelnen Teilnehmer",
      "  - Hilfe zur Ausgleichsbuchung",
      "  - Optionen für das Kurzwahlverzeichnis bzw.",
      "    Telefonbuch (Export als Text, *.TLB und",
      "    dBase)",
  });
  WaitAndClose();
}

// Shows the form help with the caller's file extension set into the running text. The extension
// goes to Write without Cp, so it has to be in CP437 already.
void ShowPrintHelp(std::string_view form_extension) {
  Open(kPrint);
  // The cut to 5 characters keeps the sentence on one row: 43 characters of text plus 5 make 48,
  // and the window spans 53 columns (16 to 68). An empty extension simply leaves the gap empty.
  std::string ext(form_extension.substr(0, 5));
  PutLines({
      "",
      "  Die Daten können einfach gedruckt werden oder",
      "  über eine Formularvorlage. Die Vorlage muß im",
  });
  // Remembers the row because the sentence is put together from two Write calls, which leave the
  // cursor behind the extension and not on a new row.
  const int row = WhereY();
  Write(Cp("  selben Verzeichnis stehen und die Endung "));
  Write(ext);
  // Without this step the next PutLines would start on the same row at column 1 and overwrite the
  // sentence with the extension.
  GotoXY(1, row + 1);
  PutLines({
      "  tragen. Elemente der Vorlage:",
      "",
      "  [Text] - Abfrage nach Text (z.B. Adresse)",
      "  $Datum  - akt. Datum     $Tln   - für Teiln.",
      "  $Start  - Start Datum    $Ende  - End Datum",
      "  $*      - Geb. Eintrag   $Summe - Summenzeile",
  });
  WaitAndClose();
}

void ShowSplitHelp() {
  Open(kSplit);
  PutLines({
      "",
      "  Eine Gebührendatei kann nach Teilnehmern",
      "  oder nach Monaten aufgeteilt werden.",
      "  Gleiche Monate verschiedener Jahre werden",
      "  dabei zusammengefaßt.",
      "",
      "  Die Filenamen werden automatisch vergeben.",
      "  Das ursprüngliche File bleibt erhalten!",
  });
  WaitAndClose();
}

void ShowFilterHelp() {
  Open(kFilter);
  PutLines({
      "",
      "  Mit den Filtern können Teile der Gebühren-",
      "  liste ausgeblendet werden, um einzelne",
      "  Teilnehmer, Dienste oder einen Zeitraum",
      "  herauszuheben. Die Filter lassen sich",
      "  beliebig miteinander kombinieren.",
      "",
      "  Diese Funktion wirkt  nur auf die  Anzeige.",
  });
  WaitAndClose();
}

// The text takes 12 of the window's 13 rows (10 to 22), so only one more line fits before PutLines
// starts dropping lines.
void ShowQuitHelp() {
  Open(kQuit);
  PutLines({
      "",
      "  [Q] - verläßt das Programm",
      "  [W] - öffnet eine andere Gebührendatei",
      "  [N] - legt eine neue Gebührendatei an",
      "",
      "     Mit ESC können Sie das Menü abbrechen.",
      "",
      "  Eine neue Datei wird im aktuellen Verzeichnis",
      "  angelegt, ein angegebener Pfad wird nicht",
      "  beachtet. Die neue Datei wird zur aktiven",
      "  Datei, in die neue Datensätze geschrieben",
      "  werden.",
  });
  WaitAndClose();
}

void ShowChargeMemoryHelp() {
  Open(kChargeMemory);
  PutLines({
      "",
      "  Mit dem Speichererweiterungskit speichert die",
      "  TK-Anlage bis zu 1000 Gebührendatensätze und bis",
      "  zu 75 Anrufer, die hier abgeholt werden können.",
      "",
      "  Voraussetzung ist eine Anlagen-Firmware",
      "  der Version 1.1x oder höher,",
      "  ein größeres EEPROM (32KBx8 120ns-150ns) und",
      "  ein Kabel zwischen Anlage und PC via RS-232",
  });
  WaitAndClose();
}

// Passes hide_pointer as false to both Open and WaitAndClose; the two values must stay the same so
// that hiding and showing the pointer remain balanced.
void ShowDirectoryEditorHelp() {
  Open(kEditor, /*hide_pointer=*/false);
  PutLines({
      "",
      " Mit den Cursortasten bewegen Sie den hellen Balken.",
      "",
      " Eingabe zur gewählten Rufnummer mit <Einfg> bzw <Ins>.",
      " Einen bestehenden Eintrag ändern Sie mit <Shift>+<Einfg>.",
      " Wo das Terminal <Shift>+<Einfg> zum Einfügen nutzt: <F2>.",
      " Löschen können Sie einen Eintrag mit <Entf> bzw <Del>.",
      "",
      " Vorwahl-Nullen ergänzen oder löschen Sie mit <+>/<->",
      " Wildcard am Ende der Rufnummer einsetzen mit <x>",
      "",
      " Kopieren mit <Strg>+C / Einfügen mit <Strg>+V",
  });
  WaitAndClose(/*hide_pointer=*/false);
}

namespace {

// The introduction is two pages of up to 30 lines for a window of 30 text rows,
// which needs the high-resolution mode. On a terminal that cannot give 36 rows
// the window is made as tall as the screen allows and each page is shown in
// parts, so nothing is drawn outside the screen.
constexpr const char* kFirstStartPage1[] = {
    "",
    " INSTALLATION:",
    "",
    "  Installieren und starten Sie das Programm in dem Verzeichnis,",
    "  in dem das Konfigurationsprogramm der TK-Anlage und seine",
    "  *.KWZ-Dateien stehen.",
    "",
    "  In der Konfiguration (Menüpunkt [K]) wählen Sie den Empfangsweg:",
    "  COM1 bis COM4 oder das residente Programm VELANOX.EXE.",
    "",
    "  Solange das Programm läuft, wird die Anzeige bei neuen Daten",
    "  aufgefrischt. Kommen die Daten über Log-Dateien, kann das bis zu",
    "  10 Sekunden dauern, denn nach ihnen wird alle 10 Sekunden",
    "  gesucht.",
    "",
    "  In der Konfiguration stellen Sie außerdem die Synonyme für die",
    "  internen Nummern von Fax, Modem und Anrufbeantworter ein",
    "  (Vorgabe Fax = 77, Mod = 88, AB = 22) sowie die Empfindlichkeit",
    "  der Maus.",
    "",
    "  Wird das Programm verlassen, während COM1 bis COM4 eingestellt",
    "  ist, wird die serielle Leitung so gesetzt, daß die Anlage keine",
    "  Daten mehr sendet. Diese werden beim nächsten Start abgeholt.",
    "",
    " HINWEIS:",
    "  Rufnummern, die im Kurzwahlverzeichnis der Anlage stehen,",
    "  werden mit dem Namen angezeigt.",
    "",
    "                                        weiter mit beliebiger Taste",
};
// Has 24 lines against 29 on the first page, so on a window of 25 text rows this page still shows
// whole while the first one is split.
constexpr const char* kFirstStartPage2[] = {
    "",
    " HINWEIS:",
    "",
    "  Während das Programm läuft, können Sie die Gebührensummen",
    "  einzelner Teilnehmer oder der ganzen Anlage an einem Telefon",
    "  abrufen, indem Sie wählen:",
    "",
    "       #83   - für die Summe der Gebühren in der Anlage und",
    "       #81nn - für den Teilnehmer nn",
    "",
    "  Das geht, wenn die Daten über eine serielle Schnittstelle",
    "  empfangen werden und nicht über das residente Programm.",
    "",
    "  COM3 und COM4 können mit IRQ 5, 7, 9, 10, 11, 12 oder 15",
    "  benutzt werden.",
    "",
    "  Neben den 200 Kurzwahleinträgen der Anlage stehen 200 weitere",
    "  Einträge zur Verfügung, die das Programm bearbeitet und",
    "  speichert (ein Klick auf eine Rufnummer öffnet sie).",
    "",
    "  Mit dem erweiterten Gebührenspeicher der Anlage können die",
    "  gespeicherten Daten auch nach dem Telefonbefehl #86 empfangen",
    "  werden. Dazu ist der direkte Empfang nötig (kein residentes",
    "  Programm).",
};

// Writes one page in parts as tall as the window. Taking the array by reference lets the compiler
// supply N, so lines can be added to a page without keeping a count.
template <size_t N>
void ShowPage(const char* const (&lines)[N], bool first) {
  // Must be at least 1: i advances only inside the row loop, so with no rows the outer loop would
  // not end.
  const int height = WindowHeight();
  size_t i = 0;
  while (i < N) {
    // The wait comes before a part is drawn, not after it, so the user can read the previous part
    // before ClrScr removes it. After the very last part nothing waits here; WaitAndClose does
    // that.
    if (!first) {
      WaitKeyOrTimeout(0);
      ClrScr();
    }
    first = false;
    for (int row = 1; row <= height && i < N; ++row, ++i) {
      GotoXY(1, row);
      Write(Cp(lines[i]));
    }
  }
}

}  // namespace

void ShowFirstStartHelp() {
  HelpFrame f = kFirstStart;
  // The frame needs two rows below its bottom, so 34 + 2 = 36 rows keep it unchanged. With 25 rows
  // it becomes 3 to 22, which is 20 text rows: page one is shown as 20 + 9 lines and page two as
  // 20 + 4. With 35 rows it becomes 3 to 32, still 30 text rows, and neither page is split.
  if (ScreenRows() < f.bottom + 2) {
    f.top = 3;
    f.bottom = ScreenRows() - 3;
  }
  Open(f);
  // True because the window has just been opened and there is nothing to read or clear yet. The
  // second page passes false, so it waits for a key while the end of the first page is still
  // visible.
  ShowPage(kFirstStartPage1, true);
  ShowPage(kFirstStartPage2, false);
  WaitAndClose();
}

}  // namespace ui
