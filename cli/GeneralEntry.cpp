// The one export of libmorvenshutter-general-images.so.

#include <cstring>
#include <mutex>

#include <OpenImageIO/imageio.h>

#include "cli/GeneralParts.h"
#include "cli/GeneralTable.h"

namespace mvs::cli {
namespace {

constexpr GeneralImageTable kTable = {
    general::OpenImage, general::OutputFormatOf, general::CreateImage,    general::Fitted,
    general::TestCard,  general::NightCard,      general::RadialGradient, general::ContactSheet,
};

}  // namespace
}  // namespace mvs::cli

extern "C" __attribute__((visibility("default"))) const mvs::cli::GeneralImageTable*
mvs_general_images(const char* version) {
    using namespace mvs::cli;
    static_assert(std::is_same_v<decltype(&mvs_general_images), GeneralImagesEntry>);
    if (std::strcmp(version, MVS_VERSION) != 0) {
        return nullptr;
    }
    // Left to itself the library shares out small pieces of every picture
    // (each row's conversion, each block of an EXR file) over pools of its
    // own, and the frames spend their time queueing on those pools' locks.
    // It works on the calling thread (exr_threads -1: none of OpenEXR's
    // own), set before anything is read or drawn. Its pool is made, as many
    // threads as cores unless the variable says otherwise, the first time
    // anything asks for it, setting the attribute included: under a memory
    // limit a pool that cannot start those threads never finishes. The
    // frames in flight, and the host's threads within each, are the
    // parallelism.
    static std::once_flag configured;
    std::call_once(configured, [] {
        OIIO::attribute("threads", 1);
        OIIO::attribute("exr_threads", -1);
    });
    return &kTable;
}
