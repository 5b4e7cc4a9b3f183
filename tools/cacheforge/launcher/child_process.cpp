/*
 * Starts a program with posix_spawn, waits for that one child and turns its wait status into a
 * shell-style exit code.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>

extern char** environ;

namespace cacheforge {

int RunAndWait(const boost::filesystem::path& program) {
  const std::string& path = program.string();
  // The path is the program and its only argument: no shell reads it.
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  const int started = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (started != 0) throw std::system_error(started, std::generic_category(), "cannot start " + path);
  int status = 0;
  // A signal handled in this process can interrupt the wait; the child is then still running.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait error");
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace cacheforge
