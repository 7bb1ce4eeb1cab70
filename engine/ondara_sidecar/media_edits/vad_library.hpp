#pragma once
// The optional WebRTC voice-activity detector, loaded with dlopen the first time it is asked for
// and never looked for again: libwebrtc_audio_processing.so.1, or the file ONDARA_VAD_LIBRARY
// names (read once; empty means no detector). A library without one of the five functions counts
// as absent.

#include <cstddef>
#include <cstdint>

namespace ondara::sidecar::vad_library {

// Whether the detector's library is loaded.
bool available();

// One detector instance with its aggressiveness mode (0 to 3). Only made while available().
class Detector {
 public:
  explicit Detector(int mode);
  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  // Whether the frame (10, 20 or 30 ms at 8, 16, 32 or 48 kHz) is speech; std::runtime_error
  // when the detector refuses it.
  bool is_speech(const std::int16_t* frame, std::size_t length, int sample_rate);

 private:
  void* handle_ = nullptr;
};

}  // namespace ondara::sidecar::vad_library
