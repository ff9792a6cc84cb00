#include "converter/terminal_output.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "ui/cp437.h"

namespace converter {
namespace {

// While the key wait has the terminal in its own mode, a SIGTERM or SIGHUP
// (or SIGQUIT) gives the former mode back before the signal ends the program.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
termios g_saved_mode;
int g_mode_fd = -1;

void RestoreModeAndEnd(int sig) {
  if (g_mode_fd >= 0) tcsetattr(g_mode_fd, TCSANOW, &g_saved_mode);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

TerminalOutput::TerminalOutput(int out_fd, int err_fd, int in_fd)
    : out_fd_(out_fd),
      err_fd_(err_fd),
      in_fd_(in_fd),
      out_is_terminal_(isatty(out_fd) == 1),
      err_is_terminal_(isatty(err_fd) == 1),
      in_is_terminal_(isatty(in_fd) == 1) {}

void TerminalOutput::Put(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // nowhere to show it; the conversion goes on
    bytes.remove_prefix(static_cast<size_t>(w));
  }
}

void TerminalOutput::Write(std::string_view cp437, bool bright) {
  // The glyph table never yields a control character, so bytes read from a
  // file cannot drive the terminal.
  const std::string text = ui::Cp437ToUtf8(cp437);
  if (text.empty()) return;
  if (bright && out_is_terminal_) {
    Put(out_fd_, "\x1b[1m" + text + "\x1b[22m");
  } else {
    Put(out_fd_, text);
  }
  line_open_ = true;
}

void TerminalOutput::NewLine() {
  Put(out_fd_, "\n");
  line_open_ = false;
}

void TerminalOutput::ClearScreen() {
  if (out_is_terminal_) Put(out_fd_, "\x1b[H\x1b[2J");
}

void TerminalOutput::Beep() {
  if (err_is_terminal_) Put(err_fd_, "\a");
}

void TerminalOutput::ErrorLine(std::string_view cp437) {
  // The report's empty line ends the progress line ("DDD") when that is
  // still open, so on one terminal the text stands right below it.
  if (line_open_) {
    NewLine();
    Put(err_fd_, ui::Cp437ToUtf8(cp437) + "\n");
  } else {
    Put(err_fd_, "\n" + ui::Cp437ToUtf8(cp437) + "\n");
  }
}

void TerminalOutput::WaitKey() {
  if (!in_is_terminal_) return;
  termios saved;
  if (tcgetattr(in_fd_, &saved) != 0) return;
  termios raw = saved;
  // One key, unechoed; Ctrl+C is a key like any other here.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_saved_mode = saved;
  g_mode_fd = in_fd_;
  struct sigaction restore {}, former[std::size(kEndingSignals)];
  restore.sa_handler = RestoreModeAndEnd;
  sigemptyset(&restore.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &former[i]);
    // A signal the caller ignores (nohup) stays ignored.
    if (former[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &restore, nullptr);
  }
  if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &former[i], nullptr);
    }
    g_mode_fd = -1;
    return;
  }
  char c;
  ssize_t r;
  do {
    r = ::read(in_fd_, &c, 1);
  } while (r < 0 && errno == EINTR);
  // The rest of a key's escape sequence arrives at once; swallow it so it
  // does not reach the shell.
  pollfd p{in_fd_, POLLIN, 0};
  char rest[64];
  while (r > 0 && poll(&p, 1, 30) > 0 && (p.revents & POLLIN)) {
    r = ::read(in_fd_, rest, sizeof rest);
  }
  tcsetattr(in_fd_, TCSANOW, &saved);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &former[i], nullptr);
  }
  g_mode_fd = -1;
}

}  // namespace converter
