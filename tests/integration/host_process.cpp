/*
 * Runs the host program as a child process and turns what it leaves behind into a HostRun. RunHost
 * builds a shell command and blocks until it ends; HostProcess forks, so that a test can watch or
 * signal the host before calling Wait. Both take a new numbered folder, send the output to
 * events.jsonl and log.txt there unless told otherwise, and finish in ReadRun.
 */
#include "host_process.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace HostIntegration {

namespace {

// Within single quotes the shell expands nothing. A quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A file that cannot be opened reads as an empty string, so a run without an events file has no
// events.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Valid JSON that is not an object, such as 12 or [], is refused too: callers look up keys in the
// result.
bool ParseObject(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, &value, &errors) && value.isObject();
}

}  // namespace

std::vector<Json::Value> HostRun::Named(const std::string& name) const {
  std::vector<Json::Value> named;
  for (const Json::Value& event : events) {
    if (event["event"].asString() == name) {
      named.push_back(event);
    }
  }
  return named;
}

Json::Value HostRun::Payload(const Json::Value& event) {
  Json::Value payload;
  // Missing keys give null, whose asString is empty; that does not parse, so such an event yields
  // a null payload.
  if (!ParseObject(event["values"]["Json"].asString(), payload)) {
    return Json::Value();
  }
  return payload;
}

std::string TestDirectory() {
  // Removed at exit when every test passed; kept for its logs otherwise.
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zorvan_host_tests_" + std::to_string(getpid()));
    ~Folder() {
      if (::testing::UnitTest::GetInstance()->Passed()) {
        // With an error code a failed removal does not throw, which in a destructor would end the
        // program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    }
  };
  static const Folder folder;
  std::filesystem::create_directories(folder.path);  // a suite may have removed it
  return folder.path.string();
}

namespace {

// The counter is shared by all work directories: run1 under one may be followed by run2 under
// another. Being atomic, it gives threads different numbers.
std::filesystem::path NewRunFolder(const std::string& workDir) {
  static std::atomic<int> runs{0};
  std::filesystem::path folder = std::filesystem::path(workDir) / ("run" + std::to_string(++runs));
  std::filesystem::create_directories(folder);
  return folder;
}

HostRun ReadRun(int exitCode, const std::filesystem::path& folder) {
  HostRun run;
  run.exitCode = exitCode;
  run.log = ReadFile(folder / "log.txt");
  std::istringstream lines(ReadFile(folder / "events.jsonl"));
  std::string line;
  // An empty line counts as malformed; a last line without a newline is still read.
  while (std::getline(lines, line)) {
    Json::Value event;
    if (ParseObject(line, event)) {
      run.events.push_back(event);
    } else {
      ++run.malformedLines;
    }
  }
  return run;
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& arguments, const std::string& workDir,
                const std::string& eventsTarget) {
  HostSetup setup;
  setup.eventsTarget = eventsTarget;
  return RunHost(arguments, workDir, setup);
}

HostRun RunHost(const std::vector<std::string>& arguments, const std::string& workDir, const HostSetup& setup) {
  const std::filesystem::path folder = NewRunFolder(workDir);
  // The prefix is shell code and stays unquoted, unlike the arguments.
  std::string command = setup.shellPrefix;
  if (setup.timeLimitSeconds > 0) {
    command += "timeout -s KILL " + std::to_string(setup.timeLimitSeconds) + " ";
  }
  command += Quoted(ZORVAN_HOST_PROGRAM);
  for (const std::string& argument : arguments) {
    command += " " + Quoted(argument);
  }
  const std::string events = setup.eventsTarget.empty() ? (folder / "events.jsonl").string() : setup.eventsTarget;
  // "&-" must stay outside quotes to close the descriptor; quoted, it would name a file.
  command += (setup.eventsTarget == "&-" ? std::string(" >&-") : " >" + Quoted(events)) +
             (setup.closeStandardError ? std::string(" 2>&-") : " 2>" + Quoted((folder / "log.txt").string()));
  // The file exists even when the host writes nothing to it.
  std::ofstream(folder / "log.txt").close();
  const int status = std::system(command.c_str());
  // A status that is no normal exit becomes -1.
  return ReadRun(WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder);
}

HostProcess::HostProcess(const std::vector<std::string>& arguments, const std::string& workDir)
    : folder_(NewRunFolder(workDir).string()) {
  std::vector<std::string> argv = {ZORVAN_HOST_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  // The pointers lead into argv's strings, so argv must not change from here until execv; the null
  // pointer marks the end.
  for (std::string& argument : argv) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  // Both paths are built before the fork, so the child allocates no memory, which could hang if
  // another thread held the allocator's lock.
  const std::string events = folder_ + "/events.jsonl";
  const std::string log = folder_ + "/log.txt";
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(events.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
      // _exit skips the exit handlers and buffered output copied from the test program; 127 is the
      // shell's code for a command it could not find.
      _exit(127);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
}

HostProcess::~HostProcess() {
  // Killing and then waiting leaves no zombie. After Wait pid_ is -1, and nothing is done.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

size_t HostProcess::EventLines() const {
  const std::string text = ReadFile(std::filesystem::path(folder_) / "events.jsonl");
  // Counting newlines leaves out a line still being written.
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string HostProcess::Log() const { return ReadFile(std::filesystem::path(folder_) / "log.txt"); }

void HostProcess::Signal(int signal) const {
  // kill with -1 would signal every process the user may reach.
  if (pid_ > 0) {
    kill(pid_, signal);
  }
}

HostRun HostProcess::Wait(int timeLimitSeconds) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  // WNOHANG gives 0 while the host runs. Past the deadline it is killed and reaped, and the exit
  // code is then -1.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The process is reaped and its number may be reused, so it is forgotten.
  pid_ = -1;
  return ReadRun(WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder_);
}

}  // namespace HostIntegration
