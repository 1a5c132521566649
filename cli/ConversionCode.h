#pragma once
// The instruction sets the tool's own pixel-format conversions have code
// for, chosen as the program runs so that one build runs everywhere.

namespace mvs::cli {

enum class ConversionCode { Plain, Avx2 };

// The best code this processor runs.
inline ConversionCode ConversionCodeOfThisCpu() noexcept {
    return __builtin_cpu_supports("avx2") ? ConversionCode::Avx2 : ConversionCode::Plain;
}

// `asked`, or Plain where this processor lacks it.
inline bool RunsAvx2(ConversionCode asked) noexcept {
    return asked == ConversionCode::Avx2 && ConversionCodeOfThisCpu() == ConversionCode::Avx2;
}

}  // namespace mvs::cli
