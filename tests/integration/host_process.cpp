#include "host_process.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace HostIntegration {

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    }
  };
  static const Folder folder;
  std::filesystem::create_directories(folder.path);  // a suite may have removed it
  return folder.path.string();
}

HostRun RunHost(const std::vector<std::string>& arguments, const std::string& workDir,
                const std::string& eventsTarget) {
  static std::atomic<int> runs{0};
  const std::filesystem::path folder = std::filesystem::path(workDir) / ("run" + std::to_string(++runs));
  std::filesystem::create_directories(folder);
  std::string command = Quoted(ZORVAN_HOST_PROGRAM);
  for (const std::string& argument : arguments) {
    command += " " + Quoted(argument);
  }
  const std::string events = eventsTarget.empty() ? (folder / "events.jsonl").string() : eventsTarget;
  command += " >" + Quoted(events) + " 2>" + Quoted((folder / "log.txt").string());

  HostRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.log = ReadFile(folder / "log.txt");
  std::istringstream lines(ReadFile(folder / "events.jsonl"));
  std::string line;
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

}  // namespace HostIntegration
