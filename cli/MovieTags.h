#pragma once
// What a movie stream says of its pictures beside their pixels, read from
// an input and set on an encoder: the colour tags, the sample aspect
// ratio and the display matrix's turn.

#include "cli/MovieLibrary.h"
#include "cli/PictureTags.h"

namespace mvs::cli {

// Degrees clockwise the stream's display matrix turns its pictures, in
// quarter turns as players show them; 0 without one.
int RotationOf(const AVStream& stream);

// The stream's tags, its matrix the one its pictures are converted with
// (ConvertedMatrix) and its pixel aspect that of the pictures turned by
// `rotation`.
PictureTags TagsOf(const AVFormatContext& format, const AVStream& stream, int rotation);

// The tags on an encoder whose size and pixel format are set: the input's,
// or for pictures without them what the tool always wrote, BT.709 in
// limited range; RGB formats stored as RGB. A square pixel is left
// unstated.
void SetTags(AVCodecContext& c, const PictureTags& tags);

}  // namespace mvs::cli
