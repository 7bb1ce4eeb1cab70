// What residency bookkeeping adds to one model call: a wrapped call (lease open and close, with
// the touches of the owner's slots) beside the same call made bare. The last line prints the
// wrapped call's cost over the bare one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ondara_sidecar/inference/model_keeper.hpp"

namespace {

using ondara::sidecar::model_keeper::KeeperOptions;
using ondara::sidecar::model_keeper::Key;
using ondara::sidecar::model_keeper::ModelKeeper;
using ondara::sidecar::model_keeper::ResidencyPolicy;
using ondara::sidecar::model_keeper::ResidentOwner;
namespace detail = ondara::sidecar::model_keeper::detail;

// An adapter with a model map of `count` entries and a main model.
class BenchOwner : public ResidentOwner {
 public:
  explicit BenchOwner(int count) {
    for (int i = 0; i < count; ++i) keys_.push_back("voice-" + std::to_string(i));
  }
  std::optional<std::string> id() const override { return "bench"; }
  std::optional<std::vector<std::string>> model_map_keys() const override {
    std::lock_guard guard(mutex_);
    return keys_;
  }
  const void* slot_model(const Key& key) const override {
    return key.name == "_aligner_model" ? nullptr : this;
  }

  int generate(int value) { return value * 3 + 1; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> keys_;
};

ModelKeeper& bench_keeper() {
  static ModelKeeper keeper(KeeperOptions{ResidencyPolicy{0, 600, 15}, {}});
  return keeper;
}

void BM_BareCall(benchmark::State& state) {
  const auto owner = std::make_shared<BenchOwner>(static_cast<int>(state.range(0)));
  int value = 0;
  for (auto _ : state) {
    value = owner->generate(value);
    benchmark::DoNotOptimize(value);
  }
}

void BM_ResidentCall(benchmark::State& state) {
  const auto owner = std::make_shared<BenchOwner>(static_cast<int>(state.range(0)));
  const auto generate = detail::resident_call(bench_keeper(), &BenchOwner::generate);
  int value = 0;
  for (auto _ : state) {
    value = generate(*owner, value);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_BareCall)->ArgName("map_entries")->Arg(1)->Arg(8);
BENCHMARK(BM_ResidentCall)->ArgName("map_entries")->Arg(1)->Arg(8);

// Nanoseconds per call of `call`, measured over a fixed number of calls.
template <class Call>
double ns_per_call(Call&& call) {
  constexpr int kCalls = 200000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) call(i);
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kCalls;
}

void print_ratio() {
  const auto owner = std::make_shared<BenchOwner>(1);
  const auto generate = detail::resident_call(bench_keeper(), &BenchOwner::generate);
  int value = 0;
  const double bare =
      ns_per_call([&](int) { benchmark::DoNotOptimize(value = owner->generate(value)); });
  const double wrapped =
      ns_per_call([&](int) { benchmark::DoNotOptimize(value = generate(*owner, value)); });
  std::printf(
      "residency: bare call %.1f ns, wrapped call %.1f ns, lease and touches %.1f ns per call\n",
      bare, wrapped, wrapped - bare);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratio();
  return 0;
}
