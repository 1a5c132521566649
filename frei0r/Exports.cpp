// The frei0r entry points. Each catches everything: an exception must not
// cross into the editor that loaded the plug-in.

#include <cstdint>

// The header declares the entries without C linkage of its own.
extern "C" {
#include <frei0r.h>
}

#include "effect/Identity.h"
#include "frei0r/Gradients.h"
#include "frei0r/Parameters.h"
#include "frei0r/Transition.h"

#define MVS_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

using mvs::frei0r::Transition;

// Nothing to set up: every instance loads what it needs on its first
// frame, so calling this again (MLT does, per transition) costs nothing.
MVS_FREI0R_EXPORT int f0r_init() {
    return 1;
}

MVS_FREI0R_EXPORT void f0r_deinit() {
    try {
        mvs::frei0r::ForgetSharedGradients();
    } catch (...) {
    }
}

MVS_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) {
        return;
    }
    info->name = "morvenshutter";
    info->author = "Morvenshutter";
    info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = static_cast<int>(mvs::kVersionMajor);
    info->minor_version = static_cast<int>(mvs::kVersionMinor);
    info->num_params = mvs::frei0r::ParameterCount;
    info->explanation =
        "Wipes the outgoing clip away in the order of a property of a gradient, "
        "over the incoming clip";
}

MVS_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (info == nullptr || index < 0 || index >= mvs::frei0r::ParameterCount) {
        return;
    }
    const mvs::frei0r::Parameter& row = mvs::frei0r::kParameters[static_cast<std::size_t>(index)];
    info->name = row.name;
    info->type = static_cast<int>(row.type);
    info->explanation = row.explanation;
}

MVS_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width > 65536 || height > 65536) {
        return nullptr;
    }
    try {
        return new Transition(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    } catch (...) {
        return nullptr;
    }
}

MVS_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    try {
        delete static_cast<Transition*>(instance);
    } catch (...) {
    }
}

MVS_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    try {
        if (instance != nullptr) {
            static_cast<Transition*>(instance)->Set(index, param);
        }
    } catch (...) {
        // Out of memory for a string: the parameter keeps its value.
    }
}

MVS_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    try {
        if (instance != nullptr) {
            static_cast<const Transition*>(instance)->Get(index, param);
        }
    } catch (...) {
    }
}

MVS_FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double, const uint32_t* inframe1,
                                   const uint32_t* inframe2, const uint32_t*, uint32_t* outframe) {
    if (instance != nullptr) {
        static_cast<Transition*>(instance)->Update(inframe1, inframe2, outframe);
    }
}
