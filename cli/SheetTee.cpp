#include "cli/SheetTee.h"

#include <algorithm>

#include <OpenImageIO/imagebufalgo.h>

#include "cli/Fitting.h"
#include "cli/Pictures.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

constexpr int kThumbWidth = 160;

// An R, G, B image with opaque alpha.
OIIO::ImageBuf WithAlpha(const OIIO::ImageBuf& rgb) {
    OIIO::ImageBuf rgba;
    const int order[4] = {0, 1, 2, -1};
    const float opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const std::string names[4] = {"R", "G", "B", "A"};
    OIIO::ImageBufAlgo::channels(rgba, rgb, 4, order, opaque, names);
    rgba.specmod().alpha_channel = 3;
    return rgba;
}

}  // namespace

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
    OIIO::ImageBuf whole;
    FrameStrips gathering{strips.header, [&](int top, int end) {
                              OIIO::ImageBuf rows = strips.rows(top, end);
                              const OIIO::ImageSpec& got = rows.spec();
                              if (!whole.initialized()) {
                                  OIIO::ImageSpec header = got;
                                  header.height = header.full_height = strips.header.height;
                                  whole.reset(header, OIIO::InitializePixels::No);
                              }
                              whole.set_pixels(
                                  OIIO::ROI(0, got.width, top, end, 0, 1, 0, got.nchannels),
                                  got.format, rows.localpixels());
                              return rows;
                          }};
    inner_->Write(frame, gathering);
    // A flattened frame is R, G, B.
    OIIO::ImageBuf thumb = Fitted(whole.spec().nchannels == 4 ? whole : WithAlpha(whole),
                                  kThumbWidth, thumbHeight_, FitMode::Fit);
    std::lock_guard lock(mutex_);
    thumbs_.emplace(frame, std::move(thumb));
}

void SheetTee::SaveSheet(int frames) {
    std::vector<SheetFrame> sheet;
    for (auto& [frame, picture] : thumbs_) {
        sheet.push_back({std::move(picture), Format("frame {}", frame)});
    }
    SaveImage(ContactSheet(sheet, std::min(frames, 6), kThumbWidth), path_, OIIO::TypeDesc::UINT8);
}

}  // namespace mvs::cli
