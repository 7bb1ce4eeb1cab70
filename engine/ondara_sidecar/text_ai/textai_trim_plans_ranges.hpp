#pragma once
// Deletion ranges of a plan: the cheapest deletion alignment of a result text with its source,
// the longest-matching-block comparison as fallback, range arithmetic, simulation and summaries.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/text_ai/textai_trim_plans_text.hpp"

namespace ondara::sidecar::textai_trim_plans {

struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};
using RangeList = std::vector<Range>;

// Appends `code` to the list unless it holds it already.
void add_unique(std::vector<std::string>& list, const std::string& code);

// One edit operation of the longest-matching-block comparison of a with b.
struct Opcode {
  enum class Tag { equal, replace, remove, insert };
  Tag tag;
  std::size_t i1, i2, j1, j2;
  bool operator==(const Opcode&) const = default;
};
// Ratcliff/Obershelp without junk or popularity rules; among longest blocks the smallest i,
// then the smallest j.
std::vector<Opcode> longest_match_opcodes(TextView a, TextView b);

// One deletion given by its text (its first occurrence), scored against the keep text.
struct DeleteTextSimulation {
  bool acceptable = false;
  int score = 0;
  std::vector<std::string> diagnostics;
  std::optional<Text> after_text;  // absent when the text is not found
};

// Private to the transcript-edit module; here so that its tests reach them.
namespace detail {

struct PlanSimulation {
  bool acceptable = false;
  bool requires_review = true;
  std::vector<std::string> diagnostics;
  int score = 0;
  Text after_text;
};

// Sorted by start (then end), overlapping and touching ranges joined.
RangeList _merge_deletion_ranges(RangeList ranges);
// The maximal runs of positions below `source_length` that are not kept.
RangeList _deletion_ranges_from_kept_indices(std::size_t source_length,
                                             const std::vector<std::size_t>& kept_indices);
Text _apply_deletion_ranges(TextView source, const RangeList& ranges);

// Absent when the result brings in visible text, or when nothing is deleted.
std::optional<RangeList> _derive_deletion_ranges_via_sequence_matcher(TextView source,
                                                                      TextView result);
// The deletions with the cheapest block borders that leave exactly the result; absent when the
// result is not a subsequence of the source or equals it.
std::optional<RangeList> _derive_deletion_ranges_via_subsequence_alignment(TextView source,
                                                                           TextView result);
// The alignment for sources of at most 500 characters, else (or when it finds nothing) the
// comparison.
std::optional<RangeList> _derive_deletion_ranges_from_result_text(TextView source, TextView result);

PlanSimulation _simulate_sentence_plan_candidate(TextView source, const RangeList& ranges,
                                                 TextView result);

DeleteTextSimulation _simulate_delete_text_candidate(TextView source, TextView delete_text,
                                                     TextView keep_text);

// Trimmed non-blank pieces as "A", "A + B", "A + B + C" or "A + B + N more".
Text summarize_pieces(const std::vector<Text>& texts);
Text _summarize_deletion_ranges(TextView source, const RangeList& ranges);
Text _display_delete_surface(TextView text);

// At most five candidates: the one deleting the selected text, one that needs review, then
// acceptable ones in input order; never two deleting the same text. `Candidate` has
// `delete_text` and `acceptable`. The result points at the input's own candidates.
template <class Candidate>
std::vector<const Candidate*> _limit_transcript_edit_deletion_candidates(
    const std::vector<Candidate>& candidates,
    const std::optional<std::string>& selected_delete_text,
    const std::optional<std::string>& review_delete_text = std::nullopt) {
  constexpr std::size_t kLimit = 5;
  const auto is_selected_text = [&](const Candidate& candidate) {
    return selected_delete_text && candidate.delete_text == *selected_delete_text;
  };
  std::vector<const Candidate*> selected;
  std::vector<const Candidate*> acceptable;
  const Candidate* reviewable = nullptr;
  for (const Candidate& candidate : candidates) {
    if (selected_delete_text && selected.empty() && is_selected_text(candidate)) {
      selected.push_back(&candidate);
    }
    if (static_cast<bool>(candidate.acceptable) && !is_selected_text(candidate)) {
      acceptable.push_back(&candidate);
    }
  }
  if (review_delete_text && !review_delete_text->empty()) {
    for (const Candidate& candidate : candidates) {
      if (candidate.delete_text == *review_delete_text &&
          !static_cast<bool>(candidate.acceptable) && !is_selected_text(candidate)) {
        reviewable = &candidate;
        break;
      }
    }
  }
  if (reviewable == nullptr) {
    for (const Candidate& candidate : candidates) {
      if (!static_cast<bool>(candidate.acceptable) && !is_selected_text(candidate)) {
        reviewable = &candidate;
        break;
      }
    }
  }
  const std::size_t taken = selected.size() + (reviewable != nullptr ? 1 : 0);
  const std::size_t remaining_slots = taken >= kLimit ? 0 : kLimit - taken;
  if (acceptable.size() > remaining_slots) acceptable.resize(remaining_slots);
  std::vector<const Candidate*> ordered = selected;
  if (reviewable != nullptr) ordered.push_back(reviewable);
  ordered.insert(ordered.end(), acceptable.begin(), acceptable.end());
  std::vector<const Candidate*> limited;
  std::set<std::string> seen;
  for (const Candidate* candidate : ordered) {
    if (!seen.insert(candidate->delete_text).second) continue;
    limited.push_back(candidate);
    if (limited.size() >= kLimit) break;
  }
  return limited;
}
// The result would point into a list that is gone.
template <class Candidate>
std::vector<const Candidate*> _limit_transcript_edit_deletion_candidates(
    const std::vector<Candidate>&& candidates,
    const std::optional<std::string>& selected_delete_text,
    const std::optional<std::string>& review_delete_text = std::nullopt) = delete;

}  // namespace detail

}  // namespace ondara::sidecar::textai_trim_plans
