#pragma once

// Runs a program as a child process with its standard input and output on pipes.

#include <poll.h>
#include <signal.h>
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

// The environment of this process with `changes` applied: a value sets the variable, none unsets it.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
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

// Runs `program` with `arguments` in `directory`, feeds it `input` and reads both of its outputs.
inline ProgramRun runProgram(const std::string& program, const std::string& input,
                             const std::map<std::string, std::optional<std::string>>& environment,
                             const boost::filesystem::path& directory,
                             const std::vector<std::string>& arguments = {}) {
  // Written to a file first: standard error is small, and the input goes whole before reading starts.
  const boost::filesystem::path errFile = boost::filesystem::temp_directory_path() /
                                          boost::filesystem::unique_path("cacheforge-err-%%%%%%%%");
  std::vector<std::string> env = environmentWith(environment);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A program that ends before reading all its input must not take the test with it.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    FILE* err = std::fopen(errFile.c_str(), "w");
    if (err) ::dup2(fileno(err), 2);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  for (std::size_t written = 0; written < input.size();) {
    const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(in[1]);
  ProgramRun run;
  run.out = readAll(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  boost::system::error_code ignored;
  if (boost::filesystem::exists(errFile, ignored)) {
    std::ifstream err(errFile.string());
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    boost::filesystem::remove(errFile, ignored);
  }
  return run;
}

// A program in conversation: its output is read as it comes, and answers are written in between.
class Conversation {
 public:
  Conversation(const std::string& program, const std::map<std::string, std::optional<std::string>>& environment,
               const boost::filesystem::path& directory) {
    std::vector<std::string> env = environmentWith(environment);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* const argv[] = {path.data(), nullptr};
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      ::execve(path.c_str(), argv, envp.data());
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
  }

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

  void say(const std::string& answer) {
    if (::write(input_, answer.data(), answer.size()) < 0) return;
  }

  // Closes the input and returns the rest of the output and the exit code.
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
    return run;
  }

  const std::string& seen() const { return seen_; }

 private:
  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;
};

}  // namespace cacheforge_test
