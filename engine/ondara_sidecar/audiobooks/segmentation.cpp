/*
 * Splits a chapter into paragraph blocks and cuts each paragraph into segments by a size budget.
 * split_chapter drives the work: paragraphs finds the blocks and their offsets, an equal stored
 * block lends its id, and segment_paragraph appends the segments. One set of ICU iterators serves
 * the whole chapter and is set to each paragraph before use. Offsets in the result count scalars
 * of the chapter, while positions inside segment_paragraph are UTF-16 indexes.
 */
#include "ondara_sidecar/audiobooks/segmentation.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

std::int64_t scalars_of(std::string_view text) {
  std::int64_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters: "é" is C3 A9 and adds 1.
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

struct Paragraph {
  std::string text;
  std::int64_t start = 0;  // scalar offset in the chapter
};

std::vector<Paragraph> paragraphs(std::string_view text) {
  std::vector<Paragraph> found;
  std::size_t line_start = 0;
  std::size_t first = std::string_view::npos;  // byte start of the open paragraph
  std::size_t last_end = 0;                    // byte end of its last line
  std::size_t counted = 0;                     // bytes whose scalars are in `scalars`
  std::int64_t scalars = 0;
  const auto close = [&] {
    if (first == std::string_view::npos) return;
    // Counts only from the previous paragraph's start up to this one, so no byte is counted twice.
    // In "ab\n\ncd" the second paragraph begins at byte 4 and gets start 4.
    scalars += scalars_of(text.substr(counted, first - counted));
    counted = first;
    found.push_back({std::string(text.substr(first, last_end - first)), scalars});
    first = std::string_view::npos;
  };
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const auto line = text.substr(line_start, line_end - line_start);
    if (unicode_text::strip(line).empty()) {
      close();
    } else {
      if (first == std::string_view::npos) first = line_start;
      last_end = line_end;
    }
    line_start = line_end + 1;
  }
  close();
  return found;
}

std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator* (*make)(const icu::Locale&,
                                                                         UErrorCode&)) {
  UErrorCode status = U_ZERO_ERROR;
  // Ownership is taken before the status check, so an iterator returned along with an error is
  // still freed.
  std::unique_ptr<icu::BreakIterator> it(make(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) throw std::runtime_error("ICU break iterator unavailable");
  return it;
}

// The sentence, word and grapheme iterators of one chapter, set to each paragraph in turn.
struct Breaks {
  // The iterators are separate because isBoundary, preceding and following move the one they are
  // called on, and a word lookup must not disturb the sentence walk.
  std::unique_ptr<icu::BreakIterator> sentences =
      iterator(&icu::BreakIterator::createSentenceInstance);
  std::unique_ptr<icu::BreakIterator> words = iterator(&icu::BreakIterator::createWordInstance);
  std::unique_ptr<icu::BreakIterator> graphemes =
      iterator(&icu::BreakIterator::createCharacterInstance);
};

// Cuts one paragraph into segments of whole sentences within the budget.
void segment_paragraph(Breaks& breaks, const Paragraph& paragraph, const std::string& block_id,
                       std::int64_t budget, std::vector<Segment>& out) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(paragraph.text);
  auto& sentences = breaks.sentences;
  auto& words = breaks.words;
  auto& graphemes = breaks.graphemes;
  // setText keeps a reference to u, not a copy, so the iterators may be used only until this
  // function returns.
  sentences->setText(u);
  words->setText(u);
  graphemes->setText(u);
  int n = 0;
  const auto emit = [&](int32_t from, int32_t to, bool hard) {
    Segment segment;
    segment.id = block_id + ":" + std::to_string(n++);
    segment.start = paragraph.start + u.countChar32(0, from);
    segment.end = segment.start + u.countChar32(from, to - from);
    u.tempSubStringBetween(from, to).toUTF8String(segment.text);
    segment.hard_split = hard;
    out.push_back(std::move(segment));
  };
  int32_t open_start = -1;  // the packed segment being built
  int32_t open_end = -1;
  bool open_hard = false;
  const auto length = [&](int32_t from, int32_t to) {
    return static_cast<std::int64_t>(u.countChar32(from, to - from));
  };
  const auto flush = [&] {
    if (open_start >= 0) emit(open_start, open_end, open_hard);
    open_start = -1;
    open_hard = false;
  };
  int32_t from = sentences->first();
  for (int32_t to = sentences->next(); to != icu::BreakIterator::DONE;
       from = to, to = sentences->next()) {
    // With a budget of 10, sentences of 4, 5 and 3 scalars give a segment of 9 and then one of 3,
    // as 12 would be too long.
    if (open_start >= 0 && length(open_start, to) <= budget) {
      open_end = to;
      continue;
    }
    flush();
    int32_t position = from;
    while (length(position, to) > budget) {
      // The cast cannot overflow, since the loop runs only when an int32_t length exceeds the
      // budget. moveIndex32 steps by code points, so limit does not fall inside a surrogate pair.
      const int32_t limit = u.moveIndex32(position, static_cast<int32_t>(budget));
      int32_t cut = words->isBoundary(limit) ? limit : words->preceding(limit);
      if (cut == icu::BreakIterator::DONE || cut <= position) {
        cut = graphemes->isBoundary(limit) ? limit : graphemes->preceding(limit);
        // A single grapheme longer than the budget is emitted whole, over budget, so that position
        // still moves forward and the loop ends.
        if (cut == icu::BreakIterator::DONE || cut <= position)
          cut = graphemes->following(position);
      }
      emit(position, cut, true);
      position = cut;
    }
    if (position == to) continue;
    open_start = position;
    open_end = to;
    // The rest of a cut sentence stays open and may take in the sentences after it; the joined
    // segment keeps the hard mark.
    open_hard = position != from;
  }
  flush();
}

}  // namespace

ChapterSegments split_chapter(std::string_view text, const std::vector<Block>& stored,
                              std::int64_t budget) {
  if (budget < 1) throw std::invalid_argument("segment budget must be at least 1");
  ChapterSegments result;
  Breaks breaks;
  std::vector<bool> used(stored.size(), false);
  for (const auto& paragraph : paragraphs(text)) {
    std::string id;
    // Each stored block is taken at most once, so two equal paragraphs get the ids of two equal
    // stored blocks in stored order. A paragraph with no match left gets a new id.
    for (std::size_t i = 0; i < stored.size() && id.empty(); ++i) {
      if (!used[i] && stored[i].text == paragraph.text) {
        used[i] = true;
        id = stored[i].id;
      }
    }
    if (id.empty()) id = "blk_" + ids::uuid4_hex();
    result.blocks.push_back({id, paragraph.text});
    segment_paragraph(breaks, paragraph, id, budget, result.segments);
  }
  return result;
}

std::string digest(const nlohmann::ordered_json& values) {
  return digest::sha256_hex(AudiobookRepository::canonical_json(values));
}

}  // namespace ondara::sidecar::audiobooks
