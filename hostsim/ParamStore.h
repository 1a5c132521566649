#pragma once
// The parameter store: what the module declared at parameter setup, and the
// values the host keeps for each control (a constant or keys with an ease,
// or for a layer parameter the layer chosen).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/Params.h"
#include "hostsim/Image.h"
#include "hostsim/Keys.h"

namespace hostsim {

// What a layer parameter points at.
struct LayerChoice {
    enum class Kind { None, Self, Image } kind = Kind::Self;
    const Image* image = nullptr;  // for Kind::Image; must outlive its use

    static LayerChoice None() { return {Kind::None, nullptr}; }
    static LayerChoice Self() { return {Kind::Self, nullptr}; }
    static LayerChoice Of(const Image& image) { return {Kind::Image, &image}; }
};

// A parameter as the module declared it, with the value the host stores.
struct StoredParam {
    ParamDef declared{};    // copy of what AddParam received, texts rebound below
    std::string label;      // checkbox label
    std::string choices;    // popup choices
    std::vector<Key> keys;  // empty: constant value below
    Ease ease = Ease::Linear;
    std::int32_t value = 0;  // constant value (16.16 for sliders)
    LayerChoice layer;       // for layer parameters
};

namespace detail {

// Layer choices for one call only, by parameter index, over the stored ones.
using LayerOverrides = std::map<std::int32_t, LayerChoice>;

// Parameters 1.. of the effect (index 0, the input layer, is implicit). Not
// to be changed while a call reads it on another thread.
class ParamStore {
public:
    // What AddParam stores for def: its defaults as the value, its texts
    // copied (they are rebound to the copies by Adopt).
    static StoredParam FromDeclaration(const ParamDef& def);

    // Replaces the parameters with those of a finished parameter setup.
    void Adopt(std::vector<StoredParam> declared, std::int32_t declaredCount);

    const std::vector<StoredParam>& All() const { return params_; }
    std::size_t Size() const { return params_.size(); }
    std::int32_t DeclaredCount() const { return declaredCount_; }
    // Throws Error for an index that is not declared.
    const StoredParam& At(std::int32_t index) const;

    void SetValue(std::int32_t index, std::int32_t value);
    void SetKeys(std::int32_t index, std::vector<Key> keys, Ease ease);
    void SetLayer(std::int32_t index, LayerChoice choice);
    std::int32_t ValueAt(std::int32_t index, std::int64_t time, std::int64_t timeScale) const;

    // Parameter index (0 .. Size()) as the module sees it at time / timeScale
    // in a call whose input layer is input.
    ParamDef ValueDef(std::int32_t index, const EffectWorld& input, const LayerOverrides& layers,
                      std::int64_t time, std::int64_t timeScale) const;

private:
    StoredParam& Mutable(std::int32_t index);

    std::vector<StoredParam> params_;
    std::int32_t declaredCount_ = 0;
};

}  // namespace detail
}  // namespace hostsim
