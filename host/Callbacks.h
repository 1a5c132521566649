#pragma once
// The host's callback tables, reached through InData. Every entry returns an
// ErrorCode; the host answers ErrBadCallbackParam for arguments it cannot use
// (a null pointer, an unknown index) rather than failing hard.

#include <cstdint>

#include "host/EffectRef.h"
#include "host/Errors.h"
#include "host/Params.h"
#include "host/World.h"

#if defined(__GNUC__)
#define MVS_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(printf, formatIndex, firstArg)))
#else
#define MVS_PRINTF_FORMAT(formatIndex, firstArg)
#endif

struct InteractCallbacks {
    // Appends def to the effect's parameters; index must be -1. The host
    // copies def (and the texts it points to) before returning.
    ErrorCode (*AddParam)(EffectRef ref, std::int32_t index, ParamDef* def);

    // Fills def with parameter index as it stands at time / timeScale
    // seconds. For a layer parameter, def->u.layer.world holds that layer's
    // pixels, or a null data pointer when no layer is chosen. Every
    // successful checkout must be paired with a CheckinParam.
    ErrorCode (*CheckoutParam)(EffectRef ref, std::int32_t index, std::int32_t time,
                               std::int32_t timeStep, std::int32_t timeScale, ParamDef* def);

    // Gives back what CheckoutParam lent in def.
    ErrorCode (*CheckinParam)(EffectRef ref, ParamDef* def);
};

struct UtilCallbacks {
    // Copies the whole of src into dst; both rects must be null.
    ErrorCode (*CopyWorld)(EffectRef ref, EffectWorld* src, EffectWorld* dst, const Rect* srcRect,
                           const Rect* dstRect);

    // With a null colour and rect, sets every channel of every pixel of world
    // to zero: the whole world becomes transparent.
    ErrorCode (*FillWorld)(EffectRef ref, const Pixel8* color, const Rect* rect,
                           EffectWorld* world);

    // printf-style formatting into buffer, which must be large enough for the
    // result: the host cannot know its size.
    ErrorCode (*FormatText)(char* buffer, const char* format, ...) MVS_PRINTF_FORMAT(2, 3);
};
