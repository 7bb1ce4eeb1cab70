/*
 * Joins the hash-checked fragments of a claimed export into one staging WAV, then either renames
 * it to its delivered name or has FFmpeg encode it with chapter marks, and finally writes a JSON
 * manifest. While the fragments are joined, a running position in seconds builds the chapter list
 * that feeds both FFmpeg's metadata and the manifest. Audio is written under dot-prefixed names
 * and gets its delivered name by a rename, so half-written audio does not carry one. The start-up
 * sweep tells leftovers from deliveries by those same names, so a change to the naming in the
 * render must be made in the sweep's patterns too.
 */
#include "ondara_sidecar/audiobooks/export_render.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <regex>
#include <system_error>
#include <unordered_set>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;

// Counted in code points and equal to kErrorMessageLimit in exports.cpp, so a tail of this length
// is stored with the job without a second cut.
constexpr std::size_t kDiagnosticsTail = 500;

// Relies on create having admitted the format: m4b and m4a both fall through to the last line, and
// so would an unknown name.
std::string media_type_of(std::string_view format) {
  if (format == "wav") return "audio/wav";
  if (format == "mp3") return "audio/mpeg";
  return "audio/mp4";
}

// Called for encoded formats; a wav export is renamed and does not get here. Both m4b and m4a take
// the AAC arguments.
std::vector<std::string> codec_arguments(std::string_view format) {
  if (format == "mp3") return {"-c:a", "libmp3lame", "-q:a", "2"};
  return {"-c:a", "aac", "-b:a", "192k"};
}

// The last `limit` code points of the text.
std::string tail_code_points(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t at = text.size();
  while (at > 0 && count < limit) {
    --at;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls on the
    // first byte of a character. With limit 1, "aé" (61 C3 A9) steps over A9, counts C3 and
    // returns "é" whole.
    if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U) ++count;
  }
  return text.substr(at);
}

// Appends the fragment's sample bytes in blocks of 8192 frames, up to its declared data size.
void copy_frames(const fs::path& path, const support::WavHeader& header,
                 support::WavStreamWriter& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  const std::size_t block = EXPORT_BLOCK_FRAMES * header.frame_size();
  std::string buffer(block, '\0');
  std::uint64_t left = header.frame_count * header.frame_size();
  // Reading starts behind the fragment's own header, because the joined file has a single header
  // written by the stream writer.
  auto at = static_cast<off_t>(header.data_offset);
  while (left > 0) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, block));
    const ssize_t got = ::pread(fd.get(), buffer.data(), wanted, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "read " + path.string());
    // A file that ends before its declared size must leave the loop here: pread would go on
    // returning 0 and `left` would never reach 0.
    if (got == 0) break;
    out.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
    left -= static_cast<std::uint64_t>(got);
  }
}

std::string metadata_text(const std::string& title, const std::vector<ExportChapter>& chapters) {
  std::string text =
      ";FFMETADATA1\ntitle=" + _ffmetadata_escape(title) + "\nalbum=Ondara Audiobook\n";
  for (const auto& chapter : chapters) {
    // The time base makes START and END whole milliseconds: a chapter from 1.5 s to 3.25 s is
    // written as START=1500 and END=3250.
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" +
            std::to_string(_milliseconds(chapter.start_seconds)) +
            "\nEND=" + std::to_string(_milliseconds(chapter.end_seconds)) +
            "\ntitle=" + _ffmetadata_escape(chapter.title) + "\n";
  }
  return text;
}

Record export_chapter_record(const ExportChapter& chapter) {
  Record record;
  record["id"] = chapter.id;
  record["title"] = chapter.title;
  record["revision"] = chapter.revision;
  record["start_seconds"] = chapter.start_seconds;
  record["end_seconds"] = chapter.end_seconds;
  record["generation_ids"] = chapter.generation_ids;
  return record;
}

std::int64_t size_of(const fs::path& path) {
  return static_cast<std::int64_t>(fs::file_size(path));
}

// Replaces an existing target in one step. Both names must be on the same file system, which holds
// here because the render keeps them in one folder.
void rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "rename " + from.string() + " to " + to.string());
  }
}

// The names a render gives its files before they are published (see render_export).
bool is_staging_name(const std::string& name) {
  // The 32 hex digits are the audio id drawn by render_export. The whole name has to match, so
  // other files in the folder are left alone.
  static const std::regex pattern(
      R"(\.art_[0-9a-f]{32}\.(staging\.(wav|m4b|m4a|mp3)|ffmetadata|stderr\.log))");
  return std::regex_match(name, pattern);
}

// Covers the delivered audio and the manifest. Without a leading dot, a name cannot match this
// pattern and the staging pattern at once.
bool is_delivered_name(const std::string& name) {
  static const std::regex pattern(R"(art_[0-9a-f]{32}\.(wav|m4b|m4a|mp3|json))");
  return std::regex_match(name, pattern);
}

// The artifact ids and file names the artifact rows name: a delivered file either names keeps.
std::unordered_set<std::string> registered_names(persistence::StateStore& store) {
  std::unordered_set<std::string> names;
  for (const auto& row : store.load_artifacts()) {
    names.insert(row.id);
    names.insert(fs::path(row.path).filename().string());
  }
  return names;
}

}  // namespace

fs::path export_folder() { return artifacts::artifact_root() / "audiobook-exports"; }

std::string _ffmetadata_escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // These characters have a meaning in the metadata file, so a title such as "A=B;C" is written
    // as "A\=B\;C".
    if (c == '\\' || c == '=' || c == ';' || c == '#') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      // A raw line feed would end the value and let the rest of the title be read as a line of its
      // own.
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::int64_t _milliseconds(double seconds) {
  // With the default rounding mode 0.0625 s is 62.5 ms and becomes 62, while 0.1875 s is 187.5 ms
  // and becomes 188.
  return static_cast<std::int64_t>(std::nearbyint(seconds * 1000.0));
}

RenderedExport render_export(const ExportClaim& claim, const std::vector<ExportItem>& items,
                             const ShouldContinue& should_continue) {
  const fs::path root = export_folder();
  fs::create_directories(root);
  // The ids are drawn before any file exists because the file names derive from them. They later
  // become the keys of the artifact rows that complete inserts.
  const std::string audio_id = "art_" + ids::uuid4_hex();
  const std::string manifest_id = "art_" + ids::uuid4_hex();
  const fs::path delivered = root / (audio_id + "." + claim.format);
  const fs::path manifest_path = root / (manifest_id + ".json");
  const fs::path staging = root / ("." + audio_id + ".staging.wav");
  // For a wav export this is the same path as `staging`; the encode branch is not taken then, so
  // the two uses do not collide.
  const fs::path encoded = root / ("." + audio_id + ".staging." + claim.format);
  const fs::path metadata = root / ("." + audio_id + ".ffmetadata");
  const auto remove = [&root](const fs::path& path) {
    files::remove_within_roots(path, {root}, files::RemoveTarget::entry);
  };
  try {
    std::vector<ExportChapter> chapters;
    double position = 0.0;
    // Cancellation is checked before the first fragment and again after each one; during the
    // encode the same callback is handed to the FFmpeg runner.
    _ensure_export_should_continue(should_continue);
    if (items.empty()) {
      throw make_ondara_error("audiobook_export_failed", "The export has no audio fragments.");
    }
    std::optional<support::WavHeader> reference;
    // The joined WAV (the delivered file of a "wav" export) carries a JUNK chunk beside the plain
    // RIFF, fmt and data chunks: it holds the place of the 64-bit sizes, so a book past 4 GiB of
    // samples becomes RF64 at close instead of a file whose 32-bit sizes overflowed.
    std::optional<support::WavStreamWriter> writer;
    for (const auto& item : items) {
      // The hash is taken again right before the copy, so a fragment replaced after the delivery
      // check fails the export instead of slipping into the book.
      if (file_sha256(item.path) != item.audio_sha256) {
        throw make_ondara_error("audio_missing_or_changed", "An audiobook fragment changed.");
      }
      const support::WavHeader header = support::read_wav_file_header(item.path);
      if (!reference) {
        // The rate is the divisor of the duration below. Later fragments must equal this one's
        // rate, so checking the first is enough.
        if (header.frame_rate == 0) throw support::WavParseError("frame rate is 0");
        reference = header;
        writer.emplace(staging, header.channels, header.sample_width, header.frame_rate);
      } else if (header.channels != reference->channels ||
                 header.sample_width != reference->sample_width ||
                 header.frame_rate != reference->frame_rate) {
        // Raw samples are appended under one header, so a fragment with another rate, width or
        // channel count would play as noise or at the wrong speed.
        throw make_ondara_error("incompatible_audio",
                                "Audiobook fragments use different WAV formats.");
      }
      const double duration =
          static_cast<double>(header.frame_count) / static_cast<double>(header.frame_rate);
      copy_frames(item.path, header, *writer);
      // Neighbouring fragments of one chapter are merged, which relies on items arriving in
      // ordinal order. Fragments of 2 s and 3 s in chapter A and 1 s in chapter B give A from 0 to
      // 5 and B from 5 to 6.
      if (!chapters.empty() && chapters.back().id == item.chapter_id) {
        chapters.back().end_seconds += duration;
      } else {
        chapters.push_back({.id = item.chapter_id,
                            .title = item.chapter_title,
                            .revision = item.chapter_revision,
                            .start_seconds = position,
                            .end_seconds = position + duration,
                            .generation_ids = {}});
      }
      chapters.back().generation_ids.push_back(item.generation_id);
      position += duration;
      _ensure_export_should_continue(should_continue);
    }
    // The sizes in the header are settled at close, so this must come before the rename or before
    // FFmpeg reads the file.
    writer->close();
    writer.reset();

    // A wav export gets no embedded chapter marks; its chapters are recorded in the manifest
    // alone.
    if (claim.format == "wav") {
      rename_over(staging, delivered);
    } else {
      const auto ffmpeg = media_intake::find_media_tool("ffmpeg");
      if (!ffmpeg) {
        throw make_ondara_error("ffmpeg_unavailable", "FFmpeg is required for this export format.");
      }
      files::write_plain_file(metadata, metadata_text(claim.title, chapters),
                              O_CREAT | O_TRUNC | O_CLOEXEC);
      // Both inputs are files written just above, so they are passed as they are.
      std::vector<std::string> command{
          ffmpeg->string(), "-nostdin", "-y", "-v", "error", "-i", staging.string(), "-i",
          metadata.string()};
      // Audio is taken from input 0, the joined WAV, and tags and chapters from input 1, the
      // metadata file.
      for (const char* argument : {"-map", "0:a", "-map_metadata", "1", "-map_chapters", "1"}) {
        command.emplace_back(argument);
      }
      for (auto& argument : codec_arguments(claim.format)) command.push_back(std::move(argument));
      // No container is named in the arguments, so FFmpeg picks it from this path's extension,
      // which is why `encoded` ends in the claim's format.
      command.push_back(encoded.string());
      const FfmpegOutcome outcome =
          _run_ffmpeg_cancellable(command, root, audio_id, should_continue);
      remove(metadata);
      // The joined WAV is an uncompressed copy of the book: it goes as soon as the encode ended.
      remove(staging);
      std::error_code ec;
      // An exit status of 0 without an output file counts as a failure too. The error-code
      // overload keeps a failed file check from throwing in place of FFmpeg's own message.
      if (outcome.exit_status != 0 || !fs::is_regular_file(encoded, ec)) {
        const std::string tail = tail_code_points(outcome.diagnostics, kDiagnosticsTail);
        throw make_ondara_error("audiobook_export_failed",
                                tail.empty() ? "FFmpeg export failed." : tail);
      }
      rename_over(encoded, delivered);
    }

    // Hashes the delivered bytes, so for an encoded export this is the hash of the encoder's
    // output and not of the joined WAV.
    const std::string audio_sha256 = file_sha256(delivered);
    Record manifest;
    manifest["schema_version"] = MANIFEST_SCHEMA;
    manifest["project_id"] = claim.project_id;
    manifest["project_revision"] = claim.project_revision;
    manifest["run_id"] = claim.run_id;
    manifest["export_id"] = claim.id;
    manifest["title"] = claim.title;
    manifest["scope"] = "book";
    manifest["format"] = claim.format;
    manifest["audio_artifact_id"] = audio_id;
    manifest["audio_sha256"] = audio_sha256;
    manifest["duration_seconds"] = position;
    manifest["duration_ms"] = _milliseconds(position);
    // Settings text that is not valid JSON throws here, and the finished audio is then removed
    // with the rest of the render.
    manifest["settings_snapshot"] = Record::parse(claim.settings_json);
    manifest["chapters"] = Record::array();
    for (const auto& chapter : chapters)
      manifest["chapters"].push_back(export_chapter_record(chapter));
    manifest["excluded_chapters"] = claim.excluded_chapters;
    manifest["outdated_chapters"] = Record::array();
    manifest["created_at"] = persistence::current_timestamp_iso();
    json_text::Options options;
    options.sort_keys = true;
    options.ensure_ascii = false;
    options.indent = 2;
    files::atomic_write(manifest_path, json_text::dumps(manifest, options));

    const std::string created = persistence::current_timestamp_iso();
    RenderedExport rendered;
    rendered.audio = {.id = audio_id,
                      .path = delivered.string(),
                      .media_type = media_type_of(claim.format),
                      .size = size_of(delivered),
                      .duration = position,
                      .created_at = created};
    rendered.manifest = {.id = manifest_id,
                         .path = manifest_path.string(),
                         .media_type = "application/json",
                         .size = size_of(manifest_path),
                         .duration = std::nullopt,
                         .created_at = created};
    rendered.details["format"] = claim.format;
    rendered.details["duration_seconds"] = position;
    rendered.details["chapter_count"] = static_cast<std::int64_t>(chapters.size());
    rendered.details["audio_sha256"] = audio_sha256;
    return rendered;
  } catch (...) {
    // Delivered names are in the list because a failure can come after the rename, for instance
    // while the manifest is written. The stream writer lives inside the try block, so it has been
    // destroyed before its file is removed.
    for (const fs::path* path : {&staging, &encoded, &delivered, &manifest_path, &metadata}) {
      remove(*path);
    }
    throw;
  }
}

// Safe at start-up only: a serving engine holds the state folder's lock (entry/engine_entry.cpp)
// for its whole life, so no other engine of this store can be rendering into this folder while it
// sweeps. A delivered file counts as finished only when this store registers it, so the artifact
// folder is not to be shared by engines of different state folders.
std::int64_t remove_unfinished_render_files(persistence::StateStore& store) {
  const fs::path root = export_folder();
  std::error_code ec;
  // The status is taken without following links, so an export folder that is itself a symlink is
  // not swept; a missing folder also answers 0.
  if (!fs::is_directory(fs::symlink_status(root, ec))) return 0;
  std::vector<fs::path> leftovers;
  std::vector<fs::path> delivered;
  try {
    for (fs::directory_iterator it(root), end; it != end; ++it) {
      const auto type = it->symlink_status().type();
      if (type != fs::file_type::regular && type != fs::file_type::symlink) continue;
      const std::string name = it->path().filename().string();
      // Names are collected first and removed after the scan, so the directory is not changed
      // while it is being iterated.
      if (is_staging_name(name)) leftovers.push_back(it->path());
      if (is_delivered_name(name)) delivered.push_back(it->path());
    }
  } catch (const fs::filesystem_error& error) {
    log::get()->error("audiobook_export.leftovers_unreadable: {}", error.what());
    return 0;
  }
  if (!delivered.empty()) {
    try {
      const auto registered = registered_names(store);
      for (const fs::path& path : delivered) {
        // Either match keeps the file: its full name, or its stem, which for art_<hex>.m4b is the
        // artifact id. If loading the rows throws, the staging leftovers gathered above are still
        // removed.
        if (!registered.contains(path.filename().string()) &&
            !registered.contains(path.stem().string())) {
          leftovers.push_back(path);
        }
      }
    } catch (const std::exception& error) {
      // Without the rows every delivered file stays.
      log::get()->error("audiobook_export.artifacts_unreadable: {}", error.what());
    }
  }
  std::int64_t removed = 0;
  for (const fs::path& path : leftovers) {
    const auto outcome = files::remove_within_roots(path, {root}, files::RemoveTarget::entry);
    if (outcome == files::Removed::file || outcome == files::Removed::link) ++removed;
  }
  if (removed > 0) log::get()->info("audiobook_export.leftovers_removed count={}", removed);
  return removed;
}

}  // namespace ondara::sidecar::audiobooks
