#pragma once
// Cutting a chapter's text into blocks (paragraphs) and segments (whole sentences up to a budget).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::audiobooks {

// One paragraph of a chapter: "blk_" + 32 hex digits and its text.
struct Block {
  std::string id;
  std::string text;
};

// A run of whole sentences of one paragraph. `start`/`end` count Unicode scalar values of the
// chapter text; `hard_split` marks a piece of a sentence longer than the budget.
struct Segment {
  std::string id;  // "<block id>:<n>"
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text;
  bool hard_split = false;
};

struct ChapterSegments {
  std::vector<Block> blocks;
  std::vector<Segment> segments;
};

// Paragraphs lie between blank lines; a paragraph equal to a stored block not used yet keeps
// that block's id. A segment packs sentences up to `budget` scalar values (at least 1); a longer
// sentence is cut at the last word boundary within the budget, else at a grapheme boundary.
ChapterSegments split_chapter(std::string_view text, const std::vector<Block>& stored,
                              std::int64_t budget);

// SHA-256 hex of the canonical JSON text of `values`.
std::string digest(const nlohmann::ordered_json& values);

}  // namespace ondara::sidecar::audiobooks
