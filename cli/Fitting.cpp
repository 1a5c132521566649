/*
 * Hands resizing to the general image library and gives each fit mode its word for messages.
 */
#include "cli/Fitting.h"

#include "cli/GeneralLibrary.h"

namespace mvs::cli {

Picture Fitted(const Picture& rgba, int width, int height, FitMode mode) {
    return GeneralImages().fitted(rgba, width, height, mode);
}

const char* FitModeName(FitMode mode) {
    switch (mode) {
        case FitMode::Fit:
            return "fit";
        case FitMode::Fill:
            return "fill";
        case FitMode::Stretch:
            break;
    }
    // Stretch lands here, as would a value outside the enum.
    return "stretch";
}

}  // namespace mvs::cli
