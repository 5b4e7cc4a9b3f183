#include "diagnostics/benchmark_scope.h"

namespace ZBenchmark {

Scope::Scope(const std::string& name) : name_(name) {}

Scope::~Scope() = default;

void Scope::mark(const std::string& /*section*/) {}

}  // namespace ZBenchmark
