#pragma once
// Rows of the editor's RGBA8888 frames to and from the host's 8-bit form
// (A, R, G, B), the way out fused with the tool's over (cli/OverRule.h):
// each pixel of a frame is read and written once on either side of the
// module's render. Every code gives the bytes of the plain rows: the
// values as they are into the host, and cli::OverPixels of the rendered row
// reordered to R, G, B, A over the incoming row. Safe from any thread.

#include <cstddef>
#include <cstdint>

#include "host/World.h"

namespace mvs::frei0r {

// Which loops a row runs: the plain ones, or AVX2 on a processor that has it.
enum class RowCode { Plain, Avx2 };

// AVX2 when this processor runs it, else Plain.
RowCode RowCodeOfThisCpu() noexcept;

// `pixels` RGBA8888 pixels into host pixels.
void RowToHost(const std::uint8_t* rgba, Pixel8* host, std::size_t pixels, RowCode code) noexcept;

// The rendered host pixels over the RGBA8888 incoming row, into out as
// RGBA8888. out may be incoming, never rendered. Avx2 on a processor
// without it runs Plain.
void RowOver(const Pixel8* rendered, const std::uint8_t* incoming, std::uint8_t* out,
             std::size_t pixels, RowCode code) noexcept;

}  // namespace mvs::frei0r
