#pragma once
// Media edit and repair synthesis job bodies (filled by the media edit operations).

namespace ondara::core {

struct MediaApplyEditsBody {
  bool operator==(const MediaApplyEditsBody&) const = default;
};
struct MediaRepairSynthesisBody {
  bool operator==(const MediaRepairSynthesisBody&) const = default;
};

}  // namespace ondara::core
