#include "converter/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace converter {
namespace {

// Everything readable on "fd" within a short wait.
std::string Drain(int fd) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  char buf[512];
  while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

void WriteSample(TerminalOutput& out) {
  out.ClearScreen();
  out.Write(
      "Gr\x81\xE1"
      "e \x1b[31m",
      true);  // CP437 ü ß and an ESC from a file
  out.NewLine();
  out.Write("D", false);
  out.Beep();
  out.ErrorLine("Lesefehler bei Datei KIT.GEB");
}

TEST(TerminalOutput, PlainTextIntoPipes) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  ASSERT_EQ(pipe(err_pipe), 0);
  ASSERT_EQ(pipe(in_pipe), 0);
  TerminalOutput out(out_pipe[1], err_pipe[1], in_pipe[0]);
  WriteSample(out);
  // No keyboard behind a pipe: the wait returns at once.
  out.WaitKey();
  // The open progress line is ended in the output; the report stands alone.
  EXPECT_EQ(Drain(out_pipe[0]), "Grüße ←[31m\nD\n");
  EXPECT_EQ(Drain(err_pipe[0]), "Lesefehler bei Datei KIT.GEB\n");
  // With no line open, the report's empty line goes with it.
  out.ErrorLine("Falscher Datei-Typ: KIT.GEB");
  EXPECT_EQ(Drain(out_pipe[0]), "");
  EXPECT_EQ(Drain(err_pipe[0]), "\nFalscher Datei-Typ: KIT.GEB\n");
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) {
    close(fd);
  }
}

TEST(TerminalOutput, BoldBellAndKeyWaitOnATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  TerminalOutput out(slave, slave, slave);
  WriteSample(out);
  EXPECT_EQ(Drain(master),
            "\x1b[H\x1b[2J\x1b[1mGrüße ←[31m\x1b[22m\r\nD\a\r\nLesefehler bei Datei KIT.GEB\r\n");

  // An arrow key is one key: its whole sequence is taken, nothing is echoed,
  // and the terminal is back in its former mode afterwards.
  alarm(10);  // a wait that never ends fails the test instead of hanging it
  std::thread waiter([&out] { out.WaitKey(); });
  for (termios now;;) {  // the key is typed once the wait has set up the terminal
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    if ((now.c_lflag & ECHO) == 0) break;
    usleep(1000);
  }
  ASSERT_EQ(write(master, "\x1b[A", 3), 3);
  waiter.join();
  alarm(0);
  EXPECT_EQ(Drain(master), "");
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ASSERT_EQ(write(master, "x\n", 2), 2);
  char line[8] = {};
  pollfd p{slave, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 1000), 0);
  EXPECT_EQ(read(slave, line, sizeof line), 2);  // only the new input
  EXPECT_EQ(std::string(line), "x\n");
  close(slave);
  close(master);
}

}  // namespace
}  // namespace converter
