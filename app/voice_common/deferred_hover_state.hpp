#pragma once
// The hover state of one voice card: entering schedules the activation (a cancellable sleep on
// the core clock, never run inside the call), leaving deactivates at once. Main thread only.
// And the process-wide time of the library's last scroll, which delays activations for a moment
// while the grid moves under a resting pointer.

#include <QObject>
#include <atomic>
#include <cstdint>

#include "core/support/clock.hpp"

namespace ondara::app {

class DeferredHoverState final : public QObject {
  Q_OBJECT

 public:
  explicit DeferredHoverState(core::Clock& clock, QObject* parent = nullptr);

  bool isActive() const { return active_; }
  bool hasPendingActivation() const { return pending_ != 0; }

  // Hovering: activates after `delaySeconds` (an active state stays as it is, a pending
  // activation is replaced). Not hovering: cancel().
  void updateHover(bool hovering, double delaySeconds);
  // Drops a pending activation and deactivates (announcing it even when already inactive).
  void cancel();

 Q_SIGNALS:
  // Before every change of isActive, and on every cancel().
  void willChange();
  void activeChanged(bool active);

 private:
  void setActive(bool active);
  // Runs the activation numbered `activation` unless another replaced or cancelled it.
  void activate(std::uint64_t activation);

  core::Clock& clock_;
  bool active_ = false;
  // The number of the pending activation; 0 for none.
  std::uint64_t pending_ = 0;
  std::uint64_t lastIssued_ = 0;
};

// The time of the last recorded library scroll; the distant past until the first.
class VoiceLibraryScrollRecord {
 public:
  static VoiceLibraryScrollRecord& shared();

  void recordScroll(core::Clock::TimePoint at);
  // Whether the last scroll lies at most 0.18 s before `now`.
  bool scrolledRecently(core::Clock::TimePoint now) const;
  // Back to the distant past (tests).
  void reset();

 private:
  static constexpr std::int64_t kDistantPast = INT64_MIN;
  std::atomic<std::int64_t> lastScrollMilliseconds_{kDistantPast};
};

// 0.12 s while the library scrolled within the last 0.18 s, else 0.
double voiceLibraryHoverActivationDelay(const core::Clock& clock);

}  // namespace ondara::app
