/*
 * Moves factory voice audio between arbitrary input formats, the stored MP3 clip and the 16-bit
 * samples used for measurement. Saving passes MP3 bytes straight to the store step; other input is
 * normalised to WAV, encoded by FFmpeg in a scratch folder and stored when that has succeeded.
 * Reading normalises the clip to WAV again, decodes the samples and mixes the channels down to
 * one.
 */
#include "ondara_sidecar/factory_voices/stock_voice_encoding.hpp"

#include <fcntl.h>

#include <algorithm>
#include <system_error>

#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_encoding {

namespace fs = std::filesystem;

namespace {

// Puts the clip in place through ".<stem>-<uuid>.tmp.mp3" beside it, renamed over the clip.
void store_clip(const fs::path& destination, std::string_view bytes) {
  // Checked before the write, so an empty input cannot replace an existing clip.
  if (bytes.empty()) throw std::invalid_argument("Factory voice audio must not be empty.");
  // The random part of the name keeps two saves of the same clip from sharing a temporary file.
  files::atomic_write(destination, bytes,
                      "." + destination.stem().string() + "-" + ids::uuid4_hex() + ".tmp.mp3");
}

// The encoder's output file, in a scratch folder removed on every exit.
void encode_to(const fs::path& ffmpeg, std::string wav, const fs::path& destination) {
  media_intake::WorkingFolder folder("ondara-factory-encode-");
  const fs::path source = folder.path() / "source.wav";
  const fs::path encoded = folder.path() / "encoded.mp3";
  // O_EXCL makes the call fail if the file already exists instead of overwriting it.
  files::write_plain_file(source, wav, O_CREAT | O_EXCL);
  wav.clear();
  const auto result = media_intake::run_media_tool(
      {ffmpeg.string(), "-nostdin", "-v", "error", "-y", "-i", source.string(), "-map", "0:a:0",
       "-map_metadata", "-1", "-c:a", "libmp3lame", "-b:a", "96k", encoded.string()});
  std::error_code error;
  const auto size = fs::file_size(encoded, error);
  // The exit code alone is not enough: a missing output sets `error`, and an output without bytes
  // shows as size 0. The destination has not been touched at this point, so a failed encode leaves
  // an earlier clip as it was.
  if (result.returncode != 0 || error || size == 0) {
    throw OndaraError({.code = "factory_audio_encoding_failed",
                       .message = "Could not encode factory voice audio as MP3.",
                       .status_code = 500,
                       .retryable = false,
                       .suggestion = "Check that FFmpeg provides the libmp3lame encoder."});
  }
  store_clip(destination, files::read_file(encoded));
}

}  // namespace

void save_stock_voice_encoding(const fs::path& destination, std::string audio,
                               std::string_view source_extension) {
  if (support::ascii_lower(destination.extension().string()) != ".mp3") {
    throw std::invalid_argument("Factory voice audio must be stored as MP3.");
  }
  std::string declared = support::ascii_lower(source_extension);
  // Leading dots go, so ".MP3" and "mp3" are treated alike. For empty text or dots alone the
  // search returns npos and erase clears everything, which sends the audio down the decoding path.
  declared.erase(0, declared.find_first_not_of('.'));
  if (declared == "mp3") {
    store_clip(destination, audio);
    return;
  }
  // Looked up before decoding, so a missing encoder is reported without first converting the
  // audio.
  const auto ffmpeg = media_intake::find_media_tool("ffmpeg");
  if (!ffmpeg) {
    throw OndaraError(
        {.code = "factory_audio_encoder_unavailable",
         .message = "FFmpeg is required to save factory voice MP3 audio.",
         .status_code = 503,
         .retryable = false,
         .suggestion = "Enable the bundled FFmpeg or install it for source development."});
  }
  media_intake::MediaInput input;
  input.filename = "source." + std::string(source_extension);
  std::string wav = media_intake::normalize_audio_bytes_to_wav(std::move(audio), input);
  encode_to(*ffmpeg, std::move(wav), destination);
}

std::pair<int, std::vector<std::int16_t>> read_factory_voice_pcm(const fs::path& path) {
  std::string bytes = files::read_file(path);
  std::string wav;
  try {
    media_intake::MediaInput input;
    input.filename = path.filename().string();
    wav = media_intake::normalize_audio_bytes_to_wav(std::move(bytes), input);
  } catch (const OndaraError& error) {
    // Callers can catch std::invalid_argument for undecodable audio, while the original error
    // stays attached as the nested exception.
    std::throw_with_nested(std::invalid_argument(error.message()));
  }
  const support::WavHeader header = support::read_wav_header(wav);
  if (header.sample_width != 2) throw std::invalid_argument("Expected PCM16 audio.");
  const std::string_view data = support::wav_sample_bytes(wav, header);
  const std::size_t count = data.size() / 2;
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // WAV samples are little-endian. The unsigned casts stop a low byte of 0x80 or more from
    // sign-extending over the high byte; bytes 00 80 give 0x8000, which is -32768.
    const auto low = static_cast<std::uint8_t>(data[2 * i]);
    const auto high = static_cast<std::uint8_t>(data[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  const std::size_t channels = header.channels;
  if (channels <= 1) return {static_cast<int>(header.frame_rate), std::move(samples)};
  std::vector<std::int16_t> mono;
  mono.reserve(count / channels + 1);
  for (std::size_t start = 0; start < count; start += channels) {
    // The sum is wider than a sample, so adding channels cannot wrap at 16 bits. The channel count
    // is cast to a signed type because dividing by a size_t would turn a negative sum into a huge
    // unsigned value. Stereo -3 and 0 mix to -1.
    long sum = 0;
    for (std::size_t k = start; k < std::min(count, start + channels); ++k) sum += samples[k];
    // Integer division truncates toward zero, as the mix must.
    mono.push_back(static_cast<std::int16_t>(sum / static_cast<long>(channels)));
  }
  return {static_cast<int>(header.frame_rate), std::move(mono)};
}

}  // namespace ondara::sidecar::stock_voice_encoding
