/*
 * Runs the terminal console against a pseudo-terminal and judges it by what a user's terminal
 * would see: the bytes that arrive on the master side and the line settings left on the slave. A
 * test opens a Pty, opens a console on its slave, reads away the start-up output, then draws,
 * types, resizes or signals and checks what follows. Cases that end or stop the process run in a
 * forked child, while the parent keeps the pair open and inspects it through wait status, output
 * and flags. Signals, environment variables and the one-console limit are shared by the whole
 * process, so tests put back or release what they take.
 */
#include "ui/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "ui/screen.h"

namespace ui {
namespace {

// A pseudo-terminal pair: the console runs on the slave, the test plays the
// terminal on the master.
struct Pty {
  // -1 marks an end that is not open: a failed setup leaves slave at -1, and the destructor closes
  // nothing negative.
  int master = -1, slave = -1;
  Pty(int rows = 25, int cols = 80) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    // O_NOCTTY keeps the pair from becoming the test's controlling terminal, so the terminal
    // driver sends the test no signals on its account.
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    Resize(rows, cols);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);
  }
  // Everything the console wrote, until nothing more comes for quiet_ms.
  std::string Read(int quiet_ms = 100) {
    std::string out;
    char buf[8192];
    pollfd pfd{master, POLLIN, 0};
    // The quiet time starts anew after each chunk, so it limits the gap between writes, not the
    // whole read. A test expecting silence pays the full time, hence the shorter 50 ms there.
    while (poll(&pfd, 1, quiet_ms) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void Type(const std::string& bytes) {
    // A failed ASSERT leaves just this method; the calling test carries on and usually fails at
    // its next wait.
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  tcflag_t LocalFlags() const {
    termios t{};
    // The settings belong to the terminal device, not to a descriptor, so changes made by a child
    // through its inherited slave show up here, even after the child has ended.
    tcgetattr(slave, &t);
    return t.c_lflag;
  }
};

bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

TEST(TerminalConsole, RefusesWhatIsNoTerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // A pipe has descriptors that read and write but no terminal settings to take over.
  EXPECT_EQ(TerminalConsole::Open(p[0], p[1]), nullptr);
  close(p[0]);
  close(p[1]);
}

TEST(TerminalConsole, TakesTheTerminalAndGivesItBack) {
  Pty pty(30, 100);
  ASSERT_GE(pty.slave, 0);
  const tcflag_t cooked = pty.LocalFlags();
  // The restore check below means something just because the terminal starts in line mode, which
  // raw mode must switch off.
  ASSERT_TRUE(cooked & ICANON);
  {
    auto tc = TerminalConsole::Open(pty.slave, pty.slave);
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(TerminalConsole::Open(pty.slave, pty.slave), nullptr) << "only one at a time";
    EXPECT_EQ(tc->Rows(), 30);
    EXPECT_EQ(tc->Columns(), 100);
    // Without ICANON keys arrive unbuffered, without ECHO they don't spoil the picture, and
    // without ISIG Ctrl+C comes as byte 03h instead of raising SIGINT.
    EXPECT_EQ(pty.LocalFlags() & (ICANON | ECHO | ISIG), 0u);
    const std::string enter = pty.Read();
    EXPECT_TRUE(Contains(enter, "\x1b[?1049h")) << "alternate screen";
    EXPECT_TRUE(Contains(enter, "\x1b[?7l")) << "autowrap off";
    EXPECT_TRUE(Contains(enter, "\x1b[?1006h")) << "SGR mouse";
    tc->Shutdown();
    const std::string leave = pty.Read();
    EXPECT_TRUE(Contains(leave, "\x1b[?1049l"));
    EXPECT_TRUE(Contains(leave, "\x1b[?1000l"));
    EXPECT_TRUE(Contains(leave, "\x1b[?7h"));
    EXPECT_TRUE(Contains(leave, "\x1b[?25h"));
    EXPECT_EQ(pty.LocalFlags(), cooked);
    tc->Shutdown();  // twice is harmless
    EXPECT_EQ(pty.Read(50), "");
  }
  // Gone for good: a new console can take the terminal again.
  auto again = TerminalConsole::Open(pty.slave, pty.slave);
  EXPECT_NE(again, nullptr);
}

TEST(TerminalConsole, PresentWritesOnlyChanges) {
  // Declared before the console so that it is destroyed after it: the console's clean-up still
  // finds its descriptors open.
  Pty pty;
  auto tc = TerminalConsole::Open(pty.slave, pty.slave);
  ASSERT_NE(tc, nullptr);
  // Takes the start-up sequences off the line; otherwise the next read would mix them with the
  // output of Present.
  pty.Read();
  TextScreen s;
  s.cursor_visible = false;
  s.cells[0][0] = Cell{0xC9, 0x1E};  // ╔
  tc->Present(s);
  // The cell holds the CP437 byte C9h, but the terminal must get UTF-8: U+2554 is E2 95 94.
  EXPECT_TRUE(Contains(pty.Read(), "\xe2\x95\x94"));
  tc->Present(s);
  EXPECT_EQ(pty.Read(50), "");
  s.cells[10][10] = Cell{'Z', 0x4E};
  tc->Present(s);
  const std::string delta = pty.Read();
  EXPECT_TRUE(Contains(delta, "Z"));
  // Room for one changed cell and no more: a cursor move such as ESC[11;11H takes 8 bytes, which
  // leaves 15 for the colours and the Z. Repainting the row would already need 80 characters.
  EXPECT_LT(delta.size(), 24u);
  tc->Beep(1750, 100);
  EXPECT_EQ(pty.Read(50), "\a");
}

// Rows that move by one go by the scroll region, except where the terminal
// is "dumb" or the switch asks for cells.
TEST(TerminalConsole, MovedRowsUseTheScrollRegionUnlessSwitchedOff) {
  struct Case {
    const char* term;
    const char* setting;  // DIREZAR_SCROLL_REGION, nullptr unset
    bool region;
  } cases[] = {{"xterm-256color", nullptr, true}, {"tmux-256color", "1", true},
               {"dumb", nullptr, false},          {"", nullptr, false},
               {"xterm", "0", false}};
  const char* old_term = std::getenv("TERM");
  // Copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::string saved_term = old_term != nullptr ? old_term : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + "/" + (c.setting ? c.setting : "-"));
    ::setenv("TERM", c.term, 1);
    if (c.setting != nullptr) ::setenv("DIREZAR_SCROLL_REGION", c.setting, 1);
    else ::unsetenv("DIREZAR_SCROLL_REGION");
    Pty pty;
    auto tc = TerminalConsole::Open(pty.slave, pty.slave);
    ASSERT_NE(tc, nullptr);
    pty.Read(50);
    TextScreen s;
    s.cursor_visible = false;
    for (int r = 0; r < 20; ++r) {
      for (int col = 0; col < kColumns; ++col) {
        // Each row starts three letters after the one above (A, D, G and so on), so after a move
        // by one row every cell of a moved row differs. Without scrolling, the console has to
        // rewrite them all.
        s.cells[r][col] = Cell{static_cast<uint8_t>('A' + (r * 3 + col) % 26), 0x1E};
      }
    }
    tc->Present(s);
    pty.Read(50);
    // Goes from the top down so that each row is read before it is overwritten. Row index 19 stays
    // as it was, and index 18 becomes a copy of it.
    for (int r = 0; r < 19; ++r) std::copy(s.cells[r + 1], s.cells[r + 1] + kColumns, s.cells[r]);
    tc->Present(s);
    const std::string delta = pty.Read(50);
    // Rows 1-18 move; the region ends with row 19, which is written whole.
    EXPECT_EQ(Contains(delta, "\x1b[1;19r"), c.region);
    // ESC D moves down a line and scrolls the region at its bottom edge. The literal is split
    // because D is a hex digit and would otherwise be read as part of \x1b.
    EXPECT_EQ(Contains(delta, "\x1b" "D"), c.region);
    tc->Shutdown();
  }
  ::unsetenv("DIREZAR_SCROLL_REGION");
  if (old_term != nullptr) ::setenv("TERM", saved_term.c_str(), 1);
  else ::unsetenv("TERM");
}

TEST(TerminalConsole, KeysEscapeTimeoutAndWaiting) {
  Pty pty;
  auto tc = TerminalConsole::Open(pty.slave, pty.slave);
  ASSERT_NE(tc, nullptr);
  InputEvent ev;
  EXPECT_FALSE(tc->WaitEvent(0, &ev));
  EXPECT_FALSE(tc->WaitEvent(30, &ev));

  pty.Type("\x1b[1;5Dq\xc3\xbc");
  ASSERT_TRUE(tc->WaitEvent(1000, &ev));
  EXPECT_EQ(ev.key, kCtrlLeft);
  // All three keys came in one write, so the later two must be ready for a wait of 0 ms.
  ASSERT_TRUE(tc->WaitEvent(0, &ev));
  EXPECT_EQ(ev.key, 'q');
  ASSERT_TRUE(tc->WaitEvent(0, &ev));
  EXPECT_EQ(ev.key, 0x81);  // ü

  // A lone Esc comes out after the short wait, without further input.
  pty.Type("\x1b");
  // The Esc may still be the start of a sequence, so a wait of 0 ms reports no key yet.
  EXPECT_FALSE(tc->WaitEvent(0, &ev));
  ASSERT_TRUE(tc->WaitEvent(1000, &ev));
  EXPECT_EQ(ev.key, kEsc);

  pty.Type("\x1b[<2;7;9M");
  ASSERT_TRUE(tc->WaitEvent(1000, &ev));
  EXPECT_EQ(ev.type, InputEvent::Type::kMousePress);
  EXPECT_EQ(ev.button, MouseButton::kButtonRight);
  EXPECT_EQ(ev.col, 7);
  EXPECT_EQ(ev.row, 9);
}

TEST(TerminalConsole, WakeDescriptorEndsTheWait) {
  Pty pty;
  auto tc = TerminalConsole::Open(pty.slave, pty.slave);
  ASSERT_NE(tc, nullptr);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_TRUE(tc->SetWakeFd(p[0]));
  // Written before the wait begins, so the result doesn't depend on the timing of a second thread.
  ASSERT_EQ(write(p[1], "x", 1), 1);
  const int64_t start = tc->SteadyMs();
  InputEvent ev;
  EXPECT_FALSE(tc->WaitEvent(-1, &ev));
  // It ended on the descriptor, not on any clock (there is none for -1).
  EXPECT_LT(tc->SteadyMs() - start, 10000);
  // Taken out before the pipe is closed, so the console never polls a descriptor number that is
  // closed or in use for something else.
  tc->SetWakeFd(-1);
  close(p[0]);
  close(p[1]);
}

// A wake-up nobody reads (a modal dialog is open while the serial reader
// signals) must end one wait, not every wait after it: the console empties
// the descriptor, and a writer that has gone away ends one wait only.
TEST(TerminalConsole, WakeUpEndsOneWaitNotEveryLaterOne) {
  Pty pty;
  auto tc = TerminalConsole::Open(pty.slave, pty.slave);
  ASSERT_NE(tc, nullptr);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  tc->SetWakeFd(p[0]);
  InputEvent ev;
  auto key_after_a_while = [&](const char* key) {
    // The delay lets the main thread block in WaitEvent first. The thread uses pty by reference,
    // so it must be joined before the test ends.
    return std::thread([&pty, key] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      pty.Type(key);
    });
  };

  // Two bytes, so that a console taking just one per wake-up would leave the pipe readable and
  // fail the poll below.
  ASSERT_EQ(write(p[1], "xy", 2), 2);
  EXPECT_FALSE(tc->WaitEvent(-1, &ev));
  pollfd left{p[0], POLLIN, 0};
  EXPECT_EQ(poll(&left, 1, 0), 0) << "the wake-up was emptied";
  std::thread typist = key_after_a_while("k");
  EXPECT_TRUE(tc->WaitEvent(-1, &ev)) << "the next wait blocks until input";
  typist.join();
  EXPECT_EQ(ev.key, 'k');

  ASSERT_EQ(write(p[1], "z", 1), 1);
  EXPECT_FALSE(tc->WaitEvent(-1, &ev)) << "a new wake-up ends a wait again";

  close(p[1]);  // the reader is gone: its end of the pipe hangs up
  // With no writer left, poll reports the hang-up on every call, so the console has to stop
  // watching the descriptor after this wait or the next one would end at once too.
  EXPECT_FALSE(tc->WaitEvent(-1, &ev));
  typist = key_after_a_while("m");
  EXPECT_TRUE(tc->WaitEvent(-1, &ev));
  typist.join();
  EXPECT_EQ(ev.key, 'm');
  tc->SetWakeFd(-1);
  close(p[0]);
}

TEST(TerminalConsole, ResizeRepaintsAndTooSmallShowsNotice) {
  Pty pty;
  auto tc = TerminalConsole::Open(pty.slave, pty.slave);
  ASSERT_NE(tc, nullptr);
  TextScreen s;
  s.cells[0][0] = Cell{'A', 0x07};
  s.cells[24][79] = Cell{'B', 0x07};
  tc->Present(s);
  pty.Read();

  pty.Resize(20, 60);
  // Sent by hand: the size change raises SIGWINCH just for the foreground group of a controlling
  // terminal, which this one is not.
  raise(SIGWINCH);
  InputEvent ev;
  ASSERT_TRUE(tc->WaitEvent(1000, &ev));
  EXPECT_EQ(ev.type, InputEvent::Type::kResize);
  EXPECT_EQ(tc->Rows(), 20);
  EXPECT_EQ(tc->Columns(), 60);
  const std::string notice = pty.Read();
  EXPECT_TRUE(Contains(notice, "Terminal zu klein: mindestens 80x25"));
  // The notice has no capital A, so one here would point to the screen's top left cell having been
  // drawn.
  EXPECT_FALSE(Contains(notice, "A"));
  tc->Present(s);  // still too small: nothing more
  EXPECT_EQ(pty.Read(50), "");

  pty.Resize(25, 80);
  raise(SIGWINCH);
  ASSERT_TRUE(tc->WaitEvent(1000, &ev));
  EXPECT_EQ(ev.type, InputEvent::Type::kResize);
  // No Present comes after the enlargement, so this picture must come from what the console kept.
  // A and B sit in opposite corners, the last one in row 25, column 80.
  const std::string repaint = pty.Read();
  EXPECT_TRUE(Contains(repaint, "A"));
  EXPECT_TRUE(Contains(repaint, "B"));
}

// Runs "body" in a child holding a console on the pty; returns its wait status.
template <typename Body>
int InChild(Pty& pty, Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The crash signals would otherwise leave core files behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    auto tc = TerminalConsole::Open(pty.slave, pty.slave);
    if (!tc) _exit(99);
    body(*tc);
    // Reached when the body returns, that is, when the signal did not end the child. _exit keeps
    // the child from running the parent's exit handlers, and 98 and 99 match none of the expected
    // codes.
    _exit(98);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(TerminalConsole, CrashAndEndSignalsRestoreTheTerminal) {
  struct {
    int sig;
    bool crash;  // ends by the signal itself (re-raised) rather than an exit code
  } cases[] = {{SIGSEGV, true}, {SIGABRT, true}, {SIGBUS, true},
               {SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}};
  for (const auto& c : cases) {
    Pty pty;
    const tcflag_t cooked = pty.LocalFlags();
    const int status = InChild(pty, [&](TerminalConsole&) { raise(c.sig); });
    const std::string out = pty.Read();
    EXPECT_TRUE(Contains(out, "\x1b[?1049h")) << c.sig;
    EXPECT_TRUE(Contains(out, "\x1b[?1049l")) << c.sig;
    EXPECT_EQ(pty.LocalFlags(), cooked) << c.sig;
    if (c.crash) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.sig;
      EXPECT_EQ(WTERMSIG(status), c.sig);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.sig;
      // For example 128 + 15 = 143 for SIGTERM, the number a shell reports for a program ended by
      // that signal.
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
    }
  }
}

TEST(TerminalConsole, LostTerminalEndsTheProgramInsteadOfSpinning) {
  Pty pty;
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a wait that spins or hangs ends by SIGALRM and fails below
    // The child inherited a copy of the master; while it stayed open, the parent's close below
    // would not hang up the slave.
    close(pty.master);
    auto tc = TerminalConsole::Open(pty.slave, pty.slave);
    if (!tc) _exit(99);
    InputEvent ev;
    for (;;) tc->WaitEvent(-1, &ev);
  }
  // Waiting for the start-up output gives the child time to open its console before the terminal
  // goes away.
  pty.Read();
  close(pty.master);  // the terminal window is closed
  // Keeps the destructor from closing the same number a second time.
  pty.master = -1;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // The pair is not the child's controlling terminal, so no SIGHUP comes from the system: the
  // console must notice the hang-up itself and exit with 128 + 1 = 129.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

TEST(TerminalConsole, ExitWithoutShutdownRestoresTheTerminal) {
  Pty pty;
  const tcflag_t cooked = pty.LocalFlags();
  const pid_t pid = fork();
  if (pid == 0) {
    static std::unique_ptr<TerminalConsole> tc;  // never destroyed before exit
    tc = TerminalConsole::Open(pty.slave, pty.slave);
    // Unlike _exit, std::exit runs exit handlers and destroys static objects, the route by which
    // the terminal can still be restored. Code 3 tells a good run from a failed opening.
    std::exit(tc ? 3 : 99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(Contains(pty.Read(), "\x1b[?1049l"));
  EXPECT_EQ(pty.LocalFlags(), cooked);
}

TEST(TerminalConsole, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Pty pty;
  const tcflag_t cooked = pty.LocalFlags();
  const pid_t pid = fork();
  if (pid == 0) {
    auto tc = TerminalConsole::Open(pty.slave, pty.slave);
    if (!tc) _exit(99);
    TextScreen s;
    s.cells[0][0] = Cell{'K', 0x07};
    tc->Present(s);
    InputEvent ev;
    for (;;) {
      if (tc->WaitEvent(-1, &ev) && ev.type == InputEvent::Type::kKey && ev.key == 'q') break;
    }
    tc->Shutdown();
    _exit(0);
  }
  std::string out = pty.Read();
  ASSERT_TRUE(Contains(out, "K"));
  kill(pid, SIGTSTP);
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child; without it the call would block, as the
  // child has not ended.
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(Contains(pty.Read(), "\x1b[?1049l"));
  EXPECT_EQ(pty.LocalFlags(), cooked);

  kill(pid, SIGCONT);
  // A longer quiet time, since the child has to be resumed before it writes anything.
  out = pty.Read(300);
  EXPECT_TRUE(Contains(out, "\x1b[?1049h"));
  EXPECT_TRUE(Contains(out, "K")) << "repainted after continuing";
  EXPECT_EQ(pty.LocalFlags() & ICANON, 0u);
  // Sent without Enter: in line mode the q would stay in the driver's buffer and the child would
  // never end.
  pty.Type("q");
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pty.LocalFlags(), cooked);
}

}  // namespace
}  // namespace ui
