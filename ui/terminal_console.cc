#include "ui/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ui {
namespace {

// What the signal handlers need to give the terminal back. Written only while
// no handler can run on it (before the handlers are installed, after they
// are removed); "active" is the switch the handlers test.
struct HeldTerminal {
  volatile sig_atomic_t active = 0;
  pid_t owner = 0;  // a forked child that ends must not touch the terminal
  int in_fd = -1, out_fd = -1;
  termios saved{};
  termios raw{};
  size_t leave_length = 0;
};
HeldTerminal g_held;
int g_winch_pipe[2] = {-1, -1};
bool g_atexit_installed = false;
bool g_console_open = false;  // a TerminalConsole holds the terminal (even while stopped)

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
struct sigaction g_old_end[std::size(kEndSignals)];
struct sigaction g_old_crash[std::size(kCrashSignals)];
struct sigaction g_old_winch, g_old_tstp, g_old_cont;

// Async-signal-safe: write() and tcsetattr() only.
void RestoreHeld() {
  if (!g_held.active || getpid() != g_held.owner) return;
  g_held.active = 0;
  const char* p = kTerminalLeave;
  size_t left = g_held.leave_length;
  while (left > 0) {
    ssize_t n = write(g_held.out_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  tcsetattr(g_held.in_fd, TCSANOW, &g_held.saved);
}

void OnEndSignal(int sig) {
  RestoreHeld();
  _exit(128 + sig);
}

void OnCrashSignal(int sig) {
  // SA_RESETHAND has put the default action back; raising again after the
  // terminal is restored ends the process the way the signal would have.
  const int saved_errno = errno;
  RestoreHeld();
  raise(sig);
  errno = saved_errno;
}

void OnWinch(int) {
  const int saved_errno = errno;
  if (g_winch_pipe[1] >= 0) {
    ssize_t n = write(g_winch_pipe[1], "w", 1);
    (void)n;  // a full pipe already holds a wake-up
  }
  errno = saved_errno;
}

// Ctrl+Z never reaches us as a signal (ISIG is off), but a SIGTSTP sent from
// outside stops the program: give the terminal back first; SIGCONT takes it
// again on the next wait.
void OnStop(int) {
  const int saved_errno = errno;
  RestoreHeld();
  raise(SIGSTOP);
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (g_winch_pipe[1] >= 0) {
    ssize_t n = write(g_winch_pipe[1], "c", 1);
    (void)n;
  }
  errno = saved_errno;
}

void AtExit() { RestoreHeld(); }

void InstallHandlers() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &sa, &g_old_end[i]);
  sa.sa_handler = OnCrashSignal;
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &sa, &g_old_crash[i]);
  }
  sa.sa_handler = OnWinch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  sa.sa_handler = OnContinue;
  sigaction(SIGCONT, &sa, &g_old_cont);
  sa.sa_handler = OnStop;
  sigaction(SIGTSTP, &sa, &g_old_tstp);
}

void RemoveHandlers() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &g_old_end[i], nullptr);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
  }
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  sigaction(SIGCONT, &g_old_cont, nullptr);
  sigaction(SIGTSTP, &g_old_tstp, nullptr);
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void RestoreTerminal() { RestoreHeld(); }

std::unique_ptr<TerminalConsole> TerminalConsole::Open(int in_fd, int out_fd) {
  if (g_console_open) return nullptr;
  if (!isatty(in_fd) || !isatty(out_fd)) return nullptr;
  termios saved{};
  if (tcgetattr(in_fd, &saved) != 0) return nullptr;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;

  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return nullptr;
  }

  g_winch_pipe[0] = pipe_fds[0];
  g_winch_pipe[1] = pipe_fds[1];
  g_held.in_fd = in_fd;
  g_held.out_fd = out_fd;
  g_held.owner = getpid();
  g_held.saved = saved;
  g_held.raw = raw;
  g_held.leave_length = std::strlen(kTerminalLeave);
  g_held.active = 1;
  InstallHandlers();
  if (!g_atexit_installed) {
    std::atexit(AtExit);
    g_atexit_installed = true;
  }

  std::unique_ptr<TerminalConsole> tc(new TerminalConsole(in_fd, out_fd));
  tc->open_ = true;
  g_console_open = true;
  tc->UpdateSize();
  tc->WriteAll(kTerminalEnter);
  return tc;
}

TerminalConsole::TerminalConsole(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), last_(std::make_unique<TextScreen>()) {
  last_->rows = 0;  // nothing presented yet
  encoder_.SetScrollRegion(ScrollRegionWanted());
}

bool ScrollRegionWanted() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  const char* setting = std::getenv("DIREZAR_SCROLL_REGION");
  return setting == nullptr || std::strcmp(setting, "0") != 0;
}

TerminalConsole::~TerminalConsole() { Shutdown(); }

void TerminalConsole::Shutdown() {
  if (!open_) return;
  open_ = false;
  g_console_open = false;
  RestoreHeld();
  RemoveHandlers();
  close(g_winch_pipe[0]);
  close(g_winch_pipe[1]);
  g_winch_pipe[0] = g_winch_pipe[1] = -1;
}

void TerminalConsole::UpdateSize() {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
}

void TerminalConsole::WriteAll(const std::string& bytes) {
  if (broken_ || !open_) return;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(out_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd{out_fd_, POLLOUT, 0};
      poll(&pfd, 1, 100);
      continue;
    }
    if (n <= 0) {
      broken_ = true;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void TerminalConsole::Present(const TextScreen& screen) {
  *last_ = screen;
  Repaint();
}

void TerminalConsole::Repaint() {
  if (last_->rows == 0) return;
  const int need_rows = last_->rows < 25 ? 25 : last_->rows;
  out_.clear();
  if (cols_ < kColumns || rows_ < need_rows) {
    if (notice_shown_) return;
    encoder_.EncodeTooSmall(need_rows, &out_);
    notice_shown_ = true;
  } else {
    notice_shown_ = false;
    encoder_.Encode(*last_, &out_);
  }
  if (!out_.empty()) WriteAll(out_);
}

bool TerminalConsole::SetWakeFd(int fd) {
  wake_fd_ = fd;
  return true;
}

void TerminalConsole::TerminalLost() {
  // The keyboard is gone (hang-up, closed pseudo-terminal): nothing can be
  // shown or asked any more. End as a hang-up signal would.
  RestoreHeld();
  _exit(128 + SIGHUP);
}

bool TerminalConsole::WaitEvent(int timeout_ms, InputEvent* event) {
  auto take = [&]() {
    for (const InputEvent& e : scratch_) queue_.push_back(e);
    scratch_.clear();
    if (queue_.empty()) return false;
    *event = queue_.front();
    queue_.pop_front();
    return true;
  };
  if (!queue_.empty()) return take();
  const int64_t start = MonotonicMs();
  for (;;) {
    int64_t now = MonotonicMs();
    if (decoder_.Pending() && now - last_input_ms_ >= kEscapeWaitMs) {
      decoder_.Flush(&scratch_);
      if (take()) return true;
    }
    int wait = -1;
    if (timeout_ms >= 0) {
      const int64_t left = start + timeout_ms - now;
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    if (decoder_.Pending()) {
      const int64_t esc_left = last_input_ms_ + kEscapeWaitMs - now;
      const int e = esc_left > 0 ? static_cast<int>(esc_left) : 0;
      if (wait < 0 || e < wait) wait = e;
    }
    pollfd fds[3];
    int n_fds = 0;
    fds[n_fds++] = pollfd{in_fd_, POLLIN, 0};
    fds[n_fds++] = pollfd{g_winch_pipe[0], POLLIN, 0};
    const int wake_index = wake_fd_ >= 0 ? n_fds : -1;
    if (wake_fd_ >= 0) fds[n_fds++] = pollfd{wake_fd_, POLLIN, 0};
    const int ready = poll(fds, static_cast<nfds_t>(n_fds), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;  // SIGWINCH: the pipe tells on the next round
      return false;
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      ssize_t got;
      while ((got = read(g_winch_pipe[0], drain, sizeof drain)) > 0) {
      }
      if (open_ && !g_held.active) {
        // Continued after a stop: take the terminal again.
        tcsetattr(in_fd_, TCSANOW, &g_held.raw);
        g_held.active = 1;
        WriteAll(kTerminalEnter);
      }
      UpdateSize();
      encoder_.Invalidate();
      notice_shown_ = false;
      Repaint();
      event->type = InputEvent::Type::kResize;
      event->key = 0;
      event->shift = 0;
      event->col = cols_;
      event->row = rows_;
      return true;
    }
    if (fds[0].revents & POLLIN) {
      char buf[4096];
      const ssize_t got = read(in_fd_, buf, sizeof buf);
      if (got > 0) {
        last_input_ms_ = MonotonicMs();
        decoder_.Feed(std::string_view(buf, static_cast<size_t>(got)), &scratch_);
        if (take()) return true;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        TerminalLost();
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      TerminalLost();
    }
    if (wake_index >= 0 && fds[wake_index].revents != 0) {
      // Emptied here, so that one wake-up ends one wait: a wait in a dialog
      // that does not serve the waker must not return at once ever after.
      // A descriptor that only hangs up or fails has no waker any more.
      char drain[256];
      const ssize_t got = (fds[wake_index].revents & POLLIN) ? read(wake_fd_, drain, sizeof drain) : 0;
      if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) wake_fd_ = -1;
      return false;
    }
    if (timeout_ms >= 0 && MonotonicMs() - start >= timeout_ms && !decoder_.Pending()) {
      return false;
    }
    if (timeout_ms == 0) return false;
  }
}

void TerminalConsole::Beep(int, int) {
  WriteAll("\a");
}

ClockTime TerminalConsole::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  ClockTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

int64_t TerminalConsole::SteadyMs() const { return MonotonicMs(); }

}  // namespace ui
