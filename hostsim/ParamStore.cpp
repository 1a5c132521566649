// Parameter values as the host stores them and lends them out.

#include "hostsim/ParamStore.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "hostsim/Error.h"

namespace hostsim::detail {
namespace {

// Holds one value source per control (a constant, or sorted keys with an ease) and builds from it
// the ParamDef a module reads at a given time. FromDeclaration turns each declared parameter into
// a stored one, and Adopt must then take the finished list before its texts are lent out, because
// only there are the text pointers moved to the store's copies. The setters change the stored
// values, which ValueAt and ValueDef both read through CurrentValue, so the two agree for the same
// time. Indexes are 1-based, with 0 standing for the call's input layer, which is not stored.
void CheckTime(std::int64_t time, std::int64_t timeScale, const char* what) {
    if (timeScale <= 0 || timeScale > INT32_MAX || time < INT32_MIN || time > INT32_MAX) {
        throw Error(std::string(what) + ": time and scale must be 32-bit, scale positive");
    }
}

// Points the declared texts at the store's own copies, once the list has
// its final place in memory.
void Rebind(StoredParam& param) {
    // A null label stays null, so the module sees that it declared none rather than an empty text.
    if (param.declared.type == ParamTypeCheckbox && param.declared.u.checkbox.label != nullptr) {
        param.declared.u.checkbox.label = param.label.c_str();
    }
    if (param.declared.type == ParamTypePopup && param.declared.u.popup.choices != nullptr) {
        param.declared.u.popup.choices = param.choices.c_str();
    }
}

// Keys win over the constant whenever there are any, so the constant matters only while the key
// list is empty.
std::int32_t CurrentValue(const StoredParam& param, std::int64_t time, std::int64_t timeScale) {
    return param.keys.empty() ? param.value : Interpolate(param.keys, param.ease, time, timeScale);
}

}  // namespace

StoredParam ParamStore::FromDeclaration(const ParamDef& def) {
    StoredParam param;
    // The copy still holds the module's own text pointers; they are replaced only in Adopt, since
    // moving a StoredParam can move the characters of a short string.
    param.declared = def;
    switch (def.type) {
        case ParamTypeFixedSlider:
            param.value = def.u.fixedSlider.defaultValue;
            break;
        case ParamTypeCheckbox:
            param.value = def.u.checkbox.defaultValue;
            if (def.u.checkbox.label != nullptr) {
                param.label = def.u.checkbox.label;
            }
            break;
        case ParamTypePopup:
            param.value = def.u.popup.defaultValue;
            if (def.u.popup.choices != nullptr) {
                param.choices = def.u.popup.choices;
            }
            break;
        // Every default other than LayerDefaultMyself becomes no layer.
        case ParamTypeLayer:
            param.layer = def.u.layer.defaultLayer == LayerDefaultMyself ? LayerChoice::Self()
                                                                         : LayerChoice::None();
            break;
        default:
            break;
    }
    return param;
}

void ParamStore::Adopt(std::vector<StoredParam> declared, std::int32_t declaredCount) {
    params_ = std::move(declared);
    for (StoredParam& param : params_) {
        Rebind(param);
    }
    declaredCount_ = declaredCount;
}

// With three parameters, 1 to 3 map to elements 0 to 2, while 0 and 4 throw. Testing for less than
// 1 first keeps a negative index out of the unsigned cast.
const StoredParam& ParamStore::At(std::int32_t index) const {
    if (index < 1 || static_cast<std::size_t>(index) > params_.size()) {
        throw Error("no parameter " + std::to_string(index));
    }
    return params_[static_cast<std::size_t>(index - 1)];
}

StoredParam& ParamStore::Mutable(std::int32_t index) {
    At(index);  // throws for an index that is not declared
    return params_[static_cast<std::size_t>(index - 1)];
}

void ParamStore::SetValue(std::int32_t index, std::int32_t value) {
    StoredParam& param = Mutable(index);
    param.value = value;
    // Keys left in place would hide the new constant.
    param.keys.clear();
    param.ease = Ease::Linear;
}

void ParamStore::SetKeys(std::int32_t index, std::vector<Key> keys, Ease ease) {
    StoredParam& param = Mutable(index);
    // All keys are checked before anything is stored, so a refused list leaves the old keys and
    // ease intact.
    for (const Key& key : keys) {
        CheckTime(key.time, key.timeScale, "SetKeys");
    }
    // Stable, so keys at the same time keep the order the caller gave them.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return Earlier(a.time, a.timeScale, b.time, b.timeScale);
    });
    // An empty list brings back the constant last set, as value is not touched here.
    param.keys = std::move(keys);
    param.ease = ease;
}

void ParamStore::SetLayer(std::int32_t index, LayerChoice choice) {
    StoredParam& param = Mutable(index);
    if (param.declared.type != ParamTypeLayer) {
        throw Error("SetLayer: parameter " + std::to_string(index) + " is no layer");
    }
    // Only the image's address is kept, so the image must outlive every later call that reads this
    // choice.
    param.layer = choice;
}

std::int32_t ParamStore::ValueAt(std::int32_t index, std::int64_t time,
                                 std::int64_t timeScale) const {
    const StoredParam& param = At(index);
    CheckTime(time, timeScale, "ValueAt");
    return CurrentValue(param, time, timeScale);
}

// The caller must pass an index from 0 to Size() and a valid time, as neither is checked here.
ParamDef ParamStore::ValueDef(std::int32_t index, const EffectWorld& input,
                              const LayerOverrides& layers, std::int64_t time,
                              std::int64_t timeScale) const {
    ParamDef def{};
    if (index == 0) {
        def.type = ParamTypeLayer;
        def.u.layer.world = input;
        return def;
    }
    const StoredParam& param = params_[static_cast<std::size_t>(index - 1)];
    // The copied label and choices pointers refer to the store's strings, so they last only until
    // the next Adopt.
    def = param.declared;
    const std::int32_t value = CurrentValue(param, time, timeScale);
    switch (def.type) {
        case ParamTypeFixedSlider:
            def.u.fixedSlider.value = value;
            break;
        case ParamTypeCheckbox:
            def.u.checkbox.value = value;
            break;
        case ParamTypePopup:
            def.u.popup.value = value;
            break;
        case ParamTypeLayer: {
            LayerChoice choice = param.layer;
            // An override replaces the stored choice for this call only; param.layer stays as it
            // was.
            if (const auto it = layers.find(index); it != layers.end()) {
                choice = it->second;
            }
            if (choice.kind == LayerChoice::Kind::Self) {
                def.u.layer.world = input;
            } else if (choice.kind == LayerChoice::Kind::Image && choice.image != nullptr) {
                def.u.layer.world = choice.image->World();
            } else {
                // Reached for no layer and also for an Image choice with a null pointer; both give
                // the module an empty world.
                def.u.layer.world = EffectWorld{};
            }
            break;
        }
        default:
            break;
    }
    return def;
}

}  // namespace hostsim::detail
