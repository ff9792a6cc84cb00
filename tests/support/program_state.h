// Every global single instance of the program (console, screen, input,
// windows and history, hint and DOS-box logs, heap limit, charge store and
// view, directory, configuration, main-screen state) and the process's
// working directory and environment, put back to the values a freshly started
// test process has.
//
// All tests of the one test binary share these globals. A listener registered
// in program_state.cc calls ResetProgramState before every test starts and
// after it ends, so no test sees what an earlier one left behind (a console
// with a used-up script, blocks on the heap, a temporary working directory),
// whatever order the tests run in. Fixtures may call it as well.
#pragma once

namespace testsupport {

void ResetProgramState();

}  // namespace testsupport
