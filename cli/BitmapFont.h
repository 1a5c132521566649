#pragma once
// A 5×7 pixel font of lower-case letters, digits and a few signs, for the
// names on the maps' sheet: built in, so text is drawn the same on every
// machine and needs no font file.

#include <string_view>

#include "cli/Picture.h"

namespace mvs::cli {

inline constexpr int kGlyphWidth = 5, kGlyphHeight = 7;
// From one letter's left edge to the next one's, in font pixels.
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Width of text in font pixels: no space after its last letter.
inline int TextWidth(std::string_view text) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * kGlyphAdvance - 1;
}

// Sets the pixels of text in image to colour (one value a channel), each
// font pixel a scale × scale square, the text's top left at (x, y). A
// character the font lacks is a space; pixels outside clip are left alone.
struct TextClip {
    int left = 0, right = 0, top = 0, bottom = 0;  // [left, right) × [top, bottom)
};
void DrawText(Picture& image, std::string_view text, int x, int y, int scale, const float* colour,
              const TextClip& clip);

}  // namespace mvs::cli
