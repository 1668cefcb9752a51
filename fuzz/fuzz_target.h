// The entry point that every fuzz target defines, and that the fuzzing
// engine, or the replay tool in a build with the tests, calls with each
// input.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
