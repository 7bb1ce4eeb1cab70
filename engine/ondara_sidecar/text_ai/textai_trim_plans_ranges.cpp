/*
 * Finds the spans of a source text that must go to leave a given result, and scores such
 * deletions. A result text first goes through a cost-based alignment, with a block comparison
 * behind it for long sources or when the alignment finds nothing. Both give sorted, half-open
 * ranges that do not touch, the form the apply, simulate and summarise steps work on. The
 * simulations cut the text, compare what is left with the text to keep and collect diagnostics
 * about the seams. Offsets count characters of the source view, and the ranges hold no text, so
 * they mean something only together with that same source.
 */
#include "ondara_sidecar/text_ai/textai_trim_plans_ranges.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ondara::sidecar::textai_trim_plans {

void add_unique(std::vector<std::string>& list, const std::string& code) {
  if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
}

namespace {

// The alignment fills two tables that grow with source length times result length. At 500
// characters each, that is 501 * 1002 = 502,002 cells per table.
constexpr std::size_t SUBSEQUENCE_ALIGNMENT_MAX_CHARS = 500;
// Marks a state from which the result can't be completed. It is tested before a border cost is
// added, so sums start from real costs only.
constexpr int kImpossible = 1000000000;

// The first 24 deleted characters are free and each further one costs a point. A match with one
// diagnostic and 30 deleted characters gives 100 - 25 - 6 = 69.
int keep_score(bool matches, std::size_t diagnostics, std::size_t deleted_chars) {
  const int base = matches ? 100 : -100;
  const auto over = deleted_chars > 24 ? static_cast<int>(deleted_chars - 24) : 0;
  return base - 25 * static_cast<int>(diagnostics) - over;
}

// Longest blocks of a against b, found row by row over the positions of each character in b.
class BlockFinder {
 public:
  BlockFinder(TextView a, TextView b) : a_(a), b_(b), row_(b.size(), 0), next_(b.size(), 0) {
    // Positions are stored in ascending order, which lets longest() stop at the first one past its
    // window.
    for (std::size_t j = 0; j < b.size(); ++j) positions_[b[j]].push_back(j);
  }

  // (i, j, k) of the longest block in a[alo, ahi) x b[blo, bhi).
  std::tuple<std::size_t, std::size_t, std::size_t> longest(std::size_t alo, std::size_t ahi,
                                                            std::size_t blo, std::size_t bhi) {
    // row_[j] is the length of the common run ending at the previous character of a and at b[j];
    // next_ is the same for the current character. Both are all zero on entry, and the cleanup at
    // the end restores that for the next window.
    std::size_t best_i = alo;
    std::size_t best_j = blo;
    std::size_t best_k = 0;
    for (std::size_t i = alo; i < ahi; ++i) {
      // After the swap below, next_ still holds the row from two steps back. Clearing only the
      // touched cells keeps a step's cost in line with its matches instead of the length of b.
      for (const std::size_t j : next_touched_) next_[j] = 0;
      next_touched_.clear();
      const auto found = positions_.find(a_[i]);
      if (found != positions_.end()) {
        for (const std::size_t j : found->second) {
          if (j < blo) continue;
          if (j >= bhi) break;
          // A run grows by one from its diagonal neighbour. The test on blo keeps runs inside the
          // window and stops j - 1 from wrapping at zero.
          const std::size_t k = (j > blo ? row_[j - 1] : 0) + 1;
          next_[j] = k;
          next_touched_.push_back(j);
          // The strict comparison keeps the first block found among equally long ones, hence the
          // smallest i and then the smallest j. For "abcd" against "bcd" the run ends at i = 3, j
          // = 2 with k = 3, so the block starts at (1, 0).
          if (k > best_k) {
            best_i = i + 1 - k;
            best_j = j + 1 - k;
            best_k = k;
          }
        }
      }
      std::swap(row_, next_);
      std::swap(row_touched_, next_touched_);
    }
    for (const std::size_t j : row_touched_) row_[j] = 0;
    row_touched_.clear();
    for (const std::size_t j : next_touched_) next_[j] = 0;
    next_touched_.clear();
    return {best_i, best_j, best_k};
  }

 private:
  TextView a_;
  TextView b_;
  std::unordered_map<char32_t, std::vector<std::size_t>> positions_;
  std::vector<std::size_t> row_;
  std::vector<std::size_t> next_;
  std::vector<std::size_t> row_touched_;
  std::vector<std::size_t> next_touched_;
};

}  // namespace

namespace detail {

RangeList _merge_deletion_ranges(RangeList ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const Range& left, const Range& right) {
    return std::tie(left.start, left.end) < std::tie(right.start, right.end);
  });
  RangeList merged;
  for (const Range& range : ranges) {
    // Ranges are half-open, so one that starts where the last ends is joined to it: {0, 3} and {3,
    // 5} become {0, 5}.
    if (merged.empty() || range.start > merged.back().end) {
      merged.push_back(range);
    } else {
      // The maximum matters when a range lies inside the previous one: {0, 9} followed by {2, 4}
      // must still end at 9.
      merged.back().end = std::max(merged.back().end, range.end);
    }
  }
  return merged;
}

// Order and duplicates in the kept indices don't matter, and indices past the source are ignored.
// With length 6 and kept 0, 1 and 4 the result is {2, 4} and {5, 6}.
RangeList _deletion_ranges_from_kept_indices(std::size_t source_length,
                                             const std::vector<std::size_t>& kept_indices) {
  std::vector<bool> kept(source_length, false);
  for (const std::size_t index : kept_indices) {
    if (index < source_length) kept[index] = true;
  }
  RangeList ranges;
  // A plain flag and start rather than an optional: GCC's sanitizer builds took the optional's
  // value for possibly uninitialised.
  bool in_block = false;
  std::size_t block_start = 0;
  for (std::size_t position = 0; position < source_length; ++position) {
    if (kept[position]) {
      if (in_block) ranges.push_back({block_start, position});
      in_block = false;
    } else if (!in_block) {
      in_block = true;
      block_start = position;
    }
  }
  // A run that reaches the end of the source meets no kept position to close it.
  if (in_block) ranges.push_back({block_start, source_length});
  return _merge_deletion_ranges(std::move(ranges));
}

// Ranges must come in ascending order: one that lies before the cursor no longer removes anything,
// because its text is already copied. Overlaps are harmless, and bounds past the source are
// clipped.
Text _apply_deletion_ranges(TextView source, const RangeList& ranges) {
  Text out;
  std::size_t cursor = 0;
  for (const Range& range : ranges) {
    const std::size_t start = std::min(range.start, source.size());
    if (start > cursor) out += source.substr(cursor, start - cursor);
    cursor = std::max(cursor, std::min(range.end, source.size()));
  }
  if (cursor < source.size()) out += source.substr(cursor);
  return out;
}

}  // namespace detail

// Takes the longest common block, then repeats on the windows to its left and right. A stack
// replaces recursion, so blocks turn up out of order and are sorted before the gaps between them
// become edits. For "abcd" and "ad" the opcodes are equal "a", remove "bc", equal "d".
std::vector<Opcode> longest_match_opcodes(TextView a, TextView b) {
  struct Block {
    std::size_t i, j, k;
  };
  BlockFinder finder(a, b);
  std::vector<Block> blocks;
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> windows{
      {0, a.size(), 0, b.size()}};
  while (!windows.empty()) {
    const auto [alo, ahi, blo, bhi] = windows.back();
    windows.pop_back();
    const auto [i, j, k] = finder.longest(alo, ahi, blo, bhi);
    if (k == 0) continue;
    blocks.push_back({i, j, k});
    // A window with an empty side can't hold a block, so it is not queued; the gap still shows up
    // when the opcodes are built.
    if (alo < i && blo < j) windows.emplace_back(alo, i, blo, j);
    if (i + k < ahi && j + k < bhi) windows.emplace_back(i + k, ahi, j + k, bhi);
  }
  std::sort(blocks.begin(), blocks.end(), [](const Block& left, const Block& right) {
    return std::tie(left.i, left.j) < std::tie(right.i, right.j);
  });
  // The zero-length block at both ends makes the loop emit the edit after the last real match. It
  // yields no equal opcode itself.
  blocks.push_back({a.size(), b.size(), 0});
  std::vector<Opcode> opcodes;
  std::size_t i = 0;
  std::size_t j = 0;
  for (const Block& block : blocks) {
    if (i < block.i && j < block.j) {
      opcodes.push_back({Opcode::Tag::replace, i, block.i, j, block.j});
    } else if (i < block.i) {
      opcodes.push_back({Opcode::Tag::remove, i, block.i, j, block.j});
    } else if (j < block.j) {
      opcodes.push_back({Opcode::Tag::insert, i, block.i, j, block.j});
    }
    i = block.i + block.k;
    j = block.j + block.k;
    if (block.k > 0) opcodes.push_back({Opcode::Tag::equal, block.i, i, block.j, j});
  }
  return opcodes;
}

namespace detail {

std::optional<RangeList> _derive_deletion_ranges_via_sequence_matcher(TextView source,
                                                                      TextView result) {
  RangeList ranges;
  for (const Opcode& op : longest_match_opcodes(source, result)) {
    if (op.tag == Opcode::Tag::equal) continue;
    if (op.tag == Opcode::Tag::remove) {
      if (op.i2 > op.i1) ranges.push_back({op.i1, op.i2});
      continue;
    }
    // Visible text that the source lacks at this place can't come from a deletion, so the whole
    // derivation fails.
    if (!trim(result.substr(op.j1, op.j2 - op.j1)).empty()) return std::nullopt;
    // Visible source text replaced by blanks counts as a deletion, and the blanks are dropped.
    // "aXb" to "a b" gives {1, 2}, which leaves "ab" when applied, so this path does not promise
    // the exact result. Pure insertions fail even when blank.
    if (op.tag == Opcode::Tag::replace && !trim(source.substr(op.i1, op.i2 - op.i1)).empty()) {
      ranges.push_back({op.i1, op.i2});
      continue;
    }
    return std::nullopt;
  }
  if (ranges.empty()) return std::nullopt;
  return _merge_deletion_ranges(std::move(ranges));
}

// Each source character is either kept, matching the next result character, or deleted. A block
// pays a start cost at its first deleted character and an end cost at the next kept one. For "the
// the cat" to "the cat", cutting {0, 4} or {4, 8} costs 1 and cutting {3, 7} costs 3; the tie goes
// to {4, 8}.
std::optional<RangeList> _derive_deletion_ranges_via_subsequence_alignment(TextView source,
                                                                           TextView result) {
  const std::size_t n = source.size();
  const std::size_t m = result.size();
  if (m > n) return std::nullopt;
  enum Action : std::uint8_t { none, keep, remove };
  // cost and action of the state (source index, result index, in delete), filled from the end
  // of the source backwards.
  const std::size_t width = (m + 1) * 2;
  std::vector<int> cost((n + 1) * width, kImpossible);
  std::vector<std::uint8_t> action((n + 1) * width, none);
  const auto at = [width](std::size_t si, std::size_t ri, bool in_delete) {
    return si * width + ri * 2 + (in_delete ? 1 : 0);
  };
  cost[at(n, m, false)] = 0;
  // A deletion that runs to the end of the source pays no end cost.
  cost[at(n, m, true)] = 0;
  for (std::size_t si = n; si-- > 0;) {
    const int start_cost = _delete_block_start_cost(source, static_cast<std::ptrdiff_t>(si));
    const int end_cost = _delete_block_end_cost(source, static_cast<std::ptrdiff_t>(si));
    // Only result positions that are reachable (ri <= si) and can still finish
    // (n - si >= m - ri) hold a state; the others stay impossible.
    const std::size_t lowest = m > n - si ? m - (n - si) : 0;
    for (std::size_t ri = lowest; ri <= std::min(si, m); ++ri) {
      for (const bool in_delete : {false, true}) {
        int best = kImpossible;
        std::uint8_t best_action = none;
        if (ri < m && source[si] == result[ri]) {
          int keep_cost = cost[at(si + 1, ri + 1, false)];
          if (keep_cost < kImpossible) {
            if (in_delete) keep_cost += end_cost;
            best = keep_cost;
            best_action = keep;
          }
        }
        int delete_cost = cost[at(si + 1, ri, true)];
        if (delete_cost < kImpossible) {
          if (!in_delete) delete_cost += start_cost;
          // Strictly less, so a tie keeps the character and the deletion begins as late as it can.
          if (delete_cost < best) {
            best = delete_cost;
            best_action = remove;
          }
        }
        cost[at(si, ri, in_delete)] = best;
        action[at(si, ri, in_delete)] = best_action;
      }
    }
  }
  // No path from the start means the result is not a subsequence of the source.
  if (cost[at(0, 0, false)] >= kImpossible) return std::nullopt;
  std::vector<std::size_t> kept_indices;
  std::size_t si = 0;
  std::size_t ri = 0;
  bool in_delete = false;
  // The tables were filled backwards, so the choices can be followed forwards from the start
  // without reversing anything.
  while (si < n) {
    const std::uint8_t chosen = action[at(si, ri, in_delete)];
    if (chosen == keep) {
      kept_indices.push_back(si);
      ++si;
      ++ri;
      in_delete = false;
    } else if (chosen == remove) {
      ++si;
      in_delete = true;
    } else {
      break;
    }
  }
  RangeList ranges = _deletion_ranges_from_kept_indices(n, kept_indices);
  // Nothing deleted means that the result equals the source, which is reported as absent, not as
  // an empty list.
  if (ranges.empty()) return std::nullopt;
  if (_apply_deletion_ranges(source, ranges) != result) return std::nullopt;
  return ranges;
}

std::optional<RangeList> _derive_deletion_ranges_from_result_text(TextView source,
                                                                  TextView result) {
  if (source.size() <= SUBSEQUENCE_ALIGNMENT_MAX_CHARS) {
    std::optional<RangeList> aligned =
        _derive_deletion_ranges_via_subsequence_alignment(source, result);
    if (aligned && !aligned->empty()) return aligned;
  }
  return _derive_deletion_ranges_via_sequence_matcher(source, result);
}

PlanSimulation _simulate_sentence_plan_candidate(TextView source, const RangeList& ranges,
                                                 TextView result) {
  PlanSimulation simulation;
  std::size_t cursor = 0;
  std::size_t deleted_chars = 0;
  for (const Range& range : ranges) {
    // Clamping to the cursor trims overlaps, so no character is counted twice: after {0, 4}, a
    // range {2, 6} acts as {4, 6}.
    const std::size_t start = std::clamp(range.start, cursor, source.size());
    const std::size_t end = std::clamp(range.end, start, source.size());
    const TextView before = source.substr(cursor, start - cursor);
    // The text before the seam is only what was kept since the previous cut, while the text after
    // it still includes spans that later ranges delete.
    for (const std::string& code : _delete_text_candidate_diagnostics(
             before, source.substr(end), source.substr(start, end - start))) {
      add_unique(simulation.diagnostics, code);
    }
    simulation.after_text += before;
    deleted_chars += end - start;
    cursor = end;
  }
  simulation.after_text += source.substr(cursor);
  const bool matches = detail::_transcript_edit_keep_text_matches(simulation.after_text, result);
  simulation.score = keep_score(matches, simulation.diagnostics.size(), deleted_chars);
  simulation.acceptable = matches && simulation.diagnostics.empty();
  simulation.requires_review = !simulation.acceptable;
  return simulation;
}

DeleteTextSimulation _simulate_delete_text_candidate(TextView source, TextView delete_text,
                                                     TextView keep_text) {
  DeleteTextSimulation simulation;
  // The search is exact, with no normalising, so case and punctuation must agree with the source.
  const std::size_t start = source.find(delete_text);
  if (start == TextView::npos) {
    simulation.score = -1000;
    simulation.diagnostics = {"delete_text_not_found"};
    return simulation;
  }
  const TextView before = source.substr(0, start);
  const TextView after = source.substr(start + delete_text.size());
  Text after_text = Text(before) + Text(after);
  const bool keep_text_ok = detail::_transcript_edit_keep_text_matches(after_text, keep_text);
  // before and after are views into the source, so moving after_text below doesn't affect them.
  simulation.diagnostics = _delete_text_candidate_diagnostics(before, after, delete_text);
  simulation.score = keep_score(keep_text_ok, simulation.diagnostics.size(), delete_text.size());
  simulation.acceptable = keep_text_ok && simulation.diagnostics.empty();
  simulation.after_text = std::move(after_text);
  return simulation;
}

Text summarize_pieces(const std::vector<Text>& texts) {
  // The views point into the caller's texts, which must outlive this list; the line itself is
  // built as a copy.
  std::vector<TextView> pieces;
  for (const Text& text : texts) {
    const TextView piece = trim(text);
    if (!piece.empty()) pieces.push_back(piece);
  }
  const Text separator = U" + ";
  if (pieces.empty()) return {};
  Text line(pieces[0]);
  if (pieces.size() >= 2) line += separator + Text(pieces[1]);
  if (pieces.size() == 3) line += separator + Text(pieces[2]);
  // The first two pieces are shown and the rest counted, so five pieces end in "+ 3 more".
  if (pieces.size() >= 4) line += separator + decode(std::to_string(pieces.size() - 2)) + U" more";
  return line;
}

Text _summarize_deletion_ranges(TextView source, const RangeList& ranges) {
  std::vector<Text> pieces;
  for (const Range& range : ranges) {
    const std::size_t start = std::min(range.start, source.size());
    // A range past the source becomes an empty piece, which summarize_pieces then drops.
    const std::size_t end = std::clamp(range.end, start, source.size());
    pieces.emplace_back(source.substr(start, end - start));
  }
  return summarize_pieces(pieces);
}

Text _display_delete_surface(TextView text) { return Text(trim(text)); }

}  // namespace detail
}  // namespace ondara::sidecar::textai_trim_plans
