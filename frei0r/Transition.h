#pragma once
// One instance of the frei0r transition: its parameters as the editor set
// them, and the frames it renders. inframe1 is the outgoing clip (the
// effect's layer), inframe2 the incoming one; the wiped layer is
// composited over inframe2 by the command-line tool's integer rule, so a
// frame is the same bytes as `morvenshutter sequence --depth 8 --layer A
// --over B` renders.
//
// Cheap to make: the module is loaded, and a map drawn or a file read,
// on the first frame. One thread at a time per instance, as frei0r hosts
// call it; instances run side by side and share only the gradients of
// Gradients.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frei0r/FrameRows.h"
#include "frei0r/Parameters.h"
#include "hostsim/Image.h"
#include "hostsim/LoadedEffect.h"
#include "hostsim/WorkerPool.h"

namespace mvs::frei0r {

class Transition {
public:
    Transition(std::int32_t width, std::int32_t height);

    // value points at a double (bool and double parameters) or at a
    // const char* (strings), as frei0r passes them. An index outside the
    // table is ignored.
    void Set(int index, const void* value);
    // Writes a double, or a const char* that stays valid until the next Set.
    void Get(int index, void* value) const;

    // One frame of RGBA8888 pixels, width × height each. Never throws: a
    // setting it cannot render (an unknown map or property, a file that
    // cannot be read, a module that does not load) is reported once on
    // stderr and the frame is the layer, untouched.
    void Update(const std::uint32_t* layer, const std::uint32_t* incoming,
                std::uint32_t* out) noexcept;

private:
    void Render(const std::uint8_t* layer, const std::uint8_t* incoming, std::uint8_t* out);
    hostsim::ControlValues Controls() const;
    // row(y, offset of row y in an RGBA8888 frame) for every row, on the
    // instance's pixel threads.
    void EachRow(const std::function<void(std::int32_t, std::size_t)>& row);

    std::int32_t width_, height_;
    double completion_, softness_, speed_, blur_;
    bool invert_;
    std::string gradient_, property_;
    RowCode rowCode_;

    std::unique_ptr<hostsim::LoadedEffect> effect_;
    // As many threads as the module's render shares, for the frames' way
    // into the host's form and out over the incoming clip.
    std::unique_ptr<hostsim::detail::WorkerPool> pool_;
    hostsim::Image layer_, incoming_, output_;
    std::shared_ptr<const hostsim::Image> gradientImage_;
};

}  // namespace mvs::frei0r
