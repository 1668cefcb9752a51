// The terminal key decoder fed arbitrary bytes in arbitrary pieces, with the
// line going idle at arbitrary moments: it ends, never gives more keys than
// bytes, and every extended key carries a scan code.
#include <cstdint>
#include <cstdlib>

#include "common/console/key_decoder.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kvn::KeyDecoder decoder;
  decoder.ExpectCursorReport((data[0] & 1) != 0);
  size_t fed = 0;
  size_t keys = 0;
  size_t i = 1;
  while (i < size || decoder.HasPendingBytes()) {
    // Each control byte says how many bytes come next and whether the line
    // then goes idle.
    const uint8_t control = i < size ? data[i++] : 0x80;
    const size_t piece = control & 0x0F;
    const bool idle = (control & 0x80) != 0 || i >= size;
    for (size_t n = 0; n < piece && i < size && decoder.Room() > 0; ++n, ++i) {
      fed += decoder.Feed(&data[i], 1);
    }
    kvn::KeyEvent key;
    size_t rounds = 0;
    while (decoder.Take(key, idle)) {
      if (key.code == 0 && key.second == 0) std::abort();
      if (++keys > fed) std::abort();
      if (++rounds > kvn::KeyDecoder::kCapacity) std::abort();
    }
    if (idle && decoder.HasPendingBytes()) std::abort();  // idle settles everything
  }
  return 0;
}
