/*
 * Starts a program as a child process, feeds it `input` and gathers its output through pipes, then
 * reports how it ended. After the fork the child sets up its directory, descriptors and limits
 * before `execv`, while the parent runs one `poll` loop for both pipes and finally collects the
 * child's status.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace yieldsim::testing {

ProcessResult runProcess(const std::string& program, const std::string& input,
                         const ProcessOptions& options) {
  int toChild[2];
  int fromChild[2];
  // With O_CLOEXEC the pipe ends vanish at `execv`, while the copies made by `dup2` survive.
  // Otherwise the program would hold a write end of its own input and never see it end.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Formed before the fork: the child only makes system calls.
  const std::string removedDirectory =
      options.removeWorkingDirectory ? std::filesystem::absolute(options.workingDirectory).string()
                                     : std::string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Status 126 marks a failed setup step and 127 a failed `execv`. A relative program path is
    // looked up from this new directory.
    if (chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    // The child is already inside, so it runs on in a directory that no longer exists. `rmdir`
    // needs it to be empty.
    if (!removedDirectory.empty() && rmdir(removedDirectory.c_str()) != 0) _exit(126);
    switch (options.inputKind) {
      case StandardInput::Script:
        dup2(toChild[0], 0);
        break;
      case StandardInput::Closed:
        close(0);
        break;
      case StandardInput::DevNull: {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        break;
      }
    }
    switch (options.outputKind) {
      case StandardOutput::Captured:
        dup2(fromChild[1], 1);
        break;
      case StandardOutput::DevFull: {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        break;
      }
      case StandardOutput::Closed:
        close(1);
        break;
    }
    if (options.captureErrors) dup2(fromChild[1], 2);
    if (options.addressSpaceLimit != 0) {
      const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      // An ignored signal would stay ignored across `execv`; with the default, surviving the limit
      // is up to the program itself.
      signal(SIGXFSZ, SIG_DFL);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this write end, reading the output would never reach its end.
  close(toChild[0]);
  close(fromChild[1]);
  int writeEnd = toChild[1];
  if (options.inputKind != StandardInput::Script) {
    close(writeEnd);
    writeEnd = -1;
  }
  // A child that stops reading early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Runs before any input is written or output read, and before the deadline starts to count.
  if (options.whileRunning) options.whileRunning(static_cast<int>(pid));

  ProcessResult result;
  std::size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  int readEnd = fromChild[0];
  bool killed = false;
  while (readEnd >= 0) {
    // Closing tells the child that its input has ended; empty input is closed in the first round.
    if (writeEnd >= 0 && written == input.size() && !options.keepInputOpen) {
      close(writeEnd);
      writeEnd = -1;
    }
    // An open input with nothing left to write must not keep poll busy.
    const bool writing = writeEnd >= 0 && written < input.size();
    // Worked out anew each round, so the deadline bounds the whole loop. The cast drops fractions:
    // 0.9 ms left counts as 0 and times out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{readEnd, POLLIN, 0}, {writeEnd, POLLOUT, 0}};
    const int count = poll(fds, writing ? 2 : 1, static_cast<int>(left.count()));
    if (count < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char buffer[65536];
      const ssize_t n = read(readEnd, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
        // Sees all output so far, so a text split between two reads is still found. After the kill
        // the loop reads on, keeping what is left in the pipe.
        if (!killed && options.killWhen && options.killWhen(result.output)) {
          kill(pid, SIGKILL);
          killed = true;
        }
      } else if (n == 0 || errno != EINTR) {
        close(readEnd);
        readEnd = -1;
      }
    }
    if (writing && fds[1].revents != 0) {
      const ssize_t n = write(writeEnd, input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        close(writeEnd);  // the child has stopped reading
        writeEnd = -1;
      }
    }
  }
  // An input kept open is closed before the wait, so a child still reading gets its end.
  if (writeEnd >= 0) close(writeEnd);
  if (readEnd >= 0) close(readEnd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string yieldsimBinary() {
  return YIELDSIM_BINARY;
}

}  // namespace yieldsim::testing
