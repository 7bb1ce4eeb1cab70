#pragma once
// A pull stream: the consumer asks for one item at a time and may stop early. Whatever the
// producer holds is released when the stream ends, is closed, or is destroyed.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ondara::sidecar::support {

// What a stream pulls from. next() blocks until the next item is ready and gives absent at the
// end; close() releases what the source holds. Neither is called again once the stream is
// closed.
template <class T>
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual std::optional<T> next() = 0;
  virtual void close() {}
};

// One consumer at a time; not for use from several threads at once.
template <class T>
class Stream {
 public:
  explicit Stream(std::unique_ptr<StreamSource<T>> source) : source_(std::move(source)) {}
  Stream(Stream&&) noexcept = default;
  Stream& operator=(Stream&& other) noexcept {
    if (this != &other) {
      close_quietly();
      source_ = std::move(other.source_);
    }
    return *this;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // A failure of the source's close is not reported from here; call close() to see it.
  ~Stream() { close_quietly(); }

  // The next item; absent once the stream has ended or was closed. The end of the items, and a
  // failure of the source (passed on), close the stream.
  std::optional<T> next() {
    if (!source_) return std::nullopt;
    std::optional<T> item = pull();
    if (!item) close();
    return item;
  }

  // Ends the stream and releases the source; later calls do nothing.
  void close() {
    auto source = std::move(source_);
    if (source) source->close();
  }

  bool closed() const { return source_ == nullptr; }

 private:
  // The source's next item, built in place (items need not be assignable).
  std::optional<T> pull() {
    try {
      return source_->next();
    } catch (...) {
      close_quietly();
      throw;
    }
  }

  void close_quietly() noexcept {
    try {
      close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the stream is being abandoned
    }
  }

  std::unique_ptr<StreamSource<T>> source_;
};

// A stream over two callables: `next` as StreamSource::next, `close` (may be empty) as
// StreamSource::close.
template <class T>
Stream<T> make_stream(std::function<std::optional<T>()> next, std::function<void()> close = {}) {
  class FunctionSource final : public StreamSource<T> {
   public:
    FunctionSource(std::function<std::optional<T>()> next, std::function<void()> close)
        : next_(std::move(next)), close_(std::move(close)) {}
    std::optional<T> next() override { return next_(); }
    void close() override {
      if (close_) close_();
    }

   private:
    std::function<std::optional<T>()> next_;
    std::function<void()> close_;
  };
  return Stream<T>(std::make_unique<FunctionSource>(std::move(next), std::move(close)));
}

}  // namespace ondara::sidecar::support
