#pragma once
// An open libsndfile file, closed when its owner goes.

#include <sndfile.h>

#include <memory>

namespace ondara::core {

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFileHandle = std::unique_ptr<SNDFILE, SndFileCloser>;

}  // namespace ondara::core
