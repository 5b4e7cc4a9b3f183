#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZBenchmark {

// A named stretch of work: constructed where the stretch begins, destroyed where it ends. Without a trace
// recording it records nothing and only keeps its own copy of the name. While a recording is open
// (startTracing), a scope opened then adds one complete event for its stretch to the trace file and its
// time to the statistics, under the path of the scopes open around it on its thread.
class Scope {
 public:
  explicit Scope(const std::string& name);
  ~Scope();

  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Names the next section of the scope; has no effect.
  void mark(const std::string& section);

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool recording_ = false;
  std::uint64_t start_ = 0;
  std::size_t outerKeyLength_ = 0;
};

}  // namespace ZBenchmark
