#include "render/Driver.h"

namespace mvs {

ErrorCode RenderCommand(InData*, OutData*, ParamDef*[], EffectWorld*) { return ErrNone; }

}  // namespace mvs
