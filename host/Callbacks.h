#pragma once
// The host's callback tables, reached through InData. Every entry returns an
// ErrorCode, 0 when it did what it was asked. The host answers
// ErrBadCallbackParam for arguments it cannot use (a null pointer, an
// unknown index, a handle that names no call in progress) rather than
// failing hard, and any entry may fail with another non-zero code of the
// host's own.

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
    // copies def (and the texts it points to) before returning. Returns 0
    // once it is appended; a non-zero code (ErrBadCallbackParam for an index
    // other than -1, a null def, or a call other than parameter setup)
    // appends nothing.
    ErrorCode (*AddParam)(EffectRef ref, std::int32_t index, ParamDef* def);

    // Fills def with parameter index as it stands at time / timeScale
    // seconds. For a layer parameter, def->u.layer.world holds that layer's
    // pixels, or a null data pointer when no layer is chosen. Returns 0 once
    // def is filled; every such checkout must be paired with a CheckinParam.
    // A non-zero code (ErrBadCallbackParam for an unknown index, a null def
    // or a timeScale that is not positive) leaves def as it was and lends
    // nothing, so there is nothing to check in.
    ErrorCode (*CheckoutParam)(EffectRef ref, std::int32_t index, std::int32_t time,
                               std::int32_t timeStep, std::int32_t timeScale, ParamDef* def);

    // Gives back what CheckoutParam lent in def, which must be the record
    // the checkout filled. Returns 0 once it is back; ErrBadCallbackParam,
    // giving back nothing, for a record that holds no checkout (after a
    // failed checkout, or a second time). Any other non-zero code still
    // ends the checkout: the record is not to be checked in again.
    ErrorCode (*CheckinParam)(EffectRef ref, ParamDef* def);
};

struct UtilCallbacks {
    // Copies the whole of src into dst; both rects must be null. Returns 0
    // once dst holds the copy; a non-zero code (ErrBadCallbackParam for a
    // null world, one of negative size or with a size but no pixels, or a
    // rect) copies nothing.
    ErrorCode (*CopyWorld)(EffectRef ref, EffectWorld* src, EffectWorld* dst, const Rect* srcRect,
                           const Rect* dstRect);

    // With a null colour and rect, sets every channel of every pixel of world
    // to zero: the whole world becomes transparent. Returns 0 once it is
    // filled; a non-zero code (ErrBadCallbackParam for a null world, or one
    // of negative size or with a size but no pixels) writes nothing.
    ErrorCode (*FillWorld)(EffectRef ref, const Pixel8* color, const Rect* rect,
                           EffectWorld* world);

    // printf-style formatting into buffer, which must be large enough for the
    // result: the host cannot know its size. Returns 0 once buffer holds the
    // text; a non-zero code (ErrBadCallbackParam for a null buffer or
    // format) writes nothing.
    ErrorCode (*FormatText)(char* buffer, const char* format, ...) MVS_PRINTF_FORMAT(2, 3);
};
