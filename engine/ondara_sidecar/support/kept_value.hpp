#pragma once
// A value kept with the stamp of what it was made from: while a later stamp is equal, the kept
// value is answered instead of being made again. KeptValue is shared between threads (the last
// entry is swapped under a short lock, values are made outside it); LocalKeptValue belongs to one
// thread (a thread_local) and takes no lock.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ondara::sidecar::support {

template <typename Stamp, typename Value>
struct KeptEntry {
  Stamp stamp;
  Value value;
};

template <typename Stamp, typename Value>
class KeptValue {
 public:
  using Entry = KeptEntry<Stamp, Value>;

  KeptValue() = default;
  KeptValue(const KeptValue&) = delete;
  KeptValue& operator=(const KeptValue&) = delete;

  // The last entry kept, or null. Entries are never changed once kept.
  std::shared_ptr<const Entry> last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

  // Keeps `value` made from `stamp` in place of the last entry; returns the new entry.
  std::shared_ptr<const Entry> keep(Stamp stamp, Value value) {
    auto entry = std::make_shared<const Entry>(Entry{std::move(stamp), std::move(value)});
    std::lock_guard lock(mutex_);
    last_ = entry;
    return entry;
  }

  // The kept value when its stamp equals `stamp`; otherwise make(stamp), kept with `stamp`.
  template <typename Make>
  Value get(Stamp stamp, Make&& make) {
    if (const auto entry = last(); entry && entry->stamp == stamp) return entry->value;
    Value value = std::forward<Make>(make)(std::as_const(stamp));
    return keep(std::move(stamp), std::move(value))->value;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Entry> last_;
};

template <typename Stamp, typename Value>
class LocalKeptValue {
 public:
  using Entry = KeptEntry<Stamp, Value>;

  // The last entry kept, or null.
  const Entry* last() const { return entry_ ? &*entry_ : nullptr; }

  const Entry& keep(Stamp stamp, Value value) {
    entry_.emplace(Entry{std::move(stamp), std::move(value)});
    return *entry_;
  }

  // The kept value when its stamp equals `stamp`; otherwise make(stamp), kept with `stamp`. The
  // reference holds until the next keep.
  template <typename Make>
  const Value& get(Stamp stamp, Make&& make) {
    if (entry_ && entry_->stamp == stamp) return entry_->value;
    Value value = std::forward<Make>(make)(std::as_const(stamp));
    return keep(std::move(stamp), std::move(value)).value;
  }

 private:
  std::optional<Entry> entry_;
};

}  // namespace ondara::sidecar::support
