#pragma once
// Per-renderer overrides of material values. A renderer copies the block when it is set, so
// a caller may reuse one block for many renderers.
#include "engine/scene/PropertySheet.h"

namespace engine {

class PropertyBlock : public PropertySheet {
public:
    float GetFloat(int id, float fallback = 0) const {
        const Entry* e = Find(id);
        return e ? e->value.x : fallback;
    }
    Vec4 GetVector(int id, Vec4 fallback = Vec4(0)) const {
        const Entry* e = Find(id);
        return e ? e->value : fallback;
    }
};

} // namespace engine
