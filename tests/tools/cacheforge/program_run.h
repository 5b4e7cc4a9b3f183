#pragma once

// Runs a program as a child process with its standard input and output on pipes.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

extern char** environ;

namespace cacheforge_test {

struct ProgramRun {
  std::string out;
  std::string err;
  int exitCode = -1;
};

using Environment = std::map<std::string, std::optional<std::string>>;

// The environment of this process with `changes` applied: a value sets the variable, none unsets it.
inline std::vector<std::string> environmentWith(const Environment& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    if (changes.count(text.substr(0, text.find('='))) == 0) entries.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) entries.push_back(name + "=" + *value);
  return entries;
}

inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// How large the program may make a file, in bytes; none: no limit. A write past it raises SIGXFSZ and,
// where the program ignores that, fails with EFBIG, as one fails on a full disk with ENOSPC.
using FileSizeLimit = std::optional<rlim_t>;

// A program in conversation: its output is read as it comes, and answers are written in between.
// Its standard error goes to a file, read when it has finished.
class Conversation {
 public:
  Conversation(const std::string& program, const Environment& environment, const boost::filesystem::path& directory,
               const std::vector<std::string>& arguments = {}, FileSizeLimit fileSizeLimit = std::nullopt)
      : errFile_(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("cacheforge-err-%%%%%%%%")) {
    std::vector<std::string> env = environmentWith(environment);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A program that ends before reading all its input must not take the test with it.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      FILE* err = std::fopen(errFile_.c_str(), "w");
      if (err) ::dup2(fileno(err), 2);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      if (fileSizeLimit) {
        // The signal a write past the limit raises keeps its default action, which ends a program that
        // does not ignore it itself.
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{*fileSizeLimit, *fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
      }
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~Conversation() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    boost::system::error_code ignored;
    boost::filesystem::remove(errFile_, ignored);
  }

  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Reads until the output ends with `text` (the program then waits for an answer); false when the
  // output stops short of it for `seconds`.
  bool waitFor(const std::string& text, int seconds = 20) {
    while (!(seen_.size() >= text.size() && seen_.compare(seen_.size() - text.size(), text.size(), text) == 0)) {
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, seconds * 1000) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // Writes `answer` whole (input small enough for the pipe).
  void say(const std::string& answer) {
    for (std::size_t written = 0; written < answer.size();) {
      const ssize_t n = ::write(input_, answer.data() + written, answer.size() - written);
      if (n <= 0) return;
      written += static_cast<size_t>(n);
    }
  }

  // Closes the input, reads the rest of the output and waits for the program's end.
  ProgramRun finish() {
    ::close(input_);
    input_ = -1;
    seen_ += readAll(output_);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    ProgramRun run;
    run.out = seen_;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream err(errFile_.string());
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return run;
  }

  const std::string& seen() const { return seen_; }

 private:
  boost::filesystem::path errFile_;
  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;
};

// Runs `program` with `arguments` in `directory`, feeds it `input` whole and reads both its outputs.
inline ProgramRun runProgram(const std::string& program, const std::string& input, const Environment& environment,
                             const boost::filesystem::path& directory, const std::vector<std::string>& arguments = {},
                             FileSizeLimit fileSizeLimit = std::nullopt) {
  Conversation conversation(program, environment, directory, arguments, fileSizeLimit);
  conversation.say(input);
  return conversation.finish();
}

}  // namespace cacheforge_test
