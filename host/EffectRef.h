#pragma once
// The handle of one effect instance in one call, which every callback and
// suite entry that acts for that instance takes as its first argument.

// Opaque to the module: the host passes it in InData and expects it back
// unchanged, and it is valid only during the call that passed it.
using EffectRef = struct EffectRefOpaque*;
