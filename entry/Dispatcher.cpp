#include "entry/Dispatcher.h"

#include <cstring>
#include <new>

#include "effect/Controls.h"
#include "effect/Identity.h"
#include "entry/Params.h"
#include "render/Driver.h"
#include "render/HostFailure.h"

namespace mvs {
namespace {

constexpr char kProductLine[] = "Lumarok 1.9.1";
constexpr char kPlatform[] = "Win x64";
constexpr char kNotice[] =
    "Copyright 2026 the Morvenshutter developers.\r\r"
    "Wipes layer based on property of another layer.";
// Longest text the about command cuts to, without its terminator.
constexpr std::size_t kAboutLength = kReturnMessageSize - 1;
// Room for every fixed part of the about format, the separators and the
// numbers, plus a whole return message.
constexpr std::size_t kAboutBufferSize = sizeof(kProductLine) + sizeof(kDisplayName) +
                                         sizeof(kPlatform) + sizeof(kNotice) + 32 +
                                         kReturnMessageSize;

ErrorCode About(const InData& inData, OutData& outData) {
    // The host's message need not be terminated: take at most what fits.
    char message[kReturnMessageSize];
    const std::size_t length = strnlen(outData.returnMessage, kAboutLength);
    std::memcpy(message, outData.returnMessage, length);
    message[length] = '\0';

    // Terminated up front: a host whose formatting fails must not see stack
    // bytes copied into its message.
    char text[kAboutBufferSize];
    text[0] = '\0';
    inData.utils->FormatText(text, "%s\r%s, v%d.%d  (%s)\r%s%s", kProductLine, kDisplayName,
                             static_cast<int>(kVersionMajor), static_cast<int>(kVersionMinor),
                             kPlatform, kNotice, message);
    text[kAboutLength] = '\0';
    inData.utils->FormatText(outData.returnMessage, "%s", text);
    return ErrNone;
}

ErrorCode GlobalSetup(OutData& outData) {
    outData.version = kEffectVersion;
    outData.outFlags |= kOutFlags;
    outData.outFlags2 |= kOutFlags2;
    return ErrNone;
}

// Parameters at other times are read only when "Auto Softness" is on, so the
// host is told to supply them only then.
ErrorCode QueryDynamicFlags(const InData& inData, OutData& outData) {
    ParamDef def;
    std::memset(&def, 0, sizeof def);
    inData.interact->CheckoutParam(inData.effectRef, ParamAutoSoftness, inData.currentTime,
                                   inData.timeStep, inData.timeScale, &def);
    const bool autoSoftness = def.u.checkbox.value != 0;
    inData.interact->CheckinParam(inData.effectRef, &def);
    if (autoSoftness) {
        outData.outFlags |= OutFlagWideTimeInput;
    } else {
        outData.outFlags &= ~OutFlagWideTimeInput;
    }
    return ErrNone;
}

}  // namespace

ErrorCode Dispatch(std::int32_t cmd, InData* inData, OutData* outData, ParamDef* params[],
                   EffectWorld* output, void* /*extra*/) noexcept {
    try {
        switch (cmd) {
            case CmdAbout:
                return About(*inData, *outData);
            case CmdGlobalSetup:
                return GlobalSetup(*outData);
            case CmdParamsSetup:
                return SetupParams(inData, outData);
            case CmdRender:
                return RenderCommand(inData, outData, params, output);
            case CmdQueryDynamicFlags:
                return QueryDynamicFlags(*inData, *outData);
            default:
                return ErrNone;
        }
    } catch (const std::bad_alloc&) {
        return ErrOutOfMemory;
    } catch (const HostFailure& failure) {
        return failure.code;
    } catch (...) {
        return ErrBadCallbackParam;
    }
}

}  // namespace mvs
