#pragma once
// Audiobook generation runs.

#include "ondara_sidecar/audiobooks/repository.hpp"

namespace ondara::sidecar::audiobooks {

class AudiobookRuns : public AudiobookRepository {
 public:
  using AudiobookRepository::AudiobookRepository;
};

}  // namespace ondara::sidecar::audiobooks
