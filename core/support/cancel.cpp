/*
 * Holds the state that copies of a token share, so cancelling one copy cancels them all and runs
 * the registered actions once.
 */
#include "core/support/cancel.hpp"

#include <algorithm>
#include <utility>

namespace ondara::core {

struct CancelToken::State {
  bool cancelled = false;
  int nextId = 1;
  std::vector<std::pair<int, std::function<void()>>> aborts;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

bool CancelToken::isCancelled() const { return state_->cancelled; }

void CancelToken::check() const {
  if (state_->cancelled) throw TaskCancelled();
}

void CancelToken::cancel() const {
  if (state_->cancelled) return;
  // Set before the actions run, so an action that calls cancel() again returns at once.
  state_->cancelled = true;
  // An abort action may forget others while it runs: work on a copy.
  auto aborts = std::exchange(state_->aborts, {});
  for (auto& [id, abort] : aborts) abort();
}

int CancelToken::onCancel(std::function<void()> abort) const {
  if (state_->cancelled) {
    abort();
    // Real ids start at 1, so forgetting 0 removes nothing.
    return 0;
  }
  const int id = state_->nextId++;
  state_->aborts.emplace_back(id, std::move(abort));
  return id;
}

void CancelToken::forget(int id) const {
  // An unknown id, or one whose action was taken by cancel(), is ignored.
  std::erase_if(state_->aborts, [id](const auto& entry) { return entry.first == id; });
}

const CancelToken& CancelToken::none() {
  static const CancelToken token;
  return token;
}

}  // namespace ondara::core
