/*
 * Passes frames to the inner sink while copying the strips it asks for, then shrinks each copied
 * frame to a thumbnail. Only thumbnails stay in memory, keyed by frame number, until SaveSheet()
 * tiles them.
 */
#include "cli/SheetTee.h"

#include <algorithm>

#include "cli/Fitting.h"
#include "cli/PictureMath.h"
#include "cli/Pictures.h"
#include "cli/Pixels.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

constexpr int kThumbWidth = 160;

}  // namespace

// Height follows the layer's shape: 1920 × 1080 gives 160 * 1080 / 1920 = 90. Both max calls guard
// extremes: a zero width, and a very wide layer whose height would round to 0.
SheetTee::SheetTee(std::unique_ptr<FrameSink> inner, std::string sheetPath, int layerWidth,
                   int layerHeight)
    : inner_(std::move(inner)),
      path_(std::move(sheetPath)),
      thumbHeight_(std::max(1, kThumbWidth * layerHeight / std::max(1, layerWidth))) {}

std::vector<std::string> SheetTee::Files(FrameRange range) const {
    std::vector<std::string> files = inner_->Files(range);
    files.push_back(path_);
    return files;
}

void SheetTee::Write(std::int32_t frame, const FrameStrips& strips) {
    // The strips as they pass, gathered in their own type: the thumbnail
    // is made from exactly what was written.
    Picture whole;
    FrameStrips gathering{strips.header, [&](int top, int end) {
                              Picture rows = strips.rows(top, end);
                              // The first strip to arrive supplies the picture's shape; only its
                              // height is replaced by the full frame's.
                              if (whole.Empty()) {
                                  PictureShape header = rows.Shape();
                                  header.height = strips.header.height;
                                  whole = Allocated(header, false);
                              }
                              Paste(whole, 0, top, rows);
                              return rows;
                          }};
    // The inner sink pulls the strips during this call, so the copy is complete only after it
    // returns.
    inner_->Write(frame, gathering);
    // A flattened frame is R, G, B.
    Picture thumb = Fitted(whole.Channels() == 4 ? whole : WithOpaqueAlpha(whole), kThumbWidth,
                           thumbHeight_, FitMode::Fit);
    // Only the insertion is locked; scaling above can run on several threads at once.
    std::lock_guard lock(mutex_);
    thumbs_.emplace(frame, std::move(thumb));
}

void SheetTee::SaveSheet(int frames) {
    std::vector<SheetFrame> sheet;
    // Moves the pictures out without locking, so this runs once, after the last Write() has
    // returned.
    for (auto& [frame, picture] : thumbs_) {
        sheet.push_back({std::move(picture), Format("frame {}", frame)});
    }
    SaveImage(ContactSheet(sheet, std::min(frames, 6), kThumbWidth), path_, ChannelType::UInt8);
}

}  // namespace mvs::cli
