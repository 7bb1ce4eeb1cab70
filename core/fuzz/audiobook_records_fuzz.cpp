// The audiobook API records and the chapter draft file: any bytes decode to a record or fail with
// a DecodeError; the client's error-message reading never fails.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/api/audiobook_records.hpp"
#include "core/api/json_codec.hpp"
#include "core/engine_client/audiobook_client.hpp"
#include "core/viewmodel/audiobook/audiobook_drafts.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace ondara::core;

// Only DecodeError counts as a refusal here. Any other exception leaves the fuzz target uncaught
// and ends the run as a crash.
template <class Record>
void decode(const QByteArray& bytes) {
  try {
    static_cast<void>(codec::decodeDocument<Record>(bytes));
  } catch (const codec::DecodeError&) {
  }
}

// The fold over the comma operator tries the record types from left to right on the same bytes.
// decode handles its own DecodeError, so a refusal by one type doesn't keep the later ones from
// running.
template <class... Records>
void decodeAll(const QByteArray& bytes) {
  (decode<Records>(bytes), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  decodeAll<BookRecord, BookChapterRecord, BookImportPreview, BookPlanRecord, BookRunRecord,
            BookTakeList, BookDeliveryPreflight, BookExportRecord, BookList<BookRecord>,
            BookList<BookChapterRecord>, BookList<BookRunSummary>, BookList<BookExportRecord>>(
      bytes);
  try {
    const AudiobookDraft draft = AudiobookDraft::fromJson(bytes);
    // Only the text is compared, not the draft's other content.
    if (AudiobookDraft::fromJson(draft.toJson()).text != draft.text) {
      ondara::fuzz::fail("a draft file reads back as written");
    }
  } catch (const codec::DecodeError&) {
  } catch (const codec::EncodeError&) {
  }
  // This call stands outside the try block, so an exception of any type that escapes from it ends
  // the run.
  static_cast<void>(AudiobookClient::errorMessage(500, bytes));
  return 0;
}
