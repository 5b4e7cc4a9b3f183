/*
 * Checks that an output line reaches its descriptor whole or not at all, and that the event writer
 * stops for good at the first line that fails. The descriptor tests provoke real system errors, a
 * file-size limit and a pipe without a reader. The writer test uses a scripted output instead,
 * which can fail one line and accept the next.
 */
#include "line_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "event_writer.h"

namespace ZorvanHost {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DescriptorLineOutput, ALineThatDoesNotFitIsTakenBackWhole) {
  char path[] = "/tmp/line_output_test_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const std::string first(59, 'a');
  const std::string second(59, 'b');
  // In a child: the file-size limit holds for every file the process writes.
  const pid_t child = fork();
  if (child == 0) {
    // Crossing the limit raises SIGXFSZ, which would kill the child; once ignored, the write fails
    // with an error the output can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // A line takes 60 bytes with its newline: the first fits, and of the second only 40 bytes do.
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    DescriptorLineOutput out(file);
    const bool firstWritten = out.Write(first + "\n");
    const bool secondWritten = out.Write(second + "\n");
    const bool told = out.Error().find("too large") != std::string::npos;
    // A failed expectation in the child would not reach the parent, so the exit code carries the
    // result. _exit also skips the exit handlers inherited from the test program.
    _exit(firstWritten && !secondWritten && told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(file);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadText(path), first + "\n") << "the 40 bytes of the second line that fitted are gone";
  unlink(path);
}

TEST(DescriptorLineOutput, AReaderGoneFailsTheLine) {
  // By default SIGPIPE would end the whole test program at the write below.
  std::signal(SIGPIPE, SIG_IGN);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  DescriptorLineOutput out(pipeEnds[1]);
  EXPECT_FALSE(out.Write("{}\n"));
  EXPECT_EQ(out.Error(), "Broken pipe");
  close(pipeEnds[1]);
  std::signal(SIGPIPE, SIG_DFL);
}

// Fails the lines listed, writes the others to a string.
class ScriptedOutput : public LineOutput {
 public:
  explicit ScriptedOutput(std::vector<int> failing) : failing_(std::move(failing)) {}
  bool Write(const std::string& line) override {
    // Failed calls count too, so the listed indices are positions among all calls, from 0.
    const int index = calls_++;
    for (int failing : failing_) {
      if (failing == index) {
        return false;
      }
    }
    text_ += line;
    return true;
  }
  std::string Error() const override { return "No space left on device"; }
  const std::string& Text() const { return text_; }

 private:
  std::vector<int> failing_;
  int calls_ = 0;
  std::string text_;
};

TEST(EventWriter, NothingIsWrittenAfterALineFailedAndTheCountsAreTrue) {
  // Only the third call, for e2, fails. A writer that carried on would add e3 and e4 and leave a
  // gap in the text.
  ScriptedOutput out({2});
  EventWriter writer(out);
  for (int i = 0; i < 5; ++i) {
    Json::Value event(Json::objectValue);
    event["event"] = "e" + std::to_string(i);
    writer.Write(event);
  }
  EXPECT_EQ(writer.LinesWritten(), 2u);
  EXPECT_EQ(writer.LinesLost(), 3u) << "the failed line and the two after it, though the output took them again";
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.Error(), "No space left on device");
  std::istringstream lines(out.Text());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_NE(line.find("\"e" + std::to_string(count) + "\""), std::string::npos) << line;
    ++count;
  }
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace ZorvanHost
