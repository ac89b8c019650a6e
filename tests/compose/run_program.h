/*
 * Runs a child program by fork and exec, then returns its exit status and everything it wrote.
 * Output goes to two files in a temporary folder rather than through pipes, so the parent can wait
 * first and read afterwards without a full pipe blocking the child. The call has no time limit.
 */
#ifndef KELGRID_TESTS_COMPOSE_RUN_PROGRAM_H
#define KELGRID_TESTS_COMPOSE_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace kelgrid_test {

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the program in `folder` with the arguments, capturing both output streams.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder) {
  TempFolder capture;
  const std::string out_path = capture.file("out");
  const std::string err_path = capture.file("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Setup failures exit with 127, as a failed execv does. _exit skips destructors, so the child
    // does not delete `capture` under the parent. A relative program path is resolved after chdir,
    // against `folder`.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(folder.c_str()) != 0)
      ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  // A child killed by a signal fails WIFEXITED, so exit_code stays -1, as after a failed fork.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  result.out = readFile(out_path);
  result.err = readFile(err_path);
  return result;
}

}  // namespace kelgrid_test

#endif  // KELGRID_TESTS_COMPOSE_RUN_PROGRAM_H
