// The armor's full lines encoded and decoded with AVX-512 VBMI, one
// 64-character line a register, for the processors that have it (the caller
// asks the processor first: this file is built for those instructions
// alone). The same contracts as avx2::EncodeLinesOf48 and DecodeLinesOf64.
#pragma once

#include <cstddef>

namespace tavrin::age::base64::avx512 {

void EncodeLinesOf48(const unsigned char* data, std::size_t lines, char* text);

std::size_t DecodeLinesOf64(const unsigned char* text, std::size_t length, std::size_t most,
                            unsigned char* out, std::size_t& taken);

}  // namespace tavrin::age::base64::avx512
