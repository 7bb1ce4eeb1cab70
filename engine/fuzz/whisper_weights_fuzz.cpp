// A Whisper snapshot's weight file is untrusted (a request may name any folder): its header is
// read within bounds, and a malformed file fails with a load error, never worse.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "model_runtime/recognition.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char path[] = "/tmp/whisper-weights-fuzz-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
  try {
    const auto index = ondara::model_runtime::detail::read_safetensors_index(path);
    if (index.file_size != static_cast<std::int64_t>(size)) __builtin_trap();
  } catch (const ondara::model_runtime::RuntimeError&) {
  }
  ::unlink(path);
  return 0;
}
