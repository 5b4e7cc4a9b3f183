#pragma once
// Where the event lines go. A line is written whole or not at all: a write that fails part-way takes back what
// it wrote where the output allows it (a regular file), so that the output never ends in a cut line.

#include <iosfwd>
#include <string>

namespace ZorvanHost {

class LineOutput {
 public:
  virtual ~LineOutput() = default;
  // Writes the line (its line end included); false when it could not be written whole.
  virtual bool Write(const std::string& line) = 0;
  // Why the last write failed.
  virtual std::string Error() const = 0;
};

// A stream (a string stream, for tests and benchmarks); a failed line may stay in part.
class StreamLineOutput : public LineOutput {
 public:
  explicit StreamLineOutput(std::ostream& out) : out_(out) {}
  bool Write(const std::string& line) override;
  std::string Error() const override { return "the stream failed"; }

 private:
  std::ostream& out_;
};

// A file descriptor (standard output). Waits while a non-blocking descriptor is full and goes on after a
// signal; any other failure fails the line.
class DescriptorLineOutput : public LineOutput {
 public:
  explicit DescriptorLineOutput(int descriptor) : descriptor_(descriptor) {}
  bool Write(const std::string& line) override;
  std::string Error() const override { return error_; }

 private:
  // Takes back the `written` bytes of a failed line; false when the output cannot do so.
  bool TakeBack(size_t written);

  int descriptor_;
  std::string error_;
};

}  // namespace ZorvanHost
