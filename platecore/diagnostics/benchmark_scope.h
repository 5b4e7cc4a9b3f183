#pragma once

#include <string>


namespace ZBenchmark {

// A named stretch of work: constructed where the stretch begins, destroyed where it ends.
// It records nothing: no clock, no statistics, no output, no lock. It only keeps its own copy of the name.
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
};

}  // namespace ZBenchmark
